/*
 * Builds, compares, edits, reads and writes the tree that divides the page into cells. A node is
 * either a leaf, which is one cell, or shares ownership of a LayoutSplit with child nodes and one
 * weight per child. Edits build new splits along the changed path and share the other branches.
 * Reading JSON and destroying a tree use a stack of their own instead of recursion, while writing,
 * comparing, transposing and rebuilding recurse once per level.
 */
#include "app/collage/layout_tree.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <string>

namespace tv {

namespace {

// A weight the user dragged to nothing, or one a file gave as 0 or NaN,
// still gets a sliver: a zero share would make its cell vanish and the
// divider beside it impossible to grab.
constexpr double kSmallestWeight = 0.0001;

// Answers one share per child, adding up to 1: weights 3 and 1 become 0.75 and 0.25. A missing
// list, or one of the wrong length, gives equal shares, so four children get 0.25 each. The sliver
// is put in before dividing, so it is relative to the other given weights: 1 and 0 end as about
// 0.9999 and 0.0001.
std::vector<double> normalisedWeights(std::size_t count, const std::optional<std::vector<double>> &given)
{
    if (!given || given->size() != count || count == 0)
        return std::vector<double>(count, count == 0 ? 0.0 : 1.0 / double(count));
    std::vector<double> weights = *given;
    double sum = 0;
    for (double &w : weights) {
        if (!std::isfinite(w) || w <= 0)
            w = kSmallestWeight;
        sum += w;
    }
    for (double &w : weights)
        w /= sum;
    return weights;
}

std::vector<LayoutNode> leaves(int n)
{
    // A negative count would turn into a huge size_t, so it is raised to 0.
    return std::vector<LayoutNode>(std::size_t(std::max(n, 0)), LayoutNode::leaf());
}

// Whatever fails this test is read as a leaf, be it null, a number or an unknown "t". Only an
// object that does claim to be a split can make the reader throw.
bool isSplitObject(const nlohmann::json &json)
{
    if (!json.is_object())
        return false;
    const auto t = json.find("t");
    return t != json.end() && t->is_string() && t->get<std::string>() == "split";
}

// The reference points into the caller's JSON, and readTree keeps its address while it works.
const nlohmann::json &childrenOf(const nlohmann::json &split)
{
    const auto c = split.find("c");
    if (c == split.end() || !c->is_array())
        throw CollageFormatError("layout split without a child array");
    return *c;
}

// Null weights count as absent, and an "h" that is missing or not a boolean means a column. A
// weight array of the wrong length is no error here; the constructor replaces it with equal
// shares.
LayoutNode finishSplit(const nlohmann::json &json, std::vector<LayoutNode> children)
{
    std::optional<std::vector<double>> weights;
    if (const auto w = json.find("w"); w != json.end() && !w->is_null()) {
        if (!w->is_array())
            throw CollageFormatError("layout weights are not an array");
        weights.emplace();
        for (const auto &value : *w) {
            if (!value.is_number())
                throw CollageFormatError("layout weight is not a number");
            weights->push_back(value.get<double>());
        }
    }
    const auto h = json.find("h");
    const bool horizontal = h != json.end() && h->is_boolean() && h->get<bool>();
    return LayoutSplit(std::move(children), horizontal, std::move(weights));
}

// Depth first with a stack of its own: the splits still being read, each
// with the children read so far.
LayoutNode readTree(const nlohmann::json &root)
{
    if (!isSplitObject(root))
        return LayoutNode::leaf();
    struct Open
    {
        const nlohmann::json *split;
        const nlohmann::json *children;
        std::size_t next = 0;
        std::vector<LayoutNode> read;
    };
    std::vector<Open> open;
    open.push_back({&root, &childrenOf(root), 0, {}});
    while (true) {
        Open &top = open.back();
        if (top.next < top.children->size()) {
            // The index moves on before the child is entered, so reading resumes at the next
            // sibling when the child is done.
            const nlohmann::json &child = (*top.children)[top.next++];
            if (!isSplitObject(child)) {
                top.read.push_back(LayoutNode::leaf());
                continue;
            }
            // The stack size is the number of nested splits including the root, so exactly
            // kMaxDepth levels are accepted.
            if (open.size() >= std::size_t(LayoutNode::kMaxDepth))
                throw CollageFormatError("layout tree nested too deep");
            const nlohmann::json &grandChildren = childrenOf(child);
            // This may move the stack's entries and leave top dangling, so the loop fetches it
            // again.
            open.push_back({&child, &grandChildren, 0, {}});
            continue;
        }
        // All children are read, so the split is built before its entry is popped, then appended
        // to its parent. For a root holding a leaf and a split of two leaves, the inner split
        // closes first and becomes the root's second child.
        LayoutNode done = finishSplit(*top.split, std::move(top.read));
        open.pop_back();
        if (open.empty())
            return done;
        open.back().read.push_back(std::move(done));
    }
}

} // namespace

LayoutNode::LayoutNode(LayoutSplit split)
    // Not made const: the destructor of the last owner may empty it.
    : m_split(std::make_shared<LayoutSplit>(std::move(split)))
{
}

int LayoutNode::cellCount() const
{
    return m_split ? m_split->cellCount() : 1;
}

bool operator==(const LayoutNode &a, const LayoutNode &b)
{
    // Covers two leaves, both null, and two nodes sharing one split, which spares walking
    // unchanged trees.
    if (a.m_split == b.m_split)
        return true;
    if (!a.m_split || !b.m_split)
        return false;
    const LayoutSplit &x = *a.m_split;
    const LayoutSplit &y = *b.m_split;
    // Weights are compared exactly, without a tolerance.
    return x.horizontal() == y.horizontal() && x.weights() == y.weights() && x.children() == y.children();
}

nlohmann::ordered_json LayoutNode::toJson() const
{
    if (!m_split)
        return nlohmann::ordered_json {{"t", "leaf"}};
    return m_split->toJson();
}

LayoutNode LayoutNode::fromJson(const nlohmann::json &json)
{
    return readTree(json);
}

nlohmann::ordered_json layoutNodeToJson(const LayoutNode &node)
{
    return node.toJson();
}

// The weights are counted from m_children because the parameter has been moved from by then, which
// needs m_children to be declared before m_weights.
LayoutSplit::LayoutSplit(std::vector<LayoutNode> children, bool horizontal, std::optional<std::vector<double>> weights)
    : m_horizontal(horizontal)
    , m_children(std::move(children))
    , m_weights(normalisedWeights(m_children.size(), weights))
{
    for (const LayoutNode &child : m_children)
        m_cellCount += child.cellCount();
}

// Takes the tree apart in a loop, since letting each child destroy its own children would recurse
// once per level and could exhaust the call stack. A split emptied here has nothing left to do
// when its own destructor runs.
LayoutSplit::~LayoutSplit()
{
    std::vector<LayoutNode> pending = std::move(m_children);
    while (!pending.empty()) {
        LayoutNode node = std::move(pending.back());
        pending.pop_back();
        // Only a split nobody else holds is emptied; a shared one stays
        // whole for its other owners.
        if (node.m_split && node.m_split.use_count() == 1) {
            // Whatever another thread's copy read happened before it let go.
            std::atomic_thread_fence(std::memory_order_acquire);
            auto &children = const_cast<LayoutSplit &>(*node.m_split).m_children;
            std::move(children.begin(), children.end(), std::back_inserter(pending));
            children.clear();
        }
    }
}

LayoutNode LayoutSplit::row(std::vector<LayoutNode> children, std::optional<std::vector<double>> weights)
{
    return LayoutSplit(std::move(children), true, std::move(weights));
}

LayoutNode LayoutSplit::column(std::vector<LayoutNode> children, std::optional<std::vector<double>> weights)
{
    return LayoutSplit(std::move(children), false, std::move(weights));
}

LayoutNode LayoutSplit::rowOfCells(int n, std::optional<std::vector<double>> weights)
{
    return row(leaves(n), std::move(weights));
}

LayoutNode LayoutSplit::columnOfCells(int n, std::optional<std::vector<double>> weights)
{
    return column(leaves(n), std::move(weights));
}

// Counts below 1 are treated as 1. A grid of 2 rows and 3 columns is a column of two nodes that
// share one row split, giving six cells.
LayoutNode LayoutSplit::grid(int rows, int columns)
{
    if (rows <= 1 && columns <= 1)
        return LayoutNode::leaf();
    if (rows <= 1)
        return rowOfCells(columns);
    if (columns <= 1)
        return columnOfCells(rows);
    return column(std::vector<LayoutNode>(std::size_t(rows), rowOfCells(columns)));
}

// Turns rows into columns and back at every level while child order and weights stay: a row of
// 0.75 and 0.25 becomes a column with the same shares from the top.
LayoutNode LayoutSplit::transposed(const LayoutNode &node)
{
    const LayoutSplit *split = node.split();
    if (!split)
        return node;
    std::vector<LayoutNode> children;
    children.reserve(split->children().size());
    for (const LayoutNode &child : split->children())
        children.push_back(transposed(child));
    return LayoutSplit(std::move(children), !split->horizontal(), split->weights());
}

LayoutSplit LayoutSplit::withWeights(std::vector<double> weights) const
{
    return LayoutSplit(m_children, m_horizontal, std::move(weights));
}

// Each path entry is a child index, starting at the root; an empty path means the root itself. The
// answer is null when the path leaves the tree or ends at a leaf, and it points into the tree, so
// it must not outlive it.
const LayoutSplit *LayoutSplit::splitAt(const LayoutNode &root, const std::vector<int> &path)
{
    const LayoutNode *node = &root;
    for (int index : path) {
        const LayoutSplit *split = node->split();
        if (!split || index < 0 || index >= int(split->children().size()))
            return nullptr;
        node = &split->children()[std::size_t(index)];
    }
    return node->split();
}

// Replaces the weights of the split at path with what change answers for it. Siblings off the path
// are shared, not copied. If the path does not lead to a split, change is not called and the
// result equals root.
LayoutNode LayoutSplit::rebuildAlong(const LayoutNode &root, const std::vector<int> &path,
                                     const std::function<std::vector<double>(const LayoutSplit &)> &change)
{
    // Walks down by index; each level answers its own copy on the way back.
    std::function<LayoutNode(const LayoutNode &, std::size_t)> rebuild
        = [&](const LayoutNode &node, std::size_t depth) -> LayoutNode {
        const LayoutSplit *split = node.split();
        if (!split)
            return node;
        if (depth == path.size())
            return split->withWeights(change(*split));
        const int index = path[depth];
        if (index < 0 || index >= int(split->children().size()))
            return node;
        std::vector<LayoutNode> children = split->children();
        children[std::size_t(index)] = rebuild(children[std::size_t(index)], depth + 1);
        return LayoutSplit(std::move(children), split->horizontal(), split->weights());
    };
    return rebuild(root, 0);
}

nlohmann::ordered_json LayoutSplit::toJson() const
{
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const LayoutNode &child : m_children)
        children.push_back(child.toJson());
    // The keys are written in the order they are added here. The weights are the normalised
    // shares, not the numbers first given.
    nlohmann::ordered_json json;
    json["t"] = "split";
    json["h"] = m_horizontal;
    json["w"] = m_weights;
    json["c"] = std::move(children);
    return json;
}

} // namespace tv
