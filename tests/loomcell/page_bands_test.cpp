// Pages encoded in bands and joined with restart markers must be the file
// libjpeg-turbo itself writes with that restart interval, and must decode to
// the pixels of the page encoded in one piece without restarts.

#include "page_band_encoder.h"
#include "page_encoder.h"
#include "test_images.h"

#include "support/fixtures.h"
#include "support/test_env.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace loomcell {
namespace {

using namespace loomcell::testing;
using page_bands::EncodedBand;

// Gradients, hard edges and noise, so every block of every band has
// coefficients to code and a wrong join shows in the pixels.
RgbaBitmap noisyPage(int w, int h, int seed)
{
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::uniform_int_distribution<int> noise(-20, 20);
    return makeBitmap(w, h, [&](int x, int y) {
        const int edge = ((x / 13) + (y / 11)) % 2 ? 60 : 0;
        auto c = [&](int v) { return uint8_t(std::clamp(v + noise(rng), 0, 255)); };
        return Rgba {c(x * 255 / std::max(1, w - 1) / 2 + edge), c(y * 255 / std::max(1, h - 1) / 2 + 40),
                     c((x + y) % 200 + edge / 2), 255};
    });
}

// The whole page through libjpeg in one piece, set up as libjpeg-turbo's
// one-call compressor sets it up, with the restart interval of the bands.
std::vector<uint8_t> libjpegWithRestarts(const RgbaBitmap &page, int quality, int interval)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(page.width());
    cinfo.image_height = JDIMENSION(page.height());
    cinfo.in_color_space = JCS_EXT_RGBA;
    cinfo.input_components = 4;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    const int factor = pageUsesFullChroma(quality) ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = factor;
    cinfo.comp_info[0].v_samp_factor = factor;
    cinfo.restart_interval = unsigned(interval);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(page.pixel(0, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The page as it was encoded before bands: one call, no restarts.
std::vector<uint8_t> turboInOnePiece(const RgbaBitmap &page, int quality)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int subsamp = pageUsesFullChroma(quality) ? TJSAMP_444 : TJSAMP_420;
    const int rc
        = tjCompress2(tj, page.pixels(), page.width(), 0, page.height(), TJPF_RGBA, &jpeg, &size, subsamp, quality, 0);
    std::vector<uint8_t> out;
    if (rc == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::vector<uint8_t> decoded(const std::vector<uint8_t> &jpeg, int &w, int &h)
{
    tjhandle tj = tjInitDecompress();
    int ss = 0, cs = 0;
    std::vector<uint8_t> pixels;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs) == 0) {
        pixels.resize(size_t(w) * size_t(h) * 4);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), w, 0, h, TJPF_RGBA, 0) != 0)
            pixels.clear(); // warnings too: a damaged join must not pass
    }
    tjDestroy(tj);
    return pixels;
}

int markerCount(const std::vector<uint8_t> &jpeg, uint8_t low, uint8_t high)
{
    int n = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= low && jpeg[i + 1] <= high)
            ++n;
    return n;
}

TEST(PageBands, JoinedBandsAreLibjpegsRestartFileAndDecodeAsOnePiece)
{
    struct Case
    {
        int width;
        int height;
        int quality;
    };
    // Sizes that are not multiples of the MCU or of the band, one band
    // exactly, many bands, 4:2:0 below 91, the accurate transform at 97, and
    // a page so wide that a band holds fewer MCU rows to keep its restart
    // interval within 16 bits.
    const Case cases[] = {{1, 1, 95},     {9, 7, 95},     {333, 257, 95}, {256, 128, 95},
                          {331, 129, 97}, {517, 303, 90}, {41, 999, 50},  {32769, 130, 95}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " q" + std::to_string(c.quality));
        const RgbaBitmap page = noisyPage(c.width, c.height, c.width + c.height);
        const int interval = page_bands::restartInterval(c.width, c.quality);
        const int rows = page_bands::bandRows(c.width, c.quality);
        ASSERT_LE(interval, 65535);
        ASSERT_EQ(rows % (pageUsesFullChroma(c.quality) ? 8 : 16), 0);

        std::vector<uint8_t> joined;
        ASSERT_TRUE(page_bands::encodePage(page.pixels(), c.width, c.height, c.quality, joined));
        EXPECT_TRUE(joined == libjpegWithRestarts(page, c.quality, interval));
        EXPECT_EQ(markerCount(joined, 0xD0, 0xD7), page_bands::bandCount(c.width, c.height, c.quality) - 1);

        int w = 0, h = 0, w1 = 0, h1 = 0;
        const std::vector<uint8_t> bandPixels = decoded(joined, w, h);
        const std::vector<uint8_t> onePiece = decoded(turboInOnePiece(page, c.quality), w1, h1);
        ASSERT_FALSE(bandPixels.empty());
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_TRUE(bandPixels == onePiece);
    }
}

TEST(PageBands, TheFileWriterJoinsBandsFinishedInAnyOrder)
{
    const std::string dir = tv::testing::makeTempDir("bands");
    const int width = 301, height = 517, quality = 95;
    const RgbaBitmap page = noisyPage(width, height, 3);
    const int rows = page_bands::bandRows(width, quality);
    const int count = page_bands::bandCount(width, height, quality);
    ASSERT_GE(count, 3);
    // Encoded last to first, as workers may finish them.
    std::vector<EncodedBand> bands(static_cast<size_t>(count));
    for (int b = count - 1; b >= 0; --b)
        ASSERT_TRUE(page_bands::encodeBand(page.pixel(0, b * rows), width, std::min(rows, height - b * rows), quality,
                                           b == 0, bands[size_t(b)]));
    EXPECT_TRUE(bands[1].header.empty()); // only the first band's is kept

    const std::string path = dir + "/page.jpg";
    page_bands::PageFileWriter writer;
    ASSERT_TRUE(writer.open(path, width, height, quality));
    for (const EncodedBand &band : bands)
        ASSERT_TRUE(writer.write(band.view()));
    ASSERT_TRUE(writer.finish());
    std::vector<uint8_t> whole;
    ASSERT_TRUE(page_bands::encodePage(page.pixels(), width, height, quality, whole));
    EXPECT_TRUE(tv::testing::readFile(path) == whole);

    // A page missing a band, or starting without a header, is not a page.
    page_bands::PageFileWriter shortOfOne;
    ASSERT_TRUE(shortOfOne.open(dir + "/short.jpg", width, height, quality));
    for (int b = 0; b + 1 < count; ++b)
        ASSERT_TRUE(shortOfOne.write(bands[size_t(b)].view()));
    EXPECT_FALSE(shortOfOne.finish());
    page_bands::PageFileWriter headless;
    ASSERT_TRUE(headless.open(dir + "/headless.jpg", width, height, quality));
    EXPECT_FALSE(headless.write(bands[1].view()));
    EXPECT_FALSE(headless.finish());
    page_bands::PageFileWriter nowhere;
    EXPECT_FALSE(nowhere.open(dir + "/no/such/folder/p.jpg", width, height, quality));
    EXPECT_FALSE(nowhere.finish());
}

} // namespace
} // namespace loomcell
