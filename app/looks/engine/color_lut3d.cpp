#include "app/looks/engine/color_lut3d.h"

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
        m_lowerIndex[c] = static_cast<std::size_t>(index);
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

void ColorLut3D::applyToBytes(std::uint8_t *pixels, std::size_t count) const
{
    const float *values = m_values.data();
    const std::size_t green = m_green;
    const std::size_t blue = m_blue;
    const std::size_t *lower = m_lowerIndex.data();
    const float *fraction = m_fractionFloat.data();
    float out[3];
    for (std::size_t p = 0; p < count; ++p) {
        std::uint8_t *px = pixels + p * 4;
        const std::uint8_t r = px[0], g = px[1], b = px[2];
        interpolateFast<3>(values + lower[r] * kRed + lower[g] * green + lower[b] * blue, kRed, green, blue,
                           fraction[r], fraction[g], fraction[b], out);
        px[0] = quantiseByte(out[0]);
        px[1] = quantiseByte(out[1]);
        px[2] = quantiseByte(out[2]);
    }
}

} // namespace tv::develop
