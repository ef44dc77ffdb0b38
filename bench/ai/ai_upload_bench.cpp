// Preparing photos for the AI web API: prepareUpload of 50 photos of 24
// megapixels, one after another as the job queue hands them over, against
// the floor measured in the same run: libjpeg-turbo decoding each photo at
// the smallest DCT scale whose long side covers 1600 px, a plain bilinear
// resize to 1600 px and encoding at quality 90, on one thread.
//
// Target: within 1.3x the floor. The photos are made once into
// TV_BENCH_CACHE (else tessavora-bench/import_500 in the user's cache
// folder) and reused. Run by hand: bin/bench/ai_upload_bench.

#include "app/ai/service/ai_upload.h"
#include "app/core/worker_pool.h"

#include "bench_photos.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tv;

namespace {

constexpr int kPhotos = 50;
constexpr int kLongSide = 1600;

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Bilinear, RGB: the plainest resize that still looks at every pixel it
// needs, as a floor.
std::vector<uint8_t> resize(const std::vector<uint8_t> &rgb, int width, int height, int outWidth, int outHeight)
{
    std::vector<uint8_t> out(size_t(outWidth) * outHeight * 3);
    const double sx = double(width) / outWidth;
    const double sy = double(height) / outHeight;
    for (int y = 0; y < outHeight; ++y) {
        const double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        const int y0 = std::min(int(fy), height - 1);
        const int y1 = std::min(y0 + 1, height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < outWidth; ++x) {
            const double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
            const int x0 = std::min(int(fx), width - 1);
            const int x1 = std::min(x0 + 1, width - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top
                    = rgb[(size_t(y0) * width + x0) * 3 + c] * (1 - wx) + rgb[(size_t(y0) * width + x1) * 3 + c] * wx;
                const double bottom
                    = rgb[(size_t(y1) * width + x0) * 3 + c] * (1 - wx) + rgb[(size_t(y1) * width + x1) * 3 + c] * wx;
                out[(size_t(y) * outWidth + x) * 3 + c] = uint8_t(top * (1 - wy) + bottom * wy + 0.5);
            }
        }
    }
    return out;
}

// One photo the floor's way; false when it failed.
bool floorOne(tjhandle decoder, tjhandle encoder, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
        return false;
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    tjscalingfactor best {1, 1};
    int bestLong = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const int scaled = TJSCALED(std::max(width, height), factors[i]);
        if (scaled >= kLongSide && scaled < bestLong) {
            best = factors[i];
            bestLong = scaled;
        }
    }
    const int w = TJSCALED(width, best);
    const int h = TJSCALED(height, best);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    if (tjDecompress2(decoder, data, bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) != 0)
        return false;
    const double scale = double(kLongSide) / std::max(width, height);
    const int outWidth = std::max(1, int(std::lround(width * scale)));
    const int outHeight = std::max(1, int(std::lround(height * scale)));
    const std::vector<uint8_t> small = resize(rgb, w, h, outWidth, outHeight);
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int rc
        = tjCompress2(encoder, small.data(), outWidth, 0, outHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    tjFree(jpeg);
    return rc == 0 && size > 0;
}

// Runs the task to its end in an event loop that sleeps while the worker
// works (a polling wait would take processor time from it).
template<typename T> T runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> out;
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        loop.quit();
    };
    auto running = waiter();
    if (!out)
        loop.exec();
    return std::move(*out);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList photos = bench::benchPhotos(kPhotos);
    if (photos.size() != kPhotos) {
        std::fprintf(stderr, "the benchmark photos could not be made\n");
        return 1;
    }
    bench::readAll(photos);

    // Warm both roads once, so neither pays for loading code.
    QString why;
    (void)prepareUploadNow(photos.first(), &why);

    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    auto start = SteadyClock::now();
    int floorFailed = 0;
    for (const QString &photo : photos)
        floorFailed += floorOne(decoder, encoder, photo) ? 0 : 1;
    const double floorMs = msSince(start);
    tjDestroy(decoder);
    tjDestroy(encoder);

    start = SteadyClock::now();
    int failed = 0;
    qint64 bytes = 0;
    for (const QString &photo : photos) {
        std::optional<QByteArray> jpeg = runToEnd(prepareUpload(photo));
        if (!jpeg)
            ++failed;
        else
            bytes += jpeg->size();
    }
    const double uploadMs = msSince(start);

    start = SteadyClock::now();
    for (const QString &photo : photos)
        (void)prepareUploadNow(photo, &why);
    const double directMs = msSince(start);

    std::printf("prepareUpload: %d photos of %dx%d in %.0f ms (%.1f ms each, %lld KB out), %d failed\n", kPhotos,
                bench::kPhotoWidth, bench::kPhotoHeight, uploadMs, uploadMs / kPhotos, bytes / 1024, failed);
    std::printf("floor (libjpeg-turbo, DCT scale, bilinear, q90): %.0f ms (%.1f ms each), %d failed\n", floorMs,
                floorMs / kPhotos, floorFailed);
    std::printf("the same work on the calling thread: %.0f ms\n", directMs);
    const double ratio = uploadMs / floorMs;
    std::printf("ratio %.2f (target <= 1.30): %s\n", ratio, ratio <= 1.30 ? "met" : "MISSED");
    return failed || floorFailed ? 1 : 0;
}
