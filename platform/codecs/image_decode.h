#pragma once

// Decoding a photo file into 8-bit RGBA in memory, upright by its EXIF
// orientation, and the raw pixel file exchanged with the app: width x
// height x 4 bytes of R, G, B, A (A = 255), rows top to bottom, no header.

#include "codecs_export.h"
#include "image_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::codecs {

struct DecodedImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4
};

// True when the frame carries a colour description that is not sRGB (such
// frames are refused where colours must be right).
CODECS_EXPORT bool IccProfileCheck(const FrameInfo &frame);
// The same test on one ICC profile's bytes: false when it is an RGB profile
// that names sRGB.
CODECS_EXPORT bool iccProfileIsNotSrgb(const std::vector<uint8_t> &profile);

CODECS_EXPORT int ReadExifOrientation(const FrameInfo &frame);

// Transform options, clockwise: rotate 90 = 1, 180 = 2, 270 = 3, flip
// horizontal = 8, flip vertical = 16, added together. Rotation comes first.
enum TransformOption : int {
    kRotate0 = 0,
    kRotate90 = 1,
    kRotate180 = 2,
    kRotate270 = 3,
    kFlipHorizontal = 8,
    kFlipVertical = 16,
};
CODECS_EXPORT int OrientationToTransform(int orientation);
CODECS_EXPORT DecodedImage applyTransform(const DecodedImage &image, int option);

// Decodes frame 0 reduced by area averaging to targetWidth x targetHeight
// (stored terms, never enlarged), then turns it upright. Alpha is kept as
// decoded.
CODECS_EXPORT bool decodeScaledUpright(ImageReader &reader, uint32_t targetWidth, uint32_t targetHeight,
                                       DecodedImage &out);
// As above, with the pixels in the given byte order (a reduction treats
// the four bytes alike, and so does the turn). An upright picture is
// decoded straight into out, reusing its memory when it already holds a
// picture of that size; after a failure out holds no picture to use.
CODECS_EXPORT bool decodeScaledUpright(ImageReader &reader, uint32_t targetWidth, uint32_t targetHeight,
                                       DecodedImage &out, PixelOrder order);

// Decodes frame 0 upright at the smallest size the reader can deliver
// whose longer side is still at least minLongSide (JPEG's DCT scaling; the
// other formats deliver the stored size), without any further resampling.
// The colour description is not looked at: the pixels are as stored.
CODECS_EXPORT bool decodeUprightAtLeast(ImageReader &reader, uint32_t minLongSide, DecodedImage &out);

// Decodes frame 0 upright at the smallest size the reader can deliver that
// still covers minWidth x minHeight in upright terms (JPEG's DCT scaling;
// the other formats deliver the stored size), without further resampling.
// The colour description is not looked at. out's memory is reused when it
// already holds a picture of that size.
CODECS_EXPORT bool decodeUprightCovering(ImageReader &reader, uint32_t minWidth, uint32_t minHeight, DecodedImage &out);

// maxEdge <= 0: full size. Refuses frames whose colour description is not
// sRGB. Alpha is set to 255.
CODECS_EXPORT bool DecodeImageRgba(const std::string &path, int32_t maxEdge, DecodedImage &out);

CODECS_EXPORT bool DecodeToRawFile(const std::string &path, int32_t maxEdge, const std::string &outPath,
                                   uint32_t &width, uint32_t &height);

} // namespace tv::codecs
