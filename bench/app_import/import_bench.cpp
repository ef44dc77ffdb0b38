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
//
// Then the same three over a phone's mix of formats: 60 files, 48 of them
// the JPEGs above, 6 PNGs and 6 HEICs of 4000x3000 (3 with a stored 512
// thumbnail as some cameras write, 3 with none). For each format the last
// of its thumbnails to come, from the start of (b): every format is to come
// in the import's own time, not long after its JPEGs. The floor of the mix
// is (a) over the mix, since libjpeg-turbo reads only its JPEGs.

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

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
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
    QHash<QString, double> arrivedMs; // each thumbnail, from the start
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
    const auto start = Clock::now();
    QObject::connect(&thumbnails, &PhotoThumbnails::ready, [&](const QString &path, bool failed) {
        ++times.thumbnails;
        times.failed += failed ? 1 : 0;
        times.arrivedMs.insert(path, msSince(start));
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

// The kinds of file in the mix, each with the test of its name.
struct MixKind
{
    const char *name;
    const char *suffix;
};
constexpr MixKind kMixKinds[] = {
    {"JPEG", ".jpg"},
    {"PNG", ".png"},
    {"HEIC, stored thumbnail", "_thumb.heic"},
    {"HEIC, none stored", "_plain.heic"},
};
constexpr int kMixFiles = 60;
constexpr int kMixWidth = 4000;
constexpr int kMixHeight = 3000;

bool writeHeic(const QImage &picture, const std::string &path, int thumbnail)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    heif_image_handle *handle = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 85);
        ok = heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
                == heif_error_Ok
            && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code
                == heif_error_Ok;
    }
    if (ok) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + size_t(stride) * y, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    if (ok && thumbnail > 0) {
        heif_image_handle *made = nullptr;
        ok = heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, thumbnail, &made).code
            == heif_error_Ok;
        if (made)
            heif_image_handle_release(made);
    }
    ok = ok && heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    if (handle)
        heif_image_handle_release(handle);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// The mix's files: every tenth from the third a PNG, from the sixth an HEIC
// (with and without a stored thumbnail by turns), the rest the shared JPEGs.
// PNGs and HEICs are made once from those JPEGs.
QStringList mixPhotos(const QStringList &jpegs)
{
    const QString folder = bench::benchCacheFolder(u"import_mix"_s);
    QDir().mkpath(folder);
    QStringList paths;
    std::vector<int> missing;
    for (int i = 0; i < kMixFiles; ++i) {
        QString path = jpegs[i];
        if (i % 10 == 3)
            path = folder + u"/mix_%1.png"_s.arg(i, 2, 10, QChar(u'0'));
        else if (i % 10 == 6)
            path = folder
                + u"/mix_%1%2"_s.arg(i, 2, 10, QChar(u'0')).arg(i % 20 == 6 ? u"_thumb.heic"_s : u"_plain.heic"_s);
        if (QFileInfo(path).size() <= 0)
            missing.push_back(i);
        paths << path;
    }
    if (!missing.empty())
        std::printf("making %zu PNG and HEIC files in %s ...\n", missing.size(), qPrintable(folder));
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (int t = 0; t < bench::usableProcessors(); ++t)
        threads.emplace_back([&] {
            for (size_t k = next++; k < missing.size(); k = next++) {
                const int i = missing[k];
                const QImage picture
                    = QImage(jpegs[i]).scaled(kMixWidth, kMixHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                const QString path = paths[i];
                const bool made = path.endsWith(u".png"_s)
                    ? picture.save(path, "PNG")
                    : writeHeic(picture, path.toStdString(), path.endsWith(u"_thumb.heic"_s) ? 512 : 0);
                if (!made)
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    if (!ok) {
        std::fprintf(stderr, "could not make the mixed photos in %s\n", qPrintable(folder));
        return {};
    }
    return paths;
}

// The last of each kind's thumbnails to come, from the start of (b).
std::vector<double> lastArrivals(const QStringList &paths, const ImportTimes &times)
{
    std::vector<double> last(std::size(kMixKinds), 0);
    for (const QString &path : paths) {
        for (size_t k = 0; k < std::size(kMixKinds); ++k) {
            if (path.endsWith(QLatin1StringView(kMixKinds[k].suffix)))
                last[k] = std::max(last[k], times.arrivedMs.value(path, -1));
        }
    }
    return last;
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

    const QStringList mix = mixPhotos(paths);
    if (mix.isEmpty())
        return 1;
    std::printf("\nthe mix: %d files, 48 JPEG of %dx%d, 6 PNG and 6 HEIC of %dx%d\n", kMixFiles, bench::kPhotoWidth,
                bench::kPhotoHeight, kMixWidth, kMixHeight);
    bench::readAll(mix);
    std::vector<double> mixHostMs, mixImportMs;
    std::vector<std::vector<double>> mixLast(std::size(kMixKinds));
    for (int round = 1; round <= kRounds; ++round) {
        int hostFailed = 0;
        const double alone = hostAlone(mix, hostFailed);
        const ImportTimes import = importAndThumbnails(mix);
        const std::vector<double> last = lastArrivals(mix, import);
        std::printf("round %d: (a) host alone %6.0f ms%s | (b) import with thumbnails %6.0f ms (%d thumbnails, %d "
                    "failed) | last to come:",
                    round, alone, hostFailed ? " (some failed)" : "", import.totalMs, import.thumbnails, import.failed);
        for (size_t k = 0; k < last.size(); ++k) {
            std::printf(" %s %.0f ms;", kMixKinds[k].name, last[k]);
            mixLast[k].push_back(last[k]);
        }
        std::printf(" b/a %.2f\n", import.totalMs / alone);
        mixHostMs.push_back(alone);
        mixImportMs.push_back(import.totalMs);
    }
    for (const auto &[label, pick] :
         {std::pair {"best", +[](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }},
          std::pair {"median", +[](const std::vector<double> &v) { return median(v); }}}) {
        std::printf("mix, %s of %d: (a) %.0f ms, (b) %.0f ms, b/a %.2f (target <= 1.3); last to come:", label, kRounds,
                    pick(mixHostMs), pick(mixImportMs), pick(mixImportMs) / pick(mixHostMs));
        for (size_t k = 0; k < mixLast.size(); ++k)
            std::printf(" %s %.0f ms (%.2f of JPEG's);", kMixKinds[k].name, pick(mixLast[k]),
                        pick(mixLast[k]) / pick(mixLast[0]));
        std::printf("\n");
    }
    return 0;
}
