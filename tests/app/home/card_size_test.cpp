/*
 * Checks the card size CardSize::forCell works out from an offered width, a width-over-height
 * aspect and a copies-row flag, first against a table of worked cases, then as bounds over a sweep
 * of aspects.
 */
#include "app/gallery/card_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv {
namespace {

TEST(CardSize, KeepsTheCellShapeWithinTwiceEitherSide)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        double offered;
        double aspect;
        bool copiesRow;
        double width;
        double imageHeight;
        double height;
    };
    // Tall: 200 / 0.4 is 500, over twice 200, so the image stops at 400 high and narrows to 400 *
    // 0.4 = 160. Wide: 200 / 2.5 is 80, so the width stops at 160 and the height becomes 64. The
    // copies row adds 50 to the height alone.
    const Case cases[] = {
        {"tall cell capped at twice the width", 200, 0.4, true, 160, 400, 450},
        {"wide cell capped at twice the height", 200, 2.5, true, 160, 64, 114},
        {"ordinary landscape cell untouched", 200, 1.5, true, 200, 200 / 1.5, 200 / 1.5 + 50},
        {"ordinary portrait cell untouched", 200, 2.0 / 3.0, true, 200, 300, 350},
        {"exactly twice as tall is not capped", 100, 0.5, true, 100, 200, 250},
        {"exactly twice as wide is not capped", 100, 2.0, true, 100, 50, 100},
        {"no copies row adds nothing", 200, 1.5, false, 200, 200 / 1.5, 200 / 1.5},
        {"square", 230, 1.0, true, 230, 230, 280},
        {"nothing offered", 0, 1.5, true, 0, 0, 50},
        {"negative width from a squeezed grid", -12, 1.5, false, 0, 0, 0},
        {"zero aspect gives a square, not infinity", 120, 0, false, 120, 120, 120},
        {"negative aspect gives a square", 120, -2, false, 120, 120, 120},
        {"aspect not a number gives a square", 120, nan, true, 120, 120, 170},
    };
    for (const Case &c : cases) {
        // A failed EXPECT lets the loop go on, so the trace says which case it came from.
        SCOPED_TRACE(c.name);
        const CardSize size = CardSize::forCell(c.offered, c.aspect, c.copiesRow);
        EXPECT_NEAR(size.width, c.width, 1e-9);
        EXPECT_NEAR(size.imageWidth, c.width, 1e-9);
        EXPECT_NEAR(size.imageHeight, c.imageHeight, 1e-9);
        EXPECT_NEAR(size.height, c.height, 1e-9);
    }
}

TEST(CardSize, StaysWithinTheOfferedWidthAndTwiceItInHeightKeepingTheShape)
{
    // Steps by ratio, reaching both capped ranges and the uncapped one from 0.5 to 2.
    for (double aspect = 0.05; aspect < 20; aspect *= 1.17) {
        SCOPED_TRACE(aspect);
        const CardSize size = CardSize::forCell(300, aspect, true);
        EXPECT_LE(size.imageWidth, 300 + 1e-9);
        EXPECT_LE(size.imageHeight, 600 + 1e-9);
        EXPECT_GT(size.imageHeight, 0);
        // The tolerance scales with the aspect, keeping the check equally strict at both ends.
        EXPECT_NEAR(size.imageWidth / size.imageHeight, aspect, 1e-9 * aspect);
        EXPECT_DOUBLE_EQ(size.height, size.imageHeight + CardSize::kCopiesRowHeight);
    }
}

} // namespace
} // namespace tv
