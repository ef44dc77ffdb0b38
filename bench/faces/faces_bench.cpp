// Counting faces in 200 photos of 24 megapixels, one after the other, each
// with one face, against decoding the same 200 files whole with TurboJPEG.
// (a) reads and decodes every file with tjDecompress2; (b) runs
// FaceDetectionService::detectFaces over them, with the real plug-in and
// model, and checks that each came back with its face where it was pasted.
// The target is (b) within 1.3 times (a): preparing a photo for the
// detector must cost less than the decode a viewer would do anyway. Both
// run with every processor free: the forward pass spreads over them, the
// photos go one at a time.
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
#include "platform/qt_plugins.h"

#include "support/await_task.h"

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
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRounds = 3;
const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString cacheFolder()
{
    if (const char *folder = std::getenv("TV_BENCH_CACHE"); folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/tessavora-bench/faces_200"_s;
}

// Where photo i has its face: the portrait at three times its size.
QRect pastedAt(int index)
{
    const int w = 512 * 3;
    const int h = 600 * 3;
    return {200 + (index * 397) % (kWidth - w - 400), 100 + (index * 211) % (kHeight - h - 200), w, h};
}

// Smooth gradients with fine texture, like a photo (as the import
// benchmark makes them).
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

void paste(std::vector<uint8_t> &rgb, const QImage &portrait, const QRect &rect)
{
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(&rgb[(size_t(rect.y() + y) * kWidth + rect.x()) * 3], portrait.constScanLine(y),
                    size_t(rect.width()) * 3);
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
    const QImage source(kPortrait);
    if (source.isNull()) {
        std::fprintf(stderr, "no portrait at %s (python-matplotlib-data)\n", qPrintable(kPortrait));
        return false;
    }
    const QImage portrait = source.scaled(512 * 3, 600 * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB888);
    std::printf("making %zu photos of %dx%d in %s ...\n", missing.size(), kWidth, kHeight,
                qPrintable(QFileInfo(paths[0]).absolutePath()));
    const auto start = Clock::now();
    const std::vector<uint8_t> scene = makeScene();
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (size_t k = next++; k < missing.size(); k = next++) {
                std::vector<uint8_t> rgb = scene;
                paste(rgb, portrait, pastedAt(missing[k]));
                if (!writeJpeg(rgb, paths[missing[k]].toStdString()))
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::printf("  made in %.1f s\n", msSince(start) / 1000);
    return ok;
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

// (b) The service over the same files, one after the other.
CountTimes countAll(const QStringList &paths, platform::FaceDetector &plugIn)
{
    FaceDetectionService service([&plugIn] { return std::make_unique<TFLiteFaceDetector>(&plugIn); },
                                 [] { return std::make_unique<UltraFaceDetector>(); });
    // Started before the clock: loading the model is not counted.
    tv::testing::awaitTask(service.initialize(), 60000);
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
    const QString folder = cacheFolder();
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
    for (int round = 1; round <= kRounds; ++round) {
        int failed = 0;
        const double decode = decodeAll(paths, failed);
        const CountTimes count = countAll(paths, *plugIn);
        std::printf("round %d: (a) TurboJPEG decode %7.0f ms%s | (b) detectFaces %7.0f ms, %d of %d found "
                    "with their face | b/a %.2f\n",
                    round, decode, failed ? " (some failed)" : "", count.ms, count.found, kPhotos, count.ms / decode);
        bestDecode = round == 1 ? decode : std::min(bestDecode, decode);
        bestCount = round == 1 ? count.ms : std::min(bestCount, count.ms);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f (target <= 1.3)\n", kRounds, bestDecode, bestCount,
                bestCount / bestDecode);
    return 0;
}
