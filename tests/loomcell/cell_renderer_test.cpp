/*
 * Renders single grid cells from small generated pictures and reads back pixels to see where each
 * part of the source landed. Stroke widths and the turn decision are tested as plain functions;
 * the other cell tests write PNGs to a temp directory, list them in a GridConfig and render a slot
 * through a CellRenderContext. Photos, frames and effects belong together by slot index. The last
 * tests cover reuse: slots with equal keys share one built cell, and the key changes with the
 * effects, the cell size or the photo file.
 */
#include "cell_cache.h"
#include "cell_renderer.h"
#include "composer_state.h"
#include "grid_job.h"
#include "test_images.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace loomcell {
namespace {

using namespace loomcell::testing;

TEST(StrokeGeometry, WidthsAndPlacement)
{
    struct Case
    {
        const char *tag;
        float stroke;
        // With external set the photo shrinks to make room for the band; otherwise the band covers
        // the photo's edge. fit gives left and right a width of their own, and matters only
        // outside.
        bool external, fit;
        int cellW, cellH;
        StrokeGeometry expected;
    };
    // A stroke of s takes s / 10 of a side. For 0.5 in a 1000 x 800 cell, base is 40 from the
    // shorter side, horizontal 50 and vertical 40, so the target is 1000 - 100 by 800 - 80. In the
    // 2 x 2 cell 0.9 rounds to 1, two bands leave nothing between them, and the stroke falls back
    // to inside with the full cell as target.
    const Case cases[] = {
        {"outside, fitted to each side", 0.5f, true, true, 1000, 800, {40, 50, 40, true, 900, 720}},
        {"outside, one width", 0.5f, true, false, 1000, 800, {40, 40, 40, true, 920, 720}},
        {"inside", 0.5f, false, true, 1000, 800, {40, 50, 40, false, 1000, 800}},
        {"4.5 is the widest", 4.5f, true, true, 100, 100, {45, 45, 45, true, 10, 10}},
        {"beyond 4.5 is the same", 9.0f, true, true, 100, 100, {45, 45, 45, true, 10, 10}},
        {"no inner area: inside", 4.5f, true, true, 2, 2, {1, 1, 1, false, 2, 2}},
        {"positive but rounds to nothing", 0.001f, true, true, 100, 100, {0, 0, 0, false, 100, 100}},
        {"zero", 0.0f, true, true, 100, 100, {0, 0, 0, false, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        ImageEffects e;
        e.stroke = c.stroke;
        e.strokeExternal = c.external;
        e.strokeFit = c.fit;
        StrokeGeometry g = strokeGeometry(&e, c.cellW, c.cellH);
        EXPECT_EQ(g.base, c.expected.base);
        EXPECT_EQ(g.horizontal, c.expected.horizontal);
        EXPECT_EQ(g.vertical, c.expected.vertical);
        EXPECT_EQ(g.outside, c.expected.outside);
        EXPECT_EQ(g.targetWidth, c.expected.targetWidth);
        EXPECT_EQ(g.targetHeight, c.expected.targetHeight);
    }
    // A slot without an effects record passes null, which means no stroke and the whole cell as
    // target.
    StrokeGeometry none = strokeGeometry(nullptr, 30, 20);
    EXPECT_EQ(none.base, 0);
    EXPECT_EQ(none.targetWidth, 30);
}

// The two flags say that the cell is landscape and that it is portrait; a square cell sets
// neither. Only a photo strictly longer in the other direction turns.
TEST(CellTurn, OnlyAgainstTheCellsOrientation)
{
    EXPECT_TRUE(shouldTurnToCell(40, 20, false, true)); // landscape photo, portrait cell
    EXPECT_TRUE(shouldTurnToCell(20, 40, true, false));
    EXPECT_FALSE(shouldTurnToCell(20, 40, false, true));
    EXPECT_FALSE(shouldTurnToCell(30, 30, false, true)); // square photo
    EXPECT_FALSE(shouldTurnToCell(40, 20, false, false)); // square cell
}

class RenderCellTest : public ::testing::Test
{
protected:
    void SetUp() override { composerState().imageTrace = false; }
    // The trace switch is process-wide state, so it is set again after each test; otherwise later
    // tests in this program would run with it off.
    void TearDown() override { composerState().imageTrace = true; }

    std::string png(const std::string &name, const RgbaBitmap &b)
    {
        std::string path = dir + "/" + name + ".png";
        // gtest's ASSERT macros need a void function, so a failed write is recorded here and the
        // test goes on. The same name used twice in a test overwrites the first picture.
        EXPECT_TRUE(writePng(path, b));
        return path;
    }

    CellResult render(int cellW, int cellH, size_t index = 0)
    {
        // A new context for each call lets a test change config and render again. Success is
        // expected here, so a test of a failing cell has to call RenderCell itself.
        CellRenderContext ctx(config, cellW, cellH);
        CellResult cell;
        EXPECT_TRUE(RenderCell(ctx, index, cell));
        EXPECT_TRUE(cell.ready);
        return cell;
    }

    std::string dir = tv::testing::makeTempDir("cell");
    GridConfig config;
};

TEST_F(RenderCellTest, LandscapePhotoTurnsClockwiseIntoAPortraitCell)
{
    // Left half red, right half blue: turned clockwise, red ends on top.
    config.images = {png("lr", makeBitmap(40, 20, [](int x, int) {
                             return x < 20 ? Rgba {255, 0, 0, 255} : Rgba {0, 0, 255, 255};
                         }))};
    // Turned, the photo is exactly 20 x 40 and needs no scaling. Row 2 shows source column 2 and
    // row 37 column 37, so a counterclockwise turn would swap the colours.
    CellResult cell = render(20, 40);
    ASSERT_EQ(cell.image.width(), 20);
    ASSERT_EQ(cell.image.height(), 40);
    EXPECT_EQ(pixelAt(cell.image, 10, 2), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(cell.image, 10, 37), (Rgba {0, 0, 255, 255}));
    EXPECT_FALSE(cell.hasFrame);
}

TEST_F(RenderCellTest, CoverScalingCropsTheCentre)
{
    // 60 x 20 into a 20 x 20 cell: scaled to 20 high (60 wide), middle third kept.
    config.images
        = {png("thirds", makeBitmap(60, 20, [](int x, int) {
                   return x < 20 ? Rgba {255, 0, 0, 255} : x < 40 ? Rgba {0, 255, 0, 255} : Rgba {0, 0, 255, 255};
               }))};
    // Twenty columns go from each side, so cell column 10 shows source column 30, in the green
    // third. A crop that kept the left edge would show red there.
    CellResult cell = render(20, 20);
    ASSERT_EQ(cell.image.width(), 20);
    ASSERT_EQ(cell.image.height(), 20);
    EXPECT_EQ(pixelAt(cell.image, 10, 10), (Rgba {0, 255, 0, 255}));
}

TEST_F(RenderCellTest, StrokeOutsideAndInside)
{
    config.images = {png("grey", solidBitmap(50, 40, {90, 90, 90, 255}))};
    // The first render relies on the defaults for strokeExternal and strokeFit: outside, fitted to
    // each side.
    ImageEffects e;
    e.stroke = 0.5f; // k 0.05 in a 100 x 80 cell: b 4, hS 5, vS 4
    e.strokeColor = 0x00FF0000u; // the alpha byte is ignored: opaque red
    config.effects = {e};
    CellResult outside = render(100, 80);
    ASSERT_EQ(outside.image.width(), 100);
    ASSERT_EQ(outside.image.height(), 80);
    // Each pair of pixels straddles an edge of the band, so an error of one pixel fails. Columns 0
    // to 4 and 95 to 99 are stroke, with the 90 columns of the photo between them.
    EXPECT_EQ(pixelAt(outside.image, 4, 40), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(outside.image, 5, 40), (Rgba {90, 90, 90, 255}));
    EXPECT_EQ(pixelAt(outside.image, 50, 3), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(outside.image, 50, 4), (Rgba {90, 90, 90, 255}));
    EXPECT_EQ(pixelAt(outside.image, 95, 40), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(outside.image, 94, 40), (Rgba {90, 90, 90, 255}));

    config.effects[0].strokeExternal = false;
    CellResult inside = render(100, 80);
    EXPECT_EQ(pixelAt(inside.image, 3, 40), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(inside.image, 4, 40), (Rgba {90, 90, 90, 255}));
    EXPECT_EQ(pixelAt(inside.image, 96, 40), (Rgba {255, 0, 0, 255})); // b = 4 on every side
    EXPECT_EQ(pixelAt(inside.image, 95, 40), (Rgba {90, 90, 90, 255}));
}

TEST_F(RenderCellTest, PortraitFrameTurnsAndStretchesToALandscapeCell)
{
    config.images = {png("p", solidBitmap(40, 20, {10, 20, 30, 255}))};
    // Top half opaque black, bottom transparent: turned clockwise the black
    // half lands on the right.
    config.frames = {png("f", makeBitmap(10, 20, [](int, int y) {
                             return y < 10 ? Rgba {0, 0, 0, 255} : Rgba {0, 0, 0, 0};
                         }))};
    // The turned frame is 20 x 10 and is stretched to 40 x 20. Its black half covers columns 20 to
    // 39, so column 35 is opaque and column 4 clear.
    CellResult cell = render(40, 20);
    ASSERT_TRUE(cell.hasFrame);
    EXPECT_EQ(cell.frame.width(), 40);
    EXPECT_EQ(cell.frame.height(), 20);
    EXPECT_EQ(pixelAt(cell.frame, 35, 10)[3], 255);
    EXPECT_EQ(pixelAt(cell.frame, 4, 10)[3], 0);
}

TEST_F(RenderCellTest, GammaUnderAFrameSparesTheFrameAndTheStroke)
{
    config.images = {png("g", solidBitmap(40, 40, {64, 64, 64, 255}))};
    // Left half of the frame opaque, right half transparent.
    config.frames = {png("half", makeBitmap(40, 40, [](int x, int) {
                             return x < 20 ? Rgba {0, 0, 0, 255} : Rgba {0, 0, 0, 0};
                         }))};
    ImageEffects e;
    // Gamma 2 is a square root on the 0 to 1 scale: 255 * sqrt(64 / 255) is 127.7, stored as 128.
    e.gamma = 2;
    e.stroke = 0.5f; // inside band of 2 pixels in a 40 x 40 cell
    e.strokeExternal = false;
    e.strokeColor = 0xFF00FF00u;
    config.effects = {e};
    CellResult cell = render(40, 40);
    ASSERT_TRUE(cell.hasFrame);
    EXPECT_EQ(pixelAt(cell.image, 30, 20), (Rgba {128, 128, 128, 255})); // under transparent frame
    EXPECT_EQ(pixelAt(cell.image, 10, 20), (Rgba {64, 64, 64, 255})); // under opaque frame
    EXPECT_EQ(pixelAt(cell.image, 39, 20), (Rgba {0, 255, 0, 255})); // the stroke keeps its colour
    EXPECT_EQ(pixelAt(cell.image, 30, 0), (Rgba {0, 255, 0, 255}));

    // Without a frame the same gamma goes through the effects, stroke aside.
    config.frames.clear();
    // Column 10, which the opaque half of the frame kept at 64, now brightens like the rest.
    CellResult plain = render(40, 40);
    EXPECT_EQ(pixelAt(plain.image, 10, 20), (Rgba {128, 128, 128, 255}));
}

TEST_F(RenderCellTest, ViewportTransform)
{
    // A horizontal ramp: value 6 * x.
    config.images = {png("ramp", makeBitmap(40, 40, [](int x, int) { return Rgba {uint8_t(6 * x), 0, 0, 255}; }))};
    ImageEffects zoom;
    zoom.scale = 2;
    zoom.viewportWidth = 100;
    zoom.viewportHeight = 100;
    config.effects = {zoom};
    // At scale 2 the cell shows 20 source columns, so cell column x reads source column 10 + x /
    // 2: column 0 gives 6 * 10 and column 20 gives 6 * 20.
    CellResult zoomed = render(40, 40);
    // The middle half: the left edge reads source column 10.
    EXPECT_EQ(pixelAt(zoomed.image, 0, 20)[0], 60);
    EXPECT_EQ(pixelAt(zoomed.image, 20, 20)[0], 120);

    // Without a viewport the scale of 2 has no effect either: column 0 reads source column 0, not
    // 10.
    config.effects[0].viewportWidth = 0; // no viewport: plain centre crop
    EXPECT_EQ(pixelAt(render(40, 40).image, 0, 20)[0], 0);
}

// A window that reaches the photo's right or bottom edge must show the last
// column and row, not a white hairline.
TEST_F(RenderCellTest, WindowAtThePhotosEdgeHasNoWhiteLine)
{
    config.images = {png("red", solidBitmap(40, 40, {200, 10, 10, 255}))};
    ImageEffects shift;
    shift.offsetX = 0.5f; // half a pixel right: the last column samples x = 39.5
    shift.offsetY = 0.5f;
    // The viewport is as large as the cell, so offsets count in cell pixels.
    shift.viewportWidth = 40;
    shift.viewportHeight = 40;
    config.effects = {shift};
    CellResult cell = render(40, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(pixelAt(cell.image, 39, i), (Rgba {200, 10, 10, 255})) << "row " << i;
        EXPECT_EQ(pixelAt(cell.image, i, 39), (Rgba {200, 10, 10, 255})) << "column " << i;
    }
    // Beyond the photo the window still shows white.
    config.effects[0].offsetX = 10;
    // With an offset of 10 the last column samples around x = 49, past the photo's 40 columns.
    EXPECT_EQ(pixelAt(render(40, 40).image, 39, 20), (Rgba {255, 255, 255, 255}));
}

TEST_F(RenderCellTest, PhotoThatCannotBeLoadedLeavesTheCellNotReady)
{
    config.images = {dir + "/missing.jpg"};
    CellRenderContext ctx(config, 10, 10);
    CellResult cell;
    EXPECT_FALSE(RenderCell(ctx, 0, cell));
    EXPECT_FALSE(cell.ready);
}

TEST_F(RenderCellTest, CopiesOfOneSlotAreBuiltOnce)
{
    config.images = {png("c", solidBitmap(8, 8, {1, 2, 3, 255}))};
    config.images.push_back(config.images[0]);
    config.outputs = {dir + "/p.jpg"};
    GridGeometry g;
    g.cellWidth = g.cellHeight = 8;
    // The job is filled in by hand: both keys and the use count of 2 are in place before the first
    // GetOrBuildCell.
    GridJob job(config, g);
    job.keys = {CellCacheKey(config, 0, "8x8"), CellCacheKey(config, 1, "8x8")};
    ASSERT_EQ(job.keys[0], job.keys[1]);
    job.useCounts[job.keys[0]] = 2;
    CellHandle a = GetOrBuildCell(job, 0);
    CellHandle b = GetOrBuildCell(job, 1);
    // Comparing addresses, not pixels, catches a second build that happens to look the same.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(job.built.load(), 1);
    EXPECT_EQ(job.copiesReused.load(), 1);
    EXPECT_EQ(job.fromEarlierJobs.load(), 0);
}

TEST(CellCacheKeyTest, WhatMakesTwoSlotsDifferent)
{
    std::string dir = tv::testing::makeTempDir("key");
    ASSERT_TRUE(writePng(dir + "/a.png", solidBitmap(2, 2, {1, 1, 1, 255})));
    GridConfig c;
    // All four slots name one photo, so the keys can differ only through frames, effects and the
    // size text.
    c.images = {dir + "/a.png", dir + "/a.png", dir + "/a.png", dir + "/a.png"};
    c.frames = {"", ""};
    ImageEffects brighter;
    brighter.brightness = 1.0f;
    c.effects = {ImageEffects {}, ImageEffects {}, brighter};
    std::string k0 = CellCacheKey(c, 0, "10x10");
    EXPECT_EQ(k0, CellCacheKey(c, 1, "10x10"));
    EXPECT_NE(k0, CellCacheKey(c, 2, "10x10")); // brightness 0.5 against 1.0
    EXPECT_NE(k0, CellCacheKey(c, 3, "10x10")); // no frame entry and no record
    EXPECT_NE(k0, CellCacheKey(c, 0, "10x11"));
    // An empty path and a file that does not exist have fixed stamps that differ from each other.
    EXPECT_EQ(FileStamp(""), "-");
    EXPECT_EQ(FileStamp(dir + "/none.png"), "?");
    std::string before = FileStamp(dir + "/a.png");
    // The picture is not written again; touching the file is enough to change its stamp.
    touchForward(dir + "/a.png", 5);
    EXPECT_NE(FileStamp(dir + "/a.png"), before);
}

} // namespace
} // namespace loomcell
