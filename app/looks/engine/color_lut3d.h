#pragma once

// A cube of RGB triples sampled from a colour function once, then read by
// tetrahedral interpolation for every pixel. Grid coordinates and byte input
// are sRGB-encoded components in 0..1; the triple of grid point (i, j, k)
// starts at ((k · n + j) · n + i) · 3, red fastest, which is also the layout
// the host's native baking reads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tv::develop {

class ColorLut3D
{
public:
    using Colour = std::array<double, 3>;

    // fn replaces the grid coordinates it is given by its output triple.
    static ColorLut3D sampleGrid(int n, const std::function<void(Colour &)> &fn);

    int size() const { return m_size; }
    const std::vector<float> &values() const { return m_values; }

    void lookupBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, Colour &out) const
    {
        const std::size_t base = m_lowerIndex[r] * kRed + m_lowerIndex[g] * m_green + m_lowerIndex[b] * m_blue;
        interpolate(m_values.data() + base, m_green, m_blue, m_fraction[r], m_fraction[g], m_fraction[b], out);
    }
    // Each input clamped to 0..1 first.
    void lookup(double r, double g, double b, Colour &out) const;

    // The per-pixel forms of the two lookups: single precision, and the
    // tetrahedron chosen by minimum and maximum rather than by branches,
    // which a photo's noise makes unpredictable. Same corners, same weights.
    [[gnu::always_inline]] void lookupBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, float *out) const
    {
        const std::size_t base = m_lowerIndex[r] * kRed + m_lowerIndex[g] * m_green + m_lowerIndex[b] * m_blue;
        interpolateFast<3>(m_values.data() + base, kRed, m_green, m_blue, m_fractionFloat[r], m_fractionFloat[g],
                           m_fractionFloat[b], out);
    }
    // Inputs already in 0..1.
    [[gnu::always_inline]] void lookupUnit(float r, float g, float b, float *out) const
    {
        std::size_t index[3];
        float fraction[3];
        axisPosition(r, index[0], fraction[0]);
        axisPosition(g, index[1], fraction[1]);
        axisPosition(b, index[2], fraction[2]);
        interpolateFast<3>(m_values.data() + index[0] * kRed + index[1] * m_green + index[2] * m_blue, kRed, m_green,
                           m_blue, fraction[0], fraction[1], fraction[2], out);
    }

    // One value per grid point, the triples weighted and summed (a
    // luminance, say): the table of that sum, size³ values, red fastest.
    std::vector<float> weightedSum(const std::array<double, 3> &weights) const;
    // A table of weightedSum read at a byte triple, as lookupBytes reads
    // this one.
    [[gnu::always_inline]] float lookupBytesWeighted(const float *sums, std::uint8_t r, std::uint8_t g,
                                                     std::uint8_t b) const
    {
        const std::size_t n = std::size_t(m_size);
        const std::size_t base = m_lowerIndex[r] + (m_lowerIndex[g] + m_lowerIndex[b] * n) * n;
        float out;
        interpolateFast<1>(sums + base, 1, n, n * n, m_fractionFloat[r], m_fractionFloat[g], m_fractionFloat[b], &out);
        return out;
    }

    // count RGBA pixels in place; alpha is left alone.
    void applyToBytes(std::uint8_t *pixels, std::size_t count) const;

private:
    static constexpr std::size_t kRed = 3;

    ColorLut3D(int n, std::vector<float> values);

    // Static, on plain values: a loop that writes bytes (which may alias
    // anything) then need not read the table's members again per pixel.
    static void interpolate(const float *c000, std::size_t green, std::size_t blue, double fr, double fg, double fb,
                            Colour &out)
    {
        const float *c111 = c000 + kRed + green + blue;
        // The two inner corners and the four weights of the tetrahedron the
        // fractions fall in, tested in a fixed order so that ties (the main
        // diagonal above all) always pick the same one.
        const float *a;
        const float *b;
        double w0, w1, w2, w3;
        if (fr >= fg) {
            if (fg >= fb) {
                a = c000 + kRed;
                b = c000 + kRed + green;
                w0 = 1 - fr, w1 = fr - fg, w2 = fg - fb, w3 = fb;
            } else if (fr >= fb) {
                a = c000 + kRed;
                b = c000 + kRed + blue;
                w0 = 1 - fr, w1 = fr - fb, w2 = fb - fg, w3 = fg;
            } else {
                a = c000 + blue;
                b = c000 + kRed + blue;
                w0 = 1 - fb, w1 = fb - fr, w2 = fr - fg, w3 = fg;
            }
        } else if (fb >= fg) {
            a = c000 + blue;
            b = c000 + green + blue;
            w0 = 1 - fb, w1 = fb - fg, w2 = fg - fr, w3 = fr;
        } else if (fb >= fr) {
            a = c000 + green;
            b = c000 + green + blue;
            w0 = 1 - fg, w1 = fg - fb, w2 = fb - fr, w3 = fr;
        } else {
            a = c000 + green;
            b = c000 + kRed + green;
            w0 = 1 - fg, w1 = fg - fr, w2 = fr - fb, w3 = fb;
        }
        for (int c = 0; c < 3; ++c)
            out[c] = w0 * c000[c] + w1 * a[c] + w2 * b[c] + w3 * c111[c];
    }

    // The per-pixel lookups are always inlined: as a call from a per-pixel
    // loop each costs as much as its own work.
    template<int Channels>
    [[gnu::always_inline]] static void interpolateFast(const float *c000, std::size_t red, std::size_t green,
                                                       std::size_t blue, float fr, float fg, float fb, float *out)
    {
        const std::size_t all = red + green + blue;
        const float hi = std::max(std::max(fr, fg), fb);
        const float lo = std::min(std::min(fr, fg), fb);
        const float mid = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
        // The first inner corner steps along the axis of the largest
        // fraction, the second is the far corner less a step along the
        // smallest. The two axes differ unless all three fractions are
        // equal, and then both inner corners weigh nothing. Chosen by
        // arithmetic on the comparisons: as branches they mispredict.
        const std::size_t redUp = (fr >= fg) & (fr >= fb);
        const std::size_t greenUp = (1 - redUp) & (fg >= fb);
        const std::size_t redDown = (fr < fg) & (fr < fb);
        const std::size_t greenDown = (1 - redDown) & (fg < fb);
        const std::size_t up = redUp * red + greenUp * green + (1 - redUp - greenUp) * blue;
        const std::size_t down = redDown * red + greenDown * green + (1 - redDown - greenDown) * blue;
        const float *a = c000 + up;
        const float *b = c000 + (all - down);
        const float *c111 = c000 + all;
        const float w0 = 1 - hi, w1 = hi - mid, w2 = mid - lo, w3 = lo;
        // Into locals first: out may alias the table as far as the compiler
        // knows, and would make it read the corners again after each write.
        float v[Channels];
        for (int c = 0; c < Channels; ++c)
            v[c] = w0 * c000[c] + w1 * a[c] + w2 * b[c] + w3 * c111[c];
        for (int c = 0; c < Channels; ++c)
            out[c] = v[c];
    }

    [[gnu::always_inline]] void axisPosition(float v, std::size_t &index, float &fraction) const
    {
        const float p = v * float(m_size - 1);
        const int i = std::min(static_cast<int>(p), m_size - 2);
        index = static_cast<std::size_t>(i);
        fraction = p - float(i);
    }

    int m_size = 0;
    std::size_t m_green = 0;
    std::size_t m_blue = 0;
    std::vector<float> m_values;
    std::array<std::size_t, 256> m_lowerIndex {};
    std::array<double, 256> m_fraction {};
    std::array<float, 256> m_fractionFloat {};
};

} // namespace tv::develop
