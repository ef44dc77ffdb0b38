#include "app/printprep/cell_renderer.h"

#include "app/adjust/color_matrix.h"
#include "app/adjust/photo_edit_store.h"
#include "app/core/service_locator.h"
#include "app/core/worker_pool.h"
#include "app/printprep/byte_vectors.h"
#include "app/printprep/jpeg_orientation.h"
#include "common/large_buffer.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tv {

using namespace Qt::StringLiterals;

// The photo and the cell of the last render, kept for the next one.
class CellBuffers
{
public:
    codecs::DecodedImage photo;
    codecs::JpegEncoder jpeg;

    // A cell of this size over the kept memory, grown when it is too small;
    // good until the next call.
    QImage canvas(QSize size)
    {
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        if (bytes > m_bytes) {
            m_bits.reset(static_cast<uchar *>(allocateLargeBuffer(bytes)));
            m_bytes = m_bits ? bytes : 0;
        }
        if (!m_bits)
            return QImage(size, QImage::Format_ARGB32_Premultiplied);
        return QImage(m_bits.get(), size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
    }

private:
    struct Free
    {
        void operator()(uchar *bits) const { std::free(bits); }
    };
    std::unique_ptr<uchar, Free> m_bits;
    size_t m_bytes = 0;
};

namespace {

constexpr double kPi = 3.14159265358979323846;
// A rotation this small is the rest position of the ruler, not a turn.
constexpr double kMinRotation = 0.01;

double effect(const EffectValues &effects, EffectType type)
{
    return effects.valueOf(type);
}

bool gammaActive(double gamma)
{
    return std::abs(gamma - 1) > 0.001;
}

// The cover factor of a turned photo: how much larger it must be drawn so a
// rectangle of w x h turned by the angle still covers the rectangle.
double rotationCover(double rotation, double w, double h)
{
    if (!(std::abs(rotation) > kMinRotation) || !(w > 0) || !(h > 0))
        return 1;
    const double theta = rotation * kPi / 180;
    return std::abs(std::cos(theta)) + std::abs(std::sin(theta)) * std::max(w / h, h / w);
}

std::array<uint8_t, 256> levelTable(double lift, double gamma)
{
    std::array<uint8_t, 256> table {};
    const bool lifting = lift > 0;
    const double a = std::clamp(lift, 0.0, 1.0);
    const double g = std::clamp(gamma, 0.01, 10.0);
    for (int j = 0; j < 256; ++j) {
        const double u = j / 255.0;
        double t = j;
        if (lifting) {
            // Both branches give 0.5 at u = 0.25, so the curve has no step.
            const double v = u > 0.25 ? std::sqrt(u) : ((16 * u - 12) * u + 4) * u;
            t = std::clamp(std::round((u + (v - u) * a) * 255), 0.0, 255.0);
        }
        if (gammaActive(gamma))
            t = std::clamp(std::round(255 * std::pow(t / 255, 1 / g)), 0.0, 255.0);
        table[j] = uint8_t(t);
    }
    return table;
}

// Luminance is linear in R, G and B, so the blurred copy's luminance is the
// blur of the luminance: one plane is blurred instead of three.
void sharpen(uchar *rgba, int width, int height, double sharpness, codecs::PixelOrder order)
{
    const size_t red = order == codecs::PixelOrder::bgra ? 2 : 0;
    const size_t blue = 2 - red;
    const double k = std::clamp(sharpness, 0.0, 1.0) * 1.2 + 0.3;
    const int r = sharpenRadius(width, height);
    const double sigma = 2.0 * r / 3.0;
    std::vector<float> kernel(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        kernel[i + r] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[i + r];
    }
    for (float &w : kernel)
        w = float(w / sum);
    const size_t n = size_t(width) * size_t(height);
    std::vector<float> luma(n);
    for (size_t i = 0; i < n; ++i)
        luma[i] = 0.299f * rgba[i * 4 + red] + 0.587f * rgba[i * 4 + 1] + 0.114f * rgba[i * 4 + blue];
    // Edges repeat the border pixel.
    std::vector<float> across(n);
    for (int y = 0; y < height; ++y) {
        const float *row = luma.data() + size_t(y) * width;
        float *out = across.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            float acc = 0;
            for (int i = -r; i <= r; ++i)
                acc += kernel[i + r] * row[std::clamp(x + i, 0, width - 1)];
            out[x] = acc;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float blurred = 0;
            for (int i = -r; i <= r; ++i)
                blurred += kernel[i + r] * across[size_t(std::clamp(y + i, 0, height - 1)) * width + x];
            const size_t at = size_t(y) * width + x;
            const float delta = (luma[at] - blurred) * float(k);
            for (int c = 0; c < 3; ++c) {
                const float v = std::round(rgba[at * 4 + c] + delta);
                rgba[at * 4 + c] = uchar(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
}

// postProcessPixels on pixels in either byte order: the level table treats
// the three colours alike, the sharpening's luminance weighs them apart.
bool postProcessInOrder(uchar *pixels, int width, int height, double lift, double sharpness, double gamma,
                        codecs::PixelOrder order)
{
    const bool lifting = lift > 0;
    const bool sharpening = sharpness != 0;
    const bool gammaOn = gammaActive(gamma);
    if (!lifting && !sharpening && !gammaOn)
        return false;
    if (lifting || gammaOn) {
        const std::array<uint8_t, 256> table = levelTable(lift, gamma);
        const size_t n = size_t(width) * size_t(height);
        for (size_t i = 0; i < n; ++i) {
            pixels[i * 4] = table[pixels[i * 4]];
            pixels[i * 4 + 1] = table[pixels[i * 4 + 1]];
            pixels[i * 4 + 2] = table[pixels[i * 4 + 2]];
        }
    }
    if (sharpening && width > 0 && height > 0)
        sharpen(pixels, width, height, sharpness, order);
    return true;
}

// Decodes upright into out (its memory reused when it already holds a
// picture of that size): the size asked for is in upright terms, the
// decoder shrinks while decoding and turns after scaling. False when the
// bytes are no picture.
bool decodeUprightInto(const QByteArray &bytes, int edge, bool withinEdge, codecs::PixelOrder order, bool makeOpaque,
                       codecs::DecodedImage &out)
{
    std::unique_ptr<codecs::ImageReader> reader = codecs::openImageReader(toByteVector(bytes));
    if (!reader)
        return false;
    const codecs::FrameInfo &info = reader->info();
    const bool swapped = info.orientation >= 5 && info.orientation <= 8;
    const int uw = int(swapped ? info.height : info.width);
    const int uh = int(swapped ? info.width : info.height);
    if (uw <= 0 || uh <= 0)
        return false;
    QSize target;
    if (withinEdge) {
        target = fitWithinEdge(uw, uh, edge);
    } else {
        // The edge is the width; a photo narrower than that is used as it is
        // (painting scales it anyway).
        const int w = std::clamp(edge, 1, uw);
        target = QSize(w, std::max(1, int(std::lround(double(w) * uh / uw))));
    }
    const uint32_t tw = uint32_t(swapped ? target.height() : target.width());
    const uint32_t th = uint32_t(swapped ? target.width() : target.height());
    if (!codecs::decodeScaledUpright(*reader, tw, th, out, order) || out.pixels.empty())
        return false;
    // libjpeg writes the fourth byte as 255 itself.
    if (makeOpaque && info.format != codecs::ImageFormat::Jpeg) {
        for (size_t i = 3; i < out.pixels.size(); i += 4)
            out.pixels[i] = 255;
    }
    return true;
}

std::optional<codecs::DecodedImage> decodeUpright(const QByteArray &bytes, int edge, bool withinEdge)
{
    codecs::DecodedImage image;
    if (!decodeUprightInto(bytes, edge, withinEdge, codecs::PixelOrder::rgba, true, image))
        return std::nullopt;
    return image;
}

void freeLargeBuffer(void *buffer)
{
    std::free(buffer);
}

// A print-size picture is written once from start to end; in huge pages it
// costs a fault per 2 MiB instead of one per 4 KiB. Not cleared.
QImage largeImage(int width, int height)
{
    const qsizetype bytes = qsizetype(width) * height * 4;
    if (width <= 0 || height <= 0)
        return {};
    auto *bits = static_cast<uchar *>(allocateLargeBuffer(size_t(bytes)));
    if (!bits)
        return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    return QImage(bits, width, height, width * 4, QImage::Format_ARGB32_Premultiplied, freeLargeBuffer, bits);
}

// The cell turned a quarter counter-clockwise, pixel for pixel: the
// upright pixel (x, y) is the cell's (W - 1 - y, x). In tiles, so both
// sides stay in cache.
QImage turnedBack(const QImage &cell)
{
    const int W = cell.width();
    const int H = cell.height();
    QImage upright = largeImage(H, W);
    constexpr int kTile = 64;
    const auto *in = reinterpret_cast<const quint32 *>(cell.constBits());
    const qsizetype inStride = cell.bytesPerLine() / 4;
    for (int y0 = 0; y0 < W; y0 += kTile) {
        for (int x0 = 0; x0 < H; x0 += kTile) {
            for (int y = y0; y < std::min(y0 + kTile, W); ++y) {
                auto *out = reinterpret_cast<quint32 *>(upright.scanLine(y));
                const quint32 *column = in + (W - 1 - y);
                for (int x = x0; x < std::min(x0 + kTile, H); ++x)
                    out[x] = column[qsizetype(x) * inStride];
            }
        }
    }
    return upright;
}

void deletePixels(void *pixels)
{
    delete static_cast<std::vector<uint8_t> *>(pixels);
}

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are Qt's 32-bit words only on little-endian machines");

// An opaque photo decoded as BGRA bytes (the fourth 255) is an RGB32
// picture as it stands: no copy and no channel swap. RGB32 tells the painter
// the photo is opaque, so it is copied onto the cell, not blended.
QImage opaqueImage(codecs::DecodedImage &&image)
{
    auto *pixels = new std::vector<uint8_t>(std::move(image.pixels));
    return QImage(pixels->data(), int(image.width), int(image.height), int(image.width) * 4, QImage::Format_RGB32,
                  deletePixels, pixels);
}

// As above over pixels that stay where they are, kept by the caller.
QImage opaqueImageOver(codecs::DecodedImage &image)
{
    return QImage(image.pixels.data(), int(image.width), int(image.height), int(image.width) * 4, QImage::Format_RGB32);
}

QImage decodeFrame(const RenderCellRequest &request)
{
    QByteArray bytes;
    if (request.frameBytes) {
        bytes = *request.frameBytes;
    } else if (request.framePath && !request.framePath->isEmpty()) {
        QFile file(*request.framePath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        bytes = file.readAll();
    }
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const int width = std::max(request.width, request.height);
    if (size.width() > 0 && size.height() > 0)
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(width) * size.height() / size.width())))));
    QImage frame = reader.read();
    if (frame.isNull())
        return {};
    return frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every frame pixel of alpha 0.15 or more erases fully; fainter ones in
// proportion, so the gamma photo shows only through the frame's window.
QImage windowEraser(const QImage &frame)
{
    QImage mask(frame.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            out[x] = qRgba(0, 0, 0, std::min(255, int(std::lround(qAlpha(in[x]) * 6.6667))));
    }
    return mask;
}

struct CellGeometry
{
    double width = 0;
    double height = 0;
    double strokeFraction = 0;
    QRectF area; // where the photo shows
    double aw = 0; // the area in the photo's own axes
    double ah = 0;
    QPointF offset; // in output pixels
};

CellGeometry cellGeometry(const RenderCellRequest &request, bool strokeFit)
{
    CellGeometry g;
    g.width = request.width;
    g.height = request.height;
    const double stroke = effect(request.effects, EffectType::stroke);
    g.strokeFraction = strokeFraction(stroke);
    const QSizeF cell(g.width, g.height);
    const QSizeF inner = g.strokeFraction > 0 ? innerSizeForStroke(cell, stroke, strokeFit) : cell;
    g.area = QRectF((g.width - inner.width()) / 2, (g.height - inner.height()) / 2, inner.width(), inner.height());
    g.aw = request.quarterTurn ? inner.height() : inner.width();
    g.ah = request.quarterTurn ? inner.width() : inner.height();

    // The pan was set in the on-screen frame; it moves the photo by the same
    // share of the photo area here.
    QSizeF reference(g.aw, g.ah);
    bool asGiven = false;
    if (request.cropFrameSize && request.cropFrameSize->width() > 0 && request.cropFrameSize->height() > 0)
        reference = *request.cropFrameSize;
    else
        asGiven = !(g.aw > 0) || !(g.ah > 0);
    if (asGiven) {
        g.offset = request.offset;
        return g;
    }
    if (g.strokeFraction > 0) {
        reference = innerSizeForStroke(reference, std::clamp(stroke, 0.0, 1.0), strokeFit);
        reference = QSizeF(std::clamp(reference.width(), 1.0, 1e9), std::clamp(reference.height(), 1.0, 1e9));
    }
    g.offset = QPointF(request.offset.x() * g.aw / reference.width(), request.offset.y() * g.ah / reference.height());
    return g;
}

// The photo's place in the cell: its centre at the origin, in its own
// pixels. The same steps on a painter or on a transform.
template<typename Target>
void placePhoto(Target &target, QSize photo, const RenderCellRequest &request, const CellGeometry &g)
{
    target.translate(g.width / 2, g.height / 2);
    if (request.quarterTurn)
        target.rotate(90);
    target.translate(g.offset.x(), g.offset.y());
    double scale = std::max(g.aw / photo.width(), g.ah / photo.height()) * request.zoom;
    if (std::abs(request.rotation) > kMinRotation && g.aw > 0 && g.ah > 0) {
        target.rotate(request.rotation);
        scale *= rotationCover(request.rotation, g.aw, g.ah);
    }
    target.scale(scale, scale);
}

void drawPhoto(QPainter &painter, const QImage &photo, const RenderCellRequest &request, const CellGeometry &g)
{
    painter.save();
    if (g.strokeFraction > 0) {
        // Set in device pixels: under a quarter turn the painter would clip
        // to a path, which rounds its edges apart from a rectangle's.
        const QTransform world = painter.worldTransform();
        painter.resetTransform();
        painter.setClipRect(world.mapRect(g.area), Qt::IntersectClip);
        painter.setWorldTransform(world);
    }
    placePhoto(painter, photo.size(), request, g);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(-photo.width() / 2.0, -photo.height() / 2.0), photo);
    painter.restore();
}

// True when the photo as drawPhoto draws it covers the whole canvas with a
// photo pixel to spare at each side, and nothing is clipped or blurred:
// no background shows, so none needs painting.
bool photoCoversCanvas(QSize photo, const RenderCellRequest &request, const CellGeometry &g, const QTransform &toDevice,
                       QSize canvas)
{
    if (g.strokeFraction > 0 || effect(request.effects, EffectType::blur) > 0 || photo.width() < 3
        || photo.height() < 3)
        return false;
    QTransform place;
    placePhoto(place, photo, request, g);
    place.translate(-photo.width() / 2.0, -photo.height() / 2.0);
    bool invertible = false;
    const QTransform toPhoto = (place * toDevice).inverted(&invertible);
    if (!invertible)
        return false;
    const QRectF inside(1, 1, photo.width() - 2, photo.height() - 2);
    const QPointF corners[] = {QPointF(0, 0), QPointF(canvas.width(), 0), QPointF(0, canvas.height()),
                               QPointF(canvas.width(), canvas.height())};
    return std::all_of(std::begin(corners), std::end(corners),
                       [&](const QPointF &corner) { return inside.contains(toPhoto.map(corner)); });
}

// The photo as the cell shows it, through the blur when there is one.
void drawPhotoLayer(QPainter &painter, const QImage &photo, const RenderCellRequest &request, const CellGeometry &g)
{
    const double blur = effect(request.effects, EffectType::blur);
    if (!(blur > 0)) {
        drawPhoto(painter, photo, request, g);
        return;
    }
    QImage layer(request.width, request.height, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter inLayer(&layer);
        drawPhoto(inLayer, photo, request, g);
    }
    EffectPaint paint;
    paint.blurSigma = 2 * blur;
    painter.drawImage(QPointF(0, 0), paint.apply(layer));
}

void drawFrame(QPainter &painter, const QImage &frame, const RenderCellRequest &request)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (request.quarterTurn) {
        painter.translate(request.width / 2.0, request.height / 2.0);
        painter.rotate(90);
        painter.translate(-request.height / 2.0, -request.width / 2.0);
        painter.drawImage(QRectF(0, 0, request.height, request.width), frame);
    } else {
        painter.drawImage(QRectF(0, 0, request.width, request.height), frame);
    }
    painter.restore();
}

// Drawn as the cell on screen draws it, so print matches what the user saw.
void drawVignette(QPainter &painter, const RenderCellRequest &request)
{
    const double vignette = effect(request.effects, EffectType::vignette);
    if (!(vignette > 0))
        return;
    const double radius = std::min(request.width, request.height);
    QRadialGradient gradient(QPointF(request.width / 2.0, request.height / 2.0), radius);
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.6, Qt::transparent);
    gradient.setColorAt(1, QColor(0, 0, 0, int(std::lround(std::clamp(vignette * 0.65, 0.0, 0.85) * 255))));
    gradient.setSpread(QGradient::PadSpread);
    painter.fillRect(QRectF(0, 0, request.width, request.height), gradient);
}

// A post-processed copy of the decoded BGRA photo.
QImage processed(const codecs::DecodedImage &plain, double lift, double sharpness, double gamma)
{
    codecs::DecodedImage copy = plain;
    postProcessInOrder(copy.pixels.data(), int(copy.width), int(copy.height), lift, sharpness, gamma,
                       codecs::PixelOrder::bgra);
    return opaqueImage(std::move(copy));
}

// The colour matrix on an opaque photo, in single precision: at print size
// this runs on millions of pixels per cell.
void applyColorMatrix(QImage &image, const ColorMatrix &m)
{
    float f[20];
    for (int i = 0; i < 20; ++i)
        f[i] = float(m[size_t(i)]);
    auto channel = [](float v) { return uint(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const float r = float(qRed(line[x]));
            const float g = float(qGreen(line[x]));
            const float b = float(qBlue(line[x]));
            const float a = 255.0f;
            line[x] = qRgba(int(channel(f[0] * r + f[1] * g + f[2] * b + f[3] * a + f[4])),
                            int(channel(f[5] * r + f[6] * g + f[7] * b + f[8] * a + f[9])),
                            int(channel(f[10] * r + f[11] * g + f[12] * b + f[13] * a + f[14])), 255);
        }
    }
}

// encoder: kept output memory, or none.
QByteArray encodeLadder(const uchar *pixels, int width, int height, codecs::PixelOrder order, int quality,
                        std::optional<int> maxBytes, codecs::JpegEncoder *encoder = nullptr)
{
    auto encode = [&](int q, bool fullChroma) {
        const float f = float(q) / 100.0f;
        if (!encoder)
            return toByteArray(
                codecs::EncodeJpegToMemory(pixels, uint32_t(width), uint32_t(height), order, f, fullChroma));
        if (!encoder->encode(pixels, uint32_t(width), uint32_t(height), order, f, fullChroma))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(encoder->data()), qsizetype(encoder->size()));
    };
    QByteArray out = encode(quality, true);
    if (!maxBytes || *maxBytes <= 0 || out.size() <= *maxBytes)
        return out;
    out = encode(quality, false);
    while (out.size() > *maxBytes && quality > 60) {
        quality = std::max(60, quality - 5);
        out = encode(quality, false);
    }
    return out;
}

} // namespace

double strokeFraction(double stroke)
{
    if (!(stroke > 0))
        return 0;
    return std::clamp(stroke * 0.1, 0.0, 0.45);
}

QSizeF innerSizeForStroke(const QSizeF &size, double stroke, bool strokeFit)
{
    const double f = strokeFraction(stroke);
    if (!(f > 0))
        return size;
    if (strokeFit)
        return QSizeF(size.width() * (1 - 2 * f), size.height() * (1 - 2 * f));
    const double cut = 2 * f * std::min(size.width(), size.height());
    return QSizeF(std::max(0.0, size.width() - cut), std::max(0.0, size.height() - cut));
}

QSizeF innerSizeForStroke(const QSizeF &size, double stroke)
{
    return innerSizeForStroke(size, stroke, defaultStrokeFit());
}

bool defaultStrokeFit()
{
    PhotoEditStore *store = serviceLocator().find<PhotoEditStore>();
    return store ? store->strokeFit().value() : true;
}

QColor strokeColorFromValue(double value)
{
    // Anything outside the 32 bits of an ARGB word (or not a number) is no
    // colour at all; white is what the user sees for an untouched slider.
    if (!std::isfinite(value) || value < 0 || value > 4294967295.0)
        return QColor(255, 255, 255, 255);
    const auto c = static_cast<std::uint32_t>(std::llround(value));
    if (c == 0)
        return QColor(255, 255, 255, 255);
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int((c >> 24) & 0xFF));
}

QSize fitWithinEdge(int width, int height, int edge)
{
    if (edge >= width && edge >= height)
        return QSize(width, height);
    const double f = std::min(double(edge) / width, double(edge) / height);
    return QSize(std::clamp(int(std::lround(width * f)), 1, std::max(1, width)),
                 std::clamp(int(std::lround(height * f)), 1, std::max(1, height)));
}

QByteArray bakeJpegOrientation(const QByteArray &bytes)
{
    if (readJpegOrientation(bytes) == 1)
        return bytes;
    std::optional<codecs::DecodedImage> upright = decodeUpright(bytes, 1 << 30, true);
    if (!upright)
        return bytes;
    std::vector<uint8_t> encoded
        = codecs::EncodeImageToMemory(upright->pixels.data(), upright->width, upright->height, false, 1.0f, true);
    return encoded.empty() ? bytes : toByteArray(encoded);
}

std::optional<ColorMatrix> renderColorMatrix(const EffectValues &effects)
{
    std::optional<ColorMatrix> m;
    auto take = [&](bool when, ColorMatrix (*builder)(double), EffectType type) {
        if (!when)
            return;
        const ColorMatrix next = builder(effect(effects, type));
        m = m ? multiplyColorMatrices(*m, next) : next;
    };
    const double exposure = effect(effects, EffectType::exposure);
    take(exposure != 0 && normalizedExposure(exposure) < 0, exposureMatrix, EffectType::exposure);
    take(effect(effects, EffectType::brightness) != 0.5, brightnessMatrix, EffectType::brightness);
    take(effect(effects, EffectType::contrast) != 0, contrastMatrix, EffectType::contrast);
    take(effect(effects, EffectType::saturation) != 0.5, saturationMatrix, EffectType::saturation);
    take(effect(effects, EffectType::grayscale) > 0, grayscaleMatrix, EffectType::grayscale);
    take(effect(effects, EffectType::hue) != 0, hueMatrix, EffectType::hue);
    take(std::abs(effect(effects, EffectType::temperature)) > 0.001, temperatureMatrix, EffectType::temperature);
    take(effect(effects, EffectType::wbTint) != 0, wbTintMatrix, EffectType::wbTint);
    take(effect(effects, EffectType::shadow) != 0, shadowMatrix, EffectType::shadow);
    take(effect(effects, EffectType::highlight) != 0, highlightMatrix, EffectType::highlight);
    return m;
}

int sharpenRadius(int width, int height)
{
    return std::max(1, int(std::lround(std::max(1.2, std::max(width, height) / 1200.0))));
}

bool postProcessPixels(uchar *rgba, int width, int height, double lift, double sharpness, double gamma)
{
    return postProcessInOrder(rgba, width, height, lift, sharpness, gamma, codecs::PixelOrder::rgba);
}

QByteArray encodeJpegInWorker(const QByteArray &rgba, int width, int height, int quality, std::optional<int> maxBytes)
{
    return encodeJpegPixels(reinterpret_cast<const uchar *>(rgba.constData()), width, height, quality, maxBytes);
}

QByteArray encodeJpegPixels(const uchar *rgba, int width, int height, int quality, std::optional<int> maxBytes)
{
    return encodeLadder(rgba, width, height, codecs::PixelOrder::rgba, quality, maxBytes);
}

std::shared_ptr<CellBuffers> makeCellBuffers()
{
    return std::make_shared<CellBuffers>();
}

Result<QImage> paintCell(const RenderCellRequest &request, bool strokeFit)
{
    const int W = request.width;
    const int H = request.height;
    if (W <= 0 || H <= 0)
        return ResultFailure(ImageDecodeFailure(u"The cell has no size"_s));
    CellBuffers *buffers = request.buffers.get();

    // Twice the pixels the cell needs, more for zoom and a turned photo.
    const double cover = rotationCover(request.rotation, W, H);
    int edge = int(std::ceil(std::max(W, H) * std::max(1.0, request.zoom) * cover * 2));
    if (request.maxDecodeEdge && *request.maxDecodeEdge < edge)
        edge = *request.maxDecodeEdge;
    // In the painter's byte order, opaque; lift, gamma and sharpening leave
    // the alpha alone.
    codecs::DecodedImage fresh;
    codecs::DecodedImage &plain = buffers ? buffers->photo : fresh;
    if (!decodeUprightInto(request.photoBytes, edge, request.decodeWithinEdge, codecs::PixelOrder::bgra, true, plain))
        return ResultFailure(ImageDecodeFailure(u"The photo could not be decoded"_s));

    const EffectValues &fx = request.effects;
    const double lift = normalizedExposure(effect(fx, EffectType::exposure));
    const double sharpness = effect(fx, EffectType::sharpness);
    const QImage frame = decodeFrame(request);
    const bool framed = request.frameBytes || (request.framePath && !request.framePath->isEmpty());

    QImage photoWithoutGamma;
    if (gammaActive(request.gamma) && framed)
        photoWithoutGamma = processed(plain, lift, sharpness, 1.0);
    // In place: the copy above was the only other use of the plain pixels.
    postProcessInOrder(plain.pixels.data(), int(plain.width), int(plain.height), lift, sharpness, request.gamma,
                       codecs::PixelOrder::bgra);
    QImage photo = buffers ? opaqueImageOver(plain) : opaqueImage(std::move(plain));

    // The photo is opaque, so straight and premultiplied colours agree.
    if (std::optional<ColorMatrix> matrix = renderColorMatrix(fx)) {
        applyColorMatrix(photo, *matrix);
        if (!photoWithoutGamma.isNull())
            applyColorMatrix(photoWithoutGamma, *matrix);
    }

    const CellGeometry g = cellGeometry(request, strokeFit);
    // A cell to be turned back is painted upright from the start, the
    // painter mapping the cell's (x, y) to (y, W - x): the photo laid across
    // the cell then goes through a plain scaling, the painter's quick path,
    // and no turned copy is made. A blur works in the cell's own axes, so a
    // blurred cell is still painted across and turned at the end.
    const bool turnBack = request.turnBack && request.quarterTurn;
    const bool paintUpright = turnBack && !(effect(fx, EffectType::blur) > 0);
    const QSize size = paintUpright ? QSize(H, W) : QSize(W, H);
    const QTransform toDevice = paintUpright ? QTransform(0, -1, 1, 0, 0, W) : QTransform();
    QImage canvas = buffers ? buffers->canvas(size) : largeImage(size.width(), size.height());
    if (!photoCoversCanvas(photo.size(), request, g, toDevice, size))
        canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setClipRect(QRect(QPoint(0, 0), size));
        painter.setTransform(toDevice);
        drawPhotoLayer(painter, photoWithoutGamma.isNull() ? photo : photoWithoutGamma, request, g);
        if (!photoWithoutGamma.isNull() && !frame.isNull()) {
            // The gamma photo only where the frame is transparent: under the
            // frame's soft edge the photo keeps its own tones.
            QImage window(size, QImage::Format_ARGB32_Premultiplied);
            window.fill(Qt::transparent);
            {
                QPainter inWindow(&window);
                inWindow.setTransform(toDevice);
                drawPhotoLayer(inWindow, photo, request, g);
                inWindow.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                drawFrame(inWindow, windowEraser(frame), request);
            }
            painter.save();
            painter.resetTransform();
            painter.drawImage(QPointF(0, 0), window);
            painter.restore();
        }
        drawVignette(painter, request);
        if (g.strokeFraction > 0) {
            QPainterPath band;
            band.setFillRule(Qt::OddEvenFill);
            band.addRect(QRectF(0, 0, W, H));
            band.addRect(g.area);
            painter.fillPath(band, strokeColorFromValue(effect(fx, EffectType::strokeColor)));
        }
        if (!frame.isNull())
            drawFrame(painter, frame, request);
    }
    if (turnBack && !paintUpright)
        canvas = turnedBack(canvas);
    return ResultSuccess(std::move(canvas));
}

QCoro::Task<Result<QByteArray>> CellRenderer::renderCell(RenderCellRequest request) const
{
    const bool strokeFit = request.strokeFit.value_or(defaultStrokeFit());
    const OutputFormat format = request.format;
    const int quality = std::clamp(request.quality, 1, 100);
    const std::optional<int> maxBytes = request.maxBytes;
    // Painted and encoded in one worker: the cell's pixels go straight from
    // the canvas to the encoder, with no copy and no file between them.
    auto paint = [request = std::move(request), strokeFit, format, quality, maxBytes]() -> Result<QByteArray> {
        Result<QImage> cell = paintCell(request, strokeFit);
        if (!cell.isSuccess())
            return ResultFailure(cell.failure());
        if (format == OutputFormat::png) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!cell.value().save(&buffer, "PNG"))
                return ResultFailure(ExportFailure(u"The cell could not be encoded"_s));
            return ResultSuccess(std::move(png));
        }
        const QImage &image = cell.value();
        // The canvas is opaque (painted over white): its words are the
        // encoder's BGRA bytes as they stand.
        QByteArray jpeg = encodeLadder(image.constBits(), image.width(), image.height(), codecs::PixelOrder::bgra,
                                       quality, maxBytes, request.buffers ? &request.buffers->jpeg : nullptr);
        if (jpeg.isEmpty())
            return ResultFailure(ExportFailure(u"The cell could not be encoded as JPEG"_s));
        return ResultSuccess(std::move(jpeg));
    };
    co_return co_await runInWorker(std::move(paint));
}

QCoro::Task<Result<QByteArray>> CellRenderer::encodeJpeg(QByteArray rgba, int width, int height, int quality,
                                                         std::optional<int> maxBytes) const
{
    quality = std::clamp(quality, 1, 100);
    auto encode = [rgba = std::move(rgba), width, height, quality, maxBytes] {
        return encodeJpegInWorker(rgba, width, height, quality, maxBytes);
    };
    Result<QByteArray> jpeg = co_await runInWorker(std::move(encode));
    if (jpeg.isSuccess() && jpeg.value().isEmpty())
        co_return ResultFailure(ExportFailure(u"The cell could not be encoded as JPEG"_s));
    co_return jpeg;
}

} // namespace tv
