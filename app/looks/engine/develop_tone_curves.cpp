/*
 * Turns slider amounts, split positions and point lists into curves over 0..1, either by reading
 * the model's 257-entry sampled curves or by fitting a spline. Amounts between two sampled ones
 * are blended, with the unchanged input standing in for amount 0. The builders do the lookups that
 * do not depend on the input first, then hand a small evaluator to SampledCurve::sample. A
 * parametric curve applies shadows, then highlights, then darks and lights, each to the result of
 * the step before. The point and parametric builders return nullopt when there is nothing to
 * apply.
 */
#include "app/looks/engine/develop_tone_curves.h"

#include "app/looks/engine/bracket_sorted.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

namespace tv::develop {

namespace {

// One key's sampled curves with 0 among their positions, gathered once so a
// 4097-sample build does not search the model for every sample.
class ToneResponse
{
public:
    // Keeps a pointer into the model, so the model must outlive this object. A key the model lacks
    // leaves the pointer null, and the response then returns its input.
    ToneResponse(const DevelopModel &model, const std::string &key)
    {
        const auto found = model.toneCurves.find(key);
        if (found == model.toneCurves.end())
            return;
        m_curves = &found->second;
        // The set sorts the positions and merges the added 0 with a sampled 0, so the list is
        // ascending and free of duplicates.
        std::set<double> sorted {0};
        for (const auto &entry : found->second)
            sorted.insert(entry.first);
        m_positions.assign(sorted.begin(), sorted.end());
    }

    double operator()(double s, double x) const
    {
        // Must come before front() and back(), since the position list is empty for an unknown
        // key.
        if (!m_curves)
            return x;
        const double first = m_positions.front();
        const double last = m_positions.back();
        // An amount past the last sampled one repeats that end curve. The cap bounds the number of
        // repeats, and the test for last > 0 keeps out an end of 0, which chain could never step
        // down from.
        if (s > last && last > 0)
            return chain(std::min(s, kToneChainSteps * last), last, x);
        if (s < first && first < 0)
            return chain(std::max(s, kToneChainSteps * first), first, x);
        const Bracket b = bracketSorted(m_positions, s);
        // With b.t at 0.5 between positions 0 and 1, the result is half the input plus half the
        // curve at 1.
        return (1 - b.t) * apply(b.lower, x) + b.t * apply(b.upper, x);
    }

private:
    // The end curve once per whole end step, then the rest as a blend:
    // Exposure2012 3 is the curve at 2 followed by the curve at 1.
    double chain(double s, double end, double x) const
    {
        double y = x;
        // Both s and end have the same sign, so each pass moves s towards 0. With s = -5 and end =
        // -2 the end curve runs twice and -1 is left.
        while (std::abs(s) > std::abs(end)) {
            y = apply(end, y);
            s -= end;
        }
        // The rest is now within the sampled range, so this call takes the blending path and does
        // not chain again.
        return (*this)(s, y);
    }

    // Position 0 is the identity even if the model has a curve sampled there. Other positions must
    // be exact keys of the sample map, or at() throws.
    double apply(double position, double y) const { return position == 0 ? y : curve257(m_curves->at(position), y); }

    const DevelopModel::SampleMap *m_curves = nullptr;
    std::vector<double> m_positions;
};

// ---------------------------------------------------------------- parametric

// A region curve for one amount, split and midtone: the weighted sum of the
// model's sampled curves around them, with the identity for the amount 0.
// Its weights do not depend on the input, so they are found once.
struct RegionCurve
{
    // The midtone is kept with the curve because the value function needs it to map the region
    // onto the part of the curve that was sampled for it.
    struct Term
    {
        double weight;
        FloatSlice curve;
        int midtone;
    };
    double identityWeight = 0;
    std::vector<Term> terms;
};

using RelativeSplit = double (*)(double split, int midtone);
using RegionValue = double (*)(FloatSlice curve, int midtone, double u);

// Splits and midtones are percentages here. Split 25 under midtone 50 gives 0.5, the same measure
// as s1 / s2 in parametricCurveFor.
double shadowRelative(double split, int m)
{
    return split / m;
}
// Here u runs 0..1 over the range below the midtone. For midtone 50, u = 0.5 reads the curve at
// 0.25, and an output of 0.25 is scaled back to 0.5.
double shadowValue(FloatSlice curve, int m, double u)
{
    return curve257(curve, u * m / 100) / (m / 100.0);
}
// The split's place between midtone and white: split 75 over midtone 50 gives (0.75 - 0.5) / 0.5 =
// 0.5. A midtone of 100 would divide by zero.
double highlightRelative(double split, int m)
{
    return (split / 100 - m / 100.0) / (1 - m / 100.0);
}
// Mirrors shadowValue for the range above the midtone: for midtone 50, u = 0.5 reads the curve at
// 0.75, and 0.75 maps back to 0.5.
double highlightValue(FloatSlice curve, int m, double u)
{
    const double mid = m / 100.0;
    return (curve257(curve, u * (1 - mid) + mid) - mid) / (1 - mid);
}

// The sampled midtones around the midtone split with their weights; those
// of weight 0 are left out, so no sample they would name is looked up.
std::vector<std::pair<int, double>> midtoneWeights(const std::map<int, std::vector<ParametricCurveSample>> &curves,
                                                   double s2)
{
    std::vector<double> keys;
    for (const auto &entry : curves)
        keys.push_back(entry.first);
    // The model's midtones are whole percentages while s2 is a fraction, hence the factor of 100.
    // Both callers deal with an empty map before they get here.
    const Bracket b = bracketPositions(keys, 100 * s2);
    std::vector<std::pair<int, double>> out;
    // The bracket works in doubles, so rounding restores the integer key that the callers pass to
    // curves.at().
    for (const auto &[key, weight] : {std::pair(b.lower, 1 - b.t), std::pair(b.upper, b.t)})
        if (weight != 0)
            out.emplace_back(static_cast<int>(std::lround(key)), weight);
    return out;
}

// Blends along three axes in turn: midtone, relative split, amount. The two weights on each axis
// add up to 1, so the identity weight and the term weights together also add up to 1.
RegionCurve regionCurve(const std::map<int, std::vector<ParametricCurveSample>> &curves, double amount, double s2,
                        double r, RelativeSplit relative)
{
    RegionCurve out;
    if (curves.empty()) {
        // Without sampled curves the whole weight goes to the identity, and evalRegion returns its
        // input.
        out.identityWeight = 1;
        return out;
    }
    for (const auto &[m, midtoneWeight] : midtoneWeights(curves, s2)) {
        const std::vector<ParametricCurveSample> &samples = curves.at(m);
        std::set<double> distinct;
        // Splits are compared relative to their own midtone, so curves sampled around one midtone
        // can serve a look whose midtone lies elsewhere.
        for (const auto &sample : samples)
            distinct.insert(relative(sample.first, m));
        const std::vector<double> splits(distinct.begin(), distinct.end());
        const Bracket br = bracketPositions(splits, r);
        for (const auto &[rho, splitWeight] : {std::pair(br.lower, 1 - br.t), std::pair(br.upper, br.t)}) {
            if (splitWeight == 0)
                continue;
            // A later sample with the same amount replaces an earlier one.
            std::map<double, FloatSlice> byAmount;
            // Relative splits are quotients of doubles, so samples are matched within a small
            // tolerance instead of by equality.
            for (const auto &sample : samples)
                if (std::abs(relative(sample.first, m) - rho) < 1e-9)
                    byAmount[sample.second] = sample.curve;
            std::vector<double> positions {0};
            for (const auto &entry : byAmount)
                positions.push_back(entry.first);
            // The 0 was put in first, so negative amounts after it leave the list out of order
            // until it is sorted.
            std::sort(positions.begin(), positions.end());
            const Bracket ba = bracketPositions(positions, amount);
            for (const auto &[a, amountWeight] : {std::pair(ba.lower, 1 - ba.t), std::pair(ba.upper, ba.t)}) {
                const double w = midtoneWeight * splitWeight * amountWeight;
                if (w == 0)
                    continue;
                // The identity can turn up once for each midtone and split pair, so its weight is
                // summed. An amount halfway between 0 and a sampled 50, with ba.t at 0.5, puts
                // half of the pair's weight here.
                if (a == 0)
                    out.identityWeight += w;
                else
                    out.terms.push_back({w, byAmount.at(a), m});
            }
        }
    }
    return out;
}

double evalRegion(const RegionCurve &curve, RegionValue value, double u)
{
    double v = curve.identityWeight * u;
    for (const auto &term : curve.terms)
        v += term.weight * value(term.curve, term.midtone, u);
    return v;
}

// Darks and lights in the normalised domain where the midtone split sits at
// 0.5, as the weighted sum of the model's curves around (m, darks, lights).
struct DarkLightCurve
{
    // The gamma is that of the midtone the curve was sampled at, which generally differs from the
    // gamma of the look.
    struct Term
    {
        double weight;
        std::optional<FloatSlice> curve; // none: the input itself
        double gamma;
    };
    double gamma = 1;
    std::vector<Term> terms;

    double operator()(double x) const
    {
        // Written as a negation so that NaN also gives 0 and does not reach pow.
        if (!(x > 0))
            return 0;
        const double w = std::pow(x, gamma);
        double y = 0;
        for (const auto &term : terms) {
            if (!term.curve) {
                y += term.weight * w;
                continue;
            }
            // Undoes the normalisation with the term's own gamma to reach the domain its curve was
            // sampled in; the next step normalises the output again. The lower bound keeps the
            // base of that power above 0.
            const double o = std::clamp(curve257(*term.curve, std::pow(w, 1 / term.gamma)), 1e-9, 1.0);
            y += term.weight * std::pow(o, term.gamma);
        }
        // Leaves the normalised domain with the look's gamma, the inverse of the first power, so
        // identity terms alone give x back for x up to 1.
        return std::pow(std::clamp(y, 0.0, 1.0), 1 / gamma);
    }
};

DarkLightCurve darkLightCurve(const DevelopModel &model, double darks, double lights, double s2)
{
    DarkLightCurve out;
    // Chosen so that s2 raised to gamma is 0.5: s2 = 0.25 gives gamma 0.5, and the square root of
    // 0.25 is 0.5. The caller keeps s2 strictly between 0 and 1, so neither logarithm is 0.
    out.gamma = std::log(0.5) / std::log(s2);
    const auto &curves = model.darkLightCurves;
    if (curves.empty()) {
        out.terms.push_back({1, std::nullopt, 1});
        return out;
    }
    for (const auto &[m, midtoneWeight] : midtoneWeights(curves, s2)) {
        const double gammaM = std::log(0.5) / std::log(m / 100.0);
        const std::vector<ParametricCurveSample> &samples = curves.at(m);
        std::set<double> darkSet;
        std::set<double> lightSet;
        for (const auto &sample : samples) {
            darkSet.insert(sample.first);
            lightSet.insert(sample.second);
        }
        const std::vector<double> darkList(darkSet.begin(), darkSet.end());
        const std::vector<double> lightList(lightSet.begin(), lightSet.end());
        const Bracket bd = bracketPositions(darkList, darks);
        const Bracket bl = bracketPositions(lightList, lights);
        for (const auto &[dk, wd] : {std::pair(bd.lower, 1 - bd.t), std::pair(bd.upper, bd.t)})
            for (const auto &[lt, wl] : {std::pair(bl.lower, 1 - bl.t), std::pair(bl.upper, bl.t)}) {
                // Up to four corners of the darks and lights grid count per midtone. Corners of
                // weight 0 are skipped before the lookup, so a sample missing there does no harm.
                const double w = midtoneWeight * wd * wl;
                if (w == 0)
                    continue;
                if (dk == 0 && lt == 0) {
                    out.terms.push_back({w, std::nullopt, gammaM});
                    continue;
                }
                // Exact comparison works when the bracket hands back values taken from these same
                // samples. A missing corner throws while the curve is being built, before any
                // sampling starts.
                const auto sample = std::find_if(samples.begin(), samples.end(),
                                                 [&](const auto &s) { return s.first == dk && s.second == lt; });
                if (sample == samples.end())
                    throw std::runtime_error("The develop model has no darks/lights curve for midtone "
                                             + std::to_string(m) + ", darks " + std::to_string(dk) + ", lights "
                                             + std::to_string(lt));
                out.terms.push_back({w, sample->curve, gammaM});
            }
    }
    return out;
}

} // namespace

double curve257(FloatSlice curve, double x)
{
    // Input is held to 0..1, and NaN fails the comparison and reads as 0. The slice must have at
    // least 257 entries, for 256 intervals.
    const double p = 256 * (x > 0 ? std::min(x, 1.0) : 0.0);
    // The cap matters at x = 1: p is 256, i stays 255 and the fraction is 1, which gives
    // curve[256] without reading past it.
    const int i = std::min(static_cast<int>(p), 255);
    return curve[i] + (double(curve[i + 1]) - curve[i]) * (p - i);
}

// Gathers the key's positions anew on every call, so it suits single values; modelToneCurve shares
// one response across its samples.
double modelToneValue(const DevelopModel &model, const std::string &key, double s, double x)
{
    return ToneResponse(model, key)(s, x);
}

SampledCurve modelToneCurve(const DevelopModel &model, const std::string &key, double s)
{
    const ToneResponse response(model, key);
    return SampledCurve::sample([&](double x) { return response(s, x); });
}

SampledCurve modelToneChainCurve(const DevelopModel &model, const std::vector<std::pair<std::string, double>> &settings)
{
    // Each key's sample list sorted once, not once per sample.
    std::vector<std::pair<ToneResponse, double>> chain;
    for (const auto &[key, value] : settings)
        chain.emplace_back(ToneResponse(model, key), value);
    return SampledCurve::sample([&](double x) {
        double y = x;
        // Order matters, as each response receives the output of the one before. An empty list
        // gives the identity.
        for (const auto &[response, value] : chain)
            y = response(value, y);
        return y;
    });
}

// ---------------------------------------------------------------- point curves

void ToneSpline::solveSlopes()
{
    // Needs xs strictly increasing, because interval widths are divisors, and ys of the same
    // length.
    const std::size_t n = xs.size();
    slopes.assign(n, 0);
    if (n < 2)
        return;
    std::vector<double> h(n, 0);
    std::vector<double> secant(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        h[i] = xs[i] - xs[i - 1];
        secant[i] = (ys[i] - ys[i - 1]) / h[i];
    }
    if (n == 2) {
        slopes = {secant[1], secant[1]};
        return;
    }
    // For three or more points, finds the slopes that make the second derivative continuous at
    // inner points and zero at both ends, a natural cubic spline. Here m holds the secants on
    // either side of a point, weighted by the opposite interval's width.
    std::vector<double> m(n, 0);
    for (std::size_t i = 1; i + 1 < n; ++i)
        m[i] = (secant[i] * h[i + 1] + secant[i + 1] * h[i]) / (h[i] + h[i + 1]);
    // These end values make m[0] + m[1] twice the first secant, and likewise at the far end, which
    // is what gives zero curvature there.
    m[n - 1] = 2 * secant[n - 1] - m[n - 2];
    m[0] = 2 * secant[1] - m[1];

    std::vector<double> a(n, 0);
    std::vector<double> c(n, 0);
    std::vector<double> d(n, 0);
    // Rows of a tridiagonal system whose diagonal is 1: a multiplies the slope before, c the slope
    // after, and d is the right-hand side.
    c[0] = 0.5;
    d[0] = 0.75 * (m[0] + m[1]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double span = 2 * (xs[i + 1] - xs[i - 1]);
        a[i] = (xs[i + 1] - xs[i]) / span;
        c[i] = (xs[i] - xs[i - 1]) / span;
        d[i] = 1.5 * m[i];
    }
    a[n - 1] = 0.5;
    d[n - 1] = 0.75 * (m[n - 2] + m[n - 1]);
    // Forward elimination, in ascending order because each row uses the reduced row before it.
    // Within a row a and c add up to at most 0.5, so the divisor w stays at 0.75 or more.
    for (std::size_t i = 1; i < n; ++i) {
        const double w = 1 - c[i - 1] * a[i];
        if (i < n - 1)
            c[i] /= w;
        d[i] = (d[i] - d[i - 1] * a[i]) / w;
    }
    // Back substitution from the second-last row down to row 0; the last d is already its slope.
    for (std::size_t i = n - 1; i-- > 0;)
        d[i] -= c[i] * d[i + 1];
    slopes = std::move(d);
}

// Needs at least one point and solved slopes. Outside the points the end values are held flat, not
// extrapolated.
double ToneSpline::eval(double x) const
{
    const std::size_t n = xs.size();
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();
    // Finds the first point to the right of x. It starts at 1 since x is already known to lie
    // beyond the first point, so lo - 1 is a valid index.
    std::size_t lo = 1;
    std::size_t hi = n - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (x == xs[mid])
            return ys[mid];
        if (x > xs[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    // Cubic Hermite form: t is the place within the interval, and the slopes are scaled by h
    // because t runs 0..1 over that width.
    const double h = xs[lo] - xs[lo - 1];
    const double t = (x - xs[lo - 1]) / h;
    const double u = 1 - t;
    return ys[lo - 1] * (1 + 2 * t) * u * u + slopes[lo - 1] * h * t * u * u + ys[lo] * t * t * (3 - 2 * t)
        + slopes[lo] * h * t * t * (t - 1);
}

std::optional<SampledCurve> pointCurveFor(const std::vector<CurvePoint> *points)
{
    if (!points)
        return std::nullopt;
    // Points that share an x would give the spline an interval of width 0;
    // the one read last stands (the reader keeps equal x in file order).
    std::vector<CurvePoint> distinct;
    // Only neighbours are compared, so the points must arrive sorted by x.
    for (const CurvePoint &p : *points) {
        if (!distinct.empty() && distinct.back().x == p.x)
            distinct.back() = p;
        else
            distinct.push_back(p);
    }
    if (distinct.size() < 2)
        return std::nullopt;
    // The tolerance is in 0..255 units. Points such as (0, 0), (128, 128), (255, 255) lie on the
    // diagonal and need no curve.
    if (std::all_of(distinct.begin(), distinct.end(), [](const CurvePoint &p) { return std::abs(p.x - p.y) < 0.01; }))
        return std::nullopt;
    ToneSpline spline;
    for (const CurvePoint &p : distinct) {
        spline.xs.push_back(p.x / 255);
        spline.ys.push_back(p.y / 255);
    }
    spline.solveSlopes();
    // Points far outside 0..255 can overflow the slopes, and the spline then
    // gives something that is not a number; that sample reads as 0.
    return SampledCurve::sample([&](double x) {
        const double y = spline.eval(x);
        // The spline can overshoot between points, hence the clamp. NaN has to be caught first,
        // since clamp would pass it through.
        return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
    });
}

// ---------------------------------------------------------------- parametric

std::optional<SampledCurve> parametricCurveFor(const DevelopModel &model, double shadows, double darks, double lights,
                                               double highlights, double a1, double a2, double a3)
{
    if (shadows == 0 && darks == 0 && lights == 0 && highlights == 0)
        return std::nullopt;
    // Forces the splits into ascending order with gaps, away from 0 and 1, so the divisions by s2
    // and 1 - s2 below hold. With a1 = 0.6 and a2 = 0.5, s2 becomes 0.605.
    const double s1 = std::clamp(a1, 0.01, 0.98);
    const double s2 = std::clamp(a2, s1 + 0.005, 0.99);
    const double s3 = std::clamp(a3, s2 + 0.005, 0.995);

    std::optional<RegionCurve> shadowPart;
    if (shadows != 0)
        shadowPart = regionCurve(model.shadowSplitCurves, shadows, s2, s1 / s2, shadowRelative);
    std::optional<RegionCurve> highlightPart;
    if (highlights != 0)
        highlightPart
            = regionCurve(model.highlightSplitCurves, highlights, s2, (s3 - s2) / (1 - s2), highlightRelative);
    std::optional<DarkLightCurve> darkLight;
    if (darks != 0 || lights != 0)
        darkLight = darkLightCurve(model, darks, lights, s2);

    // The lambda refers to locals of this function, so sampling has to finish before it returns.
    return SampledCurve::sample([&](double x) {
        double v = x;
        if (shadowPart && x < s2)
            v = s2 * evalRegion(*shadowPart, shadowValue, x / s2);
        // Tests v, not x, so an input that the shadow step lifted above the midtone split also
        // goes through the highlight curve.
        if (highlightPart && v > s2)
            v = s2 + (1 - s2) * evalRegion(*highlightPart, highlightValue, (v - s2) / (1 - s2));
        if (darkLight)
            v = (*darkLight)(v);
        return std::clamp(v, 0.0, 1.0);
    });
}

} // namespace tv::develop
