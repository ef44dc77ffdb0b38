// The layout tree's weights, builders and file form.

#include "app/collage/layout_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tv;

namespace {

// A leaf has no split to ask, so it answers with an empty list; comparing two nodes through this
// helper says nothing when both are leaves.
std::vector<double> weightsOf(const LayoutNode &node)
{
    return node.split() ? node.split()->weights() : std::vector<double> {};
}

} // namespace

TEST(LayoutSplit, WeightsAreNormalisedAndBadOnesBecomeASliver)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char *tag;
        std::optional<std::vector<double>> given;
        std::vector<double> expected;
    };
    // A weight that is zero, negative, infinite or NaN counts as 0.0001 before the list is divided
    // by its total. So {1, 0, 1} totals 2.0001 and its middle child gets 0.0001 / 2.0001, while
    // {inf, NaN, 1} totals 1.0002.
    const Row rows[] = {
        {"sums to one already", std::vector<double> {0.25, 0.75}, {0.25, 0.75}},
        {"scaled", std::vector<double> {2, 2, 4}, {0.25, 0.25, 0.5}},
        {"a zero gets a sliver", std::vector<double> {1, 0, 1}, {1 / 2.0001, 0.0001 / 2.0001, 1 / 2.0001}},
        {"zero, negative and two", std::vector<double> {0, -1, 2}, {0.0001 / 2.0002, 0.0001 / 2.0002, 2 / 2.0002}},
        {"infinite and NaN",
         std::vector<double> {inf, std::nan(""), 1},
         {0.0001 / 1.0002, 0.0001 / 1.0002, 1 / 1.0002}},
        {"too few weights: equal", std::vector<double> {1, 2}, {1 / 3.0, 1 / 3.0, 1 / 3.0}},
        {"none: equal", std::nullopt, {1 / 3.0, 1 / 3.0, 1 / 3.0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The number of children comes from the expected list and not from the given one. That
        // lets the row with two weights build three children, where the short list is dropped
        // whole in favour of equal thirds and not padded.
        const std::size_t n = row.expected.size();
        const LayoutSplit split(std::vector<LayoutNode>(n), true, row.given);
        ASSERT_EQ(split.weights().size(), n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(split.weights()[i], row.expected[i], 1e-12) << i;
        // Default-constructed nodes count as one cell apiece, so the total equals the number of
        // children.
        EXPECT_EQ(split.cellCount(), int(n));
    }
}

TEST(LayoutSplit, GridsAndTransposition)
{
    EXPECT_TRUE(LayoutSplit::grid(1, 1).isLeaf());
    // Counts below one also end as a single leaf, so a caller gets a usable node and not a split
    // without children.
    EXPECT_TRUE(LayoutSplit::grid(0, -2).isLeaf());
    const LayoutNode row = LayoutSplit::grid(1, 3);
    ASSERT_TRUE(row.split());
    EXPECT_TRUE(row.split()->horizontal());
    EXPECT_EQ(row.cellCount(), 3);
    const LayoutNode column = LayoutSplit::grid(3, 1);
    ASSERT_TRUE(column.split());
    EXPECT_FALSE(column.split()->horizontal());
    EXPECT_EQ(column.cellCount(), 3);
    const LayoutNode twoByThree = LayoutSplit::grid(2, 3);
    ASSERT_TRUE(twoByThree.split());
    // With more than one row the outer split stacks the rows, and each child is a row of its own:
    // 2 children of 3 cells make 6.
    EXPECT_FALSE(twoByThree.split()->horizontal());
    ASSERT_EQ(twoByThree.split()->children().size(), 2u);
    EXPECT_TRUE(twoByThree.split()->children()[0] == LayoutSplit::rowOfCells(3));
    EXPECT_EQ(twoByThree.cellCount(), 6);

    // A 2 x 2 grid turned: a row of two columns of two.
    const LayoutNode c4 = LayoutSplit::grid(2, 2);
    const LayoutNode turned = LayoutSplit::transposed(c4);
    // The turn reaches every level: the outer column becomes a row, and the rows inside it become
    // columns.
    EXPECT_TRUE(turned == LayoutSplit::row({LayoutSplit::columnOfCells(2), LayoutSplit::columnOfCells(2)}));
    EXPECT_TRUE(LayoutSplit::transposed(turned) == c4);

    const LayoutNode uneven
        = LayoutSplit::column({LayoutNode::leaf(), LayoutSplit::rowOfCells(2, {{0.3, 0.7}})}, {{0.6, 0.4}});
    // This compares the weights of the top split only; the nested 0.3 and 0.7 are covered by the
    // double turn below, which compares whole trees.
    EXPECT_EQ(weightsOf(LayoutSplit::transposed(uneven)), weightsOf(uneven)) << "weights kept";
    EXPECT_TRUE(LayoutSplit::transposed(LayoutSplit::transposed(uneven)) == uneven);
}

TEST(LayoutNode, FileFormRoundTripsAndRefusesWrongKinds)
{
    const LayoutNode tree
        = LayoutSplit::column({LayoutNode::leaf(), LayoutSplit::rowOfCells(2, {{1, 3}})}, {{0.5, 0.5}});
    // The comparison is on text, so the key order t, h, w, c is fixed as well. The weights are
    // written as normalised: {1, 3} becomes 0.25 and 0.75.
    EXPECT_EQ(tree.toJson().dump(),
              R"({"t":"split","h":false,"w":[0.5,0.5],"c":[{"t":"leaf"},{"t":"split","h":true,"w":[0.25,0.75],)"
              R"("c":[{"t":"leaf"},{"t":"leaf"}]}]})");
    // nlohmann::json sorts object keys when it parses, so the reader has to find its fields by
    // name whatever their order.
    EXPECT_TRUE(LayoutNode::fromJson(nlohmann::json::parse(tree.toJson().dump())) == tree);

    struct Leafy
    {
        const char *tag;
        const char *text;
    };
    // None of these says "split", and they read as one empty cell without an error, even the bare
    // number.
    const Leafy leaves[]
        = {{"leaf", R"({"t":"leaf"})"}, {"no t", R"({})"}, {"a number", "3"}, {"unknown t", R"({"t":"x"})"}};
    for (const Leafy &row : leaves) {
        SCOPED_TRACE(row.tag);
        EXPECT_TRUE(LayoutNode::fromJson(nlohmann::json::parse(row.text)).isLeaf());
    }

    // h only when exactly true; a missing w gives equal weights.
    const LayoutNode loose = LayoutNode::fromJson(nlohmann::json::parse(R"({"t":"split","h":1,"c":[{},{},{}]})"));
    ASSERT_TRUE(loose.split());
    EXPECT_FALSE(loose.split()->horizontal());
    EXPECT_NEAR(loose.split()->weights()[2], 1 / 3.0, 1e-12);

    // Once t is "split" the reader is strict: c must be there and be an array, and w, when given,
    // must be an array of numbers. Only a missing w is forgiven.
    const char *wrong[] = {R"({"t":"split","c":{}})", R"({"t":"split"})", R"({"t":"split","c":[{}],"w":["a"]})",
                           R"({"t":"split","c":[{}],"w":3})"};
    for (const char *text : wrong) {
        SCOPED_TRACE(text);
        EXPECT_THROW(LayoutNode::fromJson(nlohmann::json::parse(text)), CollageFormatError);
    }
}

// Splits nested as deep as the reader allows, as a file holds them: each
// split a leaf beside the next split.
std::string nestedSplits(int depth)
{
    std::string text;
    // The first loop opens the splits and leaves each waiting for its second child, the innermost
    // leaf fills the last gap, and the second loop closes them all. Depth 2 thus holds 3 leaves.
    for (int i = 0; i < depth; ++i)
        text += R"({"t":"split","h":true,"w":[1,3],"c":[{"t":"leaf"},)";
    text += R"({"t":"leaf"})";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text;
}

TEST(LayoutTree, DeepTreesAreReadUpToTheLimitAndNoDepthRunsTheStackOut)
{
    // Far deeper than a person splits cells, and still read, written and
    // read again as it was.
    for (const int depth : {LayoutNode::kMaxDepth - 1, LayoutNode::kMaxDepth}) {
        SCOPED_TRACE(depth);
        const LayoutNode deep = LayoutNode::fromJson(nlohmann::json::parse(nestedSplits(depth)));
        EXPECT_EQ(deep.cellCount(), depth + 1);
        const LayoutNode again = LayoutNode::fromJson(nlohmann::json::parse(layoutNodeToJson(deep).dump()));
        EXPECT_EQ(again, deep);
        EXPECT_NEAR(again.split()->weights()[0], 0.25, 1e-12);
    }
    // One level more is refused, and so is a file nested without end.
    for (const int depth : {LayoutNode::kMaxDepth + 1, 300000}) {
        SCOPED_TRACE(depth);
        // The parse runs inside the check too, and only CollageFormatError satisfies it, so the
        // refusal must come from the reader's own depth limit.
        EXPECT_THROW(LayoutNode::fromJson(nlohmann::json::parse(nestedSplits(depth))), CollageFormatError);
    }
    // A tree goes away without one destructor per level on the stack,
    // however deep it was built.
    {
        // The depth limit binds the reader and not the builders, so this chain can be a million
        // splits deep. Each split adds one leaf to the first, which gives 1000001 cells, and the
        // closing brace destroys them all.
        LayoutNode chain = LayoutNode::leaf();
        for (int i = 0; i < 1000000; ++i)
            chain = LayoutSplit::row({LayoutNode::leaf(), chain});
        EXPECT_EQ(chain.cellCount(), 1000001);
    }
    // A subtree shared with another tree stays whole when the other goes.
    const LayoutNode shared = LayoutSplit::column({LayoutNode::leaf(), LayoutSplit::rowOfCells(3)});
    {
        const LayoutNode holder = LayoutSplit::row({shared, LayoutNode::leaf()});
    }
    EXPECT_EQ(shared.cellCount(), 4);
    // The count alone could come from a stored number, so the nested children are read as well to
    // show that the holder's teardown did not empty them.
    ASSERT_TRUE(shared.split()->children()[1].split());
    EXPECT_EQ(shared.split()->children()[1].split()->children().size(), 3u);
}
