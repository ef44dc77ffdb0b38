// The camera-raw automatic enhancement of 200 twelve-megapixel JPEGs, two
// loops at once as the panel runs it, against a floor measured in the same
// run: the same decoder reading the same files at the analysis width, with
// the same two loops and nothing else. The analysis itself should cost
// little beside the decode: the target is within 1.5 times the floor.
// Medians of 3 runs after one warm-up; the files are made once into
// TV_BENCH_CACHE (else the user's cache folder) and reused.

#include "app/adjust/lr_auto_enhance.h"
#include "bench_photos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCount = 200;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kLoops = 2;

// A smooth scene with some texture, so the decoder works as on a photo.
bool makePhoto(const QString &path, int index)
{
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
            const int noise = ((x * 7919 + y * 104729 + index * 31) >> 3) & 15;
            p[0] = uint8_t((x * 200 / kWidth + noise + index) & 255);
            p[1] = uint8_t((y * 180 / kHeight + noise) & 255);
            p[2] = uint8_t(((x + y) * 120 / (kWidth + kHeight) + 60 + noise) & 255);
        }
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    bool written = false;
    if (ok) {
        if (FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb")) {
            written = std::fwrite(jpeg, 1, size, f) == size;
            written = std::fclose(f) == 0 && written;
        }
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return written;
}

QStringList photos()
{
    const QString folder = tv::bench::benchCacheFolder(QStringLiteral("enhance_12mp"));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kCount; ++i)
        paths << folder + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    std::vector<int> missing;
    for (int i = 0; i < kCount; ++i)
        if (!QFileInfo::exists(paths[i]))
            missing.push_back(i);
    if (!missing.empty()) {
        std::printf("making %zu photos of %dx%d in %s ...\n", missing.size(), kWidth, kHeight,
                    folder.toLocal8Bit().constData());
        std::atomic<size_t> next {0};
        std::atomic<bool> failed {false};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < missing.size();)
                    if (!makePhoto(paths[missing[i]], missing[i]))
                        failed = true;
            });
        for (std::thread &t : threads)
            t.join();
        if (failed)
            return {};
    }
    return paths;
}

// Every file once, by two loops taking the next file as they finish one.
double timeLoops(const QStringList &paths, const std::function<bool(const QString &)> &work, int &failures)
{
    std::atomic<int> next {0};
    std::atomic<int> failed {0};
    const auto start = Clock::now();
    std::vector<std::thread> loops;
    for (int t = 0; t < kLoops; ++t)
        loops.emplace_back([&] {
            for (int i; (i = next++) < paths.size();)
                if (!work(paths[i]))
                    ++failed;
        });
    for (std::thread &t : loops)
        t.join();
    failures = failed;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList paths = photos();
    if (paths.isEmpty()) {
        std::fprintf(stderr, "the photos could not be made\n");
        return 1;
    }
    tv::bench::readAll(paths);
    auto decode = [](const QString &path) { return !tv::decodeForEnhancement(path).isEmpty(); };
    auto enhance = [](const QString &path) { return tv::autoEnhanceFile(path, 0.75).has_value(); };
    int failures = 0;
    timeLoops(paths, enhance, failures);
    std::vector<double> floors;
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        floors.push_back(timeLoops(paths, decode, failures));
        if (failures)
            std::fprintf(stderr, "%d files did not decode\n", failures);
        runs.push_back(timeLoops(paths, enhance, failures));
        if (failures)
            std::fprintf(stderr, "%d files gave no values\n", failures);
    }
    const double floor = median(floors);
    const double run = median(runs);
    const double ratio = run / floor;
    std::printf("%d photos of %dx%d, %d loops\n", kCount, kWidth, kHeight, kLoops);
    std::printf("floor (decode at width %d): %.0f ms (%.1f ms a photo)\n", tv::kAutoEnhanceWidth, floor,
                floor / kCount);
    std::printf("automatic enhancement:       %.0f ms (%.1f ms a photo)\n", run, run / kCount);
    std::printf("ratio %.2f (target 1.50 or less): %s\n", ratio, ratio <= 1.5 ? "ok" : "OVER");
    return ratio <= 1.5 ? 0 : 2;
}
