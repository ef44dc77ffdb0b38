// 3-D lookup table application on a 24-megapixel image, in megapixels per
// second: on all cores as the bake runs it, and on one thread for scale.

#include "bench_clock.h"
#include "platform/codecs/lut3d.h"

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Fills a 33-point table with smooth curves and a 24-megapixel buffer with pseudo-random bytes,
// then times ApplyLut3D over them with every hardware thread and with one. Both timings share one
// buffer that is not refilled between runs.
int main()
{
    const uint64_t pixels = 6000ull * 4000ull;
    const int n = 33;
    std::vector<float> lut(size_t(n) * n * n * 3);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Red varies fastest, then green, then blue, with three floats per entry: r = 1, g
                // = 2, b = 3 is entry 1 + 66 + 3267 = 3334, at float 10002.
                float *e = &lut[3 * (size_t(r) + size_t(n) * g + size_t(n) * n * b)];
                e[0] = std::pow(float(r) / (n - 1), 0.9f);
                e[1] = float(g) / (n - 1) * 0.95f + 0.02f;
                e[2] = std::sqrt(float(b) / (n - 1));
            }
    std::vector<uint8_t> image(pixels * 4);
    uint32_t seed = 1;
    for (auto &v : image) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods.
        v = uint8_t(seed >> 24);
    }
    unsigned hw = std::thread::hardware_concurrency();
    const int runs = 7;
    double all = medianMs(runs, [&] { tv::codecs::ApplyLut3D(image.data(), pixels, lut.data(), n, hw); });
    double one = medianMs(3, [&] { tv::codecs::ApplyLut3D(image.data(), pixels, lut.data(), n, 1); });
    size_t threads = tv::codecs::Lut3DSplit(pixels, hw).size();
    std::printf("3-D LUT (N = %d, tetrahedral) on %.0f megapixels\n", n, pixels / 1e6);
    std::printf("  all cores (%u hardware, %zu threads)  %8.1f ms  %8.1f MP/s\n", hw, threads, all,
                pixels / 1e6 / (all / 1000));
    std::printf("  one thread                         %8.1f ms  %8.1f MP/s\n", one, pixels / 1e6 / (one / 1000));
    return 0;
}
