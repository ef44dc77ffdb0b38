// Where cells, dividers and photos lie, and how a divider drag changes the
// weights.

#include "app/collage/collage_geometry.h"
#include "app/collage/collage_project.h"

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Compares the four edges, so a wrong size shows up as well as a wrong position. The tolerance
// absorbs the rounding of sides multiplied by fractions such as 10.0 / 110, which exact comparison
// would not forgive.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-9);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-9);
    EXPECT_NEAR(actual.right(), expected.right(), 1e-9);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-9);
}

} // namespace

TEST(CollageGeometry, CellsAndDividers)
{
    {
        SCOPED_TRACE("a single leaf is the inner rectangle");
        // Margin, gap and radius are fractions of the shorter side, here 500: 0.1 gives a margin
        // of 50, 0.02 a gap of 10 and 0.05 a radius of 25. The inner rectangle is therefore 1000 -
        // 100 by 500 - 100.
        const CollageGeometry g = CollageGeometry::compute(LayoutNode::leaf(), {1000, 500}, 0.1, 0.02, 0.05);
        ASSERT_EQ(g.cells().size(), 1u);
        expectRect(g.cells()[0], QRectF(50, 50, 900, 400));
        EXPECT_TRUE(g.dividers().empty());
        EXPECT_DOUBLE_EQ(g.gap(), 10);
        EXPECT_DOUBLE_EQ(g.radius(), 25);
    }
    {
        SCOPED_TRACE("a canvas smaller than its margins still has a pixel, shared by the cells");
        // The margin is 0.6 * 8 = 4.8 px a side, more than the canvas holds, so the inner
        // rectangle is held at 1 x 1.
        const CollageGeometry g = CollageGeometry::compute(LayoutSplit::grid(2, 2), {10, 8}, 0.6, 0.1);
        ASSERT_EQ(g.cells().size(), 4u);
        // 1 x 1 px at the margin, the 0.8 px gaps still between the cells.
        expectRect(g.cells()[0], QRectF(4.8, 4.8, 0.5, 0.5));
        // The last cell starts at 4.8 + 0.5 + 0.8 = 6.1: the gap is added on top of the shared
        // pixel and not taken out of it.
        expectRect(g.cells()[3], QRectF(6.1, 6.1, 0.5, 0.5));
    }
    {
        SCOPED_TRACE("gaps beyond the extent: 1 px shared, order and gaps kept");
        // Two gaps of 60 px need 120 of the 100 px. The cells still get a third of a pixel each,
        // and the last one starts at about 120.67, past the canvas edge.
        const CollageGeometry g = CollageGeometry::compute(LayoutSplit::rowOfCells(3), {100, 100}, 0, 0.6);
        ASSERT_EQ(g.cells().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(g.cells()[std::size_t(i)].width(), 1 / 3.0, 1e-9);
            EXPECT_NEAR(g.cells()[std::size_t(i)].left(), i * (1 / 3.0 + 60), 1e-9);
        }
        // A divider's available length is what the cells share once the gaps are taken off, with
        // the same floor of 1 px, so a drag never has zero to divide by.
        EXPECT_DOUBLE_EQ(g.dividers()[0].available, 1);
    }
    {
        SCOPED_TRACE("2 x 2: cells row by row, dividers as the walk meets them");
        const CollageGeometry g = CollageGeometry::compute(LayoutSplit::grid(2, 2), {210, 110}, 0, 10.0 / 110);
        ASSERT_EQ(g.cells().size(), 4u);
        expectRect(g.cells()[0], QRectF(0, 0, 100, 50));
        expectRect(g.cells()[1], QRectF(110, 0, 100, 50));
        expectRect(g.cells()[2], QRectF(0, 60, 100, 50));
        expectRect(g.cells()[3], QRectF(110, 60, 100, 50));
        ASSERT_EQ(g.dividers().size(), 3u);
        // Dividers come in order: those inside the first row, the one between the rows, then those
        // of the second row. Path {0} names the split that owns the divider, and the empty path
        // below is the root. 105 is the middle of the gap from 100 to 110, 0 to 50 is the
        // divider's extent along the row's height, and 200 is 210 less the gap.
        const LayoutDivider top {{0}, 0, true, 105, 0, 50, 200};
        const LayoutDivider rows {{}, 0, false, 55, 0, 210, 100};
        const LayoutDivider bottom {{1}, 0, true, 105, 60, 110, 200};
        EXPECT_EQ(g.dividers()[0], top);
        EXPECT_EQ(g.dividers()[1], rows);
        EXPECT_EQ(g.dividers()[2], bottom);
    }
}

TEST(CollageGeometry, PointsFindTheirCells)
{
    // The gap is 0.1 * 100 = 10 px, so the cells span 0 to 100 and 110 to 210.
    const CollageGeometry g = CollageGeometry::compute(LayoutSplit::rowOfCells(2), {210, 100}, 0, 0.1);
    struct Row
    {
        const char *tag;
        QPointF point;
        std::optional<int> at;
        std::optional<int> nearest;
    };
    const Row rows[] = {
        {"inside the first", {50, 50}, 0, 0},
        {"on the first's left edge", {0, 0}, 0, 0},
        {"on its right edge: outside", {100, 50}, std::nullopt, 0},
        {"in the gap, nearer the second", {108, 50}, std::nullopt, 1},
        {"in the gap's middle: the earlier", {105, 50}, std::nullopt, 0},
        {"beyond the page", {400, -30}, std::nullopt, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(g.cellAt(row.point), row.at);
        // Unlike cellAt, nearestCell answers for points outside the cells too. At x = 108 the
        // second cell is 2 px away and the first 8; at 105 both are 5 away and the lower index
        // wins.
        EXPECT_EQ(g.nearestCell(row.point), row.nearest);
    }
    // With no cells at all there is no nearest one, so callers must still handle an empty answer.
    EXPECT_EQ(CollageGeometry().nearestCell({1, 1}), std::nullopt);
}

TEST(CollageGeometry, PhotosArePlacedInTheirCells)
{
    const QRectF cell(0, 0, 100, 100);
    struct Row
    {
        const char *tag;
        CollagePhotoFit fit;
        double zoom, px, py;
        int qt;
        double aspect;
        QPointF centre;
        QSizeF size;
        // How far the photo's centre may move from the cell's centre on each axis: half of what
        // the photo overhangs. A 200 px wide photo in a 100 px cell gives 50, and pan 1 moves the
        // centre by all of it, from 50 to 100.
        QPointF slack;
    };
    using F = CollagePhotoFit;
    const Row rows[] = {
        {"cover, wide", F::cover, 1, 0, 0, 0, 2, {50, 50}, {200, 100}, {50, 0}},
        {"cover, panned right to the edge", F::cover, 1, 1, 0, 0, 2, {100, 50}, {200, 100}, {50, 0}},
        {"contain, wide: pan has no room", F::contain, 1, 1, 0, 0, 2, {50, 50}, {100, 50}, {0, 0}},
        {"contain at zoom 2", F::contain, 2, 0, 0, 0, 2, {50, 50}, {200, 100}, {50, 0}},
        {"tall photo turned once is wide", F::cover, 1, 0, 0, 1, 0.5, {50, 50}, {200, 100}, {50, 0}},
        {"tall, panned up", F::cover, 1, 0, -1, 0, 0.5, {50, 0}, {100, 200}, {0, 50}},
        {"the cell's own aspect fills it either way", F::contain, 1, 0, 0, 0, 1, {50, 50}, {100, 100}, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CollageSlot slot = CollageSlot::forPhoto(u"/a.jpg"_s, 0, 0);
        slot = slot.copyWith({.zoom = row.zoom, .px = row.px, .py = row.py, .qt = row.qt, .fit = row.fit});
        // The aspect passed in is that of the unturned photo. An odd number of quarter turns swaps
        // its sides, so 0.5 is placed as 2.
        const SlotPlacement p = slot.placeIn(cell, row.aspect);
        EXPECT_EQ(p.centre, row.centre);
        EXPECT_EQ(p.size, row.size);
        EXPECT_EQ(p.slack, row.slack);
    }
}

TEST(CollageGeometry, DividerDragsKeepEveryCellAtLeastItsSmallestSize)
{
    // Two cells of a row whose widths the weights give exactly.
    auto row = [](double a, double b) { return LayoutSplit::rowOfCells(2, {{a, b}}); };
    struct Row
    {
        const char *tag;
        double a, b, delta, left;
    };
    const Row rows[] = {
        {"100 | 300, far left: the left keeps 24", 100, 300, -200, 24},
        {"100 | 300, a little right", 100, 300, 50, 150},
        {"10 | 300 cannot move left", 10, 300, -5, 10},
        {"10 | 300 moves right up to 290", 10, 300, 400, 300},
        {"no movement", 100, 300, 0, 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        const LayoutNode tree = row(r.a, r.b);
        const CollageGeometry g = CollageGeometry::compute(tree, {r.a + r.b, 100}, 0, 0);
        // The smallest size is 24 px, or the smaller cell's present size when that is already
        // below 24. For 10 | 300 the floor is 10, so the divider can travel 290 to the right and
        // leave 300 | 10, but cannot go left.
        const LayoutNode moved = moveDividers(tree, g, {0}, r.delta);
        const CollageGeometry after = CollageGeometry::compute(moved, {r.a + r.b, 100}, 0, 0);
        EXPECT_NEAR(after.cells()[0].width(), r.left, 1e-6);
        // A drag that comes to nothing must give back an equal tree, weights included, not one
        // with the same proportions in rescaled weights.
        if (r.delta == 0 || r.left == r.a) {
            EXPECT_TRUE(moved == tree);
        }
    }

    // Aligned dividers in two rows move together by what both allow:
    // [-50, 80] beside cells of 74 and 104, [-20, 200] beside 44 and 224.
    const LayoutNode rows2 = LayoutSplit::column(
        {LayoutSplit::rowOfCells(3, {{74, 104, 122}}), LayoutSplit::rowOfCells(3, {{44, 224, 32}})});
    // The weights of each row add up to the 300 px width and there are no gaps, so they read
    // directly as pixels.
    const CollageGeometry g = CollageGeometry::compute(rows2, {300, 200}, 0, 0);
    ASSERT_EQ(g.dividers().size(), 5u);
    // Indices 0 and 1 belong to the first row and 2 lies between the rows, so 3 is the second
    // row's first divider, level with neither cell edge of the first row but dragged along with it
    // below.
    ASSERT_EQ(g.dividers()[3].path, std::vector<int> {1});
    struct Group
    {
        double delta, top, bottom;
    };
    // The delta is clamped to the overlap of both ranges, [-20, 80]. So -100 becomes -20, giving
    // 54 and 24, 500 becomes 80, giving 154 and 124, and 10 passes unchanged.
    for (const Group &group : {Group {-100, 54, 24}, Group {500, 154, 124}, Group {10, 84, 54}}) {
        SCOPED_TRACE(group.delta);
        const CollageGeometry after
            = CollageGeometry::compute(moveDividers(rows2, g, {0, 3}, group.delta), {300, 200}, 0, 0);
        EXPECT_NEAR(after.cells()[0].width(), group.top, 1e-6);
        EXPECT_NEAR(after.cells()[3].width(), group.bottom, 1e-6);
        // The first two cells keep their sum of 74 + 104 = 178, so the third cell keeps its width.
        EXPECT_NEAR(after.cells()[1].width() + after.cells()[0].width(), 178, 1e-6) << "only its neighbour gives";
    }
    // Cells already at their smallest leave the pair no room.
    const LayoutNode squeezed
        = LayoutSplit::column({LayoutSplit::rowOfCells(2, {{290, 10}}), LayoutSplit::rowOfCells(2, {{10, 290}})});
    const CollageGeometry sg = CollageGeometry::compute(squeezed, {300, 200}, 0, 0);
    // The upper divider can move only left, [-280, 0], and the lower only right, [0, 280]. The
    // overlap is 0 alone, so the tree stays equal.
    EXPECT_TRUE(moveDividers(squeezed, sg, {0, 2}, 5) == squeezed);
}

TEST(CollageGeometry, UnknownOrLeafDividersChangeNothing)
{
    const LayoutNode tree = LayoutSplit::grid(2, 2);
    const CollageGeometry g = CollageGeometry::compute(tree, {200, 200}, 0, 0);
    // The grid has three dividers, so index 9 names none and is ignored.
    EXPECT_TRUE(moveDividers(tree, g, {9}, 30) == tree);
    // The geometry comes from another tree here: divider 0 has path {0}, which a leaf cannot
    // follow, so the leaf comes back as it was.
    EXPECT_TRUE(moveDividers(LayoutNode::leaf(), g, {0}, 30) == LayoutNode::leaf());
    // The inner rows share nothing they were not given: the second row's
    // node is the very same after the first row's divider moved.
    const LayoutNode moved = moveDividers(tree, g, {0}, 30);
    // Compares node addresses, not contents. A drag rebuilds the split it changes and its
    // ancestors, while untouched branches stay shared between the old tree and the new.
    EXPECT_EQ(moved.split()->children()[1].split(), tree.split()->children()[1].split());
    EXPECT_NE(moved.split()->children()[0].split(), tree.split()->children()[0].split());
}
