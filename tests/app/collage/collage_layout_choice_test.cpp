// Layouts chosen for the photos: the catalogue pick by count and page
// shape, the seeded mosaics, grid shapes, the linear partition and the
// rows and columns fitted to the photos.

#include "app/collage/collage_layout_choice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

const CollageLayout &layout(const char *id)
{
    const CollageLayout *found = CollageLayouts::byId(QString::fromLatin1(id));
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

TEST(DefaultFor, PicksTheCatalogueLayoutThatSuitsThePage)
{
    struct Row
    {
        int photos;
        const char *landscape;
        const char *portrait;
    };
    // On a landscape page no 20-cell layout has more columns than rows:
    // c20 is the first plain one. No 5-cell layout is a grid.
    const Row rows[] = {
        {0, "c4", "c4"},    {-3, "c4", "c4"},     {1, "c1", "c1"},    {2, "c2h", "c2v"},  {3, "c3h", "c3v"},
        {4, "c4", "c4"},    {5, "f5t", "f5t"},    {6, "c6a", "c6b"},  {7, "f7c", "f7c"},  {8, "c8a", "c8b"},
        {10, "p10", "p10"}, {12, "c12a", "c12b"}, {13, "f13", "f13"}, {14, "p14", "p14"}, {20, "c20", "c20"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.photos);
        const ChosenLayout wide = CollageLayouts::defaultFor(row.photos, 1.5);
        const ChosenLayout square = CollageLayouts::defaultFor(row.photos, 1.0);
        const ChosenLayout tall = CollageLayouts::defaultFor(row.photos, 0.7);
        EXPECT_EQ(wide.id, QString::fromLatin1(row.landscape));
        EXPECT_EQ(square.id, QString::fromLatin1(row.landscape));
        EXPECT_EQ(tall.id, QString::fromLatin1(row.portrait));
        EXPECT_EQ(CollageLayouts::defaultFor(row.photos, std::nan("")).id, QString::fromLatin1(row.portrait));
        if (row.photos >= 1) {
            EXPECT_EQ(tall.tree, layout(row.portrait).tree);
        }
    }
    EXPECT_EQ(CollageLayouts::defaultFor(0, 1.5).tree, LayoutSplit::grid(2, 2));
}

TEST(DefaultFor, EveryCountUpTo26GetsThatManyCells)
{
    for (int n = 1; n <= 26; ++n) {
        for (double aspect : {1.5, 0.7}) {
            SCOPED_TRACE(n);
            const ChosenLayout chosen = CollageLayouts::defaultFor(n, aspect);
            EXPECT_EQ(chosen.tree.cellCount(), n);
            // A layout id exactly when the catalogue has that many cells.
            bool inCatalogue = false;
            for (const CollageLayout &l : CollageLayouts::catalogue())
                inCatalogue = inCatalogue || l.cellCount() == n;
            EXPECT_EQ(chosen.id.has_value(), inCatalogue);
        }
    }
}

TEST(DefaultFor, CountsWithoutALayoutGiveTheSameMosaicEveryTime)
{
    for (int n : {11, 15, 26}) {
        for (double aspect : {1.5, 1.0, 0.7}) {
            SCOPED_TRACE(n);
            const ChosenLayout first = CollageLayouts::defaultFor(n, aspect);
            EXPECT_FALSE(first.id);
            EXPECT_EQ(first.tree.cellCount(), n);
            EXPECT_EQ(CollageLayouts::defaultFor(n, aspect).tree, first.tree);
        }
    }
}

TEST(RandomMosaic, OneSeedOneMosaicAndTheDirectionFollowsThePage)
{
    for (int n = 2; n <= 30; ++n) {
        SCOPED_TRACE(n);
        CollageRandom a(42);
        CollageRandom b(42);
        const LayoutNode first = CollageLayouts::randomMosaic(n, a, 1.0);
        EXPECT_EQ(CollageLayouts::randomMosaic(n, b, 1.0), first);
        EXPECT_EQ(first.cellCount(), n);
        CollageRandom c(7);
        ASSERT_NE(CollageLayouts::randomMosaic(n, c, 2.0).split(), nullptr);
        EXPECT_TRUE(CollageLayouts::randomMosaic(n, c, 2.0).split()->horizontal());
        EXPECT_FALSE(CollageLayouts::randomMosaic(n, c, 0.5).split()->horizontal());
    }
    CollageRandom d(1);
    EXPECT_TRUE(CollageLayouts::randomMosaic(1, d, 1.0).isLeaf());
    // Different seeds do not all give the same tree.
    CollageRandom e(1);
    CollageRandom f(2);
    CollageRandom g(3);
    const LayoutNode x = CollageLayouts::randomMosaic(12, e, 1.0);
    EXPECT_FALSE(x == CollageLayouts::randomMosaic(12, f, 1.0) && x == CollageLayouts::randomMosaic(12, g, 1.0));
}

TEST(CollageRandom, DrawsStayInRange)
{
    CollageRandom random(99);
    for (int i = 0; i < 2000; ++i) {
        const int v = random.nextInt(3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        const double d = random.nextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
    EXPECT_EQ(random.nextInt(0), 0);
}

TEST(GridShape, OfCatalogueLayouts)
{
    struct Row
    {
        const char *id;
        std::optional<GridShape> shape;
    };
    const Row rows[] = {
        {"c1", GridShape {1, 1}},  {"c4", GridShape {2, 2}}, {"c20", GridShape {5, 4}}, {"c2h", GridShape {1, 2}},
        {"c2v", GridShape {2, 1}}, {"f3t", std::nullopt},    {"p5", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(CollageLayouts::gridShape(layout(row.id).tree), row.shape);
    }
}

TEST(LinearPartition, KeepsOrderAndMinimisesTheLargestGroup)
{
    using Groups = std::vector<std::vector<int>>;
    struct Row
    {
        std::vector<double> values;
        int k;
        Groups expected;
    };
    const Row rows[] = {
        {{1, 1, 1, 1}, 3, {{0}, {1}, {2, 3}}},
        {{1, 2, 3}, 5, {{0}, {1}, {2}}},
        {{3, 1, 1, 1, 2}, 2, {{0, 1}, {2, 3, 4}}},
        {{3, 1, 1, 1, 2}, 1, {{0, 1, 2, 3, 4}}},
        {{3, 1, 1, 1, 2}, 0, {{0, 1, 2, 3, 4}}},
        {{9, 1, 1, 1}, 2, {{0}, {1, 2, 3}}},
        {{}, 2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.values) + " k " + std::to_string(row.k));
        EXPECT_EQ(CollageLayouts::linearPartition(row.values, row.k), row.expected);
    }
}

TEST(FittedRows, RowsOfEqualHeightThatFillThePage)
{
    EXPECT_TRUE(CollageLayouts::fittedRows({1.5}, 1.0).isLeaf());
    // Four squares on a square page: two rows of two, score 0.
    EXPECT_EQ(CollageLayouts::fittedRows({1, 1, 1, 1}, 1.0), LayoutSplit::grid(2, 2));
    // Two 1.5 photos on a 1.5 page: one row (3:1) and two rows (3:4) are
    // both a factor of two off; the tie goes to the single row.
    EXPECT_EQ(CollageLayouts::fittedRows({1.5, 1.5}, 1.5), LayoutSplit::rowOfCells(2));
    EXPECT_EQ(CollageLayouts::fittedRows({1.5, 1.5}, 3.0), LayoutSplit::rowOfCells(2));
    // Extreme shapes are clamped to 1:5..5:1 before they weigh.
    const LayoutNode panorama = CollageLayouts::fittedRows({20, 1}, 6.0);
    ASSERT_NE(panorama.split(), nullptr);
    EXPECT_TRUE(panorama.split()->horizontal());
    EXPECT_NEAR(panorama.split()->weights()[0], 5.0 / 6.0, 1e-9);
    // Two tall photos on a wide page go side by side; two wide ones on a
    // tall page stack, each row a single cell.
    EXPECT_EQ(CollageLayouts::fittedRows({0.5, 0.5}, 1.0), LayoutSplit::rowOfCells(2));
    EXPECT_EQ(CollageLayouts::fittedRows({2, 2}, 1.0), LayoutSplit::columnOfCells(2));
}

TEST(SmartColumns, BalancesColumnsAndGivesTheOrder)
{
    const SmartColumns none = CollageLayouts::smartColumns({}, 1.0);
    EXPECT_TRUE(none.tree.isLeaf());
    EXPECT_TRUE(none.order.empty());
    EXPECT_EQ(CollageLayouts::smartColumns({2}, 1.0).order, std::vector<int> {0});

    const SmartColumns squares = CollageLayouts::smartColumns({1, 1, 1, 1}, 1.0);
    EXPECT_EQ(squares.order, (std::vector<int> {0, 2, 1, 3}));
    EXPECT_EQ(squares.tree, LayoutSplit::row({LayoutSplit::columnOfCells(2), LayoutSplit::columnOfCells(2)}));

    // A tall photo (height 2) balances two squares in the next column.
    const SmartColumns mixed = CollageLayouts::smartColumns({0.5, 1, 1}, 1.0);
    EXPECT_EQ(mixed.order, (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(mixed.tree, LayoutSplit::row({LayoutNode::leaf(), LayoutSplit::columnOfCells(2)}));

    // Wide photos on a tall page: one column, weighted by their heights.
    const SmartColumns stacked = CollageLayouts::smartColumns({2, 4}, 0.5);
    EXPECT_EQ(stacked.order, (std::vector<int> {0, 1}));
    EXPECT_EQ(stacked.tree, LayoutSplit::columnOfCells(2, std::vector<double> {0.5, 0.25}));
}

TEST(WithEqualWeights, KeepsTheShape)
{
    const LayoutNode dragged
        = LayoutSplit::column({LayoutSplit::rowOfCells(2, std::vector<double> {0.8, 0.2}), LayoutSplit::rowOfCells(3)},
                              std::vector<double> {0.3, 0.7});
    EXPECT_EQ(CollageLayouts::withEqualWeights(dragged),
              LayoutSplit::column({LayoutSplit::rowOfCells(2), LayoutSplit::rowOfCells(3)}));
    EXPECT_TRUE(CollageLayouts::withEqualWeights(LayoutNode::leaf()).isLeaf());
}

} // namespace
