// Two looks baked on the develop workers: the old bake look, and a full one
// with every slider group the engine renders (clarity and sharpening
// included). A 6000 x 4000 photo decoded at full size in the application (as
// the bake does), rendered by renderStrips (normal queue, full configuration,
// every worker) and encoded as the host encodes, in the application; the
// host's roads through raw files are timed beside it. Against a floor of
// what no bake can skip, on the threads the bake has for it: libjpeg-turbo
// decoding the same file at full size (one thread, as a JPEG without
// restart markers decodes, and as the bake decodes) and a quality-95 4:4:4
// encode in as many bands at once as the bake encodes in (every processor);
// the one-thread floor is printed beside it. Best and median of 5 runs after
// one warm-up; the target is the full look within 4 times the floor. Also a
// 720 px interactive preview, first (cold pool) and repeated. The same looks
// through LookBakeJob.run, with the split of its own "[LrBake]" lines. The
// rendered JPEGs are kept for looking at.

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
#include <thread>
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

double best(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

// What no bake can skip: the decode on one thread, the encode in bands of
// whole MCU rows (16 pixels) on encodeThreads at once, each band on its own
// handle, not joined.
void floorOnce(const std::vector<unsigned char> &jpeg, int encodeThreads, double &decodeMs, double &encodeMs)
{
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(decoder, jpeg.data(), (unsigned long)jpeg.size(), &width, &height, &subsampling, &colourspace);
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    auto start = Clock::now();
    tjDecompress2(decoder, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), width, 0, height, TJPF_RGBA, 0);
    decodeMs = msSince(start);
    tjDestroy(decoder);
    const int bandRows = (height / 16 + encodeThreads - 1) / encodeThreads * 16;
    const auto encodeBand = [&](int top) {
        tjhandle encoder = tjInitCompress();
        unsigned char *out = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, pixels.data() + std::size_t(top) * width * 4, width, 0, std::min(bandRows, height - top),
                    TJPF_RGBA, &out, &size, TJSAMP_444, 95, 0);
        tjFree(out);
        tjDestroy(encoder);
    };
    start = Clock::now();
    std::vector<std::thread> bands;
    for (int top = 0; top < height; top += bandRows)
        bands.emplace_back(encodeBand, top);
    for (std::thread &band : bands)
        band.join();
    encodeMs = msSince(start);
}

} // namespace

namespace {

struct Look
{
    const char *name;
    QString xmp;
    QString out;
};

struct Scaling
{
    int workers;
    double wallMs;
    double cpuMs;
};

struct BakeTimes
{
    std::vector<double> decodeMs, renderMs, encodeMs, totalMs, jobMs;
    std::vector<Scaling> scaling;
    double wholeMs = 0;
    double wholeCpuMs = 0;
    QStringList bakeLines;
};

// Decode, strips and encode as a bake runs them, kRuns times after one
// warm-up; the render's spread over 1 to 6 workers; the engine alone on one
// thread; the same look through LookBakeJob.run. Empty on a failure.
std::optional<BakeTimes> bakeLook(tv::LrWorkerPool &pool, tv::testing::HostHarness &host, const QString &photo,
                                  const Look &look, int runs)
{
    BakeTimes times;
    for (int run = 0; run <= runs; ++run) {
        const auto start = Clock::now();
        tv::Result<tv::DecodedRgba> decoded = tv::decodeRgbaFullSize(photo);
        if (!decoded.isSuccess()) {
            std::fprintf(stderr, "decode failed\n");
            return std::nullopt;
        }
        const double decoded_ = msSince(start);
        tv::DecodedRgba image = std::move(decoded.value());
        const auto renderStart = Clock::now();
        auto rendered = finish(pool.renderStrips(image.bytes.data(), image.width, image.height, {}, look.xmp));
        if (!rendered || !rendered->isSuccess()) {
            std::fprintf(stderr, "render failed: %s\n",
                         rendered ? qPrintable(rendered->failure().message) : "timed out");
            return std::nullopt;
        }
        const double rendered_ = msSince(renderStart);
        const auto encodeStart = Clock::now();
        if (!tv::encodeRgbaToJpegFile(image.bytes.data(), image.width, image.height, look.out).isSuccess()) {
            std::fprintf(stderr, "encode failed\n");
            return std::nullopt;
        }
        const double encoded_ = msSince(encodeStart);
        if (run == 0) {
            std::printf("%s: first run %.0f ms  (engines built)\n", look.name, msSince(start));
            continue;
        }
        times.decodeMs.push_back(decoded_);
        times.renderMs.push_back(rendered_);
        times.encodeMs.push_back(encoded_);
        times.totalMs.push_back(msSince(start));
    }

    tv::Result<tv::DecodedRgba> own = tv::decodeRgbaInApp(photo, std::nullopt);
    if (!own.isSuccess())
        return std::nullopt;
    const tv::DecodedRgba &image = own.value();
    for (const int workers : {1, 2, 3, 6}) {
        tv::LrWorkerPool sized({.messenger = host.messenger(), .workerCount = workers});
        std::vector<std::uint8_t> copy = image.bytes;
        auto warm = finish(sized.renderStrips(copy.data(), image.width, image.height, {}, look.xmp));
        copy = image.bytes;
        const auto start = Clock::now();
        const double cpuStart = processMs();
        auto timed = finish(sized.renderStrips(copy.data(), image.width, image.height, {}, look.xmp));
        times.scaling.push_back({workers, msSince(start), processMs() - cpuStart});
        if (!warm || !timed)
            return std::nullopt;
    }
    auto settings = tv::DevelopSettings::parse(look.xmp, {});
    tv::develop::DevelopEngine engine(settings.value(), tv::loadBuiltInDevelopModel().value());
    std::vector<std::uint8_t> copy = image.bytes;
    const auto start = Clock::now();
    const double cpuStart = processMs();
    engine.renderWhole(copy.data(), image.width, image.height);
    times.wholeMs = msSince(start);
    times.wholeCpuMs = processMs() - cpuStart;

    const tv::LogSink previousSink = tv::setLogSink([&times](const QString &line) {
        if (line.startsWith(QStringLiteral("[LrBake] ")))
            times.bakeLines << line;
    });
    const tv::LookBakeJob job {
        .xmp = look.xmp, .sourcePath = photo, .outputPath = look.out + QStringLiteral(".job.jpg")};
    for (int run = 0; run < runs; ++run) {
        const auto jobStart = Clock::now();
        auto baked = finish(job.run(pool));
        times.jobMs.push_back(msSince(jobStart));
        if (!baked || !baked->isSuccess()) {
            tv::setLogSink(previousSink);
            std::fprintf(stderr, "the bake job failed\n");
            return std::nullopt;
        }
    }
    tv::setLogSink(previousSink);
    return times;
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
    const QString outFolder = tv::bench::benchCacheFolder(QStringLiteral("looks"));
    QDir().mkpath(outFolder);
    const Look looks[] = {
        {"the old bake look (no whites, blacks, clarity or sharpening)", QString::fromUtf8(tv::bench::kBakeLookXmp),
         outFolder + QStringLiteral("/develop_bench.jpg")},
        {"the full look (every slider group)", QString::fromUtf8(tv::bench::kFullLookXmp),
         outFolder + QStringLiteral("/develop_bench_full.jpg")},
    };

    tv::testing::HostHarness host;
    tv::LrWorkerPool pool({.messenger = host.messenger()});
    constexpr int kRuns = 5;
    // The bake encodes in bands on every processor (encodeRgbaToJpegFile).
    const int encodeThreads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<BakeTimes> bakes;
    for (const Look &look : looks) {
        std::optional<BakeTimes> times = bakeLook(pool, host, photo, look, kRuns);
        if (!times)
            return 1;
        bakes.push_back(std::move(*times));
    }

    const std::vector<unsigned char> jpeg = readBytes(photo);
    std::vector<double> floorDecode, floorEncode, floorTotal, oneThreadEncode, oneThreadTotal;
    for (int run = 0; run <= kRuns; ++run) {
        double d = 0, e = 0, d1 = 0, e1 = 0;
        floorOnce(jpeg, encodeThreads, d, e);
        floorOnce(jpeg, 1, d1, e1);
        if (run == 0)
            continue;
        floorDecode.push_back(d);
        floorEncode.push_back(e);
        floorTotal.push_back(d + e);
        oneThreadEncode.push_back(e1);
        oneThreadTotal.push_back(d1 + e1);
    }

    // The preview on a pool of its own, so the first one pays for the
    // workers, the model, the reduced decode and the engines.
    const QString previewXmp = looks[0].xmp;
    tv::LrWorkerPool previews({.messenger = host.messenger()});
    auto firstStart = Clock::now();
    auto first = finish(previews.renderPreview(photo, 720, false, {}, previewXmp));
    const double firstMs = msSince(firstStart);
    std::vector<double> repeatedMs;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        auto again = finish(previews.renderPreview(photo, 720, false, {}, previewXmp));
        repeatedMs.push_back(msSince(start));
        if (!again || !again->isSuccess())
            return 1;
    }
    if (!first || !first->isSuccess())
        return 1;

    // Where the time goes besides the workers: the application's own
    // decode (no raw file) and the host's roads through raw files.
    std::vector<double> appDecodeMs, hostDecodeMs, hostEncodeMs;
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
    }

    const double floorBest = best(floorTotal);
    const double floorMedian = median(floorTotal);
    std::printf("floor (libjpeg-turbo): decode on one thread, encode q95 444 in bands on %d threads; best / median "
                "of %d\n",
                encodeThreads, kRuns);
    std::printf("  decode        %8.0f / %.0f ms\n", best(floorDecode), median(floorDecode));
    std::printf("  encode        %8.0f / %.0f ms\n", best(floorEncode), median(floorEncode));
    std::printf("  total         %8.0f / %.0f ms\n", floorBest, floorMedian);
    std::printf("  (on one thread: encode %.0f / %.0f ms, total %.0f / %.0f ms)\n", best(oneThreadEncode),
                median(oneThreadEncode), best(oneThreadTotal), median(oneThreadTotal));
    for (std::size_t i = 0; i < bakes.size(); ++i) {
        const BakeTimes &bake = bakes[i];
        std::printf("%s: %d workers, full configuration, best / median of %d\n", looks[i].name, pool.workerCount(),
                    kRuns);
        std::printf("  decode        %8.0f / %.0f ms\n", best(bake.decodeMs), median(bake.decodeMs));
        std::printf("  renderStrips  %8.0f / %.0f ms\n", best(bake.renderMs), median(bake.renderMs));
        std::printf("  encode        %8.0f / %.0f ms\n", best(bake.encodeMs), median(bake.encodeMs));
        std::printf("  total         %8.0f / %.0f ms\n", best(bake.totalMs), median(bake.totalMs));
        for (const Scaling &row : bake.scaling)
            std::printf("  renderStrips  %8.0f ms  (%d workers, %.0f ms of processor time)\n", row.wallMs, row.workers,
                        row.cpuMs);
        std::printf("  renderWhole   %8.0f ms  (one thread, tables built, %.0f ms of processor time)\n", bake.wholeMs,
                    bake.wholeCpuMs);
        std::printf("  ratio         %8.2f / %.2f x the floor (best / median; target within 4 x)\n",
                    best(bake.totalMs) / floorBest, median(bake.totalMs) / floorMedian);
        std::printf("  LookBakeJob.run %6.0f / %.0f ms, %.2f / %.2f x the floor (target within 4 x)\n",
                    best(bake.jobMs), median(bake.jobMs), best(bake.jobMs) / floorBest,
                    median(bake.jobMs) / floorMedian);
        for (const QString &line : bake.bakeLines.mid(0, 2))
            std::printf("    %s\n", qPrintable(line));
        std::printf("  rendered JPEG %s\n", qPrintable(looks[i].out));
    }
    std::printf("for comparison\n");
    std::printf("  app decode    %8.0f ms  (no raw file, one thread, alpha kept)\n", median(appDecodeMs));
    std::printf("  host decode   %8.0f ms  (through the raw file)\n", median(hostDecodeMs));
    std::printf("  host encode   %8.0f ms  (through the raw file)\n", median(hostEncodeMs));
    std::printf("preview 720 px  %8.0f ms first, %.1f ms repeated (%d x %d)\n", firstMs, median(repeatedMs),
                first->value().width(), first->value().height());
    return 0;
}
