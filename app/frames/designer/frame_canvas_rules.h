#pragma once

// The design canvas's geometry and gesture arithmetic, kept out of the
// widget: the fit of the template into the canvas area, the hit tests of
// elements and of the selection's handles and buttons, and what each
// handle and button makes of the selected element.

#include "app/frames/designer/frame_design.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tv {

// The controller keeps the zoom within these.
inline constexpr double kMinCanvasZoom = 0.1;
inline constexpr double kMaxCanvasZoom = 5.0;
inline constexpr double kFitShare = 0.85;
inline constexpr double kHandleSide = 24;
inline constexpr double kButtonSide = 36;
inline constexpr double kButtonGap = 6;
inline constexpr double kRotateStep = 0.08726646259971647; // 5 degrees

struct CanvasFit
{
    double zoom = 1;
    QPointF pan;
};

// The template at 0.85 of the area, centred with the zoom as the
// controller clamps it; none while either size is empty.
std::optional<CanvasFit> fitTemplate(QSizeF templateSize, QSizeF area);

inline QPointF toTemplatePoint(QPointF view, double zoom, QPointF pan)
{
    return (view - pan) / zoom;
}

// The id of the topmost element under the template point: sized elements
// with their rotation, unsized ones by their measured box, not turned.
// Boxes hold their left and top edges, not their right and bottom ones.
std::optional<QString> hitTestElement(const FrameDesign &design, QPointF point, Qt::LayoutDirection direction);

enum class CanvasButton { editText, rotateLeft, rotateRight, enlarge, shrink, remove };
enum class CanvasControl { rotationHandle, resizeHandle, moveHandle, button };

// The handles and the button column of the selected element, in view
// pixels; their sizes do not change with the zoom.
struct SelectionControls
{
    QRectF outline;
    QRectF rotationHandle;
    QRectF resizeHandle;
    QRectF moveHandle;
    QList<CanvasButton> buttons;
    QRectF buttonColumn; // the column as drawn, for its buttons
    // Where presses count as the column's: the extent of six buttons, also
    // for elements with five, so a press just beside a shorter column
    // neither selects nor clears.
    QRectF buttonExtent;

    QRectF buttonRect(int index) const;
};

SelectionControls selectionControls(const DesignerElement &element, QSizeF measured, double zoom, QPointF pan);

struct ControlHit
{
    CanvasControl control = CanvasControl::button;
    std::optional<CanvasButton> button; // for a press on a button itself
};

// What a view point presses; none outside every control.
std::optional<ControlHit> controlAt(const SelectionControls &controls, QPointF view);

// A resize drag starts from this snapshot and every update starts again
// from it.
struct ResizeStart
{
    DesignerElement element;
    QSizeF size;
    std::optional<double> fontSize; // texts with a style only
};

ResizeStart resizeStart(const DesignerElement &element, Qt::LayoutDirection direction);
// delta in view pixels since the drag began.
DesignerElement resizedElement(const ResizeStart &start, QPointF delta, double zoom);
// The enlarge (1.1) and shrink (0.9) buttons.
DesignerElement scaledElement(const DesignerElement &element, double factor, Qt::LayoutDirection direction);

} // namespace tv
