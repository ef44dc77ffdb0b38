// The built-in composer: where photos land in their cells, how pages are
// filled, frames, and the failures it must not hide.

#include "host/printing/grid_composer.h"
#include "platform/codecs/image_encode.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tv::host;
using tv::codecs::DecodedImage;
using tv::testing::JpegFixture;
using tv::testing::Rgb;

namespace {

constexpr Rgb kWhite {255, 255, 255};
constexpr Rgb kRed {220, 30, 30};
constexpr Rgb kBlue {30, 30, 220};
constexpr Rgb kGreen {30, 200, 30};
constexpr Rgb kYellow {230, 220, 30};
constexpr Rgb kPurple {150, 40, 160};

std::string solidJpeg(const std::string &folder, const std::string &name, int w, int h, Rgb colour)
{
    JpegFixture recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.solid = true;
    recipe.colour = colour;
    std::string path = folder + "/" + name;
    EXPECT_TRUE(tv::testing::writeJpegFixture(path, recipe));
    return path;
}

// JPEG blurs colours a little; 40 per channel tells any two of ours apart.
::testing::AssertionResult looksLike(const DecodedImage &page, int x, int y, Rgb want)
{
    if (x < 0 || y < 0 || uint32_t(x) >= page.width || uint32_t(y) >= page.height)
        return ::testing::AssertionFailure() << "(" << x << "," << y << ") is off the page";
    // Four bytes per pixel, row after row: on a page 1000 pixels wide, (2, 1) starts at byte (1000
    // + 2) * 4 = 4008. The check above keeps the index inside the page.
    const uint8_t *px = &page.pixels[(size_t(y) * page.width + x) * 4];
    int dr = std::abs(px[0] - want[0]);
    int dg = std::abs(px[1] - want[1]);
    int db = std::abs(px[2] - want[2]);
    if (dr <= 40 && dg <= 40 && db <= 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(px[0]) << "," << int(px[1])
                                         << "," << int(px[2]) << ", wanted " << int(want[0]) << "," << int(want[1])
                                         << "," << int(want[2]);
}

DecodedImage load(const std::string &path)
{
    DecodedImage image;
    EXPECT_TRUE(tv::codecs::DecodeImageRgba(path, 0, image)) << path;
    return image;
}

// A failed decode is recorded by load, which still returns, so a test can stop on this before it
// reads pixels.
bool isNull(const DecodedImage &image)
{
    return image.width == 0;
}

// The same margin goes on all four sides, so a cell is (page - 2 * margin) / count: a width of
// 1000 with margin 20 and two columns gives 480. The paths are left to the test.
GridJobParams grid(int rows, int columns, int width, int height, int margin)
{
    GridJobParams p;
    p.rows = rows;
    p.columns = columns;
    p.pageWidth = width;
    p.pageHeight = height;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = margin;
    p.jpegQuality = 95;
    return p;
}

} // namespace

TEST(GridComposer, PhotosAreTurnedToTheCellAndFitWhole)
{
    std::string dir = tv::testing::makeTempDir("gc");
    GridJobParams p = grid(2, 2, 1000, 1400, 20); // cells 480 x 680, portrait
    p.imagePaths = {solidJpeg(dir, "landscape.jpg", 3000, 2000, kRed), solidJpeg(dir, "square.jpg", 1000, 1000, kBlue)};
    p.outputPaths = {dir + "/page1.jpg"};

    bool turned = false;
    // Turned, the photo is 2000x3000. The smaller of 480 / 2000 = 0.24 and 680 / 3000 = 0.2267 is
    // the scale that fits the whole photo, which makes it 453 wide and 680 high.
    DecodedImage cell = LoadGridCellImage(p.imagePaths[0], 480, 680, false, true, &turned);
    EXPECT_TRUE(turned);
    EXPECT_EQ(cell.width, 453u) << "s = 680 / 3000";
    EXPECT_EQ(cell.height, 680u);
    // The flag still holds true from the call before, so this also shows that the function writes
    // false.
    cell = LoadGridCellImage(p.imagePaths[1], 480, 680, false, true, &turned);
    EXPECT_FALSE(turned) << "a square photo is never turned";
    EXPECT_EQ(cell.width, 480u);
    EXPECT_EQ(cell.height, 480u);
    // A photo smaller than its cell is enlarged to fill it.
    std::string small = solidJpeg(dir, "small.jpg", 60, 40, kRed);
    // Turned to 40x60 and enlarged by 680 / 60 = 11.33, it ends at the same 453x680 as the large
    // photo.
    cell = LoadGridCellImage(small, 480, 680, false, true, &turned);
    EXPECT_EQ(cell.width, 453u);
    EXPECT_EQ(cell.height, 680u);

    GridResult result = GridComposer(p);
    ASSERT_TRUE(result.success) << result.errorMessage;
    // Success and degraded are separate marks, and this job ends with both set.
    EXPECT_TRUE(result.degraded);
    DecodedImage page = load(p.outputPaths[0]);
    ASSERT_EQ(page.width, 1000u);
    ASSERT_EQ(page.height, 1400u);
    // Landscape photo: 13 white columns on its left, 14 on its right.
    EXPECT_TRUE(looksLike(page, 20 + 5, 360, kWhite));
    // The photo covers columns 33 to 485. The points stay at least 5 pixels away from its edges
    // and the cell's, where JPEG mixes the colours.
    EXPECT_TRUE(looksLike(page, 20 + 13 + 6, 360, kRed));
    EXPECT_TRUE(looksLike(page, 20 + 13 + 453 - 6, 360, kRed));
    EXPECT_TRUE(looksLike(page, 20 + 480 - 5, 360, kWhite));
    // Square photo: 100 white rows above it, the rest below.
    EXPECT_TRUE(looksLike(page, 740, 20 + 90, kWhite));
    // The second cell runs from column 500 to 979, so 740 is its middle. The photo takes 480 of
    // the 680 rows, from row 120 to 599.
    EXPECT_TRUE(looksLike(page, 740, 20 + 110, kBlue));
    EXPECT_TRUE(looksLike(page, 740, 20 + 100 + 480 + 10, kWhite));
    // The cells of the second row stay white.
    EXPECT_TRUE(looksLike(page, 260, 1050, kWhite));
}

TEST(GridComposer, PhotosFillPagesInOrderAndSparePagesStayWhite)
{
    std::string dir = tv::testing::makeTempDir("gc");
    GridJobParams p = grid(2, 2, 400, 400, 0); // cells 200 x 200
    const Rgb colours[] = {kRed, kBlue, kGreen, kYellow, kPurple};
    for (int i = 0; i < 5; ++i)
        p.imagePaths.push_back(solidJpeg(dir, "p" + std::to_string(i) + ".jpg", 60, 60, colours[i]));
    // Three pages of four cells offer twelve places for five photos: the fifth photo opens the
    // second page, and the third page is written without any.
    p.outputPaths = {dir + "/a.jpg", dir + "/b.jpg", dir + "/c.jpg"};

    GridResult result = GridComposer(p);
    ASSERT_TRUE(result.success) << result.errorMessage;
    DecodedImage first = load(p.outputPaths[0]);
    DecodedImage second = load(p.outputPaths[1]);
    DecodedImage third = load(p.outputPaths[2]);
    ASSERT_FALSE(isNull(first));
    ASSERT_FALSE(isNull(second));
    ASSERT_FALSE(isNull(third));
    // Listed left to right, then top to bottom, the order in which the photos must fill the cells.
    const int centres[][2] = {{100, 100}, {300, 100}, {100, 300}, {300, 300}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(looksLike(first, centres[i][0], centres[i][1], colours[i]));
        EXPECT_TRUE(looksLike(second, centres[i][0], centres[i][1], i == 0 ? kPurple : kWhite));
        EXPECT_TRUE(looksLike(third, centres[i][0], centres[i][1], kWhite));
    }
}

TEST(GridComposer, FramesCoverTheirPhotosAndAMissingPhotoFailsTheJob)
{
    std::string dir = tv::testing::makeTempDir("gc");
    // A frame: an opaque green band round a transparent middle.
    std::vector<uint8_t> frame(100 * 100 * 4, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 10 || y < 10 || x >= 90 || y >= 90) {
                // The band is 10 of 100 pixels, which becomes 20 of 200 once the frame covers a
                // cell: row 5 lies in the band and row 100 in the clear middle.
                uint8_t *px = &frame[size_t(y * 100 + x) * 4];
                px[0] = kGreen[0];
                px[1] = kGreen[1];
                px[2] = kGreen[2];
                px[3] = 255;
            }
    std::string framePath = dir + "/frame.png";
    ASSERT_TRUE(
        tv::testing::writeFile(framePath, tv::codecs::EncodeImageToMemory(frame.data(), 100, 100, true, 1.0f, true)));

    GridJobParams p = grid(1, 2, 400, 200, 0); // cells 200 x 200
    p.imagePaths = {solidJpeg(dir, "red.jpg", 80, 80, kRed), dir + "/missing.jpg"};
    p.framePaths = {framePath, framePath};
    p.outputPaths = {dir + "/page.jpg"};

    GridResult result = GridComposer(p);
    EXPECT_FALSE(result.success) << "a page with an empty cell is not the page that was asked for";
    // The image index counts from 0, so 1 is the second photo; the page number in the save error
    // counts from 1.
    EXPECT_EQ(result.errorMessage, "Failed to load image 1: " + dir + "/missing.jpg");
    DecodedImage page = load(p.outputPaths[0]);
    ASSERT_FALSE(isNull(page)) << "the other photos' page is still written";
    EXPECT_TRUE(looksLike(page, 100, 5, kGreen)) << "frame band over the photo's cell";
    EXPECT_TRUE(looksLike(page, 100, 100, kRed)) << "photo through the frame's clear middle";
    EXPECT_TRUE(looksLike(page, 300, 5, kWhite)) << "no frame where the photo failed";
    EXPECT_TRUE(looksLike(page, 300, 100, kWhite));

    // An empty frame entry, or none at all, draws no frame.
    p.imagePaths = {p.imagePaths[0], p.imagePaths[0]};
    // One entry for two photos covers both cases at once: the first photo has an empty frame path
    // and the second has no entry.
    p.framePaths = {""};
    result = GridComposer(p);
    ASSERT_TRUE(result.success) << result.errorMessage;
    page = load(p.outputPaths[0]);
    EXPECT_TRUE(looksLike(page, 100, 5, kRed)) << "the photo, enlarged to its cell, without the band";
    EXPECT_TRUE(looksLike(page, 300, 5, kRed));
}

TEST(GridComposer, LayoutsWithoutRoomAndUnsavedPagesFail)
{
    std::string dir = tv::testing::makeTempDir("gc");
    std::string photo = solidJpeg(dir, "p.jpg", 40, 40, kRed);
    struct Case
    {
        const char *tag;
        GridJobParams params;
        std::string messageStart;
    };
    std::vector<Case> cases;
    cases.push_back({"zero rows", grid(0, 2, 400, 400, 0), "Invalid grid"});
    cases.push_back({"negative columns", grid(2, -1, 400, 400, 0), "Invalid grid"});
    // Two margins of 250 take 500 of the 400 pixels, so nothing is left for the cells.
    cases.push_back({"margins wider than the page", grid(2, 2, 400, 400, 250), "Invalid page layout"});
    GridJobParams negative = grid(1, 1, 400, 400, 0);
    negative.marginLeft = -50; // would put the cell off the page
    cases.push_back({"negative margin", negative, "Invalid page layout"});
    cases.push_back({"page that cannot be saved", grid(1, 1, 100, 100, 0), "Failed to save page 1: "});
    for (auto &c : cases) {
        SCOPED_TRACE(c.tag);
        c.params.imagePaths = {photo};
        // The folder of the first path does not exist, so that layout is valid and the failure
        // comes from saving.
        c.params.outputPaths
            = {std::string(c.tag) == "page that cannot be saved" ? dir + "/no/such/folder/p.jpg" : dir + "/p.jpg"};
        GridResult result = GridComposer(c.params);
        EXPECT_FALSE(result.success);
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        EXPECT_EQ(result.errorMessage.rfind(c.messageStart, 0), 0u) << result.errorMessage;
    }
}
