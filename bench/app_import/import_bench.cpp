// An import of 500 photos of 24 megapixels until every card has its
// thumbnail, against the host making the same 500 thumbnails with nothing
// else to do. (a) sends every getThumbnail at once to a host harness with the
// app's pools; (b) runs ImageStore::addImages over the same files, then
// PhotoThumbnails::prefetch of all of them, until ready() came for each.
// (c) is the floor: libjpeg-turbo alone decoding the same files at 1/8 scale
// on every processor this process may use. The targets are (b) within 1.3
// times (c), and no stall of the GUI thread over 100 ms during (b): a 10 ms
// timer's longest gap between two ticks. (b) against (a) shows what the
// import adds beside the host's own thumbnails (headers, the app's
// bookkeeping and decoding of the small thumbnails). Best and median of the
// rounds.
//
// The photos are the shared benchmark photos (bench/support/bench_photos.h).

#include "app/core/device_tier.h"
#include "app/core/host_link.h"
#include "app/core/ui_image_cache.h"
#include "app/photos/image_info.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/thumbnail_worker_pool.h"

#include "bench_decode.h"
#include "bench_photos.h"
#include "support/await_task.h"
#include "support/host_harness.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 500;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

channels::EncodableValue thumbnailArguments(const QString &path)
{
    using channels::EncodableValue;
    return EncodableValue(channels::EncodableMap {
        {EncodableValue("path"), EncodableValue(path.toStdString())},
        {EncodableValue("width"), EncodableValue(int32_t(PhotoThumbnails::kBoxSize))},
        {EncodableValue("height"), EncodableValue(int32_t(PhotoThumbnails::kBoxSize))},
        {EncodableValue("scale"), EncodableValue(1.0)},
    });
}

// (a) The host alone: every request at once, the pool takes them as it can.
double hostAlone(const QStringList &paths, int &failed)
{
    tv::testing::HostHarness host;
    const channels::ChannelClient client(host.messenger(), "thumbnail_channel");
    int answered = 0;
    failed = 0;
    const auto start = Clock::now();
    for (const QString &path : paths)
        client.invokeWithCallback("getThumbnail", thumbnailArguments(path), [&](channels::ChannelReply reply) {
            ++answered;
            if (!reply.isValue() || !reply.value.getIf<std::vector<uint8_t>>())
                ++failed;
        });
    tv::testing::spinUntil([&] { return answered == int(paths.size()); }, 600000);
    return msSince(start);
}

struct ImportTimes
{
    double importMs = 0;
    double totalMs = 0;
    int photos = 0;
    int thumbnails = 0;
    int failed = 0;
    double longestTickGapMs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// (b) The import and the thumbnails of all its photos.
ImportTimes importAndThumbnails(const QStringList &paths)
{
    tv::testing::HostHarness host;
    setHostLink({host.messenger(), nullptr, {}});
    UiImageCache cache;
    ThumbnailWorkerPool workers(processorCount(), &readImageInfo);
    ImageStore::Links links;
    links.imageInfoWorkers = &workers;
    ImageStore store {links};
    PhotoThumbnails thumbnails {cache};
    thumbnails.setMessenger(host.messenger());
    ImportTimes times;
    QObject::connect(&thumbnails, &PhotoThumbnails::ready, [&](const QString &, bool failed) {
        ++times.thumbnails;
        times.failed += failed ? 1 : 0;
    });

    // The GUI thread's longest stall: a tick that comes late was held up by
    // whatever ran on that thread in between.
    QTimer ticks;
    ticks.setInterval(10);
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        times.longestTickGapMs = std::max(times.longestTickGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticks.start();

    const auto start = Clock::now();
    const auto added = tv::testing::awaitTask(store.addImages(paths, 1), 600000);
    times.importMs = msSince(start);
    QStringList imported;
    for (const ImageItem &item : store.images())
        imported << item.path();
    times.photos = int(imported.size());
    thumbnails.prefetch(imported);
    tv::testing::spinUntil([&] { return times.thumbnails >= times.photos; }, 600000);
    times.totalMs = msSince(start);
    ticks.stop();
    if (!added || !added->isSuccess())
        std::printf("  import failed: %s\n", added ? qPrintable(added->failure().message) : "no answer in time");
    setHostLink({});
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const QStringList paths = bench::benchPhotos(kPhotos);
    if (paths.isEmpty())
        return 1;
    const qint64 bytes = bench::readAll(paths);
    std::printf("%d photos of %dx%d, %.0f MB, %u hardware threads, %d thumbnail requests in flight\n", kPhotos,
                bench::kPhotoWidth, bench::kPhotoHeight, double(bytes) / 1e6, std::thread::hardware_concurrency(),
                PhotoThumbnails::maxRequestsInFlight());

    const int processors = bench::usableProcessors();
    std::vector<double> hostMs, importMs, floorMs, gapMs;
    for (int round = 1; round <= kRounds; ++round) {
        int hostFailed = 0;
        const double alone = hostAlone(paths, hostFailed);
        const ImportTimes import = importAndThumbnails(paths);
        int floorFailed = 0;
        const double floor = bench::decodeAtScale(paths, 1, 8, processors, floorFailed);
        std::printf("round %d: (a) host thumbnails alone %7.0f ms%s | (b) import %6.0f ms, "
                    "with thumbnails %7.0f ms (%d photos, %d thumbnails, %d failed), longest GUI stall %.0f ms | "
                    "(c) floor %6.0f ms%s | b/a %.2f, b/c %.2f\n",
                    round, alone, hostFailed ? " (some failed)" : "", import.importMs, import.totalMs, import.photos,
                    import.thumbnails, import.failed, import.longestTickGapMs, floor,
                    floorFailed ? " (some failed)" : "", import.totalMs / alone, import.totalMs / floor);
        hostMs.push_back(alone);
        importMs.push_back(import.totalMs);
        floorMs.push_back(floor);
        gapMs.push_back(import.longestTickGapMs);
    }
    const auto best = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("(c) floor: libjpeg-turbo at 1/8 scale on %d threads\n", processors);
    std::printf("best of %d:   (a) %.0f ms, (b) %.0f ms, (c) %.0f ms, b/c %.2f (target <= 1.3), b/a %.2f\n", kRounds,
                best(hostMs), best(importMs), best(floorMs), best(importMs) / best(floorMs),
                best(importMs) / best(hostMs));
    std::printf("median of %d: (a) %.0f ms, (b) %.0f ms, (c) %.0f ms, b/c %.2f (target <= 1.3), b/a %.2f\n", kRounds,
                median(hostMs), median(importMs), median(floorMs), median(importMs) / median(floorMs),
                median(importMs) / median(hostMs));
    std::printf("longest GUI stall: %.0f ms worst, %.0f ms median (target under 100 ms)\n",
                *std::max_element(gapMs.begin(), gapMs.end()), median(gapMs));
    return 0;
}
