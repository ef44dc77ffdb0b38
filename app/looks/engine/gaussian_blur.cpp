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

namespace {

// Four rows' running sums side by side: each row's sum is a chain of
// dependent additions, so one row at a time waits on every addition while
// four keep the processor busy. Each row's arithmetic is exactly that of a
// row on its own.
void boxBlurFourRows(const float *const in[4], float *const out[4], int width, int r, double scale)
{
    const int last = width - 1;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int x = -r; x <= r; ++x) {
        const int i = std::clamp(x, 0, last);
        s0 += in[0][i];
        s1 += in[1][i];
        s2 += in[2][i];
        s3 += in[3][i];
    }
    for (int x = 0; x < width; ++x) {
        const int add = std::min(x + r + 1, last);
        const int sub = std::max(x - r, 0);
        out[0][x] = static_cast<float>(s0 * scale);
        out[1][x] = static_cast<float>(s1 * scale);
        out[2][x] = static_cast<float>(s2 * scale);
        out[3][x] = static_cast<float>(s3 * scale);
        s0 += double(in[0][add]) - in[0][sub];
        s1 += double(in[1][add]) - in[1][sub];
        s2 += double(in[2][add]) - in[2][sub];
        s3 += double(in[3][add]) - in[3][sub];
    }
}

void boxBlurOneRow(const float *in, float *out, int width, int r, double scale)
{
    const int last = width - 1;
    double s = 0;
    for (int x = -r; x <= r; ++x)
        s += in[std::clamp(x, 0, last)];
    for (int x = 0; x < width; ++x) {
        out[x] = static_cast<float>(s * scale);
        s += double(in[std::min(x + r + 1, last)]) - in[std::max(x - r, 0)];
    }
}

} // namespace

void boxBlurRows(const float *src, float *dst, int width, int height, int r)
{
    const double scale = 1.0 / (2 * r + 1);
    const std::size_t w = static_cast<std::size_t>(width);
    // In place, the sum would read values it has already written: each row
    // is read from a copy.
    const bool inPlace = src == dst;
    std::vector<float> copies(inPlace ? 4 * w : 0);
    int y = 0;
    for (; y + 4 <= height; y += 4) {
        const float *in[4];
        float *out[4];
        for (int k = 0; k < 4; ++k) {
            in[k] = src + (y + k) * w;
            out[k] = dst + (y + k) * w;
            if (inPlace)
                in[k] = std::copy(in[k], in[k] + w, copies.data() + k * w) - w;
        }
        boxBlurFourRows(in, out, width, r, scale);
    }
    for (; y < height; ++y) {
        const float *in = src + y * w;
        if (inPlace)
            in = std::copy(in, in + w, copies.data()) - w;
        boxBlurOneRow(in, dst + y * w, width, r, scale);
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
    // In place, the row leaving the window at the top has been written
    // already; its input is kept in a ring of the last r + 1 rows (a row
    // leaves r rows after it is written). Rows entering at the bottom are
    // still unwritten.
    const bool inPlace = src == dst;
    const int ringRows = inPlace ? std::min(r + 1, height) : 0;
    std::vector<float> ring(static_cast<std::size_t>(ringRows) * width);
    const auto ringRow = [&](int y) { return ring.data() + static_cast<std::size_t>(y % ringRows) * width; };
    double *s = sums.data();
    for (int y = 0; y < height; ++y) {
        float *out = dst + static_cast<std::size_t>(y) * width;
        if (inPlace)
            std::copy(out, out + width, ringRow(y));
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<float>(s[x] * scale);
        if (y == last)
            break;
        const float *add = row(y + r + 1);
        const int leaving = std::max(y - r, 0);
        const float *sub = inPlace ? ringRow(leaving) : row(leaving);
        for (int x = 0; x < width; ++x)
            s[x] += double(add[x]) - sub[x];
    }
}

void gaussianBlur3BoxInto(const float *src, float *out, int width, int height, double sigma)
{
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The first pass reads src itself and every pass writes out, so the
    // plane is copied only when no pass runs.
    const float *from = src;
    if (sigma >= 0.3 && n > 0)
        for (const int size : gaussianBoxSizes(sigma)) {
            const int r = (size - 1) / 2;
            // A box of one pixel is the identity.
            if (r <= 0)
                continue;
            boxBlurRows(from, out, width, height, r);
            boxBlurColumns(out, out, width, height, r);
            from = out;
        }
    if (from != out)
        std::copy(src, src + n, out);
}

std::vector<float> gaussianBlur3Box(std::span<const float> plane, int width, int height, double sigma)
{
    std::vector<float> out(plane.begin(), plane.end());
    gaussianBlur3BoxInto(out.data(), out.data(), width, height, sigma);
    return out;
}

} // namespace tv::develop
