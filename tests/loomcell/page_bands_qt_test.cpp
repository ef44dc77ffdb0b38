// A page joined from bands is an ordinary baseline JPEG to other readers
// too: Qt's reader gives the same picture for it as for the page encoded in
// one piece.

#include "page_band_encoder.h"
#include "page_encoder.h"
#include "test_images.h"

#include <QImage>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

namespace loomcell {
namespace {

using namespace loomcell::testing;

QImage readWithQt(const std::vector<uint8_t> &jpeg)
{
    QImage image;
    image.loadFromData(jpeg.data(), int(jpeg.size()), "JPEG");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

std::vector<uint8_t> inOnePiece(const RgbaBitmap &page, int quality)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int subsamp = pageUsesFullChroma(quality) ? TJSAMP_444 : TJSAMP_420;
    tjCompress2(tj, page.pixels(), page.width(), 0, page.height(), TJPF_RGBA, &jpeg, &size, subsamp, quality, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

TEST(PageBandsInQt, QtReadsTheJoinedPageAsThePageInOnePiece)
{
    for (int quality : {95, 90}) {
        SCOPED_TRACE(quality);
        const int width = 333, height = 411; // four bands, the last one short
        const RgbaBitmap page = makeBitmap(width, height, [](int x, int y) {
            return Rgba {uint8_t(x * 7 + y), uint8_t((x / 9 + y / 7) % 2 ? 220 : 20), uint8_t(y * 3), 255};
        });
        std::vector<uint8_t> joined;
        ASSERT_TRUE(page_bands::encodePage(page.pixels(), width, height, quality, joined));
        const QImage banded = readWithQt(joined);
        const QImage plain = readWithQt(inOnePiece(page, quality));
        ASSERT_FALSE(banded.isNull());
        ASSERT_EQ(banded.width(), width);
        ASSERT_EQ(banded.height(), height);
        EXPECT_TRUE(banded == plain);
    }
}

} // namespace
} // namespace loomcell
