#pragma once

#include "rgba_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace loomcell {

struct PixelSize
{
    int width = 0;
    int height = 0;
};

// Given the upright size of a photo, the smallest upright size the caller
// will still scale down from; {0, 0} asks for full resolution. A JPEG is then
// decoded at the smallest 1/2, 1/4 or 1/8 scale that is at least that big.
using DecodeSizeHint = std::function<PixelSize(PixelSize upright)>;

struct LoadedImageInfo
{
    PixelSize decoded; // as the decoder gave it, before the orientation turns
    int orientation = 1;
};

// Decodes a photo or frame file into upright RGBA pixels: libjpeg-turbo for
// JPEG (a JPEG it decodes with only a warning is loaded), stb_image
// for everything else. False, and no pixels, when the file cannot be decoded
// or is larger than the image cap.
bool LoadImageRgba(RgbaBitmap &image, const std::string &path, const DecodeSizeHint &hint = {},
                   LoadedImageInfo *info = nullptr);

// libjpeg-turbo's decode of a JPEG held in memory, scaled down by the hint;
// nothing for other formats, failed decodes and sizes over the cap.
bool TurboDecodeRgba(const uint8_t *data, size_t size, RgbaBitmap &out, int orientation, const DecodeSizeHint &hint);

// The EXIF orientation tag 1..8 of a JPEG file, 1 when there is none. Only
// the first 64 KiB are examined.
int ReadJpegOrientation(const std::string &path);
int readJpegOrientation(const uint8_t *data, size_t size);

inline constexpr size_t kOrientationScanBytes = 65536;

} // namespace loomcell
