// Keeping the untouched parts of a fixed photo: mergeFix of a 24-megapixel
// source and the 1536 x 1024 picture the AI sent back, against the floor
// measured in the same run on one thread: libjpeg-turbo decoding the source
// at the smallest DCT scale that covers 3600 px and a bilinear resize to
// 3600 x 2400, decoding the AI picture at its own size, and encoding a
// 3600 x 2400 result at quality 93.
//
// Target: within 2x the floor. The source is the first of the shared
// benchmark photos (TV_BENCH_CACHE, else the user's cache folder); the AI
// picture is made from it in a temporary folder each run. Run by hand:
// bin/bench/merge_fix_bench.

#include "app/ai/ondevice/ai_photo_refiner.h"

#include "bench_photos.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tv;

namespace {

constexpr int kRuns = 5;
constexpr QSize kAiSize(1536, 1024);

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes at the smallest DCT scale whose long side covers longSide, then
// resizes to exactly that; empty when it failed.
std::vector<uint8_t> decodeAt(tjhandle decoder, const QByteArray &bytes, int longSide, int &outWidth, int &outHeight)
{
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
        return {};
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    tjscalingfactor best {1, 1};
    int bestLong = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const int scaled = TJSCALED(std::max(width, height), factors[i]);
        if (scaled >= longSide && scaled < bestLong) {
            best = factors[i];
            bestLong = scaled;
        }
    }
    const int w = TJSCALED(width, best);
    const int h = TJSCALED(height, best);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    if (tjDecompress2(decoder, data, bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) != 0)
        return {};
    const double scale = std::min(1.0, double(longSide) / std::max(width, height));
    outWidth = std::max(1, int(std::lround(width * scale)));
    outHeight = std::max(1, int(std::lround(height * scale)));
    if (outWidth == w && outHeight == h)
        return rgb;
    return resize(rgb, w, h, outWidth, outHeight);
}

// One merge the floor's way; false when it failed.
bool floorOne(tjhandle decoder, tjhandle encoder, const QString &source, const QString &ai)
{
    int sw = 0, sh = 0, aw = 0, ah = 0;
    const std::vector<uint8_t> s = decodeAt(decoder, readFile(source), AiPhotoRefiner::kMergeSourceLimit, sw, sh);
    const std::vector<uint8_t> a = decodeAt(decoder, readFile(ai), 100000, aw, ah);
    if (s.empty() || a.empty())
        return false;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(encoder, s.data(), sw, 0, sh, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                               AiPhotoRefiner::kJpegQuality, 0);
    tjFree(jpeg);
    return rc == 0 && size > 0;
}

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

// The AI's answer to a fix: the photo at the AI's size, a little warmer,
// with one patch painted over.
bool writeAiPicture(const QString &source, const QString &path)
{
    QImageReader reader(source);
    reader.setScaledSize(kAiSize);
    QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgb(std::min(255, qRed(c) + 12), qGreen(c), std::max(0, qBlue(c) - 8));
        }
    }
    for (int y = 600; y < 760; ++y) {
        for (int x = 900; x < 1100; ++x)
            image.setPixel(x, y, qRgb(240, 20, 200));
    }
    return image.save(path, "JPEG", 95);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList photos = bench::benchPhotos(1);
    QTemporaryDir dir;
    const QString ai = dir.filePath(QStringLiteral("ai_fix.jpg"));
    if (photos.size() != 1 || !writeAiPicture(photos.first(), ai)) {
        std::fprintf(stderr, "the benchmark pictures could not be made\n");
        return 1;
    }
    const QString &source = photos.first();
    bench::readAll({source, ai});

    // Warm both roads once, so neither pays for loading code.
    AiPhotoRefiner refiner;
    const std::optional<QByteArray> merged = runToEnd(refiner.mergeFix(ai, source));
    if (!merged) {
        std::fprintf(stderr, "mergeFix gave nothing: the pictures did not align\n");
        return 1;
    }
    const QSize out = QImage::fromData(*merged).size();

    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    (void)floorOne(decoder, encoder, source, ai);
    auto start = SteadyClock::now();
    int floorFailed = 0;
    for (int i = 0; i < kRuns; ++i)
        floorFailed += floorOne(decoder, encoder, source, ai) ? 0 : 1;
    const double floorMs = msSince(start) / kRuns;
    tjDestroy(decoder);
    tjDestroy(encoder);

    start = SteadyClock::now();
    int failed = 0;
    for (int i = 0; i < kRuns; ++i)
        failed += runToEnd(refiner.mergeFix(ai, source)) ? 0 : 1;
    const double mergeMs = msSince(start) / kRuns;

    std::printf("mergeFix: source %dx%d, AI %dx%d, result %dx%d: %.0f ms a run (%d runs), %d failed\n",
                bench::kPhotoWidth, bench::kPhotoHeight, kAiSize.width(), kAiSize.height(), out.width(), out.height(),
                mergeMs, kRuns, failed);
    std::printf("floor (libjpeg-turbo decode of both, DCT scale and bilinear to %d px, q%d encode): %.0f ms, %d "
                "failed\n",
                AiPhotoRefiner::kMergeSourceLimit, AiPhotoRefiner::kJpegQuality, floorMs, floorFailed);
    const double ratio = mergeMs / floorMs;
    std::printf("ratio %.2f (target <= 2.00): %s\n", ratio, ratio <= 2.0 ? "met" : "MISSED");
    return failed || floorFailed ? 1 : 0;
}
