#pragma once

// Size-limited encoded copies of image files: thumbnails (JPEG, or PNG when
// the picture has transparency) and resized JPEGs.

#include "codecs_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::codecs {

// The picture fitted into boxWidth x boxHeight (upright terms, never
// enlarged), upright, encoded. alphaCheck: PNG when the source has an alpha
// channel. refuseNonSrgb: nothing for a colour description other than sRGB.
CODECS_EXPORT std::vector<uint8_t> EncodeScaledImage(const std::string &path, uint32_t boxWidth, uint32_t boxHeight,
                                                     bool alphaCheck, float quality, bool fullChroma,
                                                     bool refuseNonSrgb);

// Box = round(width * scale) x round(height * scale), scale <= 0 counting
// as 1; JPEG at 0.88 or PNG; the embedded preview when the file itself
// cannot be decoded.
CODECS_EXPORT std::vector<uint8_t> MakeThumbnailImage(const std::string &path, int32_t width, int32_t height,
                                                      double scale);

// Long edge at most maxEdge, 4:4:4, quality outside (0, 1] becomes 0.92;
// nothing for a colour description other than sRGB.
CODECS_EXPORT std::vector<uint8_t> MakeResizedJpeg(const std::string &path, int32_t maxEdge, double quality);

// The file's embedded preview (the EXIF thumbnail or a camera's preview
// image), upright, fitted into the box, as PNG. This is what a desktop
// shows for files it cannot decode itself, camera RAW files above all.
CODECS_EXPORT std::vector<uint8_t> ShellThumbnailPng(const std::string &path, int32_t width, int32_t height,
                                                     double scale);

} // namespace tv::codecs
