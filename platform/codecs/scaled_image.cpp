/*
 * Makes an encoded copy of an image file, or of a preview embedded in it, that fits a given box.
 * Calls that take a path meet in encodeFileScaled, which opens a reader and hands it to
 * encodeScaled to size, decode and encode. MakeThumbnailImage falls back to ShellThumbnailPng,
 * which sends embedded previews through the same encodeScaled. Failure is reported as an empty
 * vector, which is what the fallback tests for. The orientation is passed beside the reader
 * because a preview is turned by the tag of the file around it.
 */
#include "scaled_image.h"

#include "image_decode.h"
#include "image_encode.h"
#include "image_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>

namespace tv::codecs {

namespace {

constexpr float kThumbnailQuality = 0.88f;
constexpr float kResizedQuality = 0.92f;

uint32_t boxSide(int32_t side, double scale)
{
    // Negated so that NaN also counts as 1. A side of 33 at scale 1.25 then gives 41.25, rounded
    // to 41.
    if (!(scale > 0))
        scale = 1.0;
    double v = std::round(double(side) * scale);
    // Zero and negative sides end up as 1, as does the NaN from a zero side times an infinite
    // scale.
    if (!(v >= 1))
        return 1;
    // Capped first because casting a double beyond the uint32_t range is undefined.
    return uint32_t(std::min(v, 4294967295.0));
}

// The stored size that fits the upright picture into the box.
void fitTarget(uint32_t width, uint32_t height, int orientation, uint32_t boxWidth, uint32_t boxHeight,
               uint32_t &targetWidth, uint32_t &targetHeight)
{
    // EXIF orientations 5 to 8 include a quarter turn, so the stored width is the upright height.
    bool quarter = orientation >= 5 && orientation <= 8;
    double uprightWidth = quarter ? height : width;
    double uprightHeight = quarter ? width : height;
    // The 1.0 prevents enlarging. A stored 4000 x 3000 with orientation 6 in a 300 x 300 box is
    // 3000 x 4000 upright; the factor is 300 / 4000 = 0.075, so the stored target is 300 x 225,
    // shown as 225 x 300.
    double factor = std::min({double(boxHeight) / uprightHeight, double(boxWidth) / uprightWidth, 1.0});
    // Keeps very thin pictures from vanishing: 10000 x 10 at factor 0.01 would otherwise round to
    // a height of 0.
    targetWidth = uint32_t(std::max<long>(1, std::lround(width * factor)));
    targetHeight = uint32_t(std::max<long>(1, std::lround(height * factor)));
}

std::vector<uint8_t> encodeScaled(ImageReader &reader, uint32_t boxWidth, uint32_t boxHeight, int orientation,
                                  bool alpha, float quality, bool fullChroma)
{
    const FrameInfo &info = reader.info();
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    fitTarget(info.width, info.height, orientation, boxWidth, boxHeight, targetWidth, targetHeight);
    DecodedImage image;
    if (!decodeScaledUpright(reader, targetWidth, targetHeight, image))
        return {};
    // encodeFileScaled passes the reader's own orientation, so this extra turn concerns previews,
    // for instance one that reports 1 inside a file that says 6.
    if (orientation != ReadExifOrientation(info))
        image = applyTransform(image, OrientationToTransform(orientation));
    return EncodeImageToMemory(image.pixels.data(), image.width, image.height, alpha, quality, fullChroma);
}

} // namespace

namespace {

std::vector<uint8_t> encodeFileScaled(const std::string &path, uint32_t boxWidth, uint32_t boxHeight, bool alphaCheck,
                                      float quality, bool fullChroma, bool refuseNonSrgb, bool storedThumbnails)
{
    auto reader = openImageReader(path);
    // fitTarget divides by both sides, so neither may be zero.
    if (!reader || reader->info().width == 0 || reader->info().height == 0)
        return {};
    // Tested before decoding, so a refused file costs no pixel work.
    if (refuseNonSrgb && IccProfileCheck(reader->info()))
        return {};
    // Must be set before encodeScaled, which does the decoding.
    reader->allowStoredThumbnails(storedThumbnails);
    bool alpha = alphaCheck && reader->info().hasAlpha;
    return encodeScaled(*reader, std::max<uint32_t>(boxWidth, 1), std::max<uint32_t>(boxHeight, 1),
                        ReadExifOrientation(reader->info()), alpha, quality, fullChroma);
}

} // namespace

std::vector<uint8_t> EncodeScaledImage(const std::string &path, uint32_t boxWidth, uint32_t boxHeight, bool alphaCheck,
                                       float quality, bool fullChroma, bool refuseNonSrgb)
{
    return encodeFileScaled(path, boxWidth, boxHeight, alphaCheck, quality, fullChroma, refuseNonSrgb, false);
}

std::vector<uint8_t> MakeThumbnailImage(const std::string &path, int32_t width, int32_t height, double scale)
{
    // A preview cell may come from the file's own thumbnail when it is
    // large enough: an HEIC photo's takes milliseconds, its picture a second.
    std::vector<uint8_t> bytes = encodeFileScaled(path, boxSide(width, scale), boxSide(height, scale), true,
                                                  kThumbnailQuality, false, false, true);
    if (bytes.empty())
        bytes = ShellThumbnailPng(path, width, height, scale);
    return bytes;
}

std::vector<uint8_t> MakeResizedJpeg(const std::string &path, int32_t maxEdge, double quality)
{
    float q = float(quality);
    // Negated to catch NaN too. The test follows the narrowing to float, so a double too small for
    // a float becomes 0 and gets the default.
    if (!(q > 0.0f) || q > 1.0f)
        q = kResizedQuality;
    // Raised to 1 before the cast, which would turn a negative edge into a huge box.
    uint32_t box = uint32_t(std::max<int32_t>(maxEdge, 1));
    return EncodeScaledImage(path, box, box, false, q, true, true);
}

std::vector<uint8_t> ShellThumbnailPng(const std::string &path, int32_t width, int32_t height, double scale)
{
    initializeMetadataLibrary();
    if (!isReadableRegularFile(path))
        return {};
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return {};
        image->readMetadata();
        // 1 means no turn and stays in force when the tag is absent, of another type or outside 1
        // to 8.
        int orientation = 1;
        const Exiv2::ExifData &exif = image->exifData();
        auto orient = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orient != exif.end() && orient->typeId() == Exiv2::unsignedShort && orient->count() > 0) {
            long v = orient->toLong();
            if (v >= 1 && v <= 8)
                orientation = int(v);
        }
        Exiv2::PreviewManager previews(*image);
        Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        // The largest preview first; a damaged one gives way to the next.
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
            // Multiplied in 64 bits, since 70,000 x 70,000 is already more than 32 bits hold.
            return uint64_t(a.width_) * a.height_ > uint64_t(b.width_) * b.height_;
        });
        for (const auto &properties : list) {
            Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
            const uint8_t *data = preview.pData();
            // Copied because the reader takes over its bytes, while the preview object ends with
            // this pass of the loop.
            std::vector<uint8_t> bytes(data, data + preview.size());
            auto reader = openImageReader(std::move(bytes));
            if (!reader)
                continue;
            std::vector<uint8_t> png
                = encodeScaled(*reader, boxSide(width, scale), boxSide(height, scale), orientation, true, 1.0f, false);
            if (!png.empty())
                return png;
        }
    } catch (const std::exception &) {
    }
    // Reached when there is no usable preview and also after an exception from Exiv2.
    return {};
}

} // namespace tv::codecs
