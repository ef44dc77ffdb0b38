#include "app/looks/engine/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tv::develop {

std::array<int, 3> gaussianBoxSizes(double sigma)
{
    const double s2 = sigma * sigma;
    int a = static_cast<int>(std::floor(std::sqrt(12 * s2 / 3 + 1)));
    if (a % 2 == 0)
        --a;
    const double m = std::round((12 * s2 - 3.0 * a * a - 12.0 * a - 9) / (-4.0 * a - 4));
    std::array<int, 3> sizes {};
    for (int k = 0; k < 3; ++k)
        sizes[static_cast<std::size_t>(k)] = k < m ? a : a + 2;
    return sizes;
}

void boxBlurRows(const float *src, float *dst, int width, int height, int r)
{
    const double scale = 1.0 / (2 * r + 1);
    const int last = width - 1;
    for (int y = 0; y < height; ++y) {
        const float *in = src + static_cast<std::size_t>(y) * width;
        float *out = dst + static_cast<std::size_t>(y) * width;
        double s = 0;
        for (int x = -r; x <= r; ++x)
            s += in[std::clamp(x, 0, last)];
        for (int x = 0; x < width; ++x) {
            out[x] = static_cast<float>(s * scale);
            s += double(in[std::min(x + r + 1, last)]) - in[std::max(x - r, 0)];
        }
    }
}

void boxBlurColumns(const float *src, float *dst, int width, int height, int r)
{
    const double scale = 1.0 / (2 * r + 1);
    const int last = height - 1;
    const auto row = [&](int y) { return src + static_cast<std::size_t>(std::clamp(y, 0, last)) * width; };
    // One accumulator per column, walked down row by row so that every read
    // and write runs along memory.
    std::vector<double> sums(static_cast<std::size_t>(width), 0.0);
    for (int y = -r; y <= r; ++y) {
        const float *in = row(y);
        for (int x = 0; x < width; ++x)
            sums[static_cast<std::size_t>(x)] += in[x];
    }
    double *s = sums.data();
    for (int y = 0; y < height; ++y) {
        float *out = dst + static_cast<std::size_t>(y) * width;
        const float *add = row(y + r + 1);
        const float *sub = row(y - r);
        for (int x = 0; x < width; ++x) {
            out[x] = static_cast<float>(s[x] * scale);
            s[x] += double(add[x]) - sub[x];
        }
    }
}

void gaussianBlur3BoxInto(const float *src, float *out, float *temp, int width, int height, double sigma)
{
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The first pass reads src itself, so the plane is copied only when no
    // pass runs.
    const float *from = src;
    if (sigma >= 0.3 && n > 0)
        for (const int size : gaussianBoxSizes(sigma)) {
            const int r = (size - 1) / 2;
            // A box of one pixel is the identity.
            if (r <= 0)
                continue;
            boxBlurRows(from, temp, width, height, r);
            boxBlurColumns(temp, out, width, height, r);
            from = out;
        }
    if (from != out)
        std::copy(src, src + n, out);
}

std::vector<float> gaussianBlur3Box(std::span<const float> plane, int width, int height, double sigma)
{
    std::vector<float> out(plane.begin(), plane.end());
    std::vector<float> temp(out.size());
    gaussianBlur3BoxInto(out.data(), out.data(), temp.data(), width, height, sigma);
    return out;
}

} // namespace tv::develop
