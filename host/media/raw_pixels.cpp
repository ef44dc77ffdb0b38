/*
 * Shrinks and turns a decoded picture into packed 8-bit RGB, and encodes such pixels as a JPEG
 * file with the camera's facts in it. DecodeToPixels scales while decoding, then turns the small
 * result and drops its fourth channel. WriteJpegWithExif goes the other way and encodes in memory,
 * so the EXIF block is already in place when the file is written in one step. The two meet only in
 * RgbPixels, and both return false on failure.
 */
#include "raw_pixels.h"

#include "platform/codecs/area_downscale.h"
#include "platform/codecs/atomic_file.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tv::host {

namespace {

std::string localExifTime(int64_t timestamp)
{
    time_t t = time_t(timestamp);
    struct tm local
    {
    };
    if (!::localtime_r(&t, &local))
        return {};
    char text[32];
    // The text takes 19 characters for a four-digit year. If it did not fit, strftime would return
    // 0, and the empty string counts as no capture time in withExif.
    size_t n = std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return std::string(text, n);
}

// The JPEG with the EXIF block added, or the JPEG as it was when exiv2
// cannot write the block: the picture matters more than its metadata.
std::vector<uint8_t> withExif(std::vector<uint8_t> jpeg, const CameraFacts &facts)
{
    // A timestamp of zero or less means the time is unknown. With no fact at all, the JPEG goes
    // back before exiv2 is involved.
    std::string when = facts.timestamp > 0 ? localExifTime(facts.timestamp) : std::string();
    if (facts.make.empty() && facts.model.empty() && when.empty())
        return jpeg;
    codecs::initializeMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(jpeg.data(), long(jpeg.size()));
        Exiv2::ExifData exif;
        if (!facts.make.empty())
            exif["Exif.Image.Make"] = facts.make;
        if (!facts.model.empty())
            exif["Exif.Image.Model"] = facts.model;
        if (!when.empty()) {
            exif["Exif.Photo.DateTimeOriginal"] = when;
            exif["Exif.Image.DateTime"] = when;
        }
        image->setExifData(exif);
        image->writeMetadata();
        // exiv2 puts the rewritten file in the image's own io, so the result is read back from
        // there; jpeg keeps the encoder's bytes for the fallback returns.
        Exiv2::BasicIo &io = image->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = io.read(long(io.size()));
        io.close();
        if (buf.size_ <= 0)
            return jpeg;
        return std::vector<uint8_t>(buf.pData_, buf.pData_ + buf.size_);
    } catch (const std::exception &) {
        return jpeg;
    }
}

} // namespace

int previewTransformForFlip(int flip)
{
    // Flip 5 is a quarter turn counterclockwise and 6 a clockwise one. Any other value, 0
    // included, leaves the preview unturned.
    switch (flip) {
    case 3:
        return kTransform180;
    case 5:
        return kTransformCcw90;
    case 6:
        return kTransformCw90;
    default:
        return kTransformNone;
    }
}

bool DecodeToPixels(codecs::ImageReader &source, int transform, int32_t maxLongEdge, RgbPixels &out)
{
    const uint32_t width = source.info().width;
    const uint32_t height = source.info().height;
    if (width == 0 || height == 0)
        return false;
    uint32_t targetWidth = width;
    uint32_t targetHeight = height;
    uint32_t longer = std::max(width, height);
    // With a limit of 3000, 6000x4000 gets the factor 0.5 and becomes 3000x2000. The floor of 1
    // keeps a very thin picture from rounding to an empty side. A later quarter turn swaps the
    // sides, so the limit still holds.
    if (maxLongEdge >= 1 && longer > uint32_t(maxLongEdge)) {
        double factor = double(maxLongEdge) / double(longer);
        targetWidth = uint32_t(std::max<long>(1, std::lround(width * factor)));
        targetHeight = uint32_t(std::max<long>(1, std::lround(height * factor)));
    }
    codecs::DecodedImage decoded;
    codecs::AreaDownscaleSink sink(targetWidth, targetHeight, decoded);
    if (!source.decode(targetWidth, targetHeight, sink) || !sink.complete())
        return false;
    if (transform != kTransformNone)
        decoded = codecs::applyTransform(decoded, transform & 3);
    if (decoded.width == 0 || decoded.height == 0)
        return false;
    RgbPixels pixels;
    pixels.width = int32_t(decoded.width);
    pixels.height = int32_t(decoded.height);
    size_t count = size_t(decoded.width) * decoded.height;
    pixels.bytes.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        pixels.bytes[i * 3] = decoded.pixels[i * 4];
        pixels.bytes[i * 3 + 1] = decoded.pixels[i * 4 + 1];
        pixels.bytes[i * 3 + 2] = decoded.pixels[i * 4 + 2];
    }
    // Assigned only here, so a failed call leaves the caller's pixels as they were.
    out = std::move(pixels);
    return true;
}

bool WriteJpegWithExif(const RgbPixels &pixels, const std::string &outPath, double quality, const CameraFacts *facts)
{
    // The loop below trusts this size: 2x2 pixels must come with exactly 12 bytes.
    if (pixels.width <= 0 || pixels.height <= 0
        || pixels.bytes.size() != size_t(pixels.width) * size_t(pixels.height) * 3)
        return false;
    // Filled with 255 so that the fourth byte, which the loop skips, stays opaque.
    std::vector<uint8_t> rgba(size_t(pixels.width) * pixels.height * 4, 255);
    for (size_t i = 0, n = size_t(pixels.width) * pixels.height; i < n; ++i) {
        rgba[i * 4] = pixels.bytes[i * 3];
        rgba[i * 4 + 1] = pixels.bytes[i * 3 + 1];
        rgba[i * 4 + 2] = pixels.bytes[i * 3 + 2];
    }
    // NaN fails both comparisons of clamp; it counts as the lowest quality.
    float q = std::isnan(quality) ? 0.1f : float(std::clamp(quality, 0.1, 1.0));
    std::vector<uint8_t> jpeg
        = codecs::EncodeImageToMemory(rgba.data(), uint32_t(pixels.width), uint32_t(pixels.height), false, q, false);
    if (jpeg.empty())
        return false;
    if (facts)
        jpeg = withExif(std::move(jpeg), *facts);
    return codecs::WriteFileAtomic(outPath, jpeg.data(), jpeg.size());
}

} // namespace tv::host
