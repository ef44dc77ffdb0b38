#pragma once

// Where the cells of a collage lie on a canvas of a given size: the one
// computation the editor canvas, the exported image and the layout
// thumbnails share, so what the user arranges is what prints. Pure
// functions of immutable values.

#include "app/collage/layout_tree.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tv {

// One line between neighbouring children of a split.
struct LayoutDivider
{
    // Child indices from the root down to the split; empty for the root.
    std::vector<int> path;
    // The child before the divider (left or upper); the one after is index + 1.
    int index = 0;
    // The split's direction: true = children side by side, a vertical line.
    bool horizontal = true;
    // The middle of the gap, on the split's axis.
    double position = 0;
    // The line's extent on the other axis.
    double start = 0;
    double end = 0;
    // The pixels a weight of 1 stands for: the split's length less its gaps.
    double available = 1;

    friend bool operator==(const LayoutDivider &, const LayoutDivider &) = default;
};

class CollageGeometry
{
public:
    // margin, spacing and radius are shares of the canvas's shorter side.
    static CollageGeometry compute(const LayoutNode &tree, QSizeF size, double margin, double spacing,
                                   double radius = 0);

    QSizeF size() const { return m_size; }
    double gap() const { return m_gap; }
    double radius() const { return m_radius; }
    // In cell order.
    const std::vector<QRectF> &cells() const { return m_cells; }
    // In the order the walk meets them: a split's divider after child j
    // follows everything inside child j.
    const std::vector<LayoutDivider> &dividers() const { return m_dividers; }

    // The cell holding the point (right and bottom edges excluded), or
    // nothing in a gap or the margin.
    std::optional<int> cellAt(QPointF point) const;
    // The cell holding the point, else the closest; ties go to the earlier.
    std::optional<int> nearestCell(QPointF point) const;

private:
    void walk(const LayoutNode &node, const QRectF &rect, std::vector<int> &path);

    QSizeF m_size;
    double m_gap = 0;
    double m_radius = 0;
    std::vector<QRectF> m_cells;
    std::vector<LayoutDivider> m_dividers;
};

// The tree after dragging the given dividers of geometry (indices into its
// dividers(), computed for tree) by delta pixels along their axis. Each
// cell beside a divider keeps at least min(24 px, the smaller of the two);
// aligned dividers move together by the delta all of them allow.
LayoutNode moveDividers(const LayoutNode &tree, const CollageGeometry &geometry, const std::vector<int> &dividers,
                        double delta);

} // namespace tv
