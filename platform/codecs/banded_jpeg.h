#pragma once

// A baseline JPEG encoded on several processors: the picture is cut into
// bands of whole MCU rows, each band is compressed on its own with the
// same tables, and the bands' entropy-coded data are joined with restart
// markers in one scan. A restart resets exactly what starting a band
// afresh resets (the DC predictions, the bit buffer), so the file decodes
// to the pixels one encoder would give; it is only larger by the markers.

#include "codecs_export.h"
#include "pixel_order.h"

#include <cstdint>
#include <vector>

namespace tv::codecs {

// Below this many pixels the threads' start and the join cost more than
// the bands save.
constexpr uint64_t kBandedJpegMinPixels = 1000 * 1000;

// 4-byte pixels in the given order, rows top to bottom without gaps, the
// fourth byte not read; quality and fullChroma as EncodeJpegToMemory.
// threads: how many bands are encoded at once (at least one). There may be
// more bands than threads: a restart interval counts at most 65535 MCUs.
// Empty when a band could not be encoded, or when the bands' headers
// differ (they cannot be joined then): the caller encodes in one piece.
CODECS_EXPORT std::vector<uint8_t> EncodeJpegInBands(const uint8_t *pixels, uint32_t width, uint32_t height,
                                                     PixelOrder order, float quality, bool fullChroma, int threads);

} // namespace tv::codecs
