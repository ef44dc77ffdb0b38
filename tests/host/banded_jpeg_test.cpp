// A JPEG encoded in bands joined by restart markers: libjpeg-turbo, told
// to stop at the first warning, must read it, and to the very pixels of
// the same picture encoded in one piece.

#include "platform/codecs/banded_jpeg.h"
#include "platform/codecs/image_encode.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

using namespace tv::codecs;
using namespace tv::testing;

namespace {

// Gradients with noise over them: every block has detail to code.
std::vector<uint8_t> picture(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t *p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t((x * 255 / width + (seed >> 27)) & 0xFF);
            p[1] = uint8_t((y * 255 / height + (seed >> 26 & 0x1F)) & 0xFF);
            p[2] = uint8_t(((x + y) * 3) & 0xFF);
            p[3] = 255;
        }
    return rgba;
}

std::vector<uint8_t> inOnePiece(const std::vector<uint8_t> &rgba, int width, int height, int subsampling)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBA, &jpeg, &size, subsampling, 95, 0), 0);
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
    if (tjDecompressHeader3(tj, jpeg, (unsigned long)size, &w, &h, &sub, &space) == 0 && w == width && h == height) {
        pixels.resize(size_t(w) * h * 3);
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
        int width, height, threads;
        bool fullChroma;
    };
    const Row rows[] = {
        {"sides not whole blocks", 1001, 777, 8, false},
        {"sides not whole blocks, 4:4:4", 1001, 777, 8, true},
        {"one band", 333, 250, 1, false},
        {"more threads than block rows", 64, 20, 8, false},
        {"more restarts than marker numbers", 500, 1600, 11, false},
        {"a wide strip", 4800, 160, 8, false},
        // 750 blocks a row: two bands would each count more MCUs than a
        // restart interval can.
        {"wider than two bands' intervals, 4:4:4", 6000, 1600, 2, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::vector<uint8_t> rgba = picture(row.width, row.height);
        const std::vector<uint8_t> banded = EncodeJpegInBands(rgba.data(), uint32_t(row.width), uint32_t(row.height),
                                                              PixelOrder::rgba, 0.95f, row.fullChroma, row.threads);
        ASSERT_FALSE(banded.empty());
        const std::vector<uint8_t> pixels = decodedStrictly(banded.data(), banded.size(), row.width, row.height);
        ASSERT_FALSE(pixels.empty());
        const std::vector<uint8_t> single
            = inOnePiece(rgba, row.width, row.height, row.fullChroma ? TJSAMP_444 : TJSAMP_420);
        EXPECT_TRUE(pixels == decodedStrictly(single.data(), single.size(), row.width, row.height));
    }
}

// The file writer the host's encodes call: in bands from a megapixel up,
// with the pixels of its one-piece 4:4:4 encode, and in one piece below.
TEST(BandedJpeg, FileWriterBandsOnlyLargePictures)
{
    const std::string dir = makeTempDir("banded");
    auto written = [&](int width, int height, int threads) {
        const std::vector<uint8_t> rgba = picture(width, height);
        const std::string path = dir + "/out.jpg";
        EXPECT_TRUE(EncodeRgbaJpegFile(rgba.data(), width, height, path, 0.95, 0, threads));
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<uint8_t> small = written(999, 999, 8);
    const std::vector<uint8_t> smallSingle = inOnePiece(picture(999, 999), 999, 999, TJSAMP_444);
    EXPECT_TRUE(small == smallSingle);

    const std::vector<uint8_t> large = written(1250, 800, 8);
    const std::vector<uint8_t> single = inOnePiece(picture(1250, 800), 1250, 800, TJSAMP_444);
    EXPECT_FALSE(large == single);
    const std::vector<uint8_t> pixels = decodedStrictly(large.data(), large.size(), 1250, 800);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(pixels == decodedStrictly(single.data(), single.size(), 1250, 800));
    EXPECT_TRUE(written(1250, 800, 1) == single);
}

} // namespace
