/*
 * Turns sizes, points and elements into other values without keeping any state. A press goes
 * through controlAt against the rectangles that selectionControls laid out in view pixels, or
 * through hitTestElement in template coordinates. A resize drag takes one resizeStart snapshot and
 * feeds it to resizedElement with the whole delta so far, so rounding and clamping do not add up
 * between moves. Elements are never changed in place: the results are copies.
 */
#include "app/frames/designer/frame_canvas_rules.h"

#include "app/frames/designer/frame_painter.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

// Six buttons make 6 * 36 + 5 * 6 = 246 pixels, five make 204, so the shorter column leaves 21
// pixels of the extent free above and below it.
constexpr int kButtonExtentCount = 6;
constexpr double kMinSide = 10;
constexpr double kMinResizedFont = 8;
constexpr double kMaxResizedFont = 500;
constexpr double kMinScaledFont = 4;
constexpr double kMaxScaledFont = 800;
constexpr double kDefaultFont = 80;

bool inHalfOpen(const QRectF &rect, QPointF p)
{
    // QRectF::right() is left plus width, so two boxes that touch never both claim the shared
    // edge, and an empty box holds no point.
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

double columnHeight(int count)
{
    return count * kButtonSide + (count - 1) * kButtonGap;
}

} // namespace

std::optional<CanvasFit> fitTemplate(QSizeF templateSize, QSizeF area)
{
    const double w = templateSize.width();
    const double h = templateSize.height();
    if (w <= 0 || h <= 0 || area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    // Centred with the zoom the controller will keep, so a template far
    // larger or smaller than the area still sits in the middle.
    const double z
        = std::clamp(kFitShare * std::min(area.width() / w, area.height() / h), kMinCanvasZoom, kMaxCanvasZoom);
    // A 1875 x 2500 template in a 1000 x 1000 area gets zoom 0.85 * 0.4 = 0.34 and pan (181.25,
    // 75).
    return CanvasFit {z, QPointF((area.width() - w * z) / 2, (area.height() - h * z) / 2)};
}

std::optional<QString> hitTestElement(const FrameDesign &design, QPointF point, Qt::LayoutDirection direction)
{
    const QList<DesignerElement> ordered = design.elementsByZIndex();
    // The list ascends by z-index, so walking it backwards meets the topmost element first; among
    // equal z-indexes the later one in the design wins.
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
        const DesignerElement &e = *it;
        if (e.size.width() > 0 && e.size.height() > 0) {
            const QRectF box(e.position, e.size);
            const QPointF c = box.center();
            // For a 100 x 20 box at the origin turned a quarter, the point (50, 50) has d = (0,
            // 40) and turns back to (90, 10), inside the box.
            const QPointF d = point - c;
            const double cs = std::cos(e.rotation);
            const double sn = std::sin(e.rotation);
            // Turned back by the element's rotation (clockwise, y down).
            const QPointF local(c.x() + d.x() * cs + d.y() * sn, c.y() - d.x() * sn + d.y() * cs);
            if (inHalfOpen(box, local))
                return e.id;
        } else if (inHalfOpen(QRectF(e.position, measureElement(e, direction)), point)) {
            return e.id;
        }
    }
    return std::nullopt;
}

QRectF SelectionControls::buttonRect(int index) const
{
    return QRectF(buttonColumn.left(), buttonColumn.top() + index * (kButtonSide + kButtonGap), kButtonSide,
                  kButtonSide);
}

SelectionControls selectionControls(const DesignerElement &element, QSizeF measured, double zoom, QPointF pan)
{
    const double x = element.position.x() * zoom + pan.x();
    const double y = element.position.y() * zoom + pan.y();
    const double w = measured.width() * zoom;
    const double h = measured.height() * zoom;
    const double half = kHandleSide / 2;
    SelectionControls c;
    c.outline = QRectF(x, y, w, h);
    // The 24 pixel handle starts 30 above the outline, which leaves a gap of 6.
    c.rotationHandle = QRectF(x + w / 2 - half, y - 30, kHandleSide, kHandleSide);
    c.resizeHandle = QRectF(x + w - half, y + h - half, kHandleSide, kHandleSide);
    c.moveHandle = QRectF(x - half, y + h - half, kHandleSide, kHandleSide);
    if (element.type == DesignerElementType::text)
        c.buttons.append(CanvasButton::editText);
    c.buttons.append({CanvasButton::rotateLeft, CanvasButton::rotateRight, CanvasButton::enlarge, CanvasButton::shrink,
                      CanvasButton::remove});
    const double columnH = columnHeight(int(c.buttons.size()));
    c.buttonColumn = QRectF(x + w + 8, y + h / 2 - columnH / 2, kButtonSide, columnH);
    const double extentH = columnHeight(kButtonExtentCount);
    c.buttonExtent = QRectF(x + w + 8, y + h / 2 - extentH / 2, kButtonSide, extentH);
    return c;
}

// The order decides overlaps. The resize handle reaches 12 pixels past the outline's right edge
// while the column starts at 8, so on a low outline they share a strip, and the handle wins there.
std::optional<ControlHit> controlAt(const SelectionControls &c, QPointF v)
{
    if (inHalfOpen(c.rotationHandle, v))
        return ControlHit {CanvasControl::rotationHandle, std::nullopt};
    if (inHalfOpen(c.resizeHandle, v))
        return ControlHit {CanvasControl::resizeHandle, std::nullopt};
    if (inHalfOpen(c.moveHandle, v))
        return ControlHit {CanvasControl::moveHandle, std::nullopt};
    if (!inHalfOpen(c.buttonExtent, v))
        return std::nullopt;
    for (int i = 0; i < c.buttons.size(); ++i) {
        if (inHalfOpen(c.buttonRect(i), v))
            return ControlHit {CanvasControl::button, c.buttons[i]};
    }
    // A gap between buttons, or the free ends beside a shorter column: the press is still claimed,
    // but names no button.
    return ControlHit {CanvasControl::button, std::nullopt};
}

ResizeStart resizeStart(const DesignerElement &element, Qt::LayoutDirection direction)
{
    ResizeStart start {element, measureElement(element, direction), std::nullopt};
    if (element.type == DesignerElementType::text && element.textStyle)
        start.fontSize = element.textStyle->fontSize > 0 ? element.textStyle->fontSize : kDefaultFont;
    return start;
}

DesignerElement resizedElement(const ResizeStart &start, QPointF delta, double zoom)
{
    // The drag is in view pixels and sizes are in template units: 50 pixels at zoom 0.5 are 100
    // units.
    const QPointF d = delta / zoom;
    const double w = std::max(start.size.width() + d.x(), kMinSide);
    const double h = std::max(start.size.height() + d.y(), kMinSide);
    const DesignerElement &s = start.element;
    if (s.type == DesignerElementType::text && start.fontSize && s.textStyle) {
        // The font follows the mean of both sides' growth: 200 x 100 dragged to 300 x 100 gives (1
        // + 1.5) / 2 = 1.25, so size 80 becomes 100.
        const double ratio = (h / start.size.height() + w / start.size.width()) / 2;
        DesignerTextStyle style = *s.textStyle;
        style.fontSize = std::clamp(*start.fontSize * ratio, kMinResizedFont, kMaxResizedFont);
        return s.copyWith({.size = QSizeF(w, h), .textStyle = style, .color = style.color.value_or(s.color)});
    }
    return s.copyWith({.size = QSizeF(w, h)});
}

DesignerElement scaledElement(const DesignerElement &element, double factor, Qt::LayoutDirection direction)
{
    if (element.type == DesignerElementType::text) {
        DesignerTextStyle style = element.textStyle.value_or(DesignerTextStyle {});
        const double font = style.fontSize > 0 ? style.fontSize : kDefaultFont;
        style.fontSize = std::clamp(font * factor, kMinScaledFont, kMaxScaledFont);
        // A zero size lets the box be measured from the text again.
        return element.copyWith({.size = QSizeF(0, 0), .textStyle = style});
    }
    const QSizeF measured = measureElement(element, direction);
    QSizeF size = measured * factor;
    // The floor applies to shrinking alone, so enlarging a 5 wide element gives 5.5 and does not
    // jump to 10.
    if (factor < 1)
        size = QSizeF(std::max(size.width(), kMinSide), std::max(size.height(), kMinSide));
    return element.copyWith({.size = size});
}

} // namespace tv
