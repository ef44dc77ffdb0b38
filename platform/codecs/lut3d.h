#pragma once

// Colour looks baked through a three-dimensional lookup table with
// tetrahedral interpolation. The table holds N^3 entries of three floats
// (red, green, blue, nominally 0..1); entry (r, g, b) starts at float
// 3 * (r + N*g + N*N*b): red varies fastest.

#include "codecs_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::codecs {

struct Lut3DRange
{
    uint64_t begin = 0;
    uint64_t end = 0;
    friend bool operator==(const Lut3DRange &, const Lut3DRange &) = default;
};

// How ApplyLut3D splits pixelCount pixels for a machine with
// hardwareThreads threads (0 = not reported): the first range is the
// calling thread's, each further one gets a thread of its own.
CODECS_EXPORT std::vector<Lut3DRange> Lut3DSplit(uint64_t pixelCount, unsigned hardwareThreads);

// Changes the RGB bytes of RGBA pixels in place; alpha is kept. N < 2 leaves
// the pixels untouched. Throws std::system_error when a thread cannot be
// started, after every thread already started has finished.
CODECS_EXPORT void ApplyLut3D(uint8_t *pixels, uint64_t pixelCount, const float *lut, uint32_t n);
CODECS_EXPORT void ApplyLut3D(uint8_t *pixels, uint64_t pixelCount, const float *lut, uint32_t n,
                              unsigned hardwareThreads);

// The kernel one thread runs over pixels [first, end).
CODECS_EXPORT void ApplyLut3DRows(uint8_t *pixels, uint64_t first, uint64_t end, const float *lut, uint32_t n,
                                  const int32_t *cells, const double *fractions);

// Decodes src at full size (upright; refused when not sRGB), applies the
// table, writes a JPEG at 4:4:4.
CODECS_EXPORT bool BakeLutToJpeg(const std::string &src, const std::vector<float> &lut, int32_t n,
                                 const std::string &out, double quality);

} // namespace tv::codecs
