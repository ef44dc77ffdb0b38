// The passes of DevelopEngine::renderWhole on a generated 6000 x 4000 image,
// on one thread, for a few looks: the colour table alone, local tone, the
// detail stage, and everything at once. Each pass is timed on its own, in
// the order renderWhole runs them, after one untimed render has built the
// look's tables (a worker builds them once per look). No target here: the
// strip render spreads these passes over every worker.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/develop_model_builtin.h"
#include "bake_look.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace tv;
using namespace tv::develop;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth colour gradients with a little noise, so no stage meets a flat
// image.
std::vector<std::uint8_t> generatedImage()
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    unsigned seed = 1;
    std::uint8_t *p = pixels.data();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, p += 4) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 16) % 9 - 4;
            const auto clampByte = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
            p[0] = clampByte(x * 255 / kWidth + noise);
            p[1] = clampByte(y * 255 / kHeight + noise);
            p[2] = clampByte(((x / 50 + y / 50) % 2 ? 200 : 60) + noise);
            p[3] = 255;
        }
    return pixels;
}

// The thread's processor time, page faults included: on a machine shared
// with builds the wall clock says more about the neighbours than the pass.
double threadMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template<typename F> double timed(F &&f)
{
    const double start = threadMilliseconds();
    f();
    return threadMilliseconds() - start;
}

} // namespace

// With an argument, only the looks whose name contains it (for profiling one
// path).
int main(int argc, char **argv)
{
    const char *only = argc > 1 ? argv[1] : nullptr;
    auto model = loadBuiltInDevelopModel();
    if (!model.isSuccess()) {
        std::fprintf(stderr, "the built-in model did not load: %s\n", qPrintable(model.failure().message));
        return 1;
    }
    const std::vector<std::uint8_t> source = generatedImage();
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        const char *xmp = nullptr;
    } looks[] = {
        {"the bake benchmark's look (local tone, curves and HSL)", {}, tv::bench::kBakeLookXmp},
        {"the bake benchmark's full look (every slider group)", {}, tv::bench::kFullLookXmp},
        {"colour table (Exposure +0.5, Vibrance 30)", {{u"Exposure2012"_s, 0.5}, {u"Vibrance"_s, 30}}},
        {"colour table and vignette", {{u"Exposure2012"_s, 0.5}, {u"PostCropVignetteAmount"_s, -30}}},
        {"local tone (Highlights -60, Shadows 40, Whites 20)",
         {{u"Highlights2012"_s, -60}, {u"Shadows2012"_s, 40}, {u"Whites2012"_s, 20}}},
        {"detail (Clarity 30, Smoothing 20, Sharpness 40)",
         {{u"Clarity2012"_s, 30}, {u"LuminanceSmoothing"_s, 20}, {u"Sharpness"_s, 40}}},
        {"sharpening alone (Sharpness 40)", {{u"Sharpness"_s, 40}}},
        {"everything",
         {{u"Highlights2012"_s, -60},
          {u"Shadows2012"_s, 40},
          {u"Clarity2012"_s, 30},
          {u"Sharpness"_s, 40},
          {u"LuminanceSmoothing"_s, 20},
          {u"PostCropVignetteAmount"_s, -30}}},
    };
    std::printf("DevelopEngine::renderWhole, %d x %d, one thread (processor time)\n", kWidth, kHeight);
    for (const auto &[name, overrides, xmp] : looks) {
        if (only && !std::strstr(name, only))
            continue;
        auto settings = DevelopSettings::parse(xmp ? QString::fromUtf8(xmp) : QString(), overrides);
        DevelopEngine engine(settings.value(), model.value());
        std::vector<std::uint8_t> pixels(64 * 64 * 4, 128);
        const double tables = timed([&] { engine.renderWhole(pixels.data(), 64, 64); });

        pixels = source;
        std::printf("%s\n  tables and a 64 x 64 render: %.1f ms\n", name, tables);
        double total = 0;
        const auto report = [&](const char *pass, double ms) {
            std::printf("  %-12s %8.1f ms\n", pass, ms);
            total += ms;
        };
        if (engine.usesLocalTone()) {
            LocalToneStats stats;
            LocalToneBase base;
            report("stripStats", timed([&] { stats = engine.stripStats(pixels.data(), kWidth, kHeight, 0, kHeight); }));
            report("base",
                   timed([&] { base = engine.localToneBase(stats.sums, stats.counts, stats.total, kWidth, kHeight); }));
            report("applyTone", timed([&] {
                       engine.applyTone(pixels.data(), kWidth, kHeight, 0, kHeight, base.baseGrid, base.key);
                   }));
        } else {
            report("applyLut", timed([&] { engine.applyLut(pixels.data(), kWidth, kHeight, 0, kHeight); }));
        }
        if (engine.needsDetail())
            report("applyDetail",
                   timed([&] { engine.applyDetail(pixels.data(), kWidth, kHeight, std::min(kWidth, kHeight)); }));
        std::printf("  %-12s %8.1f ms\n", "total", total);
    }
    return 0;
}
