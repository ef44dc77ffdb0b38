/*
 * Builds layout trees from a number of photos or from their aspect ratios (width / height).
 * defaultFor searches the catalogue and falls back on the recursive mosaic, while fittedRows and
 * smartColumns try one to six rows or columns, score each against the page's shape and keep the
 * best. The order of random draws is part of the result: adding or moving a draw changes the
 * mosaic a seed gives. Target aspects must be positive and finite.
 */
#include "app/collage/collage_layout_choice.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace tv {

CollageRandom CollageRandom::fromSystem()
{
    return CollageRandom(QRandomGenerator::system()->generate64());
}

std::uint64_t CollageRandom::next()
{
    // Only the returned copy is mixed; the state moves by a fixed odd step and so runs through all
    // 2^64 values before repeating. The unsigned overflow is intended.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double CollageRandom::nextDouble()
{
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1.
    return double(next() >> 11) * 0x1.0p-53;
}

int CollageRandom::nextInt(int bound)
{
    if (bound < 1)
        return 0;
    return std::min(bound - 1, int(nextDouble() * bound));
}

namespace CollageLayouts {

namespace {

using Weights = std::vector<double>;

// The sizes add up to count, which must be at least 2. Of two groups the first takes roughly 30 to
// 70 percent: count 10 gives lo 3 and hi 7. For count 2, hi is 2 and the clamp brings a first of 2
// back to 1, so neither group is empty.
std::vector<int> partitionCounts(int count, int groups, CollageRandom &random)
{
    if (groups == 2) {
        const int lo = std::max(1, int(std::floor(0.3 * count)));
        const int hi = int(std::ceil(0.7 * count));
        const int first = std::clamp(lo + random.nextInt(std::max(hi, lo) - lo + 1), 1, count - 1);
        return {first, count - first};
    }
    // The remainder is dealt out one by one and may land twice on the same group: 8 becomes 3, 3,
    // 2 or 4, 2, 2 in some order.
    std::vector<int> sizes(3, count / 3);
    for (int i = 0; i < count % 3; ++i)
        ++sizes[size_t(random.nextInt(3))];
    random.shuffle(sizes);
    return sizes;
}

// Divides a wide area into a row, a tall one into a column and a nearly square one by a coin toss.
// Each group is smaller than count, so the recursion ends at single cells.
LayoutNode mosaicNode(int count, double aspect, CollageRandom &random)
{
    if (count <= 1)
        return LayoutNode::leaf();
    bool row;
    if (aspect > 1.15)
        row = true;
    else if (aspect < 0.87)
        row = false;
    else
        row = random.nextInt(2) == 0;
    const int groups = count < 5 ? 2 : (random.nextDouble() < 0.3 ? 3 : 2);
    const std::vector<int> sizes = partitionCounts(count, groups, random);
    Weights weights;
    for (int size : sizes)
        weights.push_back(size * (0.85 + 0.3 * random.nextDouble()));
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<LayoutNode> children;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double share = weights[i] / sum;
        // A child of a row gets part of the width, a child of a column part of the height: half of
        // an area of aspect 2 has aspect 1 in a row and 4 in a column.
        children.push_back(mosaicNode(sizes[i], row ? aspect * share : aspect / share, random));
    }
    return row ? LayoutSplit::row(std::move(children), weights) : LayoutSplit::column(std::move(children), weights);
}

bool evenlyWeighted(const LayoutSplit &split)
{
    const Weights &w = split.weights();
    return std::all_of(w.begin(), w.end(), [&](double x) { return std::abs(x - w.front()) <= 0.000001; });
}

bool allLeaves(const LayoutSplit &split)
{
    const auto &c = split.children();
    return std::all_of(c.begin(), c.end(), [](const LayoutNode &n) { return n.isLeaf(); });
}

// Keeps one extreme panorama from dominating a row or column, and the divisions by an aspect away
// from zero.
double clampAspect(double aspect)
{
    return std::clamp(aspect, 0.2, 5.0);
}

} // namespace

LayoutNode randomMosaic(int n, CollageRandom &random, double aspect)
{
    return mosaicNode(n, aspect, random);
}

ChosenLayout defaultFor(int n, double aspect)
{
    if (n < 1)
        return {u"c4"_s, LayoutSplit::grid(2, 2)};
    std::vector<const CollageLayout *> candidates;
    for (const CollageLayout &layout : catalogue()) {
        if (layout.cellCount() == n)
            candidates.push_back(&layout);
    }
    if (candidates.empty()) {
        // The seed depends on n alone, so the same count and aspect give the same mosaic. The
        // catalogue has no layout of 11 cells, for example, so n = 11 uses seed 87109.
        CollageRandom random(std::uint64_t(n) * 7919u);
        return {std::nullopt, randomMosaic(n, random, aspect)};
    }
    const bool landscape = aspect >= 1; // false for NaN
    const CollageLayout *firstPlain = nullptr;
    for (const CollageLayout *layout : candidates) {
        if (layout->family == CollageLayoutCategory::mosaic)
            continue;
        if (!firstPlain)
            firstPlain = layout;
        // The first evenly weighted grid that lies the way the page does wins: for n = 2 a
        // landscape page gets c2h (1 x 2), while a portrait page goes on to c2v (2 x 1).
        const std::optional<GridShape> shape = gridShape(layout->tree);
        if (shape && (landscape ? shape->columns >= shape->rows : shape->rows >= shape->columns))
            return {layout->id, layout->tree};
    }
    // Without such a grid, as for n = 5, the first layout outside the mosaic family is taken
    // (f5t), and a mosaic only when there is nothing else.
    const CollageLayout *chosen = firstPlain ? firstPlain : candidates.front();
    return {chosen->id, chosen->tree};
}

std::optional<GridShape> gridShape(const LayoutNode &tree)
{
    const LayoutSplit *split = tree.split();
    if (!split)
        return GridShape {1, 1};
    if (!evenlyWeighted(*split))
        return std::nullopt;
    const int n = int(split->children().size());
    if (allLeaves(*split))
        return split->horizontal() ? GridShape {1, n} : GridShape {n, 1};
    if (split->horizontal())
        return std::nullopt;
    const auto &rows = split->children();
    const bool allRows = std::all_of(rows.begin(), rows.end(),
                                     [](const LayoutNode &c) { return c.split() && c.split()->horizontal(); });
    if (!allRows)
        return std::nullopt;
    return GridShape {n, int(rows.front().split()->children().size())};
}

// Dynamic programming over prefix sums: the last group starts at the d where the larger of its own
// sum and the best cost of the first d values is smallest. For {1, 2, 3, 4} and k = 2, d = 3 gives
// max(6, 4) = 6 against 7 for d = 2, so the groups are {0, 1, 2} and {3}.
std::vector<std::vector<int>> linearPartition(const std::vector<double> &values, int k)
{
    const int n = int(values.size());
    std::vector<std::vector<int>> groups;
    if (k >= n) {
        for (int i = 0; i < n; ++i)
            groups.push_back({i});
        return groups;
    }
    if (k <= 1) {
        std::vector<int> all(size_t(n), 0);
        std::iota(all.begin(), all.end(), 0);
        return {all};
    }
    std::vector<double> prefix(size_t(n) + 1, 0);
    for (int j = 0; j < n; ++j)
        prefix[size_t(j) + 1] = prefix[size_t(j)] + values[size_t(j)];
    const double inf = std::numeric_limits<double>::infinity();
    // cost[g][j]: the best largest sum of the first j values in g groups.
    std::vector<std::vector<double>> cost(size_t(k) + 1, std::vector<double>(size_t(n) + 1, inf));
    std::vector<std::vector<int>> start(size_t(k) + 1, std::vector<int>(size_t(n) + 1, 0));
    for (int j = 0; j <= n; ++j)
        cost[1][size_t(j)] = prefix[size_t(j)];
    for (int g = 2; g <= k; ++g) {
        for (int j = g; j <= n; ++j) {
            // These bounds leave at least one value for every group. The strict comparison below
            // keeps the earliest d on a tie: three equal values in two groups split as one and
            // two.
            for (int d = g - 1; d <= j - 1; ++d) {
                const double c = std::max(cost[size_t(g) - 1][size_t(d)], prefix[size_t(j)] - prefix[size_t(d)]);
                if (c < cost[size_t(g)][size_t(j)]) {
                    cost[size_t(g)][size_t(j)] = c;
                    start[size_t(g)][size_t(j)] = d;
                }
            }
        }
    }
    // Walks back from the last group; where it starts, the one before it ends.
    int j = n;
    for (int g = k; g >= 1; --g) {
        const int from = g == 1 ? 0 : start[size_t(g)][size_t(j)];
        std::vector<int> group;
        for (int i = from; i < j; ++i)
            group.push_back(i);
        groups.insert(groups.begin(), group);
        j = from;
    }
    return groups;
}

// With the page width taken as 1, an uncropped row is 1 / (sum of its aspects) high: two photos of
// aspect 1.5 make a row of height 1/3.
LayoutNode fittedRows(const std::vector<double> &aspects, double targetAspect)
{
    const int n = int(aspects.size());
    if (n < 2)
        return LayoutNode::leaf();
    std::vector<double> clamped;
    for (double a : aspects)
        clamped.push_back(clampAspect(a));
    std::vector<std::vector<int>> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= std::min(n, 6); ++k) {
        const std::vector<std::vector<int>> groups = linearPartition(clamped, k);
        if (std::any_of(groups.begin(), groups.end(), [](const auto &g) { return g.empty(); }))
            continue;
        double total = 0;
        double tallest = 0;
        double lowest = std::numeric_limits<double>::infinity();
        for (const auto &group : groups) {
            double sum = 0;
            for (int i : group)
                sum += clamped[size_t(i)];
            const double height = 1 / sum;
            total += height;
            tallest = std::max(tallest, height);
            lowest = std::min(lowest, height);
        }
        // 1 / total is the aspect of all rows stacked. The logarithm makes twice too wide cost as
        // much as twice too tall. Four square photos on a square page score 0 in two rows, but
        // ln(4) squared, about 1.92, in one.
        const double fit = std::log((1 / total) / targetAspect);
        const double score = fit * fit + 0.04 * std::log(tallest / lowest);
        if (score < bestScore) {
            bestScore = score;
            best = groups;
        }
    }
    std::vector<LayoutNode> rows;
    Weights heights;
    for (const auto &group : best) {
        double sum = 0;
        Weights widths;
        for (int i : group) {
            sum += clamped[size_t(i)];
            widths.push_back(clamped[size_t(i)]);
        }
        heights.push_back(1 / sum);
        rows.push_back(group.size() == 1 ? LayoutNode::leaf() : LayoutSplit::rowOfCells(int(group.size()), widths));
    }
    if (rows.size() == 1)
        return rows.front();
    return LayoutSplit::column(std::move(rows), heights);
}

// Fills the columns greedily, each photo going to the one that is shortest so far. Cells therefore
// do not follow the photos' order, which is why the order is returned with the tree.
SmartColumns smartColumns(const std::vector<double> &aspects, double targetAspect)
{
    const int n = int(aspects.size());
    if (n == 0)
        return {LayoutNode::leaf(), {}};
    if (n == 1)
        return {LayoutNode::leaf(), {0}};
    std::vector<std::vector<int>> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= std::min(n, 6); ++k) {
        std::vector<std::vector<int>> columns(static_cast<size_t>(k));
        std::vector<double> heights(size_t(k), 0);
        for (int i = 0; i < n; ++i) {
            int lowest = 0;
            for (int c = 1; c < k; ++c) {
                // The margin keeps rounding errors from deciding between equally high columns; the
                // first of them wins.
                if (heights[size_t(c)] < heights[size_t(lowest)] - 0.000000001)
                    lowest = c;
            }
            columns[size_t(lowest)].push_back(i);
            heights[size_t(lowest)] += 1 / clampAspect(aspects[size_t(i)]);
        }
        if (std::any_of(columns.begin(), columns.end(), [](const auto &c) { return c.empty(); }))
            continue;
        // In units of the column width the page is k / targetAspect high: three columns on a page
        // of aspect 1.5 should each be 2 high.
        const double target = k / targetAspect;
        double score = 0;
        for (double h : heights) {
            const double off = std::log(h / target);
            score += off * off;
        }
        score /= k;
        if (score < bestScore) {
            bestScore = score;
            best = columns;
        }
    }
    const auto stack = [&](const std::vector<int> &photos) {
        if (photos.size() == 1)
            return LayoutNode::leaf();
        Weights weights;
        for (int i : photos)
            weights.push_back(1 / clampAspect(aspects[size_t(i)]));
        return LayoutSplit::columnOfCells(int(photos.size()), weights);
    };
    // Cells are listed column by column: three square photos in two columns give {0, 2} and {1},
    // so order is 0, 2, 1.
    SmartColumns out;
    for (const auto &column : best)
        out.order.insert(out.order.end(), column.begin(), column.end());
    if (best.size() == 1) {
        out.tree = stack(best.front());
        return out;
    }
    std::vector<LayoutNode> columns;
    for (const auto &column : best)
        columns.push_back(stack(column));
    // No weights, because the heights above were measured with every column equally wide.
    out.tree = LayoutSplit::row(std::move(columns));
    return out;
}

LayoutNode withEqualWeights(const LayoutNode &tree)
{
    const LayoutSplit *split = tree.split();
    if (!split)
        return tree;
    std::vector<LayoutNode> children;
    for (const LayoutNode &child : split->children())
        children.push_back(withEqualWeights(child));
    return LayoutSplit(std::move(children), split->horizontal());
}

} // namespace CollageLayouts

} // namespace tv
