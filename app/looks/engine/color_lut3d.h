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
        const float *base = m_values.data() + byteBase(r, g, b);
        interpolate(base, m_green, m_blue, m_fraction[r], m_fraction[g], m_fraction[b], out);
    }
    // Each input clamped to 0..1 first.
    void lookup(double r, double g, double b, Colour &out) const;

    // The per-pixel forms of the two lookups: single precision, and the
    // tetrahedron chosen by minimum and maximum rather than by branches,
    // which a photo's noise makes unpredictable. Same corners, same weights.
    // One pixel here; the runs below do the same for many.
    void lookupBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, float *out) const
    {
        const std::uint8_t pixel[4] = {r, g, b, 0};
        lookupBytesRun(pixel, 1, out, out + 1, out + 2);
    }
    // Inputs already in 0..1.
    void lookupUnit(float r, float g, float b, float *out) const
    {
        out[0] = r, out[1] = g, out[2] = b;
        lookupUnitRun(out, out + 1, out + 2, 1);
    }
    // count RGBA pixels read into three planes.
    void lookupBytesRun(const std::uint8_t *pixels, int count, float *red, float *green, float *blue) const;
    // count triples of three planes replaced by their lookups, in place.
    void lookupUnitRun(float *red, float *green, float *blue, int count) const;

    // One value per grid point, the triples weighted and summed (a
    // luminance, say): the table of that sum, size³ values, red fastest.
    std::vector<float> weightedSum(const std::array<double, 3> &weights) const;
    // A table of weightedSum read at a byte triple, as lookupBytes reads
    // this one; and at count RGBA pixels, into out.
    float lookupBytesWeighted(const float *sums, std::uint8_t r, std::uint8_t g, std::uint8_t b) const
    {
        const std::uint8_t pixel[4] = {r, g, b, 0};
        float out;
        lookupBytesWeightedRun(sums, pixel, 1, &out);
        return out;
    }
    void lookupBytesWeightedRun(const float *sums, const std::uint8_t *pixels, int count, float *out) const;

    // count RGBA pixels written from three planes, each component through
    // quantiseByte; alpha is left alone.
    static void storeBytesRun(std::uint8_t *pixels, const float *red, const float *green, const float *blue, int count);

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

    std::size_t byteBase(std::uint8_t r, std::uint8_t g, std::uint8_t b) const
    {
        return std::size_t(m_lowerIndex[r]) * kRed + std::size_t(m_lowerIndex[g]) * m_green
            + std::size_t(m_lowerIndex[b]) * m_blue;
    }

    int m_size = 0;
    std::size_t m_green = 0;
    std::size_t m_blue = 0;
    std::vector<float> m_values;
    std::array<int, 256> m_lowerIndex {};
    std::array<double, 256> m_fraction {};
    std::array<float, 256> m_fractionFloat {};
};

} // namespace tv::develop
