// A look's bake on the develop workers: a 6000 x 4000 photo decoded at full
// size in the application (as the bake does), rendered by renderStrips
// (normal queue, full configuration, every worker) and encoded as the host
// encodes, in the application; the host's roads through raw files are timed
// beside it. Against a floor of
// what no bake can skip: libjpeg-turbo decoding the same file at full size
// and one quality-95 4:4:4 encode, on one thread. Medians of 5 runs after
// one warm-up; the target is within 4 times the floor. Also a 720 px
// interactive preview, first (cold pool) and repeated. The same look through
// LookBakeJob.run, with the split of its own "[LrBake]" lines. The rendered
// JPEG is kept for looking at.

#include "app/core/device_tier.h"
#include "app/core/log.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/develop_model_builtin.h"
#include "app/looks/workers/look_bake_job.h"
#include "app/looks/workers/lr_decode.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "bake_look.h"
#include "bench_photos.h"
#include "support/host_harness.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>

#include <turbojpeg.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a task to its end in an event loop that sleeps while it waits, so
// the GUI thread takes no processor from the workers it times.
template<typename T> std::optional<T> finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        loop.quit();
    };
    auto running = waiter();
    if (!out)
        loop.exec();
    return out;
}

// The processor time of the whole process (every thread), in milliseconds:
// on a shared machine the wall time of several workers says little.
double processMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<unsigned char> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// What no bake can skip, on one thread.
void floorOnce(const std::vector<unsigned char> &jpeg, double &decodeMs, double &encodeMs)
{
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(decoder, jpeg.data(), (unsigned long)jpeg.size(), &width, &height, &subsampling, &colourspace);
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    auto start = Clock::now();
    tjDecompress2(decoder, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), width, 0, height, TJPF_RGBA, 0);
    decodeMs = msSince(start);
    tjDestroy(decoder);
    tjhandle encoder = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    start = Clock::now();
    tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGBA, &out, &size, TJSAMP_444, 95, 0);
    encodeMs = msSince(start);
    tjFree(out);
    tjDestroy(encoder);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tv::resetDeviceStateForTesting();
    const QStringList photos = tv::bench::benchPhotos(1);
    if (photos.size() != 1) {
        std::fprintf(stderr, "the benchmark photo could not be made\n");
        return 1;
    }
    const QString photo = photos.front();
    tv::bench::readAll(photos);
    const QString xmp = QString::fromUtf8(tv::bench::kBakeLookXmp);
    const QString outFolder = tv::bench::benchCacheFolder(QStringLiteral("looks"));
    QDir().mkpath(outFolder);
    const QString out = outFolder + QStringLiteral("/develop_bench.jpg");

    tv::testing::HostHarness host;
    tv::LrWorkerPool pool({.messenger = host.messenger()});
    constexpr int kRuns = 5;
    std::vector<double> decodeMs, renderMs, encodeMs, totalMs;
    int width = 0, height = 0;
    for (int run = 0; run <= kRuns; ++run) {
        const auto start = Clock::now();
        tv::Result<tv::DecodedRgba> decoded = tv::decodeRgbaFullSize(photo);
        if (!decoded.isSuccess()) {
            std::fprintf(stderr, "decode failed\n");
            return 1;
        }
        const double decoded_ = msSince(start);
        tv::DecodedRgba image = std::move(decoded.value());
        width = image.width;
        height = image.height;
        const auto renderStart = Clock::now();
        auto rendered = finish(pool.renderStrips(image.bytes.data(), width, height, {}, xmp));
        if (!rendered || !rendered->isSuccess()) {
            std::fprintf(stderr, "render failed: %s\n",
                         rendered ? qPrintable(rendered->failure().message) : "timed out");
            return 1;
        }
        const double rendered_ = msSince(renderStart);
        const auto encodeStart = Clock::now();
        const tv::Result<void> encoded = tv::encodeRgbaToJpegFile(image.bytes.data(), width, height, out);
        if (!encoded.isSuccess()) {
            std::fprintf(stderr, "encode failed\n");
            return 1;
        }
        const double encoded_ = msSince(encodeStart);
        if (run == 0) {
            std::printf("first run       %8.0f ms  (workers started, model loaded, engines built)\n", msSince(start));
            continue;
        }
        decodeMs.push_back(decoded_);
        renderMs.push_back(rendered_);
        encodeMs.push_back(encoded_);
        totalMs.push_back(msSince(start));
    }

    const std::vector<unsigned char> jpeg = readBytes(photo);
    std::vector<double> floorDecode, floorEncode, floorTotal;
    for (int run = 0; run <= kRuns; ++run) {
        double d = 0, e = 0;
        floorOnce(jpeg, d, e);
        if (run == 0)
            continue;
        floorDecode.push_back(d);
        floorEncode.push_back(e);
        floorTotal.push_back(d + e);
    }

    // The preview on a pool of its own, so the first one pays for the
    // workers, the model, the reduced decode and the engines.
    tv::LrWorkerPool previews({.messenger = host.messenger()});
    auto firstStart = Clock::now();
    auto first = finish(previews.renderPreview(photo, 720, false, {}, xmp));
    const double firstMs = msSince(firstStart);
    std::vector<double> repeatedMs;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        auto again = finish(previews.renderPreview(photo, 720, false, {}, xmp));
        repeatedMs.push_back(msSince(start));
        if (!again || !again->isSuccess())
            return 1;
    }
    if (!first || !first->isSuccess())
        return 1;

    // Where the time goes besides the workers: the application's own
    // decode (no raw file) and the engine alone on one thread.
    std::vector<double> appDecodeMs, wholeMs, hostDecodeMs, hostEncodeMs;
    struct Scaling
    {
        int workers;
        double wallMs;
        double cpuMs;
    };
    std::vector<Scaling> scaling;
    double wholeCpuMs = 0;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        tv::Result<tv::DecodedRgba> own = tv::decodeRgbaInApp(photo, std::nullopt);
        appDecodeMs.push_back(msSince(start));
        if (!own.isSuccess())
            return 1;
        start = Clock::now();
        auto hostDecoded = finish(tv::decodeRgba(host.messenger(), photo));
        hostDecodeMs.push_back(msSince(start));
        start = Clock::now();
        auto hostEncoded = finish(tv::encodeRgbaToJpeg(host.messenger(), own.value().bytes, own.value().width,
                                                       own.value().height, outFolder + QStringLiteral("/host.jpg")));
        hostEncodeMs.push_back(msSince(start));
        if (!hostDecoded || !hostDecoded->isSuccess() || !hostEncoded || !hostEncoded->isSuccess())
            return 1;
        if (run == 0) {
            for (const int workers : {1, 2, 3, 6}) {
                tv::LrWorkerPool sized({.messenger = host.messenger(), .workerCount = workers});
                std::vector<std::uint8_t> copy = own.value().bytes;
                auto warm = finish(sized.renderStrips(copy.data(), own.value().width, own.value().height, {}, xmp));
                copy = own.value().bytes;
                start = Clock::now();
                const double cpuStart = processMs();
                auto timed = finish(sized.renderStrips(copy.data(), own.value().width, own.value().height, {}, xmp));
                scaling.push_back({workers, msSince(start), processMs() - cpuStart});
                if (!warm || !timed)
                    return 1;
            }
            auto settings = tv::DevelopSettings::parse(xmp, {});
            tv::develop::DevelopEngine engine(settings.value(), tv::loadBuiltInDevelopModel().value());
            start = Clock::now();
            wholeCpuMs = processMs();
            engine.renderWhole(own.value().bytes.data(), own.value().width, own.value().height);
            wholeMs.push_back(msSince(start));
            wholeCpuMs = processMs() - wholeCpuMs;
        }
    }

    // The same look as the service bakes it, timed by the job's own line.
    QStringList bakeLines;
    const tv::LogSink previousSink = tv::setLogSink([&bakeLines](const QString &line) {
        if (line.startsWith(QStringLiteral("[LrBake] ")))
            bakeLines << line;
    });
    std::vector<double> jobMs;
    const tv::LookBakeJob job {.xmp = xmp, .sourcePath = photo, .outputPath = outFolder + QStringLiteral("/job.jpg")};
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        auto baked = finish(job.run(pool));
        jobMs.push_back(msSince(start));
        if (!baked || !baked->isSuccess()) {
            tv::setLogSink(previousSink);
            std::fprintf(stderr, "the bake job failed\n");
            return 1;
        }
    }
    tv::setLogSink(previousSink);

    const double bake = median(totalMs);
    const double floor = median(floorTotal);
    std::printf("develop bake: %d x %d, %d workers, full configuration, medians of %d\n", width, height,
                pool.workerCount(), kRuns);
    std::printf("  decode        %8.0f ms\n", median(decodeMs));
    std::printf("  renderStrips  %8.0f ms\n", median(renderMs));
    std::printf("  encode        %8.0f ms\n", median(encodeMs));
    std::printf("  total         %8.0f ms\n", bake);
    std::printf("floor (libjpeg-turbo, one thread)\n");
    std::printf("  decode        %8.0f ms\n", median(floorDecode));
    std::printf("  encode q95 444%8.0f ms\n", median(floorEncode));
    std::printf("  total         %8.0f ms\n", floor);
    std::printf("for comparison\n");
    std::printf("  app decode    %8.0f ms  (no raw file, one thread, alpha kept)\n", median(appDecodeMs));
    std::printf("  host decode   %8.0f ms  (through the raw file)\n", median(hostDecodeMs));
    std::printf("  host encode   %8.0f ms  (through the raw file)\n", median(hostEncodeMs));
    for (const Scaling &row : scaling)
        std::printf("  renderStrips  %8.0f ms  (%d workers, %.0f ms of processor time)\n", row.wallMs, row.workers,
                    row.cpuMs);
    std::printf("  renderWhole   %8.0f ms  (one thread, tables built, %.0f ms of processor time)\n", wholeMs.front(),
                wholeCpuMs);
    std::printf("ratio           %8.2f x  (target within 4 x)\n", bake / floor);
    std::printf("LookBakeJob.run %8.0f ms  median of %d, %.2f x the floor (target within 4 x)\n", median(jobMs), kRuns,
                median(jobMs) / floor);
    for (const QString &line : bakeLines)
        std::printf("  %s\n", qPrintable(line));
    std::printf("preview 720 px  %8.0f ms first, %.1f ms repeated (%d x %d)\n", firstMs, median(repeatedMs),
                first->value().width(), first->value().height());
    std::printf("rendered JPEG   %s\n", qPrintable(out));
    return 0;
}
