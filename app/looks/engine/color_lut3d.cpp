#include "app/looks/engine/color_lut3d.h"

#include "app/looks/engine/pixel_loop_clones.h"
#include "app/looks/engine/sampled_curve.h"

#include <algorithm>
#include <cmath>

namespace tv::develop {

ColorLut3D::ColorLut3D(int n, std::vector<float> values)
    : m_size(n)
    , m_green(kRed * n)
    , m_blue(kRed * n * n)
    , m_values(std::move(values))
{
    // Built with the table rather than at the first byte lookup: it is 256
    // divisions, and a table that never changes needs no lazy state.
    for (int c = 0; c < 256; ++c) {
        const double p = c / 255.0 * (n - 1);
        const int index = std::min(static_cast<int>(p), n - 2);
        m_lowerIndex[c] = index;
        m_fraction[c] = p - index;
        m_fractionFloat[c] = static_cast<float>(m_fraction[c]);
    }
}

ColorLut3D ColorLut3D::sampleGrid(int n, const std::function<void(Colour &)> &fn)
{
    std::vector<float> values(static_cast<std::size_t>(n) * n * n * 3);
    std::size_t at = 0;
    Colour v;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                v = {static_cast<double>(i) / (n - 1), static_cast<double>(j) / (n - 1),
                     static_cast<double>(k) / (n - 1)};
                fn(v);
                for (double c : v)
                    values[at++] = static_cast<float>(c);
            }
    return ColorLut3D(n, std::move(values));
}

void ColorLut3D::lookup(double r, double g, double b, Colour &out) const
{
    const int n = m_size;
    std::size_t index[3];
    double fraction[3];
    const double in[3] = {r, g, b};
    for (int axis = 0; axis < 3; ++axis) {
        // Written so that a value that is not a number reads as 0.
        const double v = in[axis] > 0 ? std::min(in[axis], 1.0) : 0.0;
        const double p = v * (n - 1);
        const int i = std::min(static_cast<int>(p), n - 2);
        index[axis] = static_cast<std::size_t>(i);
        fraction[axis] = p - i;
    }
    interpolate(m_values.data() + index[0] * kRed + index[1] * m_green + index[2] * m_blue, m_green, m_blue,
                fraction[0], fraction[1], fraction[2], out);
}

std::vector<float> ColorLut3D::weightedSum(const std::array<double, 3> &weights) const
{
    std::vector<float> sums(m_values.size() / 3);
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const float *v = m_values.data() + i * 3;
        sums[i] = static_cast<float>(weights[0] * v[0] + weights[1] * v[1] + weights[2] * v[2]);
    }
    return sums;
}

namespace {

// The corners of a table and its strides in plain ints, for the per-pixel
// loops: indices of 32 bits let a vector of them address eight pixels'
// corners at once, and plain values are not read again after each write.
struct Corners
{
    const float *values;
    int red;
    int green;
    int blue;
};

// The tetrahedral interpolation of one pixel at grid offset base. The first
// inner corner steps along the axis of the largest fraction, the second is
// the far corner less a step along the smallest. The two axes differ unless
// all three fractions are equal, and then both inner corners weigh nothing.
// Chosen by arithmetic on the comparisons: as branches they mispredict, and
// a loop with none is built into vector code.
template<int Channels>
[[gnu::always_inline]] inline void tetrahedral(const Corners &t, int base, float fr, float fg, float fb, float *out)
{
    const int all = t.red + t.green + t.blue;
    const float hi = std::max(std::max(fr, fg), fb);
    const float lo = std::min(std::min(fr, fg), fb);
    const float mid = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
    const int redUp = int(fr >= fg) & int(fr >= fb);
    const int greenUp = (1 - redUp) & int(fg >= fb);
    const int redDown = int(fr < fg) & int(fr < fb);
    const int greenDown = (1 - redDown) & int(fg < fb);
    const int up = redUp * t.red + greenUp * t.green + (1 - redUp - greenUp) * t.blue;
    const int down = redDown * t.red + greenDown * t.green + (1 - redDown - greenDown) * t.blue;
    // Indices rather than pointers: the vectoriser reads a table at eight
    // indices at once, not at eight pointers.
    const float *v = t.values;
    const int a = base + up;
    const int b = base + all - down;
    const int c111 = base + all;
    const float w0 = 1 - hi, w1 = hi - mid, w2 = mid - lo, w3 = lo;
    for (int c = 0; c < Channels; ++c)
        out[c] = w0 * v[base + c] + w1 * v[a + c] + w2 * v[b + c] + w3 * v[c111 + c];
}

// A component in 0..1 as its lower grid index and the fraction above it.
[[gnu::always_inline]] inline void axisPosition(float v, int size, int &index, float &fraction)
{
    const float p = v * float(size - 1);
    index = std::min(static_cast<int>(p), size - 2);
    fraction = p - float(index);
}

// One pixel's components from its four bytes, red first in memory.
[[gnu::always_inline]] inline void pixelBytes(const std::uint8_t *pixels, int i, int &r, int &g, int &b)
{
    r = pixels[4 * i];
    g = pixels[4 * i + 1];
    b = pixels[4 * i + 2];
}

} // namespace

TV_PIXEL_CLONES void ColorLut3D::lookupBytesRun(const std::uint8_t *pixels, int count, float *__restrict red,
                                                float *__restrict green, float *__restrict blue) const
{
    const Corners t {m_values.data(), int(kRed), int(m_green), int(m_blue)};
    const int *lower = m_lowerIndex.data();
    const float *fraction = m_fractionFloat.data();
    for (int i = 0; i < count; ++i) {
        int r, g, b;
        pixelBytes(pixels, i, r, g, b);
        float out[3];
        tetrahedral<3>(t, lower[r] * t.red + lower[g] * t.green + lower[b] * t.blue, fraction[r], fraction[g],
                       fraction[b], out);
        red[i] = out[0];
        green[i] = out[1];
        blue[i] = out[2];
    }
}

TV_PIXEL_CLONES void ColorLut3D::lookupUnitRun(float *__restrict red, float *__restrict green, float *__restrict blue,
                                               int count) const
{
    const Corners t {m_values.data(), int(kRed), int(m_green), int(m_blue)};
    const int n = m_size;
    for (int i = 0; i < count; ++i) {
        int ir, ig, ib;
        float fr, fg, fb;
        axisPosition(red[i], n, ir, fr);
        axisPosition(green[i], n, ig, fg);
        axisPosition(blue[i], n, ib, fb);
        float out[3];
        tetrahedral<3>(t, ir * t.red + ig * t.green + ib * t.blue, fr, fg, fb, out);
        red[i] = out[0];
        green[i] = out[1];
        blue[i] = out[2];
    }
}

TV_PIXEL_CLONES void ColorLut3D::lookupBytesWeightedRun(const float *sums, const std::uint8_t *pixels, int count,
                                                        float *__restrict out) const
{
    const int n = m_size;
    const Corners t {sums, 1, n, n * n};
    const int *lower = m_lowerIndex.data();
    const float *fraction = m_fractionFloat.data();
    for (int i = 0; i < count; ++i) {
        int r, g, b;
        pixelBytes(pixels, i, r, g, b);
        tetrahedral<1>(t, lower[r] + lower[g] * t.green + lower[b] * t.blue, fraction[r], fraction[g], fraction[b],
                       out + i);
    }
}

TV_PIXEL_CLONES void ColorLut3D::storeBytesRun(std::uint8_t *__restrict pixels, const float *red, const float *green,
                                               const float *blue, int count)
{
    for (int i = 0; i < count; ++i) {
        pixels[4 * i] = quantiseByte(red[i]);
        pixels[4 * i + 1] = quantiseByte(green[i]);
        pixels[4 * i + 2] = quantiseByte(blue[i]);
    }
}

void ColorLut3D::applyToBytes(std::uint8_t *pixels, std::size_t count) const
{
    // In runs short enough for their planes to stay in the first cache.
    constexpr std::size_t kRun = 256;
    float red[kRun], green[kRun], blue[kRun];
    for (std::size_t first = 0; first < count; first += kRun) {
        const int n = int(std::min(kRun, count - first));
        std::uint8_t *run = pixels + first * 4;
        lookupBytesRun(run, n, red, green, blue);
        storeBytesRun(run, red, green, blue, n);
    }
}

} // namespace tv::develop
