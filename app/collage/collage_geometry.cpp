/*
 * Turns a layout tree into pixel rectangles, finds cells under a point, places photos in cells and
 * applies divider drags. compute sets the pixel measures and lets walk fill the lists of cells and
 * dividers; after that the geometry is only read. moveDividers takes a geometry together with the
 * tree it was computed from and returns a new tree, so a new geometry has to be computed after a
 * drag.
 */
#include "app/collage/collage_geometry.h"

#include "app/collage/collage_project.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {

namespace {

// A cell may be dragged down to this size, no further: small enough for
// tight layouts, large enough to still hold a recognisable photo and to be
// grabbed again.
constexpr double kSmallestCellPx = 24;

} // namespace

// On a 1000 × 800 canvas the shorter side is 800, so a margin of 0.05 is 40 px and a spacing of
// 0.02 is 16 px, leaving 920 × 720 inside. Negative shares count as zero.
CollageGeometry CollageGeometry::compute(const LayoutNode &tree, QSizeF size, double margin, double spacing,
                                         double radius)
{
    CollageGeometry g;
    g.m_size = size;
    const double shorter = std::min(size.width(), size.height());
    g.m_gap = std::max(0.0, spacing * shorter);
    const double marginPx = std::max(0.0, margin * shorter);
    g.m_radius = std::max(0.0, radius * shorter);
    // Never narrower or shorter than a pixel, so every cell has an area to
    // hit and to draw into, even on a canvas smaller than its margins.
    const QRectF inner(marginPx, marginPx, std::max(1.0, size.width() - 2 * marginPx),
                       std::max(1.0, size.height() - 2 * marginPx));
    g.m_cells.reserve(std::size_t(tree.cellCount()));
    std::vector<int> path;
    g.walk(tree, inner, path);
    return g;
}

// Goes depth first, so a cell's number is the position of its leaf in the tree; renderCollage
// pairs slots with cells by that number. path is one shared stack: each push is undone after the
// child, which leaves it naming the current split when a divider is recorded.
void CollageGeometry::walk(const LayoutNode &node, const QRectF &rect, std::vector<int> &path)
{
    const LayoutSplit *split = node.split();
    if (!split) {
        m_cells.push_back(rect);
        return;
    }
    const auto &children = split->children();
    const std::size_t n = children.size();
    const bool h = split->horizontal();
    const double extent = h ? rect.width() : rect.height();
    // A width of 920 with one 16 px gap leaves 904, so two weights of 0.5 give 452 each. The floor
    // of 1 also matters to moveDividers, which divides by this value.
    const double available = std::max(1.0, extent - double(n > 0 ? n - 1 : 0) * m_gap);
    double g = h ? rect.left() : rect.top();
    for (std::size_t j = 0; j < n; ++j) {
        const double length = split->weights()[j] * available;
        const QRectF child
            = h ? QRectF(g, rect.top(), length, rect.height()) : QRectF(rect.left(), g, rect.width(), length);
        path.push_back(int(j));
        walk(children[j], child, path);
        path.pop_back();
        if (j + 1 < n) {
            LayoutDivider divider;
            divider.path = path;
            divider.index = int(j);
            divider.horizontal = h;
            divider.position = g + length + m_gap / 2;
            divider.start = h ? rect.top() : rect.left();
            divider.end = h ? rect.bottom() : rect.right();
            divider.available = available;
            m_dividers.push_back(std::move(divider));
        }
        g += length + m_gap;
    }
}

std::optional<int> CollageGeometry::cellAt(QPointF p) const
{
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const QRectF &c = m_cells[i];
        // With no gap two cells share an edge, and a point on it belongs to the right or lower
        // one.
        if (c.left() <= p.x() && p.x() < c.right() && c.top() <= p.y() && p.y() < c.bottom())
            return int(i);
    }
    return std::nullopt;
}

std::optional<int> CollageGeometry::nearestCell(QPointF p) const
{
    if (std::optional<int> inside = cellAt(p))
        return inside;
    std::optional<int> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const QRectF &c = m_cells[i];
        // dx and dy are zero while the point lies within the cell's span on that axis. Squared
        // distances are enough to compare. Nothing is returned when there are no cells.
        const double dx = std::max({0.0, c.left() - p.x(), p.x() - c.right()});
        const double dy = std::max({0.0, c.top() - p.y(), p.y() - c.bottom()});
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

// aspect must be above zero. In a 400 × 300 cell, a photo of aspect 1.5 covers at 450 × 300 and is
// contained at 400 × 267. An odd qt inverts the aspect first.
SlotPlacement CollageSlot::placeIn(const QRectF &cell, double aspect) const
{
    if (qt % 2 == 1)
        aspect = 1 / aspect;
    const double W = cell.width();
    const double H = cell.height();
    const bool cover = fit == CollagePhotoFit::cover;
    const bool narrower = W / H > aspect;
    double width = 0;
    double height = 0;
    if (cover == narrower) {
        width = W;
        height = W / aspect;
    } else {
        width = aspect * H;
        height = H;
    }
    width *= zoom;
    height *= zoom;
    // Slack is how far the photo can shift before its edge enters the cell: 450 over 400 leaves 25
    // px each way, and px of 1 uses all of it. A side shorter than the cell has none.
    const QPointF slack(std::max(0.0, (width - W) / 2), std::max(0.0, (height - H) / 2));
    return SlotPlacement {cell.center() + QPointF(px * slack.x(), py * slack.y()), QSizeF(width, height), slack};
}

LayoutNode moveDividers(const LayoutNode &tree, const CollageGeometry &geometry, const std::vector<int> &dividers,
                        double delta)
{
    const auto &all = geometry.dividers();
    auto dividerAt = [&all](int i) -> const LayoutDivider * {
        return i >= 0 && std::size_t(i) < all.size() ? &all[std::size_t(i)] : nullptr;
    };
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    for (int i : dividers) {
        const LayoutDivider *d = dividerAt(i);
        const LayoutSplit *split = d ? LayoutSplit::splitAt(tree, d->path) : nullptr;
        if (!split || d->index + 1 >= int(split->weights().size()))
            continue;
        const double a = split->weights()[std::size_t(d->index)] * d->available;
        const double b = split->weights()[std::size_t(d->index) + 1] * d->available;
        // With a = 100 and b = 30, keep is 24 and the move may run from -76 to 6. If b is already
        // 20, keep is 20, so that cell can grow but not shrink.
        const double keep = std::min({kSmallestCellPx, a, b});
        lower = std::max(lower, keep - a);
        upper = std::min(upper, b - keep);
    }
    if (lower > upper)
        return tree;
    const double moved = std::clamp(delta, lower, upper);
    // An infinite or NaN delta that no divider has limited must not reach the weights.
    if (moved == 0 || !std::isfinite(moved))
        return tree;
    LayoutNode result = tree;
    for (int i : dividers) {
        const LayoutDivider *d = dividerAt(i);
        if (!d)
            continue;
        // What one weight gains the other loses, so their sum stays the same. Only weights change,
        // so the paths of the remaining dividers still fit result.
        result = LayoutSplit::rebuildAlong(result, d->path, [d, moved](const LayoutSplit &split) {
            std::vector<double> weights = split.weights();
            if (d->index + 1 < int(weights.size())) {
                weights[std::size_t(d->index)] += moved / d->available;
                weights[std::size_t(d->index) + 1] -= moved / d->available;
            }
            return weights;
        });
    }
    return result;
}

} // namespace tv
