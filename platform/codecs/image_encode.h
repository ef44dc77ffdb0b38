#pragma once

// Pixels into image files: the one in-memory encoder every path uses (JPEG,
// or PNG for pictures with transparency), and the JPEG file writer with its
// byte budget.

#include "codecs_export.h"
#include "pixel_order.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::codecs {

// The JPEG quality percent for a quality from 0 to 1.
CODECS_EXPORT int jpegQualityPercent(float quality);

// RGBA pixels, rows top to bottom without gaps. PNG keeps the alpha; JPEG
// drops it. fullChroma: 4:4:4, else the default 4:2:0. Empty on failure.
CODECS_EXPORT std::vector<uint8_t> EncodeImageToMemory(const uint8_t *rgba, uint32_t width, uint32_t height, bool alpha,
                                                       float quality, bool fullChroma);

// JPEG from 4-byte pixels in the given byte order, rows top to bottom
// without gaps; the fourth byte is not read. The same file as
// EncodeImageToMemory gives for the same colours. Empty on failure.
CODECS_EXPORT std::vector<uint8_t> EncodeJpegToMemory(const uint8_t *pixels, uint32_t width, uint32_t height,
                                                      PixelOrder order, float quality, bool fullChroma);

// A JPEG encoder that keeps its output memory from one encode to the next.
// TurboJPEG writes into room for the worst case, tens of megabytes at print
// size, of which a file fills a few: kept, those pages are not taken from
// the system and faulted in again for every file. One thread at a time.
class CODECS_EXPORT JpegEncoder
{
public:
    JpegEncoder() = default;
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // As EncodeJpegToMemory, the file left in data()/size() until the next
    // call. False, with size() 0, on failure.
    bool encode(const uint8_t *pixels, uint32_t width, uint32_t height, PixelOrder order, float quality,
                bool fullChroma);
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void *m_handle = nullptr;
    uint8_t *m_data = nullptr;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

// Quality outside (0, 1] becomes 0.95. maxBytes > 0: steps the quality down
// (to 0.60 at the least) until the file fits, and writes the last attempt
// even when it does not. threads > 1: the first encode of a picture of a
// megapixel or more runs in bands on that many threads (EncodeJpegInBands),
// the same pixels in a file larger by its restart markers.
CODECS_EXPORT bool EncodeRgbaJpegFile(const uint8_t *rgba, int32_t width, int32_t height, const std::string &path,
                                      double quality, int64_t maxBytes, int threads = 1);

// Reads a raw pixel file of exactly width * height * 4 bytes and writes it
// as JPEG, as EncodeRgbaJpegFile. The raw file is deleted in every case.
CODECS_EXPORT bool EncodeRawFileToJpeg(const std::string &rawPath, int32_t width, int32_t height,
                                       const std::string &path, double quality, int64_t maxBytes, int threads = 1);

} // namespace tv::codecs
