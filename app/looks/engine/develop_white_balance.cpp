// Incremental temperature and tint: the working-space colour through the
// model's lattices, blended between the sampled settings around the look's.

#include "app/looks/engine/bracket_sorted.h"
#include "app/looks/engine/develop_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tv::develop {

namespace {

// The lattices' axes: a power law with a linear toe. A value that is not a
// number encodes as 0, so no index can leave the lattice.
double encodeLatticeAxis(double c)
{
    // The negated test also catches NaN, which a plain c <= 0 would let through to the cast to an
    // index.
    if (!(c > 0))
        return 0;
    if (c >= 1)
        return 1;
    if (c < 0.0001220703125) // 2^-13
        return 16 * c;
    return std::pow(c, 0.5555555555555556);
}

// Collects one half of the pair keys as bracketing positions. The set sorts them ascending and
// drops repeats, since many pairs share a temperature or a fraction. Zero is added because it is
// the neutral setting, which stands for the unchanged colour.
template<typename Map> std::vector<double> withZero(const Map &lattices, bool firstOfPair)
{
    std::set<double> positions {0};
    for (const auto &entry : lattices)
        positions.insert(firstOfPair ? entry.first.first : entry.first.second);
    return {positions.begin(), positions.end()};
}

} // namespace

// The largest tint allowed at a temperature, linear between the model's sampled limits and held
// constant beyond both ends. With limits of 40 at -100 and 80 at -50, a temperature of -75 gives
// 60.
double wbTintLimit(const DevelopModel &model, double temperature)
{
    const auto &limits = model.wbTintLimits;
    // Written so that a temperature that is not a number takes the full tint.
    if (!(temperature < 0) || limits.empty())
        return 100;
    if (temperature <= limits.begin()->first)
        return limits.begin()->second;
    if (temperature >= limits.rbegin()->first)
        return limits.rbegin()->second;
    // The two end tests leave a temperature strictly inside the sampled range, so upper is neither
    // the first entry nor the end: std::prev is valid and the divisor below is not zero.
    const auto upper = limits.lower_bound(temperature);
    const auto lower = std::prev(upper);
    const double f = (temperature - lower->first) / (upper->first - lower->first);
    return lower->second * (1 - f) + upper->second * f;
}

// Trilinear interpolation between the eight lattice points around the colour. The result lives in
// m_latticeOut and the next lookup overwrites it, so a caller must use it before looking up again.
const Rgb &DevelopEngine::latticeLookup(FloatSlice lattice, double r, double g, double b)
{
    const int n = m_model->wbLatticeSize;
    int index[3];
    double fraction[3];
    const double in[3] = {r, g, b};
    for (int axis = 0; axis < 3; ++axis) {
        const double p = encodeLatticeAxis(in[axis]) * (n - 1);
        // An input of 1 gives p = n - 1. Capping the index at n - 2 keeps its upper neighbour
        // inside the lattice, and the fraction then becomes 1, which selects the last point
        // exactly.
        index[axis] = std::min(static_cast<int>(p), n - 2);
        fraction[axis] = p - index[axis];
    }
    // Red varies fastest in the lattice, then green, then blue, with three channels stored
    // together at each point.
    const auto at = [&](int i, int j, int k, int channel) -> double {
        return lattice[static_cast<std::size_t>(((k * n + j) * n + i) * 3 + channel)];
    };
    const auto [ir, ig, ib] = index;
    const auto [fr, fg, fb] = fraction;
    for (int c = 0; c < 3; ++c) {
        const double r00 = at(ir, ig, ib, c) * (1 - fr) + at(ir + 1, ig, ib, c) * fr;
        const double r10 = at(ir, ig + 1, ib, c) * (1 - fr) + at(ir + 1, ig + 1, ib, c) * fr;
        const double r01 = at(ir, ig, ib + 1, c) * (1 - fr) + at(ir + 1, ig, ib + 1, c) * fr;
        const double r11 = at(ir, ig + 1, ib + 1, c) * (1 - fr) + at(ir + 1, ig + 1, ib + 1, c) * fr;
        const double g0 = r00 * (1 - fg) + r10 * fg;
        const double g1 = r01 * (1 - fg) + r11 * fg;
        m_latticeOut[c] = g0 * (1 - fb) + g1 * fb;
    }
    return m_latticeOut;
}

// A corner without a lattice keeps its share of the input colour, unclamped.
void DevelopEngine::addLattice(Rgb &sum, double weight, const FloatSlice *lattice, const Rgb &input)
{
    if (weight == 0)
        return;
    // Binds to m_latticeOut or to the input without a copy, and is added to the sum before another
    // lookup can change it.
    const Rgb &v = lattice ? latticeLookup(*lattice, input[0], input[1], input[2]) : input;
    for (int c = 0; c < 3; ++c)
        sum[c] += weight * v[c];
}

// Finds the samples of one axis on first use. An axis the model lacks is cached too, with samples
// left null, so callers test that pointer before they bracket. The pointer refers into the model's
// own map.
const DevelopEngine::AxisLattices &DevelopEngine::axisLattices(Axis axis)
{
    std::optional<AxisLattices> &cached = m_axisLattices[axis == Axis::Tint ? 1 : 0];
    if (!cached) {
        AxisLattices lattices;
        const auto found = m_model->wbLuts.find(axis == Axis::Tint ? "IncrementalTint" : "IncrementalTemperature");
        if (found != m_model->wbLuts.end()) {
            lattices.samples = &found->second;
            std::set<double> sorted {0};
            for (const auto &entry : found->second)
                sorted.insert(entry.first);
            lattices.positions.assign(sorted.begin(), sorted.end());
        }
        cached = std::move(lattices);
    }
    return *cached;
}

const FloatSlice *DevelopEngine::singleLattice(Axis axis, double value)
{
    const AxisLattices &lattices = axisLattices(axis);
    if (value == 0 || !lattices.samples)
        return nullptr;
    // The key has to match exactly, so callers pass sampled positions, not the raw setting. Null
    // makes addLattice use the input colour.
    const auto it = lattices.samples->find(value);
    return it == lattices.samples->end() ? nullptr : &it->second;
}

// Splits weight between the two samples around value. A bracket with t = 0.25 gives the lower one
// 0.75 of it and the upper one 0.25, so the total added stays equal to weight, also when one side
// is the lattice-free 0.
void DevelopEngine::addSingleAxis(Rgb &sum, double weight, Axis axis, double value, const Rgb &input)
{
    const AxisLattices &lattices = axisLattices(axis);
    if (!lattices.samples) {
        addLattice(sum, weight, nullptr, input);
        return;
    }
    const Bracket b = bracketSorted(lattices.positions, value);
    addLattice(sum, weight * (1 - b.t), singleLattice(axis, b.lower), input);
    addLattice(sum, weight * b.t, singleLattice(axis, b.upper), input);
}

const std::vector<double> &DevelopEngine::comboTemperatures()
{
    if (!m_comboTemperatures)
        m_comboTemperatures = withZero(m_model->wbComboLuts, true);
    return *m_comboTemperatures;
}

const std::vector<double> &DevelopEngine::quadTemperatures()
{
    if (!m_quadTemperatures)
        m_quadTemperatures = withZero(m_model->wbQuadLuts, true);
    return *m_quadTemperatures;
}

const std::vector<double> &DevelopEngine::quadFractions()
{
    if (!m_quadFractions)
        m_quadFractions = withZero(m_model->wbQuadLuts, false);
    return *m_quadFractions;
}

// Works in place on m_scratchRgb, which must hold the colour beforehand. Each branch gathers
// weighted corner colours in sum, and the result is stored only at the end.
void DevelopEngine::applyWhiteBalance(double temperature, double tint)
{
    const DevelopModel &model = *m_model;
    const Rgb input = m_scratchRgb;
    const double t = temperature;
    // Limits the tint from above only.
    const double n = std::min(tint, wbTintLimit(model, t));
    Rgb sum {0, 0, 0};

    if (t < 0 && n > 0 && !model.wbQuadLuts.empty()) {
        // A positive tint at a negative temperature, as a share of the
        // largest tint there.
        const double limit = wbTintLimit(model, t);
        // With a limit of 60, a tint of 30 becomes 0.5, and one of 90 was already cut to 60 and
        // becomes 1. The test for a positive limit avoids a division by zero.
        const double q = limit > 0 ? std::clamp(n / limit, 0.0, 1.0) : 0;
        const Bracket bt = bracketSorted(quadTemperatures(), t);
        const Bracket bq = bracketSorted(quadFractions(), q);
        const auto corner = [&](double weight, double ct, double cq) {
            if (cq == 0 && ct == 0) {
                addLattice(sum, weight, nullptr, input);
            } else if (cq == 0) {
                addSingleAxis(sum, weight, Axis::Temperature, ct, input);
            } else if (ct == 0) {
                // At temperature 0 the limit is 100, so a fraction of 0.5 stands for a tint of 50.
                // The single axis interpolates, as that tint need not be a sampled one.
                addSingleAxis(sum, weight, Axis::Tint, cq * wbTintLimit(model, 0), input);
            } else {
                const auto it = model.wbQuadLuts.find({ct, cq});
                addLattice(sum, weight, it == model.wbQuadLuts.end() ? nullptr : &it->second, input);
            }
        };
        // The four weights sum to 1: with bt.t = 0.25 and bq.t = 0.5 they are 0.375, 0.125, 0.375
        // and 0.125.
        corner((1 - bt.t) * (1 - bq.t), bt.lower, bq.lower);
        corner(bt.t * (1 - bq.t), bt.upper, bq.lower);
        corner((1 - bt.t) * bq.t, bt.lower, bq.upper);
        corner(bt.t * bq.t, bt.upper, bq.upper);
    } else if (t == 0 || n == 0 || model.wbComboLuts.empty()) {
        // With both settings at 0 the temperature call meets position 0, which has no lattice, and
        // the input comes through.
        if (n != 0)
            addSingleAxis(sum, 1, Axis::Tint, n, input);
        else
            addSingleAxis(sum, 1, Axis::Temperature, t, input);
    } else {
        const std::vector<double> &positions = comboTemperatures();
        const Bracket bt = bracketSorted(positions, t);
        const Bracket bk = bracketSorted(positions, n);
        // A corner with both settings needs a lattice sampled for that pair, one with a single
        // setting uses that axis alone, and the corner at 0, 0 is the input itself.
        const auto corner = [&](double weight, double ct, double ck) {
            const FloatSlice *lattice = nullptr;
            if (ct != 0 && ck != 0) {
                const auto it = model.wbComboLuts.find({ct, ck});
                lattice = it == model.wbComboLuts.end() ? nullptr : &it->second;
            } else if (ct != 0) {
                lattice = singleLattice(Axis::Temperature, ct);
            } else if (ck != 0) {
                lattice = singleLattice(Axis::Tint, ck);
            }
            addLattice(sum, weight, lattice, input);
        };
        corner((1 - bt.t) * (1 - bk.t), bt.lower, bk.lower);
        corner(bt.t * (1 - bk.t), bt.upper, bk.lower);
        corner((1 - bt.t) * bk.t, bt.lower, bk.upper);
        corner(bt.t * bk.t, bt.upper, bk.upper);
    }
    m_scratchRgb = sum;
}

} // namespace tv::develop
