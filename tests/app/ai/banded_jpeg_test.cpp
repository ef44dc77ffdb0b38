// A JPEG encoded in bands joined by restart markers: libjpeg-turbo, told
// to stop at the first warning, must read it, and to the very pixels of
// the same picture encoded in one piece.

#include "app/ai/ondevice/banded_jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

using namespace tv;

namespace {

// Gradients with noise over them: every block has detail to code.
std::vector<uint8_t> picture(int width, int height)
{
    // RGBA with no row padding, the layout both encoders below are given.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps by definition, and the seed is fixed, so each run makes
            // the same picture. The high bits give red and green noise of 0..31; where gradient
            // and noise pass 255, the mask wraps the value to a dark one, which adds hard edges.
            seed = seed * 1664525u + 1013904223u;
            uint8_t *p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t((x * 255 / width + (seed >> 27)) & 0xFF);
            p[1] = uint8_t((y * 255 / height + (seed >> 26 & 0x1F)) & 0xFF);
            p[2] = uint8_t(((x + y) * 3) & 0xFF);
            p[3] = 255;
        }
    return rgba;
}

std::vector<uint8_t> inOnePiece(const std::vector<uint8_t> &rgba, int width, int height)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // A null buffer and size 0 let the library allocate the output, so it is copied and then
    // released with tjFree. Quality 95 matches the banded call; another quality would give other
    // pixels.
    EXPECT_EQ(tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBA, &jpeg, &size, TJSAMP_420, 95, 0), 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// The pixels, or nothing when the decoder saw anything amiss.
std::vector<uint8_t> decodedStrictly(const uint8_t *jpeg, size_t size, int width, int height)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    std::vector<uint8_t> pixels;
    // The size in the header is checked before the buffer is made, so a picture of the wrong size
    // gives an empty result.
    if (tjDecompressHeader3(tj, jpeg, (unsigned long)size, &w, &h, &sub, &space) == 0 && w == width && h == height) {
        pixels.resize(size_t(w) * h * 3);
        // Damaged data that the decoder could patch over with a warning counts as a failure here,
        // and half-decoded pixels are thrown away.
        if (tjDecompress2(tj, jpeg, (unsigned long)size, pixels.data(), w, 0, h, TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
            pixels.clear();
    }
    tjDestroy(tj);
    return pixels;
}

TEST(BandedJpeg, DecodesToThePixelsOfOneEncode)
{
    struct Row
    {
        const char *tag;
        int width, height, bands;
    };
    // Restart markers are numbered 0 to 7 and then start again; 11 bands need ten restarts and so
    // pass that wrap. With 4:2:0 a block row is 16 pixels tall, so 20 rows hold two of them, fewer
    // than the eight bands asked for.
    const Row rows[] = {
        {"sides not whole blocks", 1001, 777, 8},
        {"one band", 333, 250, 1},
        {"more bands than block rows", 64, 20, 8},
        {"more restarts than marker numbers", 500, 1600, 11},
        {"a wide strip", 4800, 160, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::vector<uint8_t> rgba = picture(row.width, row.height);
        const QByteArray banded = encodeJpegInBands(rgba.data(), row.width, row.height, 95, row.bands);
        ASSERT_FALSE(banded.isEmpty());
        const std::vector<uint8_t> pixels = decodedStrictly(reinterpret_cast<const uint8_t *>(banded.constData()),
                                                            size_t(banded.size()), row.width, row.height);
        // Without this check two failed decodes would both be empty and compare as equal.
        ASSERT_FALSE(pixels.empty());
        const std::vector<uint8_t> single = inOnePiece(rgba, row.width, row.height);
        EXPECT_TRUE(pixels == decodedStrictly(single.data(), single.size(), row.width, row.height));
    }
}

} // namespace
