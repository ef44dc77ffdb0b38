// Counting faces in 200 photos of 24 megapixels, one after the other, each
// with one face, against decoding the same 200 files whole with TurboJPEG.
// (a) reads and decodes every file with tjDecompress2; (b) runs
// FaceDetectionService::detectFaces over them, with the real plug-in and
// model, and checks that each came back with its face where it was pasted.
// (c) runs ImageStore::countFacesForAllImages, the home screen's count of
// every photo, over the same files in the event, and checks that each
// photo got one copy from its one face. The target is (b) and (c) each
// within 1.3 times (a): preparing a photo for the detector must cost less
// than the decode a viewer would do anyway. All run with every processor
// free: the forward pass spreads over them, the photos go one at a time.
//
// The photos are made once into TV_BENCH_CACHE (else
// tessavora-bench/faces_200 in the user's cache folder) and reused: the
// import benchmark's kind of scene, with the python-matplotlib-data
// portrait pasted three times its size at a place that moves with the
// index.

#include "app/core/log.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "app/photos/image_store.h"
#include "platform/qt_plugins.h"

#include "support/await_task.h"

#include "bench_photos.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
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

constexpr int kPhotos = 200;
constexpr int kWidth = bench::kPhotoWidth;
constexpr int kHeight = bench::kPhotoHeight;
constexpr int kRounds = 3;
const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Where photo i has its face: the portrait at three times its size.
QRect pastedAt(int index)
{
    const int w = 512 * 3;
    const int h = 600 * 3;
    return {200 + (index * 397) % (kWidth - w - 400), 100 + (index * 211) % (kHeight - h - 200), w, h};
}

void paste(std::vector<uint8_t> &rgb, const QImage &portrait, const QRect &rect)
{
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(&rgb[(size_t(rect.y() + y) * kWidth + rect.x()) * 3], portrait.constScanLine(y),
                    size_t(rect.width()) * 3);
}

// The photos that are missing, each with the portrait pasted at its place.
bool ensurePhotos(const QStringList &paths)
{
    const QImage source(kPortrait);
    if (source.isNull()) {
        std::fprintf(stderr, "no portrait at %s (python-matplotlib-data)\n", qPrintable(kPortrait));
        return false;
    }
    const QImage portrait = source.scaled(512 * 3, 600 * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB888);
    return bench::makeMissingPhotos(
        paths, [&portrait](std::vector<uint8_t> &rgb, int index) { paste(rgb, portrait, pastedAt(index)); });
}

std::vector<uint8_t> readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// (a) Each file read and decoded whole, one after the other.
double decodeAll(const QStringList &paths, int &failed)
{
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    failed = 0;
    const auto start = Clock::now();
    for (const QString &path : paths) {
        const std::vector<uint8_t> jpeg = readFile(path);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), kWidth, 0, kHeight, TJPF_RGB, 0) != 0)
            ++failed;
    }
    const double ms = msSince(start);
    tjDestroy(tj);
    return ms;
}

struct CountTimes
{
    double ms = 0;
    int found = 0; // one counted face, over the pasted portrait
};

// The service over the plug-in, started before any clock: loading the
// model is not counted.
std::unique_ptr<FaceDetectionService> startedService(platform::FaceDetector &plugIn)
{
    auto service = std::make_unique<FaceDetectionService>(
        [&plugIn] { return std::make_unique<TFLiteFaceDetector>(&plugIn); },
        [] { return std::make_unique<UltraFaceDetector>(UltraFaceDetector::defaultModelPath()); });
    tv::testing::awaitTask(service->initialize(), 60000);
    return service;
}

// (b) The service over the same files, one after the other.
CountTimes countAll(const QStringList &paths, platform::FaceDetector &plugIn)
{
    const std::unique_ptr<FaceDetectionService> started = startedService(plugIn);
    FaceDetectionService &service = *started;
    CountTimes times;
    const auto start = Clock::now();
    for (int i = 0; i < int(paths.size()); ++i) {
        auto result = tv::testing::awaitTask(service.detectFaces(QString::number(i), paths[i]), 60000);
        if (!result || !result->isSuccess() || result->value().facesCount != 1)
            continue;
        const FaceBox &b = result->value().detectedFaces[0].boundingBox;
        if (QRectF(pastedAt(i)).contains(QRectF(b.left, b.top, b.width, b.height)))
            ++times.found;
    }
    times.ms = msSince(start);
    return times;
}

// (c) The image store's count of every photo over the same files, added to
// the event before the clock starts.
CountTimes countInStore(const QStringList &paths, platform::FaceDetector &plugIn)
{
    const std::unique_ptr<FaceDetectionService> started = startedService(plugIn);
    FaceDetectionService &service = *started;
    ImageStore store;
    store.setFaceDetection(ImageStore::FaceDetection {
        .detectFaces = [&service](QString id, QString path) { return service.detectFaces(id, path); },
        .detectBatch = [&service](QStringList ids, QStringList paths) { return service.detectBatch(ids, paths); },
    });
    for (const QString &path : paths)
        tv::testing::awaitTask(store.addImageFile(path), 60000);
    CountTimes times;
    const auto start = Clock::now();
    auto counted = tv::testing::awaitTask(store.countFacesForAllImages({}), 3600000);
    times.ms = msSince(start);
    if (counted && counted->isSuccess()) {
        for (const ImageItem &photo : store.images()) {
            if (photo.faceCount() == std::optional<int>(1) && photo.duplicateCount() == 1)
                ++times.found;
        }
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // Four lines per photo would be most of what is measured.
    setLogSink([](const QString &) {});

    std::unique_ptr<platform::FaceDetector> plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR));
    if (!plugIn) {
        std::fprintf(stderr, "no face-detection plug-in in %s\n", TV_BIN_DIR);
        return 1;
    }
    const QString folder = bench::benchCacheFolder(u"faces_200"_s);
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kPhotos; ++i)
        paths << folder + u"/face_%1.jpg"_s.arg(i, 3, 10, QChar(u'0'));
    if (!ensurePhotos(paths)) {
        std::fprintf(stderr, "could not make the photos in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("%d photos of %dx%d, %u hardware threads, plug-in: %s\n", kPhotos, kWidth, kHeight,
                std::thread::hardware_concurrency(), qPrintable(plugIn->description()));

    double bestDecode = 0;
    double bestCount = 0;
    double bestStore = 0;
    for (int round = 1; round <= kRounds; ++round) {
        int failed = 0;
        const double decode = decodeAll(paths, failed);
        const CountTimes count = countAll(paths, *plugIn);
        const CountTimes store = countInStore(paths, *plugIn);
        std::printf("round %d: (a) TurboJPEG decode %7.0f ms%s | (b) detectFaces %7.0f ms, %d of %d found "
                    "with their face | b/a %.2f | (c) countFacesForAllImages %7.0f ms, %d of %d with one copy "
                    "| c/a %.2f\n",
                    round, decode, failed ? " (some failed)" : "", count.ms, count.found, kPhotos, count.ms / decode,
                    store.ms, store.found, kPhotos, store.ms / decode);
        bestDecode = round == 1 ? decode : std::min(bestDecode, decode);
        bestCount = round == 1 ? count.ms : std::min(bestCount, count.ms);
        bestStore = round == 1 ? store.ms : std::min(bestStore, store.ms);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f, (c) %.0f ms, ratio %.2f (target <= 1.3)\n", kRounds,
                bestDecode, bestCount, bestCount / bestDecode, bestStore, bestStore / bestDecode);
    return 0;
}
