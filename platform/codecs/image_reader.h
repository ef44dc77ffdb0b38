#pragma once

// One opened image file: its header facts (stored size, EXIF orientation,
// transparency, colour description) and a decoder that hands its pixels out
// row by row as 8-bit RGBA. Opening reads only the header; a header whose
// size is over the cap of common/image_limits.h is refused there, before any
// pixel buffer exists.

#include "codecs_export.h"
#include "pixel_order.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::codecs {

enum class ImageFormat { Unknown, Jpeg, Png, Tiff, Bmp, Webp, Heif };

// One colour description carried by a file: an EXIF colour space value
// (1 = sRGB, 0xFFFF = uncalibrated) or the bytes of an ICC profile.
struct ColourContext
{
    enum class Kind { ExifColourSpace, Profile };
    Kind kind = Kind::Profile;
    uint32_t exifColourSpace = 0;
    std::vector<uint8_t> profile;
};

struct FrameInfo
{
    ImageFormat format = ImageFormat::Unknown;
    uint32_t width = 0; // as stored, before the orientation is applied
    uint32_t height = 0;
    int orientation = 1; // EXIF 1..8; HEIF is always 1, libheif turns it itself
    bool hasAlpha = false;
    std::vector<ColourContext> colourContexts;
    // A colour description was present but could not be read (a broken ICC
    // chunk): it cannot be shown to be sRGB.
    bool colourContextsUnreadable = false;
};

// Receives decoded rows in stored order, top to bottom, 4 bytes per pixel.
class CODECS_EXPORT RowSink
{
public:
    virtual ~RowSink() = default;
    // The size the decoder will deliver; false refuses it.
    virtual bool begin(uint32_t width, uint32_t height) = 0;
    virtual void row(const uint8_t *rgba) = 0;
    // Where the next row may be written in place (width * 4 bytes), or
    // null; a decoder that writes there passes that address to row().
    virtual uint8_t *nextRowTarget() { return nullptr; }
};

class CODECS_EXPORT ImageReader
{
public:
    virtual ~ImageReader() = default;
    const FrameInfo &info() const { return m_info; }
    // Decodes frame 0. Formats that can shrink while decoding (JPEG's DCT
    // scaling) deliver the smallest size that is still at least
    // minWidth x minHeight; the others deliver the stored size.
    virtual bool decode(uint32_t minWidth, uint32_t minHeight, RowSink &sink) = 0;
    // As decode, with the rows in the given byte order. Readers whose
    // library writes that order itself override this; the others swap red
    // and blue in each row on its way to the sink.
    virtual bool decodeInOrder(uint32_t minWidth, uint32_t minHeight, PixelOrder order, RowSink &sink);
    // Lets decode deliver a smaller copy of the picture stored in the file
    // (HEIF's thumbnails) when one covers the size asked for. Off unless
    // set: such a copy says nothing of whether the picture itself decodes,
    // nor does it carry all its detail.
    void allowStoredThumbnails(bool allow) { m_storedThumbnails = allow; }

protected:
    FrameInfo m_info;
    bool m_storedThumbnails = false;
};

CODECS_EXPORT ImageFormat sniffImageFormat(const uint8_t *head, size_t size);

// Null when the file is unreadable, of an unknown format, damaged in its
// header, or too large.
CODECS_EXPORT std::unique_ptr<ImageReader> openImageReader(const std::string &path);
CODECS_EXPORT std::unique_ptr<ImageReader> openImageReader(std::vector<uint8_t> bytes);

// EXIF orientation and colour space from a TIFF-structured EXIF block (with
// or without the "Exif\0\0" prefix of a JPEG APP1 segment).
struct ExifFacts
{
    int orientation = 1;
    bool hasColourSpace = false;
    uint32_t colourSpace = 0;
};
CODECS_EXPORT ExifFacts readExifFacts(const uint8_t *data, size_t size);

} // namespace tv::codecs
