#pragma once

// The tree that divides a collage page into cells: a leaf is one cell, a
// split lays its children side by side (h) or stacked, each taking its
// weight's share of the split's length. Nodes are immutable and shared, so
// a new tree made by a drag or a new layout shares every untouched subtree
// with the old one, and whole projects stay cheap to keep for undo.
//
// Cells are numbered by a depth-first walk that visits a split's children
// in order; slot n of a project belongs to cell n.

#include "app/core/json_fields.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tv {

class LayoutSplit;

// A file value of the wrong kind where the collage format expects another.
// Readers throw it; the autosave reader catches it and starts without the
// saved collage.
using CollageFormatError = JsonFieldError;

class LayoutNode
{
public:
    // The leaf: one cell. Every leaf is this same empty value.
    LayoutNode() = default;
    LayoutNode(LayoutSplit split); // NOLINT(google-explicit-constructor): a split is a node

    static LayoutNode leaf() { return {}; }

    bool isLeaf() const { return !m_split; }
    // Null for a leaf.
    const LayoutSplit *split() const { return m_split.get(); }
    int cellCount() const;

    // Same shape and the same weights.
    friend bool operator==(const LayoutNode &a, const LayoutNode &b);

    // {"t":"leaf"} or the split's object.
    nlohmann::ordered_json toJson() const;
    // A split object becomes a split; anything else a leaf. Throws
    // CollageFormatError on a split of the wrong kinds, and on splits nested
    // more than kMaxDepth deep: far beyond any collage a person makes, and
    // still well inside the stack of every walk over the tree. Reading keeps
    // its own stack, so the limit is not what protects the reader.
    static LayoutNode fromJson(const nlohmann::json &json);
    static constexpr int kMaxDepth = 10000;

private:
    friend class LayoutSplit;
    std::shared_ptr<const LayoutSplit> m_split;
};

nlohmann::ordered_json layoutNodeToJson(const LayoutNode &node);

class LayoutSplit
{
public:
    // Weights missing or of another count than the children: equal shares.
    // Otherwise each weight that is not a finite positive number becomes
    // 0.0001, and all are divided by their sum.
    LayoutSplit(std::vector<LayoutNode> children, bool horizontal,
                std::optional<std::vector<double>> weights = std::nullopt);
    LayoutSplit(const LayoutSplit &) = default;
    LayoutSplit(LayoutSplit &&) = default;
    LayoutSplit &operator=(const LayoutSplit &) = default;
    LayoutSplit &operator=(LayoutSplit &&) = default;
    // Takes a deep tree apart one level at a time instead of nesting one
    // destructor per level.
    ~LayoutSplit();

    bool horizontal() const { return m_horizontal; }
    const std::vector<LayoutNode> &children() const { return m_children; }
    const std::vector<double> &weights() const { return m_weights; }
    int cellCount() const { return m_cellCount; }

    static LayoutNode row(std::vector<LayoutNode> children, std::optional<std::vector<double>> weights = std::nullopt);
    static LayoutNode column(std::vector<LayoutNode> children,
                             std::optional<std::vector<double>> weights = std::nullopt);
    static LayoutNode rowOfCells(int n, std::optional<std::vector<double>> weights = std::nullopt);
    static LayoutNode columnOfCells(int n, std::optional<std::vector<double>> weights = std::nullopt);
    // rows of columns cells, equal weights; 1 x 1 is a leaf.
    static LayoutNode grid(int rows, int columns);
    // Mirrored across the diagonal: every split's direction flipped, the
    // weights kept.
    static LayoutNode transposed(const LayoutNode &node);

    // The same split with new weights (normalised as on construction).
    LayoutSplit withWeights(std::vector<double> weights) const;

    // The split reached by following child indices from root, or nothing
    // when an index is out of range or a leaf comes first.
    static const LayoutSplit *splitAt(const LayoutNode &root, const std::vector<int> &path);
    // root with the split at the end of path given new weights by change;
    // every split on the way is a copy with the one child replaced, the rest
    // shared. A path that does not end at a split leaves the tree as it is.
    static LayoutNode rebuildAlong(const LayoutNode &root, const std::vector<int> &path,
                                   const std::function<std::vector<double>(const LayoutSplit &)> &change);

    nlohmann::ordered_json toJson() const;

private:
    bool m_horizontal = true;
    std::vector<LayoutNode> m_children;
    std::vector<double> m_weights;
    int m_cellCount = 0;
};

} // namespace tv
