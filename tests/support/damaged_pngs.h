#pragma once

// Small PNGs made chunk by chunk, for the faults the PNG readers once had.

#include <cstdint>
#include <string>
#include <vector>

namespace tv::testing {

struct PngChunkBytes
{
    std::string type; // four letters
    std::vector<uint8_t> data;
};

// The signature, then each chunk with its length and CRC.
std::vector<uint8_t> pngFromChunks(const std::vector<PngChunkBytes> &chunks);

// An 8-bit RGB PNG of w x h whose pixels are (x * 40, y * 60, 90), its image
// data split into `idatParts` IDAT chunks, an empty IDAT first when asked.
std::vector<uint8_t> smallRgbPng(int w, int h, int idatParts = 1, bool emptyIdatFirst = false);

// 48 bytes: a 4 x 3 header, then a text chunk whose length field says
// 2^31-1 bytes. libpng allocated and touched all of it on each open.
std::vector<uint8_t> pngTextChunkLength2GB();

// A 1 x 1 header, an IDAT of length 0 and the end: stb copied from a null
// pointer for it (memcpy(NULL, p, 0)), which stops a sanitizer build.
std::vector<uint8_t> pngZeroLengthIdat();

} // namespace tv::testing
