/*
 * Decodes photos into upright four-byte pixels. Each decode function passes an AreaDownscaleSink
 * to the reader, which pushes rows into it, and then runs applyTransform() when the stored
 * orientation isn't 1. decodeScaledUpright() gives the sink a real target size, while the AtLeast
 * and Covering variants give it an unreachable one, so the reader alone decides the size.
 * DecodeToRawFile() builds on DecodeImageRgba(), which refuses colour descriptions other than sRGB
 * before decoding; the functions that take a reader leave that check to their caller.
 */
#include "image_decode.h"

#include "area_downscale.h"
#include "atomic_file.h"

#include "common/large_buffer.h"

#include <cmath>
#include <cstring>

namespace tv::codecs {

namespace {

// Plain byte search; the needle must hold at least one byte. Comparing the first byte beforehand
// spares most memcmp calls.
bool contains(const std::vector<uint8_t> &bytes, const uint8_t *needle, size_t size)
{
    if (bytes.size() < size)
        return false;
    for (size_t i = 0; i + size <= bytes.size(); ++i) {
        if (bytes[i] == needle[0] && std::memcmp(&bytes[i], needle, size) == 0)
            return true;
    }
    return false;
}

} // namespace

// Bytes 16 to 19 of an ICC header name the colour space. A profile that is too short or not RGB
// counts as not sRGB. Otherwise the name is searched for in all the bytes, without walking the tag
// table.
bool iccProfileIsNotSrgb(const std::vector<uint8_t> &profile)
{
    // 132 bytes: the 128-byte header and the tag count.
    if (profile.size() < 132 || std::memcmp(&profile[16], "RGB ", 4) != 0)
        return true;
    static const uint8_t ascii[] = {'s', 'R', 'G', 'B'};
    // Profile description tags store their text as big-endian UTF-16.
    static const uint8_t utf16[] = {0x00, 's', 0x00, 'R', 0x00, 'G', 0x00, 'B'};
    return !contains(profile, ascii, sizeof ascii) && !contains(profile, utf16, sizeof utf16);
}

// One foreign description is enough to return true, and an unreadable one counts as foreign. A
// frame with no description at all passes as sRGB.
bool IccProfileCheck(const FrameInfo &frame)
{
    if (frame.colourContextsUnreadable)
        return true;
    for (const ColourContext &context : frame.colourContexts) {
        if (context.kind == ColourContext::Kind::ExifColourSpace) {
            if (context.exifColourSpace != 1)
                return true;
        } else if (iccProfileIsNotSrgb(context.profile)) {
            return true;
        }
    }
    return false;
}

// Values outside 1 to 8 are treated as upright.
int ReadExifOrientation(const FrameInfo &frame)
{
    return frame.orientation >= 1 && frame.orientation <= 8 ? frame.orientation : 1;
}

int OrientationToTransform(int orientation)
{
    switch (orientation) {
    case 2:
        return kFlipHorizontal;
    case 3:
        return kRotate180;
    case 4:
        return kFlipVertical;
    // Rotation is applied before the flip, so this sends source (x, y) to (y, x), a mirror along
    // the main diagonal. Orientation 7 mirrors along the other one.
    case 5:
        return kRotate90 + kFlipHorizontal;
    case 6:
        return kRotate90;
    case 7:
        return kRotate270 + kFlipHorizontal;
    case 8:
        return kRotate270;
    default:
        return kRotate0;
    }
}

DecodedImage applyTransform(const DecodedImage &image, int option)
{
    const int64_t w = image.width;
    const int64_t h = image.height;
    // The flips are 8 and 16, so the low two bits hold the rotation alone: 9 is a turn by 90 plus
    // a horizontal flip.
    int rotation = option & 3;
    bool quarter = rotation == 1 || rotation == 3;
    DecodedImage out;
    out.width = uint32_t(quarter ? h : w);
    out.height = uint32_t(quarter ? w : h);
    resizeLargeVector(out.pixels, image.pixels.size());
    const int64_t ow = out.width;
    const int64_t oh = out.height;
    // Where source (x, y) lands, as X = x0 + x*dxX + y*dyX (same for Y).
    auto map = [&](int64_t x, int64_t y, int64_t &X, int64_t &Y) {
        switch (rotation) {
        case 1:
            X = h - 1 - y;
            Y = x;
            break;
        case 2:
            X = w - 1 - x;
            Y = h - 1 - y;
            break;
        case 3:
            X = y;
            Y = w - 1 - x;
            break;
        default:
            X = x;
            Y = y;
        }
        // Flips follow the rotation, so they mirror within the output's sides, not the source's.
        if (option & kFlipHorizontal)
            X = ow - 1 - X;
        if (option & kFlipVertical)
            Y = oh - 1 - Y;
    };
    int64_t x0, y0, x1, y1, x2, y2;
    map(0, 0, x0, y0);
    map(1, 0, x1, y1);
    map(0, 1, x2, y2);
    // The mapping is linear, so three points give the constant steps for the whole picture. With w
    // = 3, h = 2 and a turn by 90, ow is 2, the start is 1, stepX is 2 and stepY is -1: row 0
    // lands at 1, 3, 5 and row 1 at 0, 2, 4. Steps can be negative, hence the signed types.
    const int64_t stepX = (x1 - x0) + (y1 - y0) * ow;
    const int64_t stepY = (x2 - x0) + (y2 - y0) * ow;
    // Pixels move as whole 32-bit units, so the order of their four bytes doesn't matter. The
    // source must hold w * h * 4 bytes.
    const uint32_t *src = reinterpret_cast<const uint32_t *>(image.pixels.data());
    uint32_t *dst = reinterpret_cast<uint32_t *>(out.pixels.data());
    int64_t rowStart = x0 + y0 * ow;
    for (int64_t y = 0; y < h; ++y) {
        int64_t at = rowStart;
        const uint32_t *s = src + y * w;
        for (int64_t x = 0; x < w; ++x) {
            dst[at] = s[x];
            at += stepX;
        }
        rowStart += stepY;
    }
    return out;
}

// Works on a separate picture, so out is left as it was on failure.
bool decodeScaledUpright(ImageReader &reader, uint32_t targetWidth, uint32_t targetHeight, DecodedImage &out)
{
    DecodedImage image;
    if (!decodeScaledUpright(reader, targetWidth, targetHeight, image, PixelOrder::rgba))
        return false;
    out = std::move(image);
    return true;
}

bool decodeScaledUpright(ImageReader &reader, uint32_t targetWidth, uint32_t targetHeight, DecodedImage &out,
                         PixelOrder order)
{
    const int orientation = ReadExifOrientation(reader.info());
    // An upright picture is decoded straight into out, so a caller that
    // keeps out between pictures of one size reuses its memory.
    DecodedImage turned;
    // The sink writes through this reference. The target is in stored terms, so its sides are not
    // swapped for a quarter turn.
    DecodedImage &scaled = orientation == 1 ? out : turned;
    AreaDownscaleSink sink(targetWidth, targetHeight, scaled);
    if (!reader.decodeInOrder(targetWidth, targetHeight, order, sink) || !sink.complete())
        return false;
    if (orientation != 1)
        out = applyTransform(scaled, OrientationToTransform(orientation));
    return out.width > 0 && out.height > 0;
}

bool decodeUprightAtLeast(ImageReader &reader, uint32_t minLongSide, DecodedImage &out)
{
    const FrameInfo &info = reader.info();
    // The longer stored side is also the longer one after a quarter turn, so orientation plays no
    // part here. The other side gets 0, no minimum: for 4000 x 3000 and 1000 the reader is asked
    // for 1000 x 0.
    const bool wide = info.width >= info.height;
    // A target larger than any delivered size: the sink keeps every pixel.
    DecodedImage decoded;
    AreaDownscaleSink sink(UINT32_MAX, UINT32_MAX, decoded);
    if (!reader.decode(wide ? minLongSide : 0, wide ? 0 : minLongSide, sink) || !sink.complete())
        return false;
    const int orientation = ReadExifOrientation(info);
    if (orientation == 1)
        out = std::move(decoded);
    else
        out = applyTransform(decoded, OrientationToTransform(orientation));
    return out.width > 0 && out.height > 0;
}

bool decodeUprightCovering(ImageReader &reader, uint32_t minWidth, uint32_t minHeight, DecodedImage &out)
{
    const int orientation = ReadExifOrientation(reader.info());
    // Orientations 5 to 8 store the picture turned a quarter.
    const bool turned = orientation >= 5 && orientation <= 8;
    // Upright pictures are decoded straight into out, so a caller that
    // keeps out between pictures reuses its memory.
    DecodedImage turnedImage;
    DecodedImage &decoded = orientation == 1 ? out : turnedImage;
    AreaDownscaleSink sink(UINT32_MAX, UINT32_MAX, decoded);
    // The minimum is in upright terms but the reader works in stored ones. At orientation 6,
    // covering 300 x 200 asks for a stored size of at least 200 x 300.
    if (!reader.decode(turned ? minHeight : minWidth, turned ? minWidth : minHeight, sink) || !sink.complete())
        return false;
    if (orientation != 1)
        out = applyTransform(decoded, OrientationToTransform(orientation));
    return out.width > 0 && out.height > 0;
}

bool DecodeImageRgba(const std::string &path, int32_t maxEdge, DecodedImage &out)
{
    // Cleared first, so every failure below leaves an empty picture.
    out = DecodedImage();
    auto reader = openImageReader(path);
    if (!reader)
        return false;
    const FrameInfo &info = reader->info();
    if (info.width == 0 || info.height == 0 || IccProfileCheck(info))
        return false;
    double factor = 1.0;
    uint32_t longer = std::max(info.width, info.height);
    if (maxEdge >= 1 && longer > uint32_t(maxEdge))
        factor = double(maxEdge) / double(longer);
    // A thin side could round to nothing: 5000 x 2 with maxEdge 100 has factor 0.02, and 0.04
    // rounds to 0, so it is raised to 1.
    uint32_t targetWidth = uint32_t(std::max<long>(1, std::lround(info.width * factor)));
    uint32_t targetHeight = uint32_t(std::max<long>(1, std::lround(info.height * factor)));
    // Caps the byte count just under 32 bits: 32768 x 32768 needs 4294967296 bytes and is refused.
    // The product is taken in 64 bits so it can't wrap first.
    if (uint64_t(targetWidth) * targetHeight * 4 > 4294967294ull)
        return false;
    DecodedImage image;
    if (!decodeScaledUpright(*reader, targetWidth, targetHeight, image))
        return false;
    // Overwrites alpha without blending, so the colours under transparent pixels show as stored.
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = 255;
    out = std::move(image);
    return true;
}

// width and height are set only once the file is written. The file has no header, so the caller
// needs them to read it back.
bool DecodeToRawFile(const std::string &path, int32_t maxEdge, const std::string &outPath, uint32_t &width,
                     uint32_t &height)
{
    DecodedImage image;
    if (!DecodeImageRgba(path, maxEdge, image))
        return false;
    if (!WriteFileAtomic(outPath, image.pixels.data(), image.pixels.size()))
        return false;
    width = image.width;
    height = image.height;
    return true;
}

} // namespace tv::codecs
