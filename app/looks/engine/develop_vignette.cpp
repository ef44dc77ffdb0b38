// The post-crop vignette: a gain on linear light that depends on a pixel's
// normalised distance from the centre and on its brightness, applied as the
// pixel is written.

#include "app/looks/engine/bracket_sorted.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/pixel_loop_clones.h"
#include "app/looks/engine/sampled_curve.h"

#include <algorithm>
#include <cmath>

namespace tv::develop {

using namespace Qt::StringLiterals;

namespace {

double inverseOrZero(double v)
{
    // A one-pixel side: its only pixel is the centre.
    return v > 0 ? 1 / v : 0;
}

} // namespace

VignetteGain::VignetteGain(int width, int height, double roundness, std::vector<float> table)
    : m_cx((width - 1) / 2.0)
    , m_cy((height - 1) / 2.0)
    , m_table(std::move(table))
{
    double ax = m_cx;
    double ay = m_cy;
    if (roundness > 0) {
        const double m = std::min(ax, ay);
        ax += (m - ax) * roundness;
        ay += (m - ay) * roundness;
    }
    m_invAx = inverseOrZero(ax);
    m_invAy = inverseOrZero(ay);
    m_exponent = roundness >= 0 ? 2 : 2 + 10 * std::abs(roundness);
}

double VignetteGain::radius(int x, int y) const
{
    const double dx = std::abs(x - m_cx) * m_invAx;
    const double dy = std::abs(y - m_cy) * m_invAy;
    // Both forms put the corner of the ellipse's bounding box at 1.
    if (m_exponent == 2)
        return std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0);
    return std::pow(std::pow(dx, m_exponent) + std::pow(dy, m_exponent), 1 / m_exponent)
        / std::pow(2.0, 1 / m_exponent);
}

double VignetteGain::operator()(int x, int y, double lum) const
{
    // Settings far outside the sliders' ranges can make the radius
    // something that is not a number; it still reads a table entry, as 0.
    const double rho = clampUnit(radius(x, y));
    lum = clampUnit(lum);
    const double u = kRadiusSteps * rho;
    const int iu = u >= kRadiusSteps ? kRadiusSteps - 1 : static_cast<int>(u);
    const double fu = u - iu;
    const double w = kLumSteps * lum;
    const int il = w >= kLumSteps ? kLumSteps - 1 : static_cast<int>(w);
    const double fl = w - il;
    const auto at
        = [this](int i, int j) -> double { return m_table[static_cast<std::size_t>(i * (kLumSteps + 1) + j)]; };
    return (at(iu, il) * (1 - fl) + at(iu, il + 1) * fl) * (1 - fu)
        + (at(iu + 1, il) * (1 - fl) + at(iu + 1, il + 1) * fl) * fu;
}

namespace {

// One component as storePixel writes it: the vignette's gain on linear
// light, then the byte. A gain of 1 keeps the component as it is, not
// decoded and encoded again.
std::uint8_t vignetteComponent(double gain, double e)
{
    if (gain == 1)
        return quantiseByte(e);
    return quantiseByte(srgbEncodeTable().eval(std::clamp(srgbDecodeTable().eval(e) * gain, 0.0, 1.0)));
}

[[gnu::always_inline]] inline float unitFloat(float v)
{
    return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
}

// storePixel's rule in single precision and without branches, for a loop
// built into vector code: the radius and the table's position in double
// precision differ from these in the seventh digit, which moves a byte only
// where the exact value lies that close to a half.
[[gnu::always_inline]] inline int vignetteComponentFloat(float gain, SampledCurve::UnitReader encode,
                                                         SampledCurve::UnitReader decode, float e)
{
    const float encoded = encode(unitFloat(decode(unitFloat(e)) * gain));
    return quantiseByte(gain != 1 ? encoded : e);
}

} // namespace

TV_PIXEL_CLONES void VignetteGain::storeRun(std::uint8_t *__restrict pixels, const float *red, const float *green,
                                            const float *blue, int count, int x0, int y) const
{
    const SampledCurve::UnitReader encode = srgbEncodeTable().unitReader();
    const SampledCurve::UnitReader decode = srgbDecodeTable().unitReader();
    const float *table = m_table.data();
    // The radii first, in their own loop: the general exponent's powers
    // are calls, and would keep the rest of the loop from vector code. The
    // bytes go into planes of ints before they are written: a loop that
    // reads floats and writes bytes in one step is not built into vector
    // code either.
    constexpr int kRun = 256;
    float rho[kRun];
    int bytes[3][kRun];
    const double dy = std::abs(y - m_cy) * m_invAy;
    for (int first = 0; first < count; first += kRun) {
        const int n = std::min(kRun, count - first);
        if (m_exponent == 2) {
            for (int i = 0; i < n; ++i) {
                const double dx = std::abs(x0 + first + i - m_cx) * m_invAx;
                rho[i] = float(std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0));
            }
        } else {
            for (int i = 0; i < n; ++i)
                rho[i] = float(radius(x0 + first + i, y));
        }
        for (int i = 0; i < n; ++i) {
            const float e0 = red[first + i], e1 = green[first + i], e2 = blue[first + i];
            const float u = kRadiusSteps * unitFloat(rho[i]);
            const int iu = u >= kRadiusSteps ? kRadiusSteps - 1 : static_cast<int>(u);
            const float fu = u - float(iu);
            const float w = kLumSteps * unitFloat(0.2126f * e0 + 0.7152f * e1 + 0.0722f * e2);
            const int il = w >= kLumSteps ? kLumSteps - 1 : static_cast<int>(w);
            const float fl = w - float(il);
            const int at = iu * (kLumSteps + 1) + il;
            const int below = at + kLumSteps + 1;
            const float gain = (table[at] * (1 - fl) + table[at + 1] * fl) * (1 - fu)
                + (table[below] * (1 - fl) + table[below + 1] * fl) * fu;
            bytes[0][i] = vignetteComponentFloat(gain, encode, decode, e0);
            bytes[1][i] = vignetteComponentFloat(gain, encode, decode, e1);
            bytes[2][i] = vignetteComponentFloat(gain, encode, decode, e2);
        }
        std::uint8_t *run = pixels + std::size_t(first) * 4;
        for (int i = 0; i < n; ++i) {
            run[4 * i] = std::uint8_t(bytes[0][i]);
            run[4 * i + 1] = std::uint8_t(bytes[1][i]);
            run[4 * i + 2] = std::uint8_t(bytes[2][i]);
        }
    }
}

double vignetteModelGain(const DevelopModel &model, std::size_t amountIndex, double lum, double radius)
{
    const FloatSlice table = *model.vignetteTable;
    const std::size_t grays = model.vignetteGrays.size();
    const int steps = model.vignetteSteps;
    const Bracket b = bracketSorted(model.vignetteGrays, lum);
    const double s = clampUnit(radius) * (steps - 1);
    const int is = std::min(static_cast<int>(s), steps - 2);
    const double fs = s - is;
    const auto value = [&](std::size_t gray) {
        const std::size_t base = (amountIndex * grays + gray) * steps + is;
        return table[base] * (1 - fs) + table[base + 1] * fs;
    };
    return value(b.lowerIndex) * (1 - b.t) + value(b.upperIndex) * b.t;
}

std::vector<float> vignetteGainTable(const DevelopModel &model, double amount, double midpoint, double feather)
{
    // The model's amounts with 0 between the negative and positive ones; 0
    // is no vignette, a gain of 1.
    std::vector<double> axis;
    std::vector<std::ptrdiff_t> modelIndex;
    for (std::size_t i = 0; i < model.vignetteAmounts.size(); ++i)
        if (model.vignetteAmounts[i] < 0) {
            axis.push_back(model.vignetteAmounts[i]);
            modelIndex.push_back(static_cast<std::ptrdiff_t>(i));
        }
    axis.push_back(0);
    modelIndex.push_back(-1);
    for (std::size_t i = 0; i < model.vignetteAmounts.size(); ++i)
        if (model.vignetteAmounts[i] > 0) {
            axis.push_back(model.vignetteAmounts[i]);
            modelIndex.push_back(static_cast<std::ptrdiff_t>(i));
        }
    const Bracket a = bracketSorted(axis, amount);

    const double mid = midpoint / 100;
    const double m = mid > 0.5 ? 0.7 + (mid - 0.5) / 0.5 * 0.25 : 0.4 + mid / 0.5 * 0.3;
    const double fea = feather / 100;
    const double f = fea > 0.5 ? 1.0 + (fea - 0.5) / 0.5 * 0.6 : 0.15 + fea / 0.5 * 0.85;

    std::vector<float> table(VignetteGain::kTableSize);
    for (int i = 0; i <= VignetteGain::kRadiusSteps; ++i) {
        const double q = clampUnit((static_cast<double>(i) / VignetteGain::kRadiusSteps - m) / f + 0.7);
        for (int j = 0; j <= VignetteGain::kLumSteps; ++j) {
            const double l = static_cast<double>(j) / VignetteGain::kLumSteps;
            const auto gainAt = [&](std::size_t axisIndex) {
                const std::ptrdiff_t k = modelIndex[axisIndex];
                return k < 0 ? 1.0 : vignetteModelGain(model, static_cast<std::size_t>(k), l, q);
            };
            const double g0 = gainAt(a.lowerIndex);
            const double g1 = gainAt(a.upperIndex);
            table[static_cast<std::size_t>(i * (VignetteGain::kLumSteps + 1) + j)]
                = static_cast<float>(g0 * (1 - a.t) + g1 * a.t);
        }
    }
    return table;
}

bool DevelopEngine::hasVignette() const
{
    return number(u"PostCropVignetteAmount"_s) != 0 && m_model->vignetteTable.has_value();
}

std::shared_ptr<const VignetteGain> DevelopEngine::vignetteGain(int width, int height) const
{
    if (!hasVignette())
        return nullptr;
    return std::make_shared<const VignetteGain>(width, height, number(u"PostCropVignetteRoundness"_s) / 100,
                                                vignetteGainTable(*m_model, number(u"PostCropVignetteAmount"_s),
                                                                  number(u"PostCropVignetteMidpoint"_s),
                                                                  number(u"PostCropVignetteFeather"_s)));
}

std::shared_ptr<const VignetteGain> DevelopEngine::vignetteFor(int width, int height)
{
    if (width != m_vignetteWidth || height != m_vignetteHeight) {
        m_vignette = vignetteGain(width, height);
        m_vignetteWidth = width;
        m_vignetteHeight = height;
    }
    return m_vignette;
}

void DevelopEngine::storePixel(std::uint8_t *pixels, std::size_t offset, const Rgb &rgb, const VignetteGain *gain,
                               int x, int y)
{
    const double g = gain ? (*gain)(x, y, 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) : 1;
    for (int c = 0; c < 3; ++c)
        pixels[offset + c] = vignetteComponent(g, rgb[c]);
}

} // namespace tv::develop
