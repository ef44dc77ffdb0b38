/*
 * Evaluates the closed-form curves, hue/saturation/value deltas, masks and matrices behind the
 * develop sliders. The helpers in the unnamed namespace supply paired forward and inverse maps,
 * colour conversions and gamut handling; the functions after it scale the slider amounts and chain
 * those helpers. Tone functions work on sRGB-encoded values in 0..1, decoding to linear light
 * where a gain is applied, while colour operators start from working-space RGB and go through
 * Oklab. The only retained state is a few function-local constants (solved white point, inverse
 * matrices, colour centres), computed on first use, so calls may come in any order.
 */
#include "app/looks/model_gen/develop_model_families.h"

#include "app/looks/engine/srgb_transfer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

namespace tv::develop::gen {

namespace {

constexpr double kPi = 3.14159265358979323846;
using Vec3 = std::array<double, 3>;

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double smoothStep(double z)
{
    z = clamp01(z);
    return z * z * (3 - 2 * z);
}

// Python-style modulo: the result takes the sign of the divisor.
double floorMod(double a, double b)
{
    // floorMod(-30, 360) gives 330 where std::fmod would give -30; the hue code relies on this to
    // wrap negative angles.
    return a - b * std::floor(a / b);
}

// ---- exposure: a rendered image with a highlight shoulder whose scene is
// scaled by 2^E. The knee is linear 0.25; the white point W is solved so
// that -2 EV takes white to 0.774.
constexpr double kExposureKnee = 0.25;

double shoulder(double s, double w)
{
    const double a = kExposureKnee;
    // This c makes the slope just above the knee exactly 1, since 1 + c equals (w - a) / (1 - a),
    // so the shoulder joins the linear part without a kink and reaches 1 at s = w.
    const double c = (w - 1) / (1 - a);
    const double u = clamp01((s - a) / (w - a));
    if (s <= a)
        return s;
    if (s >= w)
        return 1.0;
    return a + (1 - a) * (1 + c) * u / (1 + c * u);
}

double shoulderInverse(double y, double w)
{
    const double a = kExposureKnee;
    const double c = (w - 1) / (1 - a);
    // Anything above 1 is treated as display white and so maps back to w, the largest scene value
    // this inverse can return.
    y = clamp01(y);
    const double t = (y - a) / (1 - a);
    return y <= a ? y : a + (w - a) * t / (1 + c - c * t);
}

double exposureWhite()
{
    static const double white = [] {
        // The lower bound sits just above 1 so that c in shoulder stays positive over the whole
        // search.
        double lo = 1.0001;
        double hi = 50;
        double w = 0;
        for (int i = 0; i < 100; ++i) {
            w = (lo + hi) / 2;
            // The encoded result rises with w, so a value that is too bright lowers the upper
            // bound. A quarter of w is white at -2 EV; the search settles near w = 2.75.
            if (srgbEncode(shoulder(w / 4, w)) > 0.774)
                hi = w;
            else
                lo = w;
        }
        return w;
    }();
    return white;
}

// ---- contrast: a logistic S about the pivot enc(0.18), reached through a
// Möbius warp that maps the pivot to 0.5.
double warp(double u, double r)
{
    // With r = 0.25, c is -2/3 and u = 0.25 gives 0.25 / 0.5 = 0.5, while 0 and 1 stay put. r must
    // lie strictly between 0 and 1, because both ends lead to a division by zero.
    const double c = (2 * r - 1) / (1 - r);
    return u / (c * (1 - u) + 1);
}

double unwarp(double t, double r)
{
    const double c = (2 * r - 1) / (1 - r);
    // Exact inverse of warp for the same r: with r = 0.25, t = 0.5 gives back 0.25.
    return t * (c + 1) / (1 + c * t);
}

double logisticS(double t, double g)
{
    const auto l = [g](double z) { return 1 / (1 + std::exp(-g * (z - 0.5))); };
    // Subtracting l(0) and dividing by the span pins 0 to 0 and 1 to 1, and symmetry keeps 0.5
    // fixed. g must not be zero, or the span vanishes.
    return (l(t) - l(0)) / (l(1) - l(0));
}

double logisticSInverse(double y, double g)
{
    const double l0 = 1 / (1 + std::exp(g * 0.5));
    // The logistic is symmetric about 0.5, so its value at 1 is one minus its value at 0. The
    // result matches the span used in logisticS, which makes the two exact inverses.
    const double l1 = 1 - l0;
    const double l = l0 + y * (l1 - l0);
    return 0.5 - std::log(1 / l - 1) / g;
}

double contrastGain(double slopeAtPivot)
{
    const auto slope = [](double g) {
        const double l0 = 1 / (1 + std::exp(g * 0.5));
        // Slope of logisticS at t = 0.5: the raw logistic has slope g / 4 there, divided by the
        // span l1 - l0. It grows with g from a limit of 1, so the bisection can only meet targets
        // of at least 1.
        return g * 0.25 / (1 - 2 * l0);
    };
    double lo = 1e-6;
    double hi = 60;
    double g = 0;
    for (int i = 0; i < 200; ++i) {
        g = (lo + hi) / 2;
        if (slope(g) > slopeAtPivot)
            hi = g;
        else
            lo = g;
    }
    return g;
}

// ---- local tone: Möbius gains whose strength follows the base (so local
// ratios survive) and the image key.
double mobius(double x, double g)
{
    // Multiplies the slope at black by g yet leaves 0 and 1 fixed, so a gain cannot push white
    // past 1. For g = 2, x = 0.5 becomes 1 / 1.5 = 0.667.
    return x * g / (1 + (g - 1) * x);
}

double shadowsDelta(double q, double b, double k, double s)
{
    const double ts = 0.22 + 0.25 * k;
    // The weight follows the base b, not the pixel: full at b = 0, half at b = ts and gone at 2 *
    // ts. With k = 0.45, ts is 0.3325 and the effect ends at 0.665. s is on a -1..1 scale, giving
    // up to 1.5 stops.
    const double w = 1 - smoothStep(b / (2 * ts));
    return srgbEncode(mobius(srgbDecode(q), std::pow(2.0, s * 1.5 * w))) - q;
}

double highlightsDelta(double q, double b, double k, double h)
{
    const double th = 0.50 + 0.25 * k;
    // Half strength at b = th, full at b = 1 and none below 2 * th - 1. With k = 0.45, th is
    // 0.6125, so the effect starts at 0.225.
    const double w = smoothStep((b - th) / (2 * (1 - th)) + 0.5);
    return srgbEncode(mobius(srgbDecode(q), std::pow(2.0, h * 1.5 * w))) - q;
}

// Image key for the global curves, which see single values rather than an image and pass the value
// itself as the base.
constexpr double kFlatKey = 0.45;

// ---- parametric curve: a bump lifted in a warped domain; negative amounts
// are the inverse of the positive lift, so both signs stay monotone.
double invertMonotone(const std::function<double(double)> &f, double y)
{
    // f must increase on 0..1 and y must lie between f(0) and f(1); outside that range the search
    // simply runs to the nearer end.
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) / 2;
        if (f(m) < y)
            lo = m;
        else
            hi = m;
    }
    return (lo + hi) / 2;
}

double lift(double t, double a, double (*bump)(double), double lambda)
{
    if (a >= 0)
        return t + a * lambda * bump(t);
    // Solves z + |a| * lambda * bump(z) = t for z, so amount -a undoes amount +a. This needs the
    // lifted curve to increase, which bounds how large lambda may be for a given bump.
    return invertMonotone([a, bump, lambda](double z) { return z + (-a) * lambda * bump(z); }, t);
}

double shadowBump(double t)
{
    return t * std::pow(1 - t, 3);
}

double darkBump(double t)
{
    return t * t * std::pow(1 - t, 3);
}

// The bump's steepest fall is -0.25 at t = 0.5, so a factor of 2 leaves a slope of at least 0.5 at
// full amount and the inversion in lift stays valid.
constexpr double kShadowLift = 2.0;
constexpr double kDarkLift = 0.12 / 0.03456;

double shadowRegion(double u, double r, double a)
{
    // The warp puts the split r at 0.5 before lifting, so moving the split shifts the affected
    // range without changing the bump. Both bumps vanish at 0 and 1, which keeps the region's ends
    // fixed.
    return unwarp(lift(warp(u, r), a, shadowBump, kShadowLift), r);
}

double highlightRegion(double u, double r, double a)
{
    // Mirrors shadowRegion end for end. The amount is negated because the reflection turns a lift
    // into a drop, so positive a still brightens.
    return 1 - shadowRegion(1 - u, 1 - r, -a);
}

double darks(double w, double a)
{
    return lift(w, a, darkBump, kDarkLift);
}

double lights(double w, double a)
{
    return 1 - darks(1 - w, -a);
}

double parametricFull(double s, double d, double l, double h, double x)
{
    const double a1 = 0.25;
    const double s2 = 0.5;
    const double a3 = 0.75;
    double v = x;
    // Works on the lower half rescaled to 0..1. For s = 100 and x = 0.125, u is 0.25, the warp is
    // the identity at r = 0.5, the lift gives 0.25 + 2 * 0.1055 = 0.461, and v becomes 0.230. The
    // result stays within the half, so the highlight step does not also act on it.
    if (s != 0 && v < s2)
        v = s2 * shadowRegion(v / s2, a1 / s2, s / 100);
    if (h != 0 && v > s2)
        v = s2 + (1 - s2) * highlightRegion((v - s2) / (1 - s2), (a3 - s2) / (1 - s2), h / 100);
    if (d != 0 || l != 0) {
        // The exponent maps the middle split to 0.5, where darks and lights mirror each other;
        // with s2 = 0.5 it is 1. Darks and lights span the whole range and act on the result of
        // the region steps.
        const double g = std::log(0.5) / std::log(s2);
        const double w = std::pow(std::max(v, 0.0), g);
        v = std::pow(clamp01(lights(darks(w, d / 100), l / 100)), 1 / g);
    }
    return clamp01(v);
}

// ---- colour: Oklab reached from the working space through linear sRGB.
const Matrix3 kOklabM1 {{0.4122214708, 0.5363325363, 0.0514459929, 0.2119034982, 0.6806995451, 0.1073969566,
                         0.0883024619, 0.2817188376, 0.6299787005}};
const Matrix3 kOklabM2 {{0.2104542553, 0.7936177850, -0.0040720468, 1.9779984951, -2.4285922050, 0.4505937099,
                         0.0259040371, 0.7827717662, -0.8086757660}};

Vec3 workingToOklab(const Vec3 &rgb)
{
    Vec3 lms = kOklabM1.apply(outputMatrix().apply(rgb));
    for (double &c : lms)
        c = std::cbrt(c);
    // cbrt accepts negative values, unlike pow with a fractional exponent, so colours outside sRGB
    // still convert and oklabToWorking can cube them back with their sign.
    return kOklabM2.apply(lms);
}

Vec3 oklabToWorking(const Vec3 &lab)
{
    static const Matrix3 m2i = Matrix3::inverse(kOklabM2);
    static const Matrix3 m1i = Matrix3::inverse(kOklabM1);
    Vec3 lms = m2i.apply(lab);
    for (double &c : lms)
        c = c * c * c;
    return srgbToWorking().apply(m1i.apply(lms));
}

struct Lch
{
    double l;
    double c;
    double h; // degrees, 0..360
};

Lch toLch(const Vec3 &rgb)
{
    const Vec3 lab = workingToOklab(rgb);
    // atan2 returns -180..180 degrees, which floorMod moves to 0..360. Near grey the chroma is
    // close to zero and the hue carries no information.
    return {lab[0], std::hypot(lab[1], lab[2]), floorMod(std::atan2(lab[2], lab[1]) * 180 / kPi, 360)};
}

Vec3 fromLch(double l, double c, double h)
{
    const double r = h * kPi / 180;
    return oklabToWorking({l, c * std::cos(r), c * std::sin(r)});
}

Vec3 hsvToRgb(double h, double s, double v)
{
    // Hue counts sextants here, not degrees: 0 is red, 2 green and 4 blue. Any real value is
    // accepted and wrapped.
    h = floorMod(h, 6);
    const double fi = std::floor(h);
    const double f = h - fi;
    // For a tiny negative hue floorMod can round up to exactly 6; the remainder brings that back
    // to 0 and keeps the array index valid.
    const int i = static_cast<int>(fi) % 6;
    const double p = v * (1 - s);
    const double q = v * (1 - f * s);
    const double t = v * (1 - (1 - f) * s);
    const double r[] = {v, q, p, p, t, v};
    const double g[] = {t, v, v, q, p, p};
    const double b[] = {p, p, t, v, v, q};
    return {r[i], g[i], b[i]};
}

struct Hsv
{
    // In sextants, 0..6, unlike the degrees in Lch; a grey gets 0.
    double h;
    double s;
    double v;
};

Hsv rgbToHsv(const Vec3 &c)
{
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (c[0] == mx)
            h = (c[1] - c[2]) / d;
        else if (c[1] == mx)
            h = (c[2] - c[0]) / d + 2;
        else
            h = (c[0] - c[1]) / d + 4;
        if (h < 0)
            h += 6;
    }
    return {h, mx > 0 ? d / mx : 0, mx};
}

double luminance(const Vec3 &c)
{
    return kWorkingLuminance[0] * c[0] + kWorkingLuminance[1] * c[1] + kWorkingLuminance[2] * c[2];
}

// The sRGB gamut edge at an HSV hue of the working space: colours beyond it
// never arrive from sRGB input, so their deltas continue those of the edge
// (otherwise the Oklab operators fold the hue map on imaginary colours).
double srgbSaturationLimit(double h)
{
    const Vec3 full = hsvToRgb(h, 1, 1);
    const Vec3 k {1 - full[0], 1 - full[1], 1 - full[2]};
    // A colour of this hue at full value is 1 - s * k. White maps to white, so its linear sRGB
    // components are 1 - s * a, and the first to reach zero does so at s = 1 / a. Components with
    // a near zero or below never do.
    const Vec3 a = outputMatrix().apply(k);
    double limit = std::numeric_limits<double>::infinity();
    for (double c : a)
        if (c > 1e-12)
            limit = std::min(limit, 1 / c);
    return std::min(1.0, limit);
}

// The eight colours are selected in OKLCh around the hues of sRGB reference
// colours. The grid's hue is that of linear ProPhoto HSV, where sRGB blue and
// purple lie only 7 degrees apart, so no table can keep those two apart: a
// known limit of the format, not widened away.
const std::array<double, 8> &colourCentres()
{
    static const std::array<double, 8> centres = [] {
        const Vec3 refs[]
            = {{1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}};
        std::array<double, 8> out {};
        for (int i = 0; i < 8; ++i) {
            const Vec3 lin {srgbDecode(refs[i][0]), srgbDecode(refs[i][1]), srgbDecode(refs[i][2])};
            out[i] = toLch(srgbToWorking().apply(lin)).h;
        }
        return out;
    }();
    return centres;
}

std::pair<double, double> centreGaps(int i)
{
    const auto &c = colourCentres();
    // Degrees to the next and to the previous centre, in that order and both positive across the
    // 360 wrap: from 350 to 20 is 30. Using i + 7 instead of i - 1 keeps the index from going
    // negative.
    return {floorMod(c[(i + 1) % 8] - c[i], 360), floorMod(c[i] - c[(i + 7) % 8], 360)};
}

// A raised-cosine partition of unity: 1 at the colour's centre, 0 at its
// neighbours' centres.
double colourWeight(int i, double h)
{
    const auto [next, previous] = centreGaps(i);
    // Signed distance from the centre, wrapped to -180..180, then scaled by the gap on its own
    // side. Between two centres one colour sees z and the other 1 - z, so their weights are cos²
    // and sin² and add to 1.
    const double d = floorMod(h - colourCentres()[i] + 180, 360) - 180;
    const double z = d >= 0 ? std::clamp(d / next, 0.0, 1.0) : std::clamp(-d / previous, 0.0, 1.0);
    const double c = std::cos(kPi / 2 * z);
    return c * c;
}

// An operator's result brought back into the working gamut: a chroma change
// that leaves it is shortened along its own path; a negative component left
// is pulled toward the colour's luminance grey (keeps HSV hue); a component
// above vmax scales the colour down (keeps hue and saturation).
Vec3 gamutLimit(double l, double c, double h, double vmax, std::optional<double> cFrom)
{
    // cFrom is the chroma before the change; the search looks for the largest share of the change
    // that leaves no component negative. Without it the chroma is kept and only the steps below
    // act.
    if (cFrom) {
        const auto inside = [&](double f) {
            const Vec3 rgb = fromLch(l, *cFrom + f * (c - *cFrom), h);
            return std::min({rgb[0], rgb[1], rgb[2]}) >= 0;
        };
        if (!inside(1)) {
            double lo = 0;
            double hi = 1;
            for (int i = 0; i < 24; ++i) {
                const double m = (lo + hi) / 2;
                if (inside(m))
                    lo = m;
                else
                    hi = m;
            }
            c = *cFrom + lo * (c - *cFrom);
        }
    }
    Vec3 rgb = fromLch(l, c, h);
    const double g = luminance(rgb);
    double f = std::numeric_limits<double>::infinity();
    for (double v : rgb)
        if (v < 0)
            f = std::min(f, g / (g - v));
    f = std::clamp(f, 0.0, 1.0);
    for (double &v : rgb)
        v = g + f * (v - g);
    const double mx = std::max({rgb[0], rgb[1], rgb[2]});
    if (mx > vmax)
        for (double &v : rgb)
            v *= vmax / std::max(mx, 1e-12);
    return rgb;
}

const char *const kColourNames[] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};

int colourIndex(const std::string &key, const std::string &prefix)
{
    // Matches the prefix at position 0 only; the rest must then equal a colour name exactly. -1
    // means no match and lets hsmDelta try its next kind of key.
    if (key.rfind(prefix, 0) != 0)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (key.substr(prefix.size()) == kColourNames[i])
            return i;
    return -1;
}

// Calibration keys: "RedHue", "GreenSaturation" ...
bool calibrationKey(const std::string &key, int &primary, bool &hue)
{
    const char *const primaries[] = {"Red", "Green", "Blue"};
    for (int p = 0; p < 3; ++p) {
        for (const bool h : {true, false}) {
            // The two outputs are written only on a match, so callers must check the result before
            // using them.
            if (key == std::string(primaries[p]) + (h ? "Hue" : "Saturation")) {
                primary = p;
                hue = h;
                return true;
            }
        }
    }
    return false;
}

double skinWeight(double h)
{
    // Signed hue distance from 60 degrees in units of 25 degrees. The weight falls to 0.5 at hue
    // 60 and is back to about 0.82 at 35 and 85.
    const double d = (floorMod(h - 60 + 180, 360) - 180) / 25;
    return 1 - 0.5 * std::exp(-d * d);
}

double relativeChromaWeight(double l, double c)
{
    // Greys get 0 and colours with c / l of 0.25 or more get 1, so the per-colour luminance
    // sliders leave neutrals alone whatever their unstable hue says.
    return smoothStep(c / std::max(l, 1e-6) / 0.25);
}

// ---- white balance: Planckian locus (Krystek's rational approximation) in
// CIE 1960 uv.
std::array<double, 2> planckUv(double t)
{
    const double u
        = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v
        = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// About 199.9 mired, the origin from which temperature shifts are measured.
constexpr double kReferenceMired = 1e6 / 5003.0;

} // namespace

double exposureCurve(double ev, double x)
{
    const double w = exposureWhite();
    // Undoes the shoulder to recover scene light, scales it by 2^ev and applies the shoulder
    // again, so ev = 0 returns x. White at -2 EV goes from w to w / 4, the case exposureWhite
    // solves for.
    return srgbEncode(shoulder(std::pow(2.0, ev) * shoulderInverse(srgbDecode(x), w), w));
}

double contrastCurve(double amount, double x)
{
    const double pivot = srgbEncode(0.18);
    // Both signs share one gain, which makes -100 the exact inverse of +100: the slope at the
    // pivot is 1.75 one way and 1 / 1.75 = 0.571 the other.
    const double g = contrastGain(1 + 0.75 * std::abs(amount) / 100);
    const double t = warp(x, pivot);
    return unwarp(amount > 0 ? logisticS(t, g) : logisticSInverse(t, g), pivot);
}

double localToneHighlightsShadows(double q, double base, double key, double highlights, double shadows)
{
    const double d1 = shadows != 0 ? shadowsDelta(q, base, key, shadows) : 0.0;
    const double q1 = clamp01(q + d1);
    // The base moves by the same amount as the pixel, so the highlight step sees the tone after
    // the shadow step and the order matters. Both amounts are on a -1..1 scale, and the return
    // value is the total change from the original q.
    const double b1 = clamp01(base + d1);
    const double d2 = highlights != 0 ? highlightsDelta(q1, b1, key, highlights) : 0.0;
    return clamp01(q1 + d2) - q;
}

double whitesDelta(double q, double amount)
{
    // The q³ weight confines the gain to bright values: at full amount 0.6 stops at q = 1 but only
    // 0.075 at q = 0.5.
    return srgbEncode(std::min(1.0, srgbDecode(q) * std::pow(2.0, amount * 0.6 * q * q * q))) - q;
}

double blacksDelta(double q, double amount)
{
    // An offset of 0.07 at black that fades to 0.0044 at q = 0.5 for full amount. It can take a
    // dark value below 0, so the caller has to clamp the sum.
    return amount * 0.07 * std::pow(1 - q, 4);
}

double globalToneCurve(const std::string &key, double amount, double x)
{
    const double a = amount / 100;
    double d = 0;
    if (key == "Highlights2012")
        d = highlightsDelta(x, x, kFlatKey, a);
    else if (key == "Shadows2012")
        d = shadowsDelta(x, x, kFlatKey, a);
    else if (key == "Whites2012")
        d = whitesDelta(x, a);
    else if (key == "Blacks2012")
        d = blacksDelta(x, a);
    else
        throw std::invalid_argument("no global tone curve for " + key);
    return clamp01(x + d);
}

double parametricToneCurve(const std::string &key, double amount, double x)
{
    if (key == "ParametricShadows")
        return parametricFull(amount, 0, 0, 0, x);
    if (key == "ParametricDarks")
        return parametricFull(0, amount, 0, 0, x);
    if (key == "ParametricLights")
        return parametricFull(0, 0, amount, 0, x);
    if (key == "ParametricHighlights")
        return parametricFull(0, 0, 0, amount, x);
    throw std::invalid_argument("no parametric curve for " + key);
}

Matrix3 calibrationMatrix(int primary, bool hue, double amount)
{
    // Hue moves a primary toward the next one (red to green to blue); the
    // rows are normalised afterwards so white stays white.
    Matrix3 m = Matrix3::identity();
    const int next = (primary + 1) % 3;
    const int previous = (primary + 2) % 3;
    const double a = amount / 100;
    if (hue) {
        // Entries are row-major, so column `primary` holds what that primary contributes to the
        // three outputs.
        m.m[next * 3 + primary] += a * 0.1756;
        m.m[previous * 3 + primary] -= a * 0.4706;
    } else {
        const double sg = 0.5 * a;
        const double y = kWorkingLuminance[primary];
        // Pushes the primary away from the grey of its own luminance y, or toward it for negative
        // amounts. At +100 the diagonal entry is 1.5 - 0.5 * y and the other two are -0.5 * y.
        for (int row = 0; row < 3; ++row)
            m.m[row * 3 + primary] = (row == primary ? 1 + sg : 0.0) - sg * y;
    }
    for (int row = 0; row < 3; ++row) {
        const double sum = m.m[row * 3] + m.m[row * 3 + 1] + m.m[row * 3 + 2];
        for (int col = 0; col < 3; ++col)
            m.m[row * 3 + col] /= sum;
    }
    return m;
}

HsmDelta hsmDelta(const std::string &key, double amount, int hueIndex, int satIndex, int valIndex)
{
    // Twelve steps per sextant make each hue index 5 degrees; index 24 gives h = 2, which is green
    // at 120 degrees.
    const double h = hueIndex / 12.0;
    const double sGrid = kHsmSaturations[satIndex];
    const double v = kHsmValues[valIndex];
    // Greys have no HSV hue and no saturation ratio: the s = 0 row holds the
    // limit of the ratio and leaves hue and value alone.
    const double sEval = std::min(sGrid == 0 ? 0.002 : sGrid, srgbSaturationLimit(h));
    const Vec3 rgb0 = hsvToRgb(h, sEval, v);
    const Lch in = toLch(rgb0);
    // Grid values above 1 keep their own ceiling, so an operator is not made to darken them just
    // for lying above white.
    const double vmax = std::max(1.0, v);
    const double a = amount / 100;

    Vec3 out;
    int colour = -1;
    int primary = 0;
    bool hue = false;
    if ((colour = colourIndex(key, "HueAdjustment")) >= 0) {
        const auto [next, previous] = centreGaps(colour);
        // Full amount moves the colour's centre halfway to the neighbour on that side, using the
        // gap that matches the direction.
        const double shift = a * 0.5 * (a > 0 ? next : previous);
        out = gamutLimit(in.l, in.c, in.h + colourWeight(colour, in.h) * shift, std::numeric_limits<double>::infinity(),
                         std::nullopt);
    } else if ((colour = colourIndex(key, "SaturationAdjustment")) >= 0) {
        // At the centre -100 removes all chroma, while +100 multiplies it by 1.8.
        const double k = 1 + a * colourWeight(colour, in.h) * (a < 0 ? 1.0 : 0.8);
        out = gamutLimit(in.l, in.c * k, in.h, vmax, in.c);
    } else if ((colour = colourIndex(key, "LuminanceAdjustment")) >= 0) {
        const double l1
            = in.l * std::pow(2.0, a * 0.35 * colourWeight(colour, in.h) * relativeChromaWeight(in.l, in.c));
        out = gamutLimit(l1, in.c, in.h, vmax, std::nullopt);
    } else if (key == "Saturation") {
        out = gamutLimit(in.l, in.c * std::max(0.0, 1 + a), in.h, vmax, in.c);
    } else if (key == "Vibrance") {
        const double crel = in.c / std::max(in.l, 1e-6);
        // Boosts fade out as c / l nears 0.5, so vivid colours are spared. Cuts never remove all
        // chroma: at -100 faint colours keep 0.4 of it and vivid ones 0.7.
        const double k = a > 0 ? 1 + a * (1 - smoothStep(crel / 0.5)) * skinWeight(in.h)
                               : 1 + a * 0.6 * (1 - 0.5 * smoothStep(crel / 0.5));
        out = gamutLimit(in.l, in.c * k, in.h, vmax, in.c);
    } else if (key.rfind("Calib", 0) == 0 && calibrationKey(key.substr(5), primary, hue)) {
        out = calibrationMatrix(primary, hue, amount).apply(rgb0);
    } else {
        throw std::invalid_argument("no hsm operator for " + key);
    }

    const Hsv h0 = rgbToHsv(rgb0);
    const Hsv h1 = rgbToHsv(out);
    HsmDelta delta;
    // Adding and removing 3 picks the short way round: from 5.9 to 0.1 sextants gives 0.2, or 12
    // degrees. A result with almost no saturation has no usable hue, so its shift is set to 0.
    delta.dh = h1.s < 1e-7 ? 0.0 : (floorMod(h1.h - h0.h + 3, 6) - 3) * 60;
    delta.ss = h1.s / h0.s;
    delta.vs = h1.v / h0.v;
    if (sGrid == 0) {
        delta.dh = 0;
        delta.vs = 1;
    }
    return delta;
}

double shadowSplitCurve(int midtone, double split, double amount, double x)
{
    const double m = midtone / 100.0;
    if (x > m)
        return x;
    // Rescales 0..m to 0..1; midtone and split are percentages, so 50 and 25 give r = 0.5. The
    // split must lie strictly between 0 and midtone for the warp to be defined. The region fixes
    // its upper end, so the curve meets the identity at m.
    return m * shadowRegion(x / m, split / midtone, amount / 100);
}

double highlightSplitCurve(int midtone, double split, double amount, double x)
{
    const double m = midtone / 100.0;
    if (x < m)
        return x;
    // Position of the split within the upper part: midtone 50 and split 75 give 0.5. It must stay
    // strictly inside 0..1, as in shadowSplitCurve.
    const double rel = (split - midtone) / (100.0 - midtone);
    return m + (1 - m) * highlightRegion((x - m) / (1 - m), rel, amount / 100);
}

double darkLightCurve(int midtone, double darkAmount, double lightAmount, double x)
{
    // This exponent takes the midtone to 0.5: for midtone 25 it is 0.5, and the square root of
    // 0.25 is 0.5. The midtone must lie strictly between 0 and 100, since the logarithm is zero at
    // 100.
    const double gm = std::log(0.5) / std::log(midtone / 100.0);
    const double w = std::pow(x, gm);
    return std::pow(clamp01(lights(darks(w, darkAmount / 100), lightAmount / 100)), 1 / gm);
}

double gradingDirection(int component)
{
    // Hue 0 is red, as on the user's hue wheel; the Rec. 709 luma of every
    // direction is zero, so grading tints without brightening.
    const Vec3 c = hsvToRgb(15.0 * (component / 3) / 60.0, 1, 1);
    const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    const Vec3 n {c[0] - luma, c[1] - luma, c[2] - luma};
    const double peak = std::max({std::abs(n[0]), std::abs(n[1]), std::abs(n[2])});
    // The component packs a 15-degree hue step and a channel: 13 is step 4 (60 degrees, yellow),
    // channel 1 (green). Dividing by the peak gives the strongest channel a magnitude of 0.09;
    // yellow's green is then 0.09 * 0.0722 / 0.9278 = 0.007.
    return 0.09 * n[component % 3] / peak;
}

double gradingMask(char region, double balance, double y)
{
    // Tone at which shadows and highlights weigh the same: balance 100 moves it from 0.5 to 0.3.
    // The crossover spans 0.25 to either side, so t is already 0 at black and 1 at white for
    // balances within ±100.
    const double cross = 0.5 - 0.2 * balance / 100;
    const double t = smoothStep((y - cross) / 0.5 + 0.5);
    const double toe = smoothStep(y / 0.06);
    const double top = smoothStep((1 - y) / 0.06);
    switch (region) {
    case 'S':
        return (1 - t) * toe;
    case 'H':
        return t * top;
    case 'M': {
        // The warp places the peak of 4z(1 - z) at the crossover, so the midtone mask follows the
        // balance too.
        const double z = warp(y, cross);
        return 4 * z * (1 - z) * toe * top;
    }
    default:
        return toe * top;
    }
}

double vignetteGain(double amount, double gray, double q)
{
    const double z = clamp01((q - 0.35) / 0.65);
    // No effect up to q = 0.35, then a quintic ease with zero slope at both ends, reaching 1 at q
    // = 1.
    const double s = z * z * z * (10 - 15 * z + 6 * z * z);
    const double a = amount / 100;
    // Darkening is a plain linear factor that ignores gray and ends at 0.006 for -100, never quite
    // black. The brightening branch divides by the decoded gray, so gray must be above zero there.
    if (a < 0)
        return 1 - (-a) * (0.001 + 0.993 * s);
    // A fade toward white in encoded terms.
    return srgbDecode(gray + a * s * (1 - gray)) / srgbDecode(gray);
}

Matrix3 whiteBalanceMatrix(double temperature, double tint)
{
    // Each unit is 0.8 mired, so +100 gives about 279.9 mired, or 3573 K, and -100 about 8342 K.
    const double mired = kReferenceMired + 0.8 * temperature;
    const double t = 1e6 / mired;
    const auto p = planckUv(t);
    const auto p0 = planckUv(1e6 / kReferenceMired);
    const auto up = planckUv(t + 1);
    const auto down = planckUv(t - 1);
    // The difference of two points 1 K either side is the locus tangent; turning it 90 degrees
    // gives the tint direction. Its sign is then fixed so that tint keeps its sense at every
    // temperature.
    double nu = -(up[1] - down[1]);
    double nv = up[0] - down[0];
    const double len = std::hypot(nu, nv);
    nu /= len;
    nv /= len;
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    // Positive tint moves away from green (toward magenta).
    const double d = -2 * kD50.x + 12 * kD50.y + 3;
    // Only the movement along the locus is added to D50, which does not itself lie on it.
    // Temperature 0 with tint 0 therefore lands back on D50, and the matrix is the identity up to
    // rounding.
    const double u = 4 * kD50.x / d + (p[0] - p0[0]) - (tint / 100) * 0.025 * nu;
    const double v = 6 * kD50.y / d + (p[1] - p0[1]) - (tint / 100) * 0.025 * nv;
    const double e = 2 * u - 8 * v + 4;
    const Chromaticity target {3 * u / e, 2 * v / e};
    const Vec3 destination = bradfordConeMatrix().apply(chromaticityToXyz(target));
    const Vec3 source = bradfordConeMatrix().apply(chromaticityToXyz(kD50));
    // Scales the cone responses so that D50 white lands on the target white, then returns to XYZ.
    // The product reads right to left.
    const Matrix3 adapt
        = Matrix3::multiply(Matrix3::multiply(Matrix3::inverse(bradfordConeMatrix()),
                                              Matrix3::diagonal(destination[0] / source[0], destination[1] / source[1],
                                                                destination[2] / source[2])),
                            bradfordConeMatrix());
    return Matrix3::multiply(Matrix3::multiply(Matrix3::inverse(proPhotoToXyz()), adapt), proPhotoToXyz());
}

double latticeKnot(int index)
{
    // Two toe knots from a minimax fit of the lattice encoding: the identity
    // lattice's worst sRGB error drops from 4.8 to 2.7 levels.
    if (index == 1)
        return 0.00550;
    if (index == 2)
        return 0.02100;
    // Index 0 gives 0 and 16 gives 1. Index 3 gives about 0.049, so the knots keep increasing past
    // the two fitted values.
    return std::pow(index / 16.0, 1.8);
}

double tintLimit(double temperature)
{
    if (temperature >= 0)
        return 100;
    // The table must be non-empty and sorted by rising temperature: below its first entry that
    // limit holds, between entries it is interpolated linearly, and from the last entry up to 0
    // the last limit applies.
    if (temperature <= kTintLimits.front().first)
        return kTintLimits.front().second;
    for (std::size_t i = 1; i < kTintLimits.size(); ++i) {
        const auto [t1, l1] = kTintLimits[i];
        if (temperature <= t1) {
            const auto [t0, l0] = kTintLimits[i - 1];
            const double f = (temperature - t0) / (t1 - t0);
            return l0 * (1 - f) + l1 * f;
        }
    }
    return kTintLimits.back().second;
}

} // namespace tv::develop::gen
