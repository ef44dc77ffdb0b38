/*
 * Turns encoded photo bytes into upright 8-bit RGBA pixels and back into PNG or JPEG. Both reading
 * functions open the bytes through the same reader and use its orientation to tell stored sides
 * from upright ones, so callers deal in upright sizes. Decoding forces alpha to 255, which the
 * encoders rely on when they leave alpha out. The functions share no state.
 */
#include "app/ai/ondevice/rgba_image.h"

#include "codecs/image_decode.h"
#include "codecs/image_encode.h"
#include "codecs/image_reader.h"

#include <QBuffer>
#include <QImage>

#include <opencv2/imgproc.hpp>

namespace tv {

namespace {

// The bytes are copied into a vector that is handed over to the reader, so the caller's QByteArray
// need not be kept for it. A null reader means the bytes could not be opened.
std::unique_ptr<codecs::ImageReader> readerOf(const QByteArray &bytes)
{
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    return codecs::openImageReader(std::move(data));
}

// Orientations 5 to 8 include a quarter turn: a photo stored as 4000 x 3000 with orientation 6
// stands upright at 3000 x 4000.
bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

} // namespace

RgbaImage RgbaImage::filled(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    RgbaImage image {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = 255;
    }
    return image;
}

// Answers from the reader's frame info without asking for a pixel decode, which keeps it cheap
// enough to call before the real work.
std::optional<std::pair<int, int>> storedUprightSize(const QByteArray &bytes)
{
    auto reader = readerOf(bytes);
    if (!reader)
        return std::nullopt;
    const codecs::FrameInfo &info = reader->info();
    if (swapsSides(info.orientation))
        return std::pair {int(info.height), int(info.width)};
    return std::pair {int(info.width), int(info.height)};
}

std::optional<RgbaImage> decodeRgba(const QByteArray &bytes, int width, int height)
{
    auto reader = readerOf(bytes);
    if (!reader)
        return std::nullopt;
    const codecs::FrameInfo &info = reader->info();
    uint32_t targetWidth = info.width;
    uint32_t targetHeight = info.height;
    // Both sides must be positive to count; with one of them 0 the photo keeps its own size.
    if (width > 0 && height > 0) {
        // The decoder's target is in stored terms.
        targetWidth = uint32_t(swapsSides(info.orientation) ? height : width);
        targetHeight = uint32_t(swapsSides(info.orientation) ? width : height);
    }
    codecs::DecodedImage decoded;
    if (!codecs::decodeScaledUpright(*reader, targetWidth, targetHeight, decoded) || decoded.pixels.empty())
        return std::nullopt;
    // The size comes from the decoder's answer, not from the request, so a caller that needs an
    // exact size passes the picture through resized().
    RgbaImage image {int(decoded.width), int(decoded.height), std::move(decoded.pixels)};
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = 255;
    return image;
}

RgbaImage resized(const RgbaImage &image, int width, int height)
{
    if (image.width == width && image.height == height)
        return image;
    RgbaImage out {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    // Both Mats are headers over existing pixels. The const_cast is there because the constructor
    // takes a mutable pointer; the source is read, not written.
    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<uint8_t *>(image.pixels.data()));
    // cv::resize keeps a target whose size and type already match, so the result lands directly in
    // out.pixels.
    cv::Mat target(height, width, CV_8UC4, out.pixels.data());
    // Growing on one side is enough to pick bilinear: 400 x 300 to 200 x 600 does not count as
    // shrinking.
    const bool shrinks = width <= image.width && height <= image.height;
    cv::resize(source, target, target.size(), 0, 0, shrinks ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

QByteArray encodePng(const RgbaImage &image)
{
    // The QImage borrows the pixels, so the picture must outlive it; the conversion below makes
    // the RGB copy that is saved.
    const QImage view(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt's quality 40 is zlib level 6; the pictures are opaque.
    if (!view.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG", 40))
        return {};
    return bytes;
}

QByteArray encodeJpeg(const RgbaImage &image, int quality)
{
    // The quality is a percentage here and a fraction for the encoder: 85 becomes 0.85.
    const std::vector<uint8_t> bytes = codecs::EncodeImageToMemory(
        image.pixels.data(), uint32_t(image.width), uint32_t(image.height), false, quality / 100.0f, false);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace tv
