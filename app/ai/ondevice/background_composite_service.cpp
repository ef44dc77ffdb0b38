#include "app/ai/ondevice/background_composite_service.h"

#include "app/ai/ondevice/job_folder.h"
#include "app/ai/ondevice/rgba_image.h"
#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "codecs/banded_jpeg.h"
#include "codecs/image_encode.h"
#include "common/image_limits.h"
#include "common/large_buffer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr double kMinCoverage = 0.02;

QString keyOf(const QString &path)
{
    return path + u'|' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()) + u'|'
        + QString::number(BackgroundCompositeService::kDecodeLimit);
}

// ceil that does not turn 3000.0000000004 into 3001.
long long ceilOf(double v)
{
    return (long long)(std::ceil(v - 1e-9));
}

BackgroundReplaceResult failed(const char *code)
{
    return BackgroundReplaceResult {std::nullopt, QString::fromLatin1(code)};
}

} // namespace

BackgroundCompositeService::BackgroundCompositeService(PersonMattingService &matting)
    : m_matting(matting)
{
}

std::optional<DecodedSource> BackgroundCompositeService::decodeSource(const QByteArray &bytes)
{
    const std::optional<std::pair<int, int>> stored = storedUprightSize(bytes);
    if (!stored) {
        logLine(u"BackgroundCompositeService: decode failed: unreadable image"_s);
        return std::nullopt;
    }
    const auto [sw, sh] = *stored;
    const double scale = std::min(1.0, double(kDecodeLimit) / std::max(sw, sh));
    const int tw = std::max(1, int(std::lround(sw * scale)));
    const int th = std::max(1, int(std::lround(sh * scale)));
    std::optional<RgbaImage> image = decodeRgba(bytes, tw, th);
    if (!image) {
        logLine(u"BackgroundCompositeService: decode failed: no pixel data"_s);
        return std::nullopt;
    }
    return DecodedSource {std::move(image->pixels), image->width, image->height, sw, sh};
}

namespace {

// A composite and its cut, 60 MB each at 4800 px, are written once from
// start to end: they are asked for in huge pages (common/large_buffer.h).
struct FreeBuffer
{
    void operator()(uint8_t *p) const { std::free(p); }
};
std::unique_ptr<uint8_t[], FreeBuffer> largeBuffer(size_t bytes)
{
    return std::unique_ptr<uint8_t[], FreeBuffer>(static_cast<uint8_t *>(allocateLargeBuffer(bytes)));
}

// The background scaled to cover width x height and cut centred: exactly
// width x height pixels, rows possibly further apart. OpenCV's matrices are
// not zero-filled first: at 4800 px every needless fill of a fresh buffer
// costs as much as a decode.
struct Cover
{
    std::vector<uint8_t> decoded; // the reduced decode the cut lies in, when it was reduced
    std::unique_ptr<uint8_t[], FreeBuffer> scaled; // the scaled cover or cut, when it was scaled
    cv::Mat pixels; // RGBA, width x height, a view into `decoded` or `scaled`
};

std::optional<Cover> coverOf(const QByteArray &bytes, int width, int height)
{
    const std::optional<std::pair<int, int>> stored = storedUprightSize(bytes);
    if (!stored || width <= 0 || height <= 0) {
        logLine(u"BackgroundCompositeService: background decode failed: unreadable image"_s);
        return std::nullopt;
    }
    const auto [bw, bh] = *stored;
    const double scale = std::max(double(width) / bw, double(height) / bh);
    const long long tw = std::max<long long>(width, ceilOf(bw * scale));
    const long long th = std::max<long long>(height, ceilOf(bh * scale));
    // A strip (1 x 5000) would cover a photo only at an absurd size.
    if (!imageDimensionsAcceptable(tw, th)) {
        logLine(u"BackgroundCompositeService: background decode failed: cover size "_s + QString::number(tw) + u'x'
                + QString::number(th) + u" is over the limit"_s);
        return std::nullopt;
    }
    const bool reduces = tw <= bw && th <= bh;
    std::optional<RgbaImage> decoded = reduces ? decodeRgba(bytes, int(tw), int(th)) : decodeRgba(bytes);
    if (!decoded) {
        logLine(u"BackgroundCompositeService: background decode failed: no pixel data"_s);
        return std::nullopt;
    }
    // Where the centred cut starts in the tw x th cover.
    const int x0 = std::clamp(int(std::lround((tw - width) / 2.0)), 0, int(tw) - width);
    const int y0 = std::clamp(int(std::lround((th - height) / 2.0)), 0, int(th) - height);
    Cover cover;
    if (decoded->width == tw && decoded->height == th) {
        cover.decoded = std::move(decoded->pixels);
        const cv::Mat whole(int(th), int(tw), CV_8UC4, cover.decoded.data());
        cover.pixels = whole(cv::Rect(x0, y0, width, height));
        return cover;
    }
    const cv::Mat view(decoded->height, decoded->width, CV_8UC4, decoded->pixels.data());
    // Little is cut away (a background of about the photo's shape): the
    // whole cover is scaled and cut as a view, OpenCV's resize being several
    // times faster than the general warp at the same bilinear sampling.
    if (double(tw) * double(th) <= 1.3 * double(width) * double(height)) {
        cover.scaled = largeBuffer(size_t(tw) * size_t(th) * 4);
        cv::Mat whole;
        if (cover.scaled)
            whole = cv::Mat(int(th), int(tw), CV_8UC4, cover.scaled.get());
        cv::resize(view, whole, cv::Size(int(tw), int(th)), 0, 0, cv::INTER_LINEAR);
        cover.pixels = whole(cv::Rect(x0, y0, width, height));
        return cover;
    }
    // Else scaling the decode to tw x th and cutting, done in one step:
    // output pixel (x, y) samples the decode where a tw x th resize puts the
    // centre of cover pixel (x0 + x, y0 + y). Only the cut is ever made: a
    // tall background on a wide photo is not scaled whole to throw most of
    // it away.
    const double sx = double(decoded->width) / double(tw);
    const double sy = double(decoded->height) / double(th);
    cover.scaled = largeBuffer(size_t(width) * size_t(height) * 4);
    if (cover.scaled)
        cover.pixels = cv::Mat(height, width, CV_8UC4, cover.scaled.get());
    const cv::Matx23d toSource(sx, 0, (x0 + 0.5) * sx - 0.5, 0, sy, (y0 + 0.5) * sy - 0.5);
    cv::warpAffine(view, cover.pixels, toSource, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return cover;
}

void blendPixel(const uint8_t *p, const uint8_t *b, int m, bool blackAndWhite, uint8_t *o)
{
    if (m >= 254) {
        std::copy(p, p + 3, o);
    } else if (m <= 1) {
        // The blend is written over the background itself: nothing to copy.
        if (o != b)
            std::copy(b, b + 3, o);
    } else {
        for (int c = 0; c < 3; ++c)
            o[c] = uint8_t((p[c] * m + b[c] * (255 - m)) / 255);
    }
    if (blackAndWhite) {
        const uint8_t grey = uint8_t((o[0] * 2126 + o[1] * 7152 + o[2] * 722) / 10000);
        o[0] = o[1] = o[2] = grey;
    }
    o[3] = 255;
}

// Blends rows [begin, end) of the photo over the cut into out, whose rows
// are outStride bytes apart; out may be the cut itself.
void blendRows(const uint8_t *source, const cv::Mat &cover, const uint8_t *mask, int width, int begin, int end,
               bool blackAndWhite, uint8_t *out, size_t outStride)
{
    for (int y = begin; y < end; ++y) {
        const size_t row = size_t(y) * size_t(width);
        const uint8_t *b = cover.ptr<uint8_t>(y);
        uint8_t *o = out + outStride * size_t(y);
        for (int x = 0; x < width; ++x)
            blendPixel(source + (row + x) * 4, b + size_t(x) * 4, mask[row + x], blackAndWhite, o + size_t(x) * 4);
    }
}

// The blend on all cores: at 4800 px one thread spends longer on it than
// on the decode.
void blendAll(const uint8_t *source, const cv::Mat &cover, const uint8_t *mask, int width, int height,
              bool blackAndWhite, uint8_t *out, size_t outStride)
{
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range &rows) {
        blendRows(source, cover, mask, width, rows.start, rows.end, blackAndWhite, out, outStride);
    });
}

QByteArray encodedJpeg(const uint8_t *rgba, int width, int height)
{
    const std::vector<uint8_t> bytes
        = codecs::EncodeImageToMemory(rgba, uint32_t(width), uint32_t(height), false, 0.95f, false);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The composite's encode, on every processor: one encoder took as long as
// the background's decode, its fit and the blend together.
QByteArray encodedJpegOnAllCores(const uint8_t *rgba, int width, int height)
{
    const std::vector<uint8_t> bytes = codecs::EncodeJpegInBands(
        rgba, uint32_t(width), uint32_t(height), codecs::PixelOrder::rgba, 0.95f, false, cv::getNumThreads());
    if (bytes.empty())
        return encodedJpeg(rgba, width, height);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

std::optional<std::vector<uint8_t>> BackgroundCompositeService::fitBackground(const QByteArray &bytes, int width,
                                                                              int height)
{
    const std::optional<Cover> cover = coverOf(bytes, width, height);
    if (!cover)
        return std::nullopt;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = cover->pixels.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            uint8_t *o = out.data() + (size_t(y) * width + x) * 4;
            std::copy(row + size_t(x) * 4, row + size_t(x) * 4 + 3, o);
            o[3] = 255;
        }
    }
    return out;
}

QByteArray BackgroundCompositeService::compositePixels(const std::vector<uint8_t> &source,
                                                       const std::vector<uint8_t> &background,
                                                       const std::vector<uint8_t> &mask, int width, int height,
                                                       bool blackAndWhite)
{
    const size_t n = size_t(width) * size_t(height);
    if (source.size() < n * 4 || background.size() < n * 4 || mask.size() < n)
        return {};
    std::unique_ptr<uint8_t[]> out(new uint8_t[n * 4]);
    for (size_t i = 0; i < n; ++i)
        blendPixel(source.data() + i * 4, background.data() + i * 4, mask[i], blackAndWhite, out.get() + i * 4);
    return encodedJpeg(out.get(), width, height);
}

QString BackgroundCompositeService::outputName(const QString &sourcePath, const QString &backgroundId, qint64 ms)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    return safeFileStem(safeFileStem(stem) + u"_bg_"_s + safeFileStem(backgroundId) + u'_' + QString::number(ms));
}

QCoro::Task<std::vector<CompositeFaceBox>>
BackgroundCompositeService::detectFaces(QString sourcePath, int storedWidth, int storedHeight, int width, int height)
{
    std::vector<CompositeFaceBox> boxes;
    if (storedWidth <= 0 || storedHeight <= 0 || !m_faces.detectFaces)
        co_return boxes;
    Result<FaceDetectionResult> found = co_await m_faces.detectFaces(sourcePath, sourcePath);
    if (!found.isSuccess()) {
        logLine(u"BackgroundCompositeService: face detection skipped: "_s + found.failure().message);
        co_return boxes;
    }
    const double sx = double(width) / storedWidth;
    const double sy = double(height) / storedHeight;
    for (const DetectedFace &face : found.value().detectedFaces) {
        const FaceBox &b = face.boundingBox;
        boxes.push_back({b.left * sx, b.top * sy, b.width * sx, b.height * sy});
    }
    co_return boxes;
}

QCoro::Task<BackgroundReplaceResult>
BackgroundCompositeService::replaceBackground(CompositeBackground background, QString sourcePath, Progress progress)
{
    QElapsedTimer clock;
    clock.start();
    auto report = [&progress](double fraction, const QString &text) {
        if (progress)
            progress(fraction, text);
    };
    if (!QFileInfo(sourcePath).isFile())
        co_return failed("missing-source");
    report(0.05, u"טוען תמונה"_s);

    const QString key = keyOf(sourcePath);
    std::shared_ptr<const PersonMatte> matte;
    std::shared_ptr<const DecodedSource> source;
    const bool hit = m_cacheKey == key && m_cachedMatte && m_cachedSource;
    if (hit) {
        matte = m_cachedMatte;
        source = m_cachedSource;
    } else {
        auto decode = [sourcePath]() -> std::optional<DecodedSource> {
            QFile file(sourcePath);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return decodeSource(file.readAll());
        };
        Result<std::optional<DecodedSource>> decoded = co_await runInWorker(std::move(decode));
        if (!decoded.isSuccess() || !decoded.value())
            co_return failed("decode-failed");
        source = std::make_shared<const DecodedSource>(std::move(*decoded.value()));
    }
    const qint64 decodeMs = clock.elapsed();

    auto fit = [path = background.path, width = source->width, height = source->height]() -> std::shared_ptr<Cover> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return nullptr;
        std::optional<Cover> cover = coverOf(file.readAll(), width, height);
        return cover ? std::make_shared<Cover>(std::move(*cover)) : nullptr;
    };
    Result<std::shared_ptr<Cover>> fitted = co_await runInWorker(std::move(fit));
    if (!fitted.isSuccess() || !fitted.value())
        co_return failed("missing-background");

    if (hit) {
        report(0.6, u"משתמש בחיתוך הקיים"_s);
    } else {
        report(0.2, u"מזהה אנשים בתמונה"_s);
        std::vector<CompositeFaceBox> faces = co_await detectFaces(sourcePath, source->sourceWidth,
                                                                   source->sourceHeight, source->width, source->height);
        std::optional<PersonMatte> made
            = co_await m_matting.matte(source->rgba, source->width, source->height, std::move(faces));
        if (!made)
            co_return failed("matting-failed");
        matte = std::make_shared<const PersonMatte>(std::move(*made));
    }
    if (matte->coverage() < kMinCoverage)
        co_return failed("no-subject");
    m_cacheKey = key;
    m_cachedMatte = matte;
    m_cachedSource = source;
    const qint64 matteDoneMs = clock.elapsed();

    report(0.65, u"משלב את הרקע החדש"_s);
    // The worker gets the cached pictures themselves: they are never
    // changed once made, only replaced. The blend is written over the
    // fitted background, which nothing else holds: a fresh 60 MB picture at
    // 4800 px cost as much in the kernel handing out its pages as the blend
    // itself.
    auto blend = [matte, source, cover = fitted.value(), gray = background.blackAndWhite]() -> QByteArray {
        const int w = source->width;
        const int h = source->height;
        if (matte->mask.size() < size_t(w) * size_t(h) || cover->pixels.cols != w || cover->pixels.rows != h)
            return {};
        cv::Mat &pixels = cover->pixels;
        blendAll(source->rgba.data(), pixels, matte->mask.data(), w, h, gray, pixels.ptr<uint8_t>(0), pixels.step);
        // A cut out of a larger decode: its rows are moved together first
        // (downwards in memory only, so each move reads what is not yet
        // overwritten).
        uint8_t *const start = pixels.ptr<uint8_t>(0);
        const size_t row = size_t(w) * 4;
        if (pixels.step != row)
            for (int y = 1; y < h; ++y)
                std::memmove(start + row * size_t(y), pixels.ptr<uint8_t>(y), row);
        return encodedJpegOnAllCores(start, w, h);
    };
    Result<QByteArray> jpeg = co_await runInWorker(std::move(blend));
    if (!jpeg.isSuccess() || jpeg.value().isEmpty())
        co_return failed("composite-failed");

    report(0.92, u"שומר"_s);
    const QString name = outputName(sourcePath, background.id, QDateTime::currentMSecsSinceEpoch());
    auto write = [name, bytes = jpeg.value()] { return writeJobFile(u"bg_"_s, name, u".jpg"_s, bytes); };
    Result<std::optional<JobFile>> written = co_await runInWorker(std::move(write));
    if (!written.isSuccess() || !written.value()) {
        logLine(u"BackgroundCompositeService: "_s + sourcePath + u" failed: the composite could not be written"_s);
        co_return failed("error");
    }
    report(1.0, u"הושלם"_s);
    const qint64 total = clock.elapsed();
    logLine(u"BackgroundComposite: "_s + QString::number(source->width) + u'x' + QString::number(source->height)
            + u"  "_s + (hit ? u"matte=CACHED  "_s : QString()) + u"decode="_s + QString::number(decodeMs)
            + u"ms  matte="_s + QString::number(matteDoneMs - decodeMs) + u"ms  composite+encode="_s
            + QString::number(total - matteDoneMs) + u"ms  total="_s + QString::number(total) + u"ms"_s);
    co_return BackgroundReplaceResult {written.value()->path, std::nullopt};
}

} // namespace tv
