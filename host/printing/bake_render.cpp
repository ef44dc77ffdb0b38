#include "bake_render.h"

#include "color_profiles.h"
#include "common/image_limits.h"
#include "host/base/host_log.h"
#include "platform/codecs/atomic_file.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <vector>

namespace tv::host {

namespace {

std::atomic<uint64_t> bakedFileCounter {0};

// Source taps of each output sample along one axis, for the outputs in
// [first, last) of a length-dst line drawn from a length-src line. Weights
// are fixed point with a sum of 1 << 14 per output.
struct Taps
{
    int count = 0;
    std::vector<int> first;
    std::vector<int32_t> weights;
};

constexpr int kWeightBits = 14;

// A tent as wide as the reduction, so that every source pixel counts when
// the photo shrinks (a narrower filter would skip pixels and alias), and
// plain linear interpolation when it grows. Edge taps that fall outside the
// photo are left out and the rest weighed up, as a clamped edge would.
Taps tentTaps(int src, int dst, int first, int last)
{
    const double scale = double(src) / double(dst);
    const double support = std::max(1.0, scale);
    Taps taps;
    taps.count = std::min(src, int(std::ceil(2 * support)) + 1);
    const int outputs = last - first;
    taps.first.resize(size_t(outputs));
    taps.weights.resize(size_t(outputs) * size_t(taps.count));
    std::vector<double> w(size_t(taps.count));
    for (int o = 0; o < outputs; ++o) {
        const double centre = (first + o + 0.5) * scale - 0.5;
        const int start = std::clamp(int(std::floor(centre - support)) + 1, 0, src - taps.count);
        double sum = 0;
        for (int k = 0; k < taps.count; ++k) {
            w[size_t(k)] = std::max(0.0, 1.0 - std::abs(start + k - centre) / support);
            sum += w[size_t(k)];
        }
        int32_t *out = &taps.weights[size_t(o) * size_t(taps.count)];
        if (sum <= 0) {
            // Only past the photo's edge: the nearest pixel.
            std::fill(out, out + taps.count, 0);
            out[std::clamp(int(std::lround(centre)) - start, 0, taps.count - 1)] = 1 << kWeightBits;
        } else {
            // Rounded on the running sum, so every output's weights add up
            // exactly and a flat area stays exactly flat.
            double running = 0;
            int32_t given = 0;
            for (int k = 0; k < taps.count; ++k) {
                running += w[size_t(k)] / sum;
                const int32_t upTo = int32_t(std::lround(running * (1 << kWeightBits)));
                out[k] = upTo - given;
                given = upTo;
            }
        }
        taps.first[size_t(o)] = start;
    }
    return taps;
}

// The two passes of drawScaled, built once more for AVX2: the plain x86-64
// build has no 32-bit vector multiply, and these loops are most of a bake.
// Not in the sanitizer trees: the clones' resolver runs while the program is
// still being loaded, before the sanitizer's runtime, and its instrumented
// code crashes there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TV_BAKE_CLONES
#else
#define TV_BAKE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

TV_BAKE_CLONES void rowPass(const uint8_t *source, size_t stride, const Taps &v, int rows, size_t span,
                            int32_t *__restrict sums, uint8_t *mid)
{
    for (int i = 0; i < rows; ++i) {
        bool first = true;
        for (int k = 0; k < v.count; ++k) {
            const int32_t w = v.weights[size_t(i) * size_t(v.count) + size_t(k)];
            if (w == 0)
                continue;
            const uint8_t *__restrict row = source + size_t(v.first[size_t(i)] + k) * stride;
            if (first) {
                for (size_t e = 0; e < span; ++e)
                    sums[e] = (1 << (kWeightBits - 1)) + w * row[e];
                first = false;
            } else {
                for (size_t e = 0; e < span; ++e)
                    sums[e] += w * row[e];
            }
        }
        uint8_t *__restrict out = mid + size_t(i) * span;
        for (size_t e = 0; e < span; ++e)
            out[e] = uint8_t(sums[e] >> kWeightBits);
    }
}

TV_BAKE_CLONES void columnPass(const uint8_t *mid, size_t span, const Taps &h, size_t cols, int rows, uint8_t *canvas,
                               size_t canvasStride)
{
    const int colFirst = h.first.front();
    for (int i = 0; i < rows; ++i) {
        const uint8_t *in = mid + size_t(i) * span;
        uint8_t *__restrict dst = canvas + size_t(i) * canvasStride;
        for (size_t j = 0; j < cols; ++j) {
            const uint8_t *p = in + size_t(h.first[j] - colFirst) * 4;
            const int32_t *w = &h.weights[j * size_t(h.count)];
            int32_t a[4]
                = {1 << (kWeightBits - 1), 1 << (kWeightBits - 1), 1 << (kWeightBits - 1), 1 << (kWeightBits - 1)};
            for (int k = 0; k < h.count; ++k) {
                for (int c = 0; c < 4; ++c)
                    a[c] += w[k] * p[4 * k + c];
            }
            for (int c = 0; c < 4; ++c)
                dst[4 * j + size_t(c)] = uint8_t(a[c] >> kWeightBits);
        }
    }
}

// Draws the opaque photo scaled to drawnWidth x drawnHeight with its corner
// at (x, y), computing only the canvas pixels it covers: a cover-fitted
// photo is often more than twice as wide as what shows of it.
void drawScaled(const codecs::DecodedImage &photo, QImage &canvas, const BakePlacement &place)
{
    const int cx0 = std::max(0, place.x);
    const int cx1 = std::min(canvas.width(), place.x + place.drawnWidth);
    const int cy0 = std::max(0, place.y);
    const int cy1 = std::min(canvas.height(), place.y + place.drawnHeight);
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    const Taps h = tentTaps(int(photo.width), place.drawnWidth, cx0 - place.x, cx1 - place.x);
    const Taps v = tentTaps(int(photo.height), place.drawnHeight, cy0 - place.y, cy1 - place.y);
    const int colFirst = h.first.front();
    const int colLast = h.first.back() + h.count;
    const size_t cols = size_t(cx1 - cx0);
    const size_t span = size_t(colLast - colFirst) * 4;
    const size_t stride = size_t(photo.width) * 4;

    // Rows first: that pass does most of the work and runs along
    // contiguous bytes, which the compiler turns into vector code.
    thread_local std::vector<uint8_t> mid;
    thread_local std::vector<int32_t> acc;
    mid.resize(size_t(cy1 - cy0) * span);
    acc.resize(span);
    rowPass(photo.pixels.data() + size_t(colFirst) * 4, stride, v, cy1 - cy0, span, acc.data(), mid.data());
    columnPass(mid.data(), span, h, cols, cy1 - cy0, canvas.scanLine(cy0) + size_t(cx0) * 4,
               size_t(canvas.bytesPerLine()));
}

// The canvas is white under the photo, so a photo with transparency is laid
// on white first; filtering afterwards gives the same as drawing it there.
void flattenOnWhite(codecs::DecodedImage &image)
{
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        if (a == 255)
            continue;
        for (size_t c = 0; c < 3; ++c)
            image.pixels[i + c] = uint8_t((image.pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
        image.pixels[i + 3] = 255;
    }
}

QImage wrap(codecs::DecodedImage &&image)
{
    auto *owned = new std::vector<uint8_t>(std::move(image.pixels));
    return QImage(
        owned->data(), int(image.width), int(image.height), int(image.width) * 4, QImage::Format_RGBA8888,
        [](void *data) { delete static_cast<std::vector<uint8_t> *>(data); }, owned);
}

std::optional<QImage> loadFrame(const std::string &path, int width, int height, bool turn)
{
    auto reader = codecs::openImageReader(path);
    codecs::DecodedImage frame;
    if (!reader || !codecs::decodeUprightCovering(*reader, uint32_t(width), uint32_t(height), frame))
        return std::nullopt;
    if (turn)
        frame = codecs::applyTransform(frame, codecs::kRotate90);
    return wrap(std::move(frame));
}

std::string bakedFileName(int32_t index)
{
    const uint64_t n = bakedFileCounter.fetch_add(1);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char name[96];
    std::snprintf(name, sizeof name, "baked_%04d_%d%d%d%d_%llu.jpg", int(index), local.tm_hour, local.tm_min,
                  local.tm_sec, int(millis), static_cast<unsigned long long>(n));
    return name;
}

BakeResult failed(int32_t index, const std::string &error)
{
    BakeResult result;
    result.index = index;
    result.error = error;
    return result;
}

} // namespace

bool DecodeScaledForBake(const std::string &path, int requiredWidth, int requiredHeight, BakePhoto &photo)
{
    auto reader = codecs::openImageReader(path);
    if (!reader)
        return false;
    const auto &info = reader->info();
    const bool turned = info.orientation >= 5 && info.orientation <= 8;
    const int w = int(turned ? info.height : info.width);
    const int h = int(turned ? info.width : info.height);
    photo.width = w;
    photo.height = h;
    photo.hasAlpha = info.hasAlpha;
    if (requiredWidth > 0 && requiredHeight > 0 && (requiredWidth < w || requiredHeight < h)) {
        const double s = std::max(double(requiredHeight) / h, double(requiredWidth) / w);
        const int nw = int(s * w);
        const int nh = int(s * h);
        if (nw < int(w * 0.75) || nh < int(h * 0.75)) {
            photo.width = nw;
            photo.height = nh;
            hostLog(LogTag::None, "DEBUG: Scaled decode %dx%d -> %dx%d", w, h, nw, nh);
        }
    }
    return codecs::decodeUprightCovering(*reader, uint32_t(photo.width), uint32_t(photo.height), photo.pixels);
}

std::optional<BakePlacement> placePhoto(int canvasWidth, int canvasHeight, int photoWidth, int photoHeight,
                                        double imageScale, double offsetX, double offsetY, bool rotateForOutput)
{
    const double W = canvasWidth;
    const double H = canvasHeight;
    double w = photoWidth;
    double h = photoHeight;
    double cover;
    if (rotateForOutput) {
        cover = std::max(W / h, H / w);
        std::swap(w, h);
    } else {
        cover = std::max(H / h, W / w);
    }
    const double s = cover * imageScale;
    // Reals from the caller become pixel counts: outside this range they
    // would not fit an int.
    constexpr double kLimit = 1 << 30;
    auto usable = [&](double v) { return std::isfinite(v) && std::abs(v) < kLimit; };
    if (!usable(w * s) || !usable(h * s) || !usable(offsetX) || !usable(offsetY))
        return std::nullopt;
    BakePlacement place;
    place.drawnWidth = int(w * s);
    place.drawnHeight = int(h * s);
    // An odd canvas has its centre on a half pixel; std::round takes halves
    // away from zero.
    auto snap = [](double v, int canvas) { return canvas % 2 ? std::round(2 * v) / 2 : std::round(v); };
    const double x = snap(W * 0.5 - place.drawnWidth * 0.5 + offsetX, canvasWidth);
    const double y = snap(H * 0.5 - place.drawnHeight * 0.5 + offsetY, canvasHeight);
    hostLog(LogTag::None, "DEBUG Position: x=%g y=%g scaledSize=%dx%d", x, y, place.drawnWidth, place.drawnHeight);
    place.x = int(x);
    place.y = int(y);
    return place;
}

std::optional<QImage> RenderImageWithEffects(const BakeRequest &request)
{
    const int W = request.canvasWidth;
    const int H = request.canvasHeight;
    hostLog(LogTag::None, "DEBUG RenderImage INPUT: Canvas=%dx%d Scale=%g Offset=(%g,%g) Rotate=%d", W, H,
            request.imageScale, request.offsetX, request.offsetY, request.rotateForOutput ? 1 : 0);
    if (W <= 0 || H <= 0 || !imageDimensionsAcceptable(W, H)) {
        hostLog(LogTag::None, "ERROR: Canvas %dx%d cannot be made", W, H);
        return std::nullopt;
    }
    const int rw = int(1.5 * W);
    const int rh = int(1.5 * H);
    hostLog(LogTag::None, "DEBUG: Required image size=%dx%d", rw, rh);
    // Kept per thread: a batch's photos are mostly of one size, and fresh
    // buffers of this size cost a page fault per 4 KB every time.
    thread_local BakePhoto kept;
    BakePhoto *photo = &kept;
    if (!DecodeScaledForBake(request.sourcePath, rw, rh, kept)) {
        hostLog(LogTag::None, "ERROR: Failed to load image");
        return std::nullopt;
    }
    hostLog(LogTag::None, "DEBUG RenderImage: Canvas=%dx%d Image=%dx%d Scale=%g Rotate=%d", W, H, photo->width,
            photo->height, request.imageScale, request.rotateForOutput ? 1 : 0);
    const auto place = placePhoto(W, H, photo->width, photo->height, request.imageScale, request.offsetX,
                                  request.offsetY, request.rotateForOutput);
    if (!place) {
        hostLog(LogTag::None, "ERROR: Scale %g and offset (%g,%g) place the photo nowhere", request.imageScale,
                request.offsetX, request.offsetY);
        return std::nullopt;
    }
    codecs::DecodedImage turned;
    if (request.rotateForOutput)
        turned = codecs::applyTransform(photo->pixels, codecs::kRotate90);
    codecs::DecodedImage &pixels = request.rotateForOutput ? turned : photo->pixels;
    if (photo->hasAlpha)
        flattenOnWhite(pixels);

    thread_local QImage keptCanvas;
    if (keptCanvas.width() != W || keptCanvas.height() != H)
        keptCanvas = QImage(W, H, QImage::Format_RGBA8888_Premultiplied);
    QImage &canvas = keptCanvas;
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::white);
    drawScaled(pixels, canvas, *place);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const BakeEffects &effects = request.effects;
    if (effects.stroke > 0) {
        const double p = std::min(W, H) * double(effects.stroke) * 0.1;
        QPen pen(QColor::fromRgba(effects.strokeColor));
        pen.setWidthF(p);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (effects.strokeExternal)
            painter.drawRect(QRectF(0, 0, W - 1, H - 1));
        else
            painter.drawRect(QRectF(p / 2, p / 2, W - p, H - p));
    }
    if (!request.framePath.empty()) {
        if (auto frame = loadFrame(request.framePath, W, H, request.rotateForOutput))
            painter.drawImage(QRectF(0, 0, W, H), *frame);
        else
            hostLog(LogTag::None, "DEBUG: frame %s cannot be read; left out", request.framePath.c_str());
    }
    painter.end();
    return canvas;
}

BakeResult BakeSingleImage(const BakeRequest &request, int32_t index, const std::string &folder,
                           const std::string &profileId, int quality)
{
    hostLog(LogTag::None, "DEBUG: BakeSingleImage [%d] starting with color profile: %s", index, profileId.c_str());
    try {
        hostLog(LogTag::None, "DEBUG: BakeSingleImage [%d] calling RenderImageWithEffects", index);
        auto canvas = RenderImageWithEffects(request);
        if (!canvas)
            return failed(index, "Failed to render image with effects");
        ApplyColorProfile(&*canvas, profileId);
        const std::string path = folder + "/" + bakedFileName(index);
        hostLog(LogTag::None, "DEBUG: BakeSingleImage [%d] saving bitmap", index);
        const auto jpeg
            = codecs::EncodeImageToMemory(canvas->constBits(), uint32_t(canvas->width()), uint32_t(canvas->height()),
                                          false, float(quality) / 100.0f, false);
        if (jpeg.empty())
            return failed(index, "Failed to save baked image, the JPEG encoder failed");
        errno = 0;
        if (!codecs::WriteFileAtomic(path, jpeg.data(), jpeg.size()))
            return failed(index, "Failed to save baked image, error=" + std::to_string(errno));
        hostLog(LogTag::None, "DEBUG: BakeSingleImage [%d] returning result", index);
        BakeResult result;
        result.bakedPath = path;
        result.success = true;
        result.index = index;
        return result;
    } catch (const std::exception &e) {
        hostLog(LogTag::None, "ERROR: BakeSingleImage [%d] exception: %s", index, e.what());
        return failed(index, std::string("Exception during baking: ") + e.what());
    } catch (...) {
        hostLog(LogTag::None, "ERROR: BakeSingleImage [%d] unknown exception", index);
        return failed(index, "Unknown exception during baking");
    }
}

} // namespace tv::host
