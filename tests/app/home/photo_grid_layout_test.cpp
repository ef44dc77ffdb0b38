/*
 * Checks the arithmetic of the photo grid without any widget. PhotoGridLayout turns zoom, widths
 * and a photo count into columns, card width and rows; PhotoGridRows takes that layout with the
 * card heights and places the rows; visibleWindow then tells which rows to build for a scroll
 * offset. Most tests check fixed numbers, while the last one runs all three stages over a thousand
 * photos and compares the window with a plain scan of the rows.
 */
#include "app/home/photo_grid_layout.h"

#include "app/gallery/card_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tv {
namespace {

// The card width is what remains after a margin of 16 on both sides and 16 between columns. For
// zoom 4 in 1000 that is (1000 - 32 - 3 * 16) / 4 = 230.
TEST(PhotoGridLayout, ColumnsCardWidthAndRows)
{
    // Every ordered comparison with NaN is false, so a zoom limit written as a simple comparison
    // could let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        double zoom;
        double screenWidth;
        double availableWidth;
        int photos;
        int columns;
        double cardWidth;
        int perRow;
        int rows;
    };
    // The smaller of the two widths sets the card width, and perRow never exceeds columns: with a
    // window of 600 in an area of 1000, cards are 130 wide and six would fit, yet four are
    // expected. Where no width is left, cards get width 0 and perRow falls back to 1, so five
    // photos still make five rows and nothing divides by zero. A negative count gives no rows.
    const Case cases[] = {
        {"zoom 4 in 1000", 4, 1000, 1000, 8, 4, 230, 4, 2},
        {"narrower area shrinks the cards instead of wrapping", 4, 1000, 600, 8, 4, 130, 4, 2},
        {"9 photos at 4 per row", 4, 1000, 1000, 9, 4, 230, 4, 3},
        {"the window's width caps the card width", 4, 600, 1000, 8, 4, 130, 4, 2},
        {"fractional zoom cuts the fraction", 4.7, 1000, 1000, 8, 4, 230, 4, 2},
        {"zoom below 1 gives one column", 0.5, 1000, 1000, 3, 1, 968, 1, 3},
        {"zoom not a number gives one column", nan, 1000, 1000, 3, 1, 968, 1, 3},
        {"zoom 6 in a wide window", 6, 1920, 1920, 13, 6, (1920 - 32 - 80) / 6.0, 6, 3},
        {"no photos, no rows", 5, 1280, 1280, 0, 5, (1280 - 32 - 64) / 5.0, 5, 0},
        {"area narrower than the margins", 4, 1000, 16, 5, 4, 0, 1, 5},
        {"area of nothing", 4, 1000, 0, 2, 4, 0, 1, 2},
        {"negative count", 4, 1000, 1000, -3, 4, 230, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = PhotoGridLayout::compute(c.zoom, c.screenWidth, c.availableWidth, c.photos);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_NEAR(layout.cardWidth, c.cardWidth, 1e-9);
        EXPECT_EQ(layout.perRow, c.perRow);
        EXPECT_EQ(layout.rowCount, c.rows);
    }
}

// Nine photos at four per row split into 4, 4 and 1, so row 2 starts at index 2 * 4 = 8. Rows
// before the first or after the last count as empty instead of being an error.
TEST(PhotoGridLayout, RowsHoldThePhotosInOrderWithTheRestInTheLastRow)
{
    const auto layout = PhotoGridLayout::compute(4, 1000, 1000, 9);
    EXPECT_EQ(layout.firstIndexOfRow(0), 0);
    EXPECT_EQ(layout.firstIndexOfRow(2), 8);
    EXPECT_EQ(layout.countInRow(0), 4);
    EXPECT_EQ(layout.countInRow(1), 4);
    EXPECT_EQ(layout.countInRow(2), 1);
    EXPECT_EQ(layout.countInRow(3), 0);
    EXPECT_EQ(layout.countInRow(-1), 0);
    EXPECT_EQ(layout.rowOfIndex(3), 0);
    EXPECT_EQ(layout.rowOfIndex(4), 1);
    EXPECT_EQ(layout.rowOfIndex(8), 2);
}

// Whenever the area sets the card width, every row holds as many cards as
// there are columns: rounding must never drop one.
TEST(PhotoGridLayout, AreaSizedCardsAlwaysFillTheColumns)
{
    // The screen width of 4000 is never below the area, so the area decides. Steps of 0.25 are
    // exact in binary and add no drift of their own. A card width such as a third of the space is
    // rounded, and dividing back could then give just under 3 and lose a column.
    for (int zoom = 2; zoom <= 6; ++zoom) {
        for (double width = 200; width <= 4000; width += 0.25) {
            const auto layout = PhotoGridLayout::compute(zoom, 4000, width, 100);
            // Stops at the first failure, as a systematic error would otherwise be reported for
            // tens of thousands of widths.
            if (layout.perRow != zoom) {
                ADD_FAILURE() << "zoom " << zoom << " width " << width << ": " << layout.perRow << " per row";
                return;
            }
        }
    }
}

TEST(PhotoGridRows, RowsAreAsTallAsTheirTallestCardWithSpacingBetween)
{
    const auto layout = PhotoGridLayout::compute(4, 1000, 1000, 9);
    // The tallest cards of the three rows are 150, 90 and 200. The tops become 16, 182 and 288,
    // and the content ends at 288 + 200 + 16 = 504.
    const std::vector<double> heights = {100, 150, 120, 100, 80, 80, 80, 90, 200};
    const auto rows = PhotoGridRows::compute(layout, heights);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.tops, (std::vector<double> {16, 16 + 150 + 16, 16 + 150 + 16 + 90 + 16}));
    EXPECT_EQ(rows.heights, (std::vector<double> {150, 90, 200}));
    // The last row has no spacing below it, only the padding.
    EXPECT_DOUBLE_EQ(rows.contentHeight, rows.tops[2] + 200 + 16);

    // With no rows, just the padding above and below is left, 16 + 16, and there is nothing to
    // build.
    const auto empty = PhotoGridRows::compute(PhotoGridLayout::compute(4, 1000, 1000, 0), {});
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_DOUBLE_EQ(empty.contentHeight, 32);
    EXPECT_EQ(empty.visibleWindow(0, 500), RowWindow {});
}

TEST(PhotoGridRows, WindowAroundTheVisibleRows)
{
    // Rows of 100 with 16 between: row r spans 16 + 116 r to 116 + 116 r.
    const auto layout = PhotoGridLayout::compute(1, 1000, 1000, 10);
    // Zoom 1 puts each photo in a row of its own, so the ten heights are also the row heights.
    const auto rows = PhotoGridRows::compute(layout, std::vector<double>(10, 100));
    struct Case
    {
        const char *name;
        double offset;
        double viewport;
        RowWindow expected;
    };
    // A window runs from first up to, but not including, end: the visible rows plus one on each
    // side, cut to the rows that exist. In the middle case 300 to 500 meets rows 2 to 4, which
    // gives {1, 6}. In the gap case no row is visible and the two neighbours are expected. Past
    // either end the nearest row stays, but a viewport without height builds nothing.
    const Case cases[] = {
        {"top shows rows 0 and 1", 0, 200, {0, 3}},
        {"middle", 300, 200, {1, 6}},
        {"a row edge touching the top is not visible", 116, 100, {0, 3}},
        {"viewport inside the gap between two rows", 118, 10, {0, 2}},
        {"bottom", rows.contentHeight - 200, 200, {7, 10}},
        {"overscrolled past the end", 5000, 200, {9, 10}},
        {"overscrolled above the top", -300, 200, {0, 1}},
        {"viewport taller than the content", 0, 5000, {0, 10}},
        {"no viewport", 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows.visibleWindow(c.offset, c.viewport), c.expected);
    }
}

// Scrolling a large event from top to bottom keeps the built cards to the
// visible rows and one row on each side, and never misses a visible row.
TEST(PhotoGridRows, ThousandPhotosScrolledTopToBottom)
{
    struct Grid
    {
        double zoom;
        double width;
        double viewport;
    };
    const Grid grids[] = {{2, 1280, 700}, {5, 1280, 700}, {6, 1920, 1000}, {4, 700, 300}};
    for (const Grid &g : grids) {
        SCOPED_TRACE(g.zoom);
        const auto layout = PhotoGridLayout::compute(g.zoom, g.width, g.width, 1000);
        std::vector<double> heights;
        // Mixes landscape with portrait cards and leaves out the copies row on every 17th, so that
        // rows differ in height and a fixed row pitch would not pass.
        for (int i = 0; i < 1000; ++i) {
            const bool landscape = i % 3 == 0;
            const bool copiesRow = i % 17 != 0;
            heights.push_back(CardSize::forCell(layout.cardWidth, landscape ? 1.5 : 2 / 3.0, copiesRow).height);
        }
        const auto rows = PhotoGridRows::compute(layout, heights);

        bool sawFirst = false;
        bool sawLast = false;
        const double maxOffset = rows.contentHeight - g.viewport;
        // The min makes the last step land exactly on maxOffset, so the very bottom is checked
        // before the loop ends.
        for (double offset = 0;; offset = std::min(offset + 37.5, maxOffset)) {
            int firstVisible = -1;
            int visible = 0;
            for (int r = 0; r < rows.rowCount(); ++r) {
                // Strict on both sides: a row that merely touches an edge of the viewport is not
                // visible, as in the table above.
                if (rows.tops[r] < offset + g.viewport && rows.tops[r] + rows.heights[r] > offset) {
                    if (firstVisible < 0)
                        firstVisible = r;
                    ++visible;
                }
            }
            const RowWindow window = rows.visibleWindow(offset, g.viewport);
            int liveCards = 0;
            for (int r = window.first; r < window.end; ++r)
                liveCards += layout.countInRow(r);

            // Has to hold before the checks below, because without a visible row firstVisible is
            // still -1.
            ASSERT_GE(visible, 1) << "offset " << offset;
            EXPECT_LE(window.first, firstVisible) << "offset " << offset;
            EXPECT_GE(window.end, firstVisible + visible) << "offset " << offset;
            EXPECT_LE(window.count(), visible + 2) << "offset " << offset;
            // An upper limit rather than an exact count, since the last row may be partly filled:
            // 1000 photos at 6 per row leave 4.
            EXPECT_LE(liveCards, (visible + 2) * layout.columns) << "offset " << offset;
            sawFirst = sawFirst || window.first == 0;
            sawLast = sawLast || window.end == rows.rowCount();
            if (offset >= maxOffset)
                break;
        }
        EXPECT_TRUE(sawFirst);
        EXPECT_TRUE(sawLast);
    }
}

} // namespace
} // namespace tv
