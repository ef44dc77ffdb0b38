#pragma once

// The common end of every RAW road: a picture source reduced to a long-edge
// limit, turned upright, held as 8-bit RGB, and written as a JPEG that
// carries the camera's make, model and capture time.

#include "libraw_binding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::host {

struct RgbPixels
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes; // width * height * 3, rows top to bottom
};

// Turns applied after decoding: 1 is a quarter turn clockwise.
enum PixelTransform : int { kTransformNone = 0, kTransformCw90 = 1, kTransform180 = 2, kTransformCcw90 = 3 };

// The RAW file's rotation flag (sizes.flip) as a transform of its previews.
int previewTransformForFlip(int flip);

// maxLongEdge < 1: no limit. The source's own EXIF orientation is not
// applied: the RAW file's rotation flag is what counts.
bool DecodeToPixels(codecs::ImageReader &source, int transform, int32_t maxLongEdge, RgbPixels &out);

// The quality is clamped to 0.1..1.0. With facts, the EXIF make, model and
// capture time (as local wall-clock time) are written; a block that cannot
// be written leaves the JPEG without EXIF. The file is written atomically.
bool WriteJpegWithExif(const RgbPixels &pixels, const std::string &outPath, double quality, const CameraFacts *facts);

} // namespace tv::host
