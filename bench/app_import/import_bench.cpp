// An import of 500 photos of 24 megapixels until every card has its
// thumbnail, against the host making the same 500 thumbnails with nothing
// else to do. (a) sends every getThumbnail at once to a host harness with the
// app's pools; (b) runs ImageStore::addImages over the same files, then
// PhotoThumbnails::prefetch of all of them, until ready() came for each.
// The target is (b) within 1.3 times (a): what the import adds (headers,
// the app's own bookkeeping and decoding of the small thumbnails) must stay
// small beside the thumbnails themselves.
//
// The photos are made once with libjpeg-turbo into TV_BENCH_CACHE (else
// tessavora-bench/import_500 in the user's cache folder) and reused.

#include "app/core/device_tier.h"
#include "app/core/host_link.h"
#include "app/core/ui_image_cache.h"
#include "app/photos/image_info.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/thumbnail_worker_pool.h"

#include "support/await_task.h"
#include "support/host_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 500;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString cacheFolder()
{
    if (const char *folder = std::getenv("TV_BENCH_CACHE"); folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/tessavora-bench/import_500"_s;
}

// Smooth gradients with fine texture, like a photo: flat pictures compress
// to nothing and decode unrealistically fast, real noise takes long to make.
std::vector<uint8_t> makeScene()
{
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.003) + noise), 0, 255));
            p[1] = uint8_t(std::clamp(int(128 + 90 * std::cos(y * 0.004 + x * 0.001) + noise), 0, 255));
            p[2] = uint8_t(std::clamp(int((x ^ y) & 0xFF) / 2 + 60 + noise, 0, 255));
        }
    return rgb;
}

// Each file gets its own band of colour, so no two are the same bytes.
void stamp(std::vector<uint8_t> &rgb, int index)
{
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(index * 37);
            p[1] = uint8_t(index * 11);
            p[2] = uint8_t(x * 255 / kWidth);
        }
}

bool writeJpeg(const std::vector<uint8_t> &rgb, const std::string &path)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded
        = tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    bool written = false;
    if (encoded) {
        const std::string part = path + ".part";
        std::ofstream(part, std::ios::binary).write(reinterpret_cast<char *>(jpeg), std::streamsize(size));
        written = std::rename(part.c_str(), path.c_str()) == 0;
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return written;
}

// Makes the files that are missing, on every processor.
bool ensurePhotos(const QStringList &paths)
{
    std::vector<int> missing;
    for (int i = 0; i < int(paths.size()); ++i) {
        if (QFileInfo(paths[i]).size() <= 0)
            missing.push_back(i);
    }
    if (missing.empty())
        return true;
    std::printf("making %zu photos of %dx%d in %s ...\n", missing.size(), kWidth, kHeight,
                qPrintable(QFileInfo(paths[0]).absolutePath()));
    const auto start = Clock::now();
    const std::vector<uint8_t> scene = makeScene();
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> rgb = scene;
            for (size_t k = next++; k < missing.size(); k = next++) {
                stamp(rgb, missing[k]);
                if (!writeJpeg(rgb, paths[missing[k]].toStdString()))
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::printf("  made in %.1f s\n", msSince(start) / 1000);
    return ok;
}

// Both runs start with every file in the page cache.
qint64 readAll(const QStringList &paths)
{
    qint64 total = 0;
    std::vector<char> buffer(1 << 20);
    for (const QString &path : paths) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
            total += in.gcount();
    }
    return total;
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
};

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

    const QString folder = cacheFolder();
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kPhotos; ++i)
        paths << folder + u"/photo_%1.jpg"_s.arg(i, 3, 10, QChar(u'0'));
    if (!ensurePhotos(paths)) {
        std::fprintf(stderr, "could not make the photos in %s\n", qPrintable(folder));
        return 1;
    }
    const qint64 bytes = readAll(paths);
    std::printf("%d photos of %dx%d, %.0f MB, %u hardware threads, %d thumbnail requests in flight\n", kPhotos, kWidth,
                kHeight, double(bytes) / 1e6, std::thread::hardware_concurrency(),
                PhotoThumbnails::maxRequestsInFlight());

    double bestHost = 0;
    double bestImport = 0;
    for (int round = 1; round <= kRounds; ++round) {
        int hostFailed = 0;
        const double alone = hostAlone(paths, hostFailed);
        const ImportTimes import = importAndThumbnails(paths);
        std::printf("round %d: (a) host thumbnails alone %7.0f ms%s | (b) import %6.0f ms, "
                    "with thumbnails %7.0f ms (%d photos, %d thumbnails, %d failed) | b/a %.2f\n",
                    round, alone, hostFailed ? " (some failed)" : "", import.importMs, import.totalMs, import.photos,
                    import.thumbnails, import.failed, import.totalMs / alone);
        bestHost = round == 1 ? alone : std::min(bestHost, alone);
        bestImport = round == 1 ? import.totalMs : std::min(bestImport, import.totalMs);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f (target <= 1.3)\n", kRounds, bestHost, bestImport,
                bestImport / bestHost);
    return 0;
}
