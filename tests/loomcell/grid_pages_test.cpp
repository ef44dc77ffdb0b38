/*
 * Checks the grid composer from its sizing arithmetic up to finished JPEG pages on disk. The first
 * tests call single functions for geometry, worker counts, cut lines, borders and the cell cache.
 * The ComposePages tests then write small PNG photos to a temporary directory, run CreateGridPages
 * on a whole job and read pixels back from the pages. The cache tests and the fixture both set
 * values in the object that composerState() returns, so such values outlive the call that sets
 * them.
 */
#include "cell_cache.h"
#include "composer_state.h"
#include "grid_job.h"
#include "page_drawing.h"
#include "test_images.h"

#include "support/test_env.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace loomcell {
namespace {

using namespace loomcell::testing;

TEST(GridGeometryTest, SlotsAndCells)
{
    struct Case
    {
        double aspect;
        int cellW, cellH;
    };
    // A slot is (1854 - 36) / 2 = 909 wide and (2445 - 32) / 2 = 1206 high, rounded down. Aspect 0
    // lets the cell fill the slot. Otherwise the cell is the largest one of that shape that fits:
    // 0.75 keeps the height and gives 1206 * 0.75 = 904, while 1.5 keeps the width and gives 909 /
    // 1.5 = 606.
    for (Case c : {Case {0, 909, 1206}, Case {1.0, 909, 909}, Case {0.75, 904, 1206}, Case {1.5, 909, 606}}) {
        SCOPED_TRACE(c.aspect);
        GridSettings s; // 1854 x 2445, margins 18/18/16/16, 2 x 2
        s.magnetAspectRatio = c.aspect;
        std::optional<GridGeometry> g = gridGeometry(s);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->slotWidth, 909);
        EXPECT_EQ(g->slotHeight, 1206);
        EXPECT_EQ(g->cellWidth, c.cellW);
        EXPECT_EQ(g->cellHeight, c.cellH);
        EXPECT_EQ(g->gridWidth, 1818);
        // The grid keeps the odd pixel that two slots of 1206 leave over.
        EXPECT_EQ(g->gridHeight, 2413);
    }
}

// A file may hold any numbers; these must end the job before anything is
// divided or allocated.
TEST(GridGeometryTest, LayoutsWithoutRoomAreRefused)
{
    struct Case
    {
        const char *tag;
        std::function<void(GridSettings &)> set;
    };
    // Each case changes the default settings just enough to leave no usable layout. For instance,
    // 3000 rows share 2413 pixels, so a slot would be less than one pixel high.
    const Case cases[] = {
        {"no rows", [](GridSettings &s) { s.rows = 0; }},
        {"negative columns", [](GridSettings &s) { s.cols = -3; }},
        {"margins wider than the page",
         [](GridSettings &s) {
             // Either margin would fit alone; together they take 1900 of 1854 pixels.
             s.marginLeft = 1000;
             s.marginRight = 900;
         }},
        {"more rows than pixels", [](GridSettings &s) { s.rows = 3000; }},
        {"negative margin", [](GridSettings &s) { s.marginTop = -5; }},
        {"empty page", [](GridSettings &s) { s.pageWidth = 0; }},
        {"page beyond the image cap", [](GridSettings &s) { s.pageWidth = 40000; }},
        {"page of too many pixels",
         [](GridSettings &s) {
             // That makes 900 million pixels, against about 4.5 million on the default page.
             s.pageWidth = 30000;
             s.pageHeight = 30000;
         }},
        {"aspect that leaves no cell", [](GridSettings &s) { s.magnetAspectRatio = 1e-9; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        GridSettings s;
        c.set(s);
        std::string reason;
        EXPECT_FALSE(gridGeometry(s, &reason));
        // A refusal has to come with a text. The pointer is optional, and the test above leaves it
        // out.
        EXPECT_FALSE(reason.empty());
    }
}

TEST(GridJobSizing, WorkersKernelThreadsAndCacheBudget)
{
    // A second argument above 0 is taken but held to the first. Zero or less stands for no choice
    // and falls back to the first, which is itself held to 16 in the case of 24.
    EXPECT_EQ(pageWorkerCount(12, 4), 4);
    EXPECT_EQ(pageWorkerCount(12, 32), 12);
    EXPECT_EQ(pageWorkerCount(12, 0), 12);
    EXPECT_EQ(pageWorkerCount(24, 0), 16);
    EXPECT_EQ(pageWorkerCount(1, -2), 1);
    // The first number is shared out, 8 / 3 = 2, but never below 1, and a count of 0 divides like
    // 1.
    EXPECT_EQ(kernelThreadsFor(8, 3), 2);
    EXPECT_EQ(kernelThreadsFor(8, 20), 1);
    EXPECT_EQ(kernelThreadsFor(8, 0), 8);
    // The budget is a tenth, rounded down, between two special ranges. The largest input would
    // give over 6 GiB and is held to 3 GiB. 8 GiB gets 384 MiB instead of its tenth, while one
    // byte above 8.5 GiB gets the tenth again.
    EXPECT_EQ(cellCacheBudgetFor(17'179'869'184ull), 1'717'986'918ull);
    EXPECT_EQ(cellCacheBudgetFor(17'179'869'184ull) / 1048576, 1638u);
    EXPECT_EQ(cellCacheBudgetFor(68'719'476'736ull), 3'221'225'472ull);
    EXPECT_EQ(cellCacheBudgetFor(8'589'934'592ull), 402'653'184ull);
    EXPECT_EQ(cellCacheBudgetFor(9'126'805'505ull), 912'680'550ull);
}

TEST(CutGrid, WidthsAndColours)
{
    // Millimetres become pixels as dpi * mm / 25.4, rounded down: 600 * 0.5 / 25.4 = 11.8 gives
    // 11. The result is held between 3 and 1000000, so 1.8 pixels here, or a negative width, still
    // draw a line of 3. With dpi 0 the resolution is derived from the second argument.
    EXPECT_EQ(cutLineWidth(450, 2445, 0.1), 3);
    EXPECT_EQ(cutLineWidth(600, 2445, 0.5), 11);
    EXPECT_EQ(cutLineWidth(0, 2445, 0.5), 8); // as at 450 dpi
    EXPECT_EQ(cutLineWidth(0, 2400, 0.5), 5); // as at 300 dpi
    EXPECT_EQ(cutLineWidth(300, 2445, -4), 3);
    EXPECT_EQ(cutLineWidth(300, 2445, 1e300), 1000000);
    EXPECT_EQ(ParseColorName("black"), (Rgb {0, 0, 0}));
    EXPECT_EQ(ParseColorName("grey"), (Rgb {145, 145, 145}));
    EXPECT_EQ(ParseColorName("lightGrey"), (Rgb {191, 191, 191}));
    // Names are case-sensitive. This one is not recognised as black and gets the same grey as
    // darkGray.
    EXPECT_EQ(ParseColorName("Black"), (Rgb {98, 98, 98}));
    EXPECT_EQ(ParseColorName("darkGray"), (Rgb {98, 98, 98}));
}

TEST(DrawBorderTest, OutsideBandIsClippedToTheImage)
{
    RgbaBitmap b = solidBitmap(20, 20, {0, 0, 0, 0});
    DrawBorder(b, 0, 0, 10, 10, 5, {9, 8, 7}, true);
    // The band spans -5 .. -1 and 10 .. 14 on each axis: its top and left
    // parts fall outside the image and are left out, nothing wraps around.
    const Rgba band {9, 8, 7, 255}, untouched {0, 0, 0, 0};
    EXPECT_EQ(pixelAt(b, 14, 7), band);
    EXPECT_EQ(pixelAt(b, 10, 0), band);
    EXPECT_EQ(pixelAt(b, 7, 12), band);
    EXPECT_EQ(pixelAt(b, 0, 0), untouched);
    EXPECT_EQ(pixelAt(b, 7, 7), untouched);
    EXPECT_EQ(pixelAt(b, 15, 7), untouched);
    EXPECT_EQ(pixelAt(b, 19, 19), untouched);
    RgbaBitmap inside = solidBitmap(10, 10, {0, 0, 0, 0});
    DrawBorder(inside, 0, 0, 10, 10, 2, {1, 1, 1}, false);
    // Alpha serves as the marker: a band of 2 inside the rectangle covers columns 0, 1, 8 and 9
    // and leaves column 2 clear.
    EXPECT_EQ(pixelAt(inside, 1, 5)[3], 255);
    EXPECT_EQ(pixelAt(inside, 2, 5)[3], 0);
    EXPECT_EQ(pixelAt(inside, 8, 5)[3], 255);
    // Width 0 only has to return; nothing is checked afterwards.
    DrawBorder(inside, 0, 0, 10, 10, 0, {1, 1, 1}, false);
}

TEST(CellCacheTest, EvictsTheLeastRecentlyUsed)
{
    // Room for two cells of 400; a third would make 1200 and pushes one out. One shared result
    // serves for all keys because the cache counts the weight given to insert.
    composerState().cellCacheBudget = 1000;
    CellCache cache;
    auto cell = std::make_shared<CellResult>();
    cache.insert("a", cell, 400);
    cache.insert("b", cell, 400);
    EXPECT_TRUE(cache.lookup("a")); // a is now newer than b
    cache.insert("c", cell, 400);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.lookup("a"));
    EXPECT_FALSE(cache.lookup("b"));
    EXPECT_TRUE(cache.lookup("c"));
    cache.insert("a", cell, 999); // already cached: unchanged
    // Still 400 for a and 400 for c; the 999 was not taken over.
    EXPECT_EQ(cache.totalWeight(), 800u);
    cache.evict(0);
    EXPECT_EQ(cache.size(), 0u);
    composerState().cellCacheBudget = 0;
    cache.insert("d", cell, 1);
    EXPECT_FALSE(cache.lookup("d")); // budget 0: the cache is off
}

// Gives each test a fresh temporary directory and keeps image tracing off while it runs.
class ComposePages : public ::testing::Test
{
protected:
    void SetUp() override { composerState().imageTrace = false; }
    void TearDown() override { composerState().imageTrace = true; }

    std::string photo(int i, Rgba colour)
    {
        std::string path = dir + "/photo" + std::to_string(i) + ".png";
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(writePng(path, solidBitmap(30, 40, colour)));
        return path;
    }
    // With the default 2 x 2 grid and no margins the slots are 150 x 200. The 30 x 40 photos have
    // the same shape, so one colour fills its slot. Quality 100 keeps the colours within the
    // tolerance of near().
    GridConfig smallJob()
    {
        GridConfig c;
        c.settings.pageWidth = 300;
        c.settings.pageHeight = 400;
        c.settings.marginLeft = c.settings.marginRight = c.settings.marginTop = c.settings.marginBottom = 0;
        c.settings.jpegQuality = 100;
        return c;
    }
    std::string dir = tv::testing::makeTempDir("pages");
};

// Page colours are read back from JPEG files: tolerance 6 per channel.
bool near(Rgba got, Rgba want)
{
    return channelDistance(got, want) <= 6;
}

TEST_F(ComposePages, SevenImagesOnTwoByTwoPages)
{
    const Rgba colours[7] = {{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255}, {200, 200, 0, 255},
                             {0, 200, 200, 255}, {200, 0, 200, 255}, {90, 60, 30, 255}};
    GridConfig c = smallJob();
    for (int i = 0; i < 7; ++i)
        c.images.push_back(photo(i, colours[i]));
    c.outputs = {dir + "/p1.jpg", dir + "/p2.jpg"};
    ASSERT_TRUE(CreateGridPages(c));
    RgbaBitmap p2 = readJpeg(dir + "/p2.jpg");
    ASSERT_EQ(p2.width(), 300);
    ASSERT_EQ(p2.height(), 400);
    // These points are slot centres. Images fill a page row by row, so the second page starts with
    // image 4, and its fourth slot, with no image left, stays white.
    EXPECT_TRUE(near(pixelAt(p2, 75, 100), colours[4]));
    EXPECT_TRUE(near(pixelAt(p2, 225, 100), colours[5]));
    EXPECT_TRUE(near(pixelAt(p2, 75, 300), colours[6]));
    EXPECT_TRUE(near(pixelAt(p2, 225, 300), {255, 255, 255, 255}));
    RgbaBitmap p1 = readJpeg(dir + "/p1.jpg");
    EXPECT_TRUE(near(pixelAt(p1, 225, 300), colours[3]));
}

TEST_F(ComposePages, NarrowedCellsSitTopLeftAndCutLinesFollowTheSlots)
{
    GridConfig c = smallJob();
    c.settings.magnetAspectRatio = 0.5; // slots 150 x 200 hold cells 100 x 200
    c.settings.showCutGrid = true;
    c.settings.dpi = 600;
    c.settings.cutGridWidthMm = 0.5; // 11 pixels, from 5 left of the boundary
    c.settings.cutGridColor = "black";
    c.images = {photo(0, {0, 0, 200, 255})};
    c.outputs = {dir + "/p.jpg"};
    ASSERT_TRUE(CreateGridPages(c));
    RgbaBitmap p = readJpeg(dir + "/p.jpg");
    EXPECT_TRUE(near(pixelAt(p, 50, 100), {0, 0, 200, 255}));
    EXPECT_TRUE(near(pixelAt(p, 125, 100), {255, 255, 255, 255})); // the strip right of the cell
    // The line covers columns 145 to 155. The white samples below keep 3 pixels away from it, and
    // row 300 lies clear of the horizontal line around row 200.
    for (int x : {145, 150, 155})
        EXPECT_TRUE(near(pixelAt(p, x, 300), {0, 0, 0, 255})) << x;
    for (int x : {142, 158})
        EXPECT_TRUE(near(pixelAt(p, x, 300), {255, 255, 255, 255})) << x;
    for (int y : {195, 204})
        EXPECT_TRUE(near(pixelAt(p, 225, y), {0, 0, 0, 255})) << y;
    // No line on the outer edge.
    EXPECT_TRUE(near(pixelAt(p, 2, 300), {255, 255, 255, 255}));
}

TEST_F(ComposePages, HalfTransparentFrameBlendsOverTheCell)
{
    GridConfig c = smallJob();
    c.settings.rows = c.settings.cols = 1;
    c.images = {photo(0, {255, 255, 255, 255})};
    std::string frame = dir + "/frame.png";
    ASSERT_TRUE(writePng(frame, solidBitmap(30, 40, {0, 0, 0, 128})));
    c.frames = {frame};
    c.outputs = {dir + "/p.jpg"};
    ASSERT_TRUE(CreateGridPages(c));
    // Black at alpha 128 leaves 255 * (1 - 128 / 255) = 127 of the white below.
    EXPECT_LE(channelDistance(pixelAt(readJpeg(dir + "/p.jpg"), 150, 200), {127, 127, 127, 255}), 2);
}

TEST_F(ComposePages, EveryOutputGetsAPage)
{
    GridConfig c = smallJob();
    // The only image goes to the first page. The other two outputs have nothing to show and must
    // still be written as white pages.
    c.images = {photo(0, {1, 2, 3, 255})};
    c.outputs = {dir + "/a.jpg", dir + "/b.jpg", dir + "/c.jpg"};
    ASSERT_TRUE(CreateGridPages(c));
    for (const std::string &p : c.outputs)
        EXPECT_TRUE(near(pixelAt(readJpeg(p), 200, 300), {255, 255, 255, 255})) << p;
}

// The host prints what the composer reports as done: a white hole where a
// photo should be, or a page that is missing, must be reported as failure.
TEST_F(ComposePages, AQualityTheBandEncoderRefusesStillGetsItsPageInOnePiece)
{
    // The fallback writer holds such a quality in range its own way.
    for (int quality : {0, 120}) {
        SCOPED_TRACE(quality);
        GridConfig c = smallJob();
        c.settings.jpegQuality = quality;
        // More than one thread is asked for, yet the page must still come out whole.
        c.settings.threads = 3;
        c.images = {photo(0, {200, 0, 0, 255}), photo(1, {0, 0, 200, 255})};
        c.outputs = {dir + "/q" + std::to_string(quality) + ".jpg"};
        ASSERT_TRUE(CreateGridPages(c));
        RgbaBitmap page = readJpeg(c.outputs[0]);
        ASSERT_EQ(page.height(), 400);
        // The coarse compression at quality 0 shifts colours far, hence the wide tolerance; 120
        // has to come out as close as a high quality does.
        EXPECT_LE(channelDistance(pixelAt(page, 75, 100), {200, 0, 0, 255}), quality == 0 ? 60 : 6);
    }
}

TEST_F(ComposePages, FailuresReachTheCaller)
{
    GridConfig missingPhoto = smallJob();
    // The page is written with the photos that could be read, and the job still counts as failed.
    missingPhoto.images = {photo(0, {1, 2, 3, 255}), dir + "/gone.jpg"};
    missingPhoto.outputs = {dir + "/m.jpg"};
    EXPECT_FALSE(CreateGridPages(missingPhoto));
    EXPECT_TRUE(std::filesystem::exists(dir + "/m.jpg"));

    GridConfig unwritable = smallJob();
    unwritable.images = {photo(0, {1, 2, 3, 255})};
    // The second output cannot be opened, but that must not cost the first its page.
    unwritable.outputs = {dir + "/ok.jpg", dir + "/no/such/folder/p.jpg"};
    EXPECT_FALSE(CreateGridPages(unwritable));
    EXPECT_TRUE(std::filesystem::exists(dir + "/ok.jpg"));

    // A device that takes the file but not its bytes: the page is not
    // written, whichever writer tries.
    GridConfig full = smallJob();
    full.images = {photo(0, {1, 2, 3, 255})};
    // Opening this device succeeds and writing fails for lack of space. With buffered output that
    // may only show when the data is flushed.
    full.outputs = {"/dev/full"};
    EXPECT_FALSE(CreateGridPages(full));

    GridConfig noRoom = smallJob();
    // The layout is refused before any output file is created.
    noRoom.settings.cols = 0;
    noRoom.images = {photo(0, {1, 2, 3, 255})};
    noRoom.outputs = {dir + "/never.jpg"};
    EXPECT_FALSE(CreateGridPages(noRoom));
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.jpg"));
}

} // namespace
} // namespace loomcell
