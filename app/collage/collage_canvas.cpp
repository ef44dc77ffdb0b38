/*
 * Shows a collage page in a scroll area and turns mouse, wheel, pinch and drag-and-drop input into
 * calls on the controller. The outer widget fits the page to its own size and hands that size to
 * the surface, which works out the cell geometry, tests hits and paints. Project edits go through
 * the controller, and its changed signal brings back the new geometry and a repaint. Continuous
 * edits keep a small session and are bracketed by beginGesture and endGesture, so each session
 * that opens a gesture must also close it. Hits, sessions and painting use canvas coordinates,
 * measured from the page's top left corner, while events and popups use widget or global ones.
 */
#include "app/collage/collage_canvas.h"

#include "app/collage/collage_image_cache.h"
#include "app/core/clock.h"
#include "app/core/texts.h"
#include "app/photos/raw_develop_service.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Sizes in pixels. A button is the icon plus padding on both sides, 17 + 2 * 5 = 27, and both the
// hit areas and the painted pill come from that square.
constexpr double kToolbarIcon = 17;
constexpr double kToolbarPad = 5;
constexpr double kToolbarButton = kToolbarIcon + 2 * kToolbarPad;
constexpr double kHandle = 22;

QColor primaryColour()
{
    return currentAppTheme().colors.primary;
}

// Gives the untranslated source text; scheduleTooltip passes it through tr when the tip is about
// to be shown.
QString toolbarTooltip(CollageToolbarControl control)
{
    switch (control) {
    case CollageToolbarControl::dragHandle:
        return u"גררו לתא אחר כדי להחליף"_s;
    case CollageToolbarControl::more:
        return u"עוד"_s;
    case CollageToolbarControl::rotate:
        return u"סיבוב"_s;
    case CollageToolbarControl::flip:
        return u"היפוך"_s;
    case CollageToolbarControl::effects:
        return u"אפקטים"_s;
    case CollageToolbarControl::remove:
        return u"הסרה מהתא"_s;
    }
    return {};
}

// Code points in the material icon font, to be drawn with materialIconFont. A value outside the
// enum gives 0.
char32_t toolbarIcon(CollageToolbarControl control)
{
    switch (control) {
    case CollageToolbarControl::dragHandle:
        return 0xe945; // drag_indicator
    case CollageToolbarControl::more:
        return 0xe5d4; // more_vert
    case CollageToolbarControl::rotate:
        return 0xe41a; // rotate_right
    case CollageToolbarControl::flip:
        return 0xe3e8; // flip
    case CollageToolbarControl::effects:
        return 0xe3ab; // auto_fix_high
    case CollageToolbarControl::remove:
        return 0xe872; // delete
    }
    return 0;
}

// Renders one font glyph into a transparent pixmap, because menu actions take a QIcon and not a
// character. The font size equals the pixmap's side, so the glyph fills it.
QIcon glyphIcon(char32_t glyph, const QColor &colour)
{
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(materialIconFont(36));
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, 36, 36), Qt::AlignCenter, materialIcon(glyph));
    return QIcon(pixmap);
}

// Maps a menu entry's value to its glyph. The values must match those that chooseFromMenu
// compares; whatever isn't listed, "remove" included, falls through to the bin glyph at the end.
char32_t menuIcon(const QString &value)
{
    if (value == u"pick" || value == u"replace")
        return 0xe2c7; // folder_open
    if (value == u"rotate")
        return 0xe41a;
    if (value == u"flip")
        return 0xe3e8;
    if (value == u"fit")
        return 0xe56b; // fit_screen
    if (value == u"effects")
        return 0xe3ab;
    if (value == u"reset")
        return 0xe042; // replay
    return 0xe872;
}

// Keeps the order of the dropped URLs and leaves out those that aren't local files. Null mime data
// or data without URLs gives an empty list, which callers take as "not a file drop".
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

QString onlyImagesText()
{
    return tv::tr(u"אפשר לגרור לכאן רק קבצי תמונה"_s);
}

// Failures win over overflow: with 2 failed and 3 overflowed only the failures are reported. An
// empty result means there is nothing to tell the user.
QString dropOutcomeText(int failed, int overflowed)
{
    if (failed >= 1)
        return tv::tr(u"{0} קבצים לא נפתחו"_s, {QString::number(failed)});
    if (overflowed > 0)
        return tv::tr(u"{0} תמונות לא נכנסו לפריסה — אפשר להתאים פריסה לכל התמונות"_s, {QString::number(overflowed)});
    return {};
}

} // namespace

// ---------------------------------------------------------------- canvas

CollageCanvas::CollageCanvas(CollageController &controller, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // The surface connects to the controller in its own constructor, before the connection made
    // here. On each change it therefore recomputes with the old canvas size first, and relayout
    // then gives it the new size if the aspect has changed. The closing relayout covers a project
    // that was there before this widget.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_surface = new CollageCanvasSurface(controller, clock, *this);
    m_scroll->setWidget(m_surface);
    connect(&controller, &CollageController::changed, this, &CollageCanvas::relayout);
    relayout();
}

CollageCanvas::~CollageCanvas() = default;

// An unchanged look returns early, so callers may set it repeatedly without causing a new layout.
void CollageCanvas::setLook(const CollageCanvasLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    relayout();
}

void CollageCanvas::setFocusTarget(QWidget *target)
{
    m_surface->m_focusTarget = target;
}

void CollageCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Runs on every controller change, resize and change of look. Without a project the canvas size
// becomes empty, which makes the surface drop its geometry and paint nothing.
void CollageCanvas::relayout()
{
    m_scroll->setGeometry(rect());
    const ProjectPtr &project = m_controller.project();
    if (!project) {
        m_fit = {};
        m_surface->setCanvasSize({});
        return;
    }
    m_fit = fitCollageCanvas(size(), project->aspect(), m_look.zoom);
    // Both bars are forced on or off together rather than left to Qt, so the viewport can't switch
    // between having and lacking a bar while the sizes are being settled.
    const Qt::ScrollBarPolicy policy = m_fit.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    m_scroll->setHorizontalScrollBarPolicy(policy);
    m_scroll->setVerticalScrollBarPolicy(policy);
    const QSize block = m_fit.canvas + QSize(2 * kMargin, 2 * kMargin);
    // While scrolling, the minimum size makes the surface larger than the viewport, with kMargin
    // around the page and at least this widget's size. Otherwise it must go back to zero, or the
    // resizable scroll area would keep the surface at its last large size.
    m_surface->setMinimumSize(m_fit.scrolls ? block.expandedTo(size()) : QSize(0, 0));
    m_surface->setCanvasSize(m_fit.canvas);
}

// ---------------------------------------------------------------- surface

CollageCanvasSurface::CollageCanvasSurface(CollageController &controller, Clock &clock, CollageCanvas &canvas)
    : m_controller(controller)
    , m_canvas(canvas)
    , m_wheelTimer(clock.createTimer())
{
    // Without mouse tracking, move events would arrive only while a button is down, and hover,
    // cursor and tooltips would not work.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    connect(&controller, &CollageController::changed, this, &CollageCanvasSurface::onControllerChanged);
    // The drag is run through a member function object, and this is its default. exec blocks in
    // its own event loop until the photo is dropped or the drag is cancelled.
    m_dragRunner = [](QDrag &drag) { drag.exec(Qt::MoveAction); };
    m_tipTimer.setSingleShot(true);
    m_spinClock.start();
    // The spinner's angle comes from m_spinClock and not from the number of ticks, so this
    // interval sets only the smoothness, about 25 frames a second. paintEvent starts and stops the
    // timer.
    m_spinTimer.setInterval(40);
    connect(&m_spinTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_pillTimer.setInterval(16);
    connect(&m_pillTimer, &QTimer::timeout, this, &CollageCanvasSurface::stepPills);
}

// A wheel gesture stays open until its timer fires. If the surface goes away before that, the
// timer is stopped so that its callback can't run on a dead object, and the gesture is closed here
// to keep beginGesture and endGesture paired.
CollageCanvasSurface::~CollageCanvasSurface()
{
    m_wheelTimer->stop();
    if (m_wheelGestureOpen)
        m_controller.endGesture();
}

void CollageCanvasSurface::setCanvasSize(QSize size)
{
    // The surface follows the controller itself; only a new size needs
    // the geometry again here.
    if (size == m_canvasSize)
        return;
    m_canvasSize = size;
    onControllerChanged();
}

// Top left corner of the page, centred in the surface. The division is in whole pixels: a surface
// 1000 wide with a canvas of 801 gives 199 / 2 = 99. The result changes with the surface's size,
// so it is computed on each call and not stored.
QPoint CollageCanvasSurface::origin() const
{
    return QPoint((width() - m_canvasSize.width()) / 2, (height() - m_canvasSize.height()) / 2);
}

QPoint CollageCanvasSurface::toWidget(QPointF canvasPoint) const
{
    return (canvasPoint + QPointF(origin())).toPoint();
}

QPointF CollageCanvasSurface::toCanvas(QPointF widgetPoint) const
{
    return widgetPoint - QPointF(origin());
}

// Recomputes the cell geometry from the project's layout, margin, spacing and radius. The geometry
// is empty when there is no project or the canvas has no area, so each user of m_geometry has to
// test it first.
void CollageCanvasSurface::onControllerChanged()
{
    const ProjectPtr &project = m_controller.project();
    if (!project || m_canvasSize.isEmpty()) {
        m_geometry.reset();
    } else {
        m_geometry = CollageGeometry::compute(project->layout(), QSizeF(m_canvasSize), project->margin(),
                                              project->spacing(), project->radius());
    }
    // Overlays of cells, dividers and captions that are gone lose their
    // hover at once.
    const int cells = m_geometry ? int(m_geometry->cells().size()) : 0;
    // Hover is stored as an index, so after a removal it could point past the end of the new
    // lists. An index equal to the count is already out of range: with 3 cells, a hover on 3 is
    // cleared and one on 2 stays.
    const int dividers = m_geometry ? int(m_geometry->dividers().size()) : 0;
    const int captions = project ? int(project->texts().size()) : 0;
    auto within = [](std::optional<int> &index, int count) {
        if (index && *index >= count)
            index.reset();
    };
    within(m_hoveredCell, cells);
    within(m_hoveredToolbar, cells);
    within(m_hoveredDivider, dividers);
    within(m_hoveredCaption, captions);
    update();
}

// Gives no value both for an empty cell and for an index out of range, so callers can use the
// result as the test for "there is a photo here".
std::optional<CollageSlot> CollageCanvasSurface::slotAt(int cell) const
{
    const ProjectPtr &project = m_controller.project();
    if (!project || cell < 0 || cell >= project->cellSlots().size())
        return std::nullopt;
    return project->cellSlots().at(cell);
}

// An index that no longer exists gives an empty rectangle. The painting helpers rely on that to
// skip cells that are gone.
QRectF CollageCanvasSurface::cellRect(int cell) const
{
    if (!m_geometry || cell < 0 || std::size_t(cell) >= m_geometry->cells().size())
        return {};
    return m_geometry->cells()[std::size_t(cell)];
}

// The radius is capped at half the cell's shorter side, so a cell of 30 by 80 gets at most 15 and
// its corners never overlap.
double CollageCanvasSurface::cellRadius(const QRectF &cell) const
{
    return m_geometry ? std::min(m_geometry->radius(), std::min(cell.width(), cell.height()) / 2) : 0;
}

// Toolbars belong to filled cells only, and they all disappear while a pan, a divider drag or a
// photo drag is running. Otherwise a cell shows its toolbar while it is hovered, while the toolbar
// itself is hovered, or while the cell is selected.
bool CollageCanvasSurface::isToolbarVisible(int cell) const
{
    if (!slotAt(cell) || m_pan || m_dividerDrag || m_draggedCell)
        return false;
    return m_hoveredCell == cell || m_hoveredToolbar == cell || m_controller.selectedSlotIndex() == cell;
}

std::vector<int> CollageCanvasSurface::visibleToolbars() const
{
    std::vector<int> out;
    if (!m_geometry)
        return out;
    for (int i = 0; i < int(m_geometry->cells().size()); ++i) {
        if (isToolbarVisible(i))
            out.push_back(i);
    }
    return out;
}

// Lays the buttons out afresh on each call. Hit testing, the menu's position and painting all use
// this result, so what is drawn and what can be clicked stay the same.
std::vector<CollageToolbarButton> CollageCanvasSurface::toolbarButtons(int cell) const
{
    const QRectF r = cellRect(cell);
    if (r.isEmpty())
        return {};
    std::vector<CollageToolbarControl> controls {CollageToolbarControl::dragHandle};
    // Small cells get only the drag handle and a button that opens the menu. The full set is 5 *
    // 27 = 135 pixels plus the 6 pixel inset, which fits a cell of 170.
    if (r.width() < 170 || r.height() < 70) {
        controls.push_back(CollageToolbarControl::more);
    } else {
        for (auto c : {CollageToolbarControl::rotate, CollageToolbarControl::flip, CollageToolbarControl::effects,
                       CollageToolbarControl::remove})
            controls.push_back(c);
    }
    const double width = kToolbarButton * double(controls.size());
    // Aligned to the cell's right edge, 6 pixels in. For a right edge at 300 the five buttons
    // start at 300 - 6 - 135 = 159. In a very narrow cell the row runs out over the left edge,
    // which updateHover allows for.
    double x = r.right() - 6 - width;
    const double y = r.top() + 6;
    std::vector<CollageToolbarButton> out;
    for (CollageToolbarControl control : controls) {
        out.push_back({control, QRectF(x, y, kToolbarButton, kToolbarButton), toolbarTooltip(control)});
        x += kToolbarButton;
    }
    return out;
}

// The caption's box widened by 6 pixels on each side. The selection frame is drawn on this same
// rectangle, and the two handles are centred on its corners, so they reach another 11 pixels
// outwards.
QRectF CollageCanvasSurface::captionHitBox(const CollageCaption &caption) const
{
    return captionBox(caption, QSizeF(m_canvasSize)).adjusted(-6, -6, 6, 6);
}

QRectF CollageCanvasSurface::captionDeleteHandle(const CollageCaption &caption) const
{
    const QPointF corner = captionHitBox(caption).topLeft();
    return QRectF(corner - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
}

QRectF CollageCanvasSurface::captionSizeHandle(const CollageCaption &caption) const
{
    const QPointF corner = captionHitBox(caption).bottomRight();
    return QRectF(corner - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
}

// The band in which a divider can be grabbed, at least 14 pixels thick even when the gap is
// thinner: a gap of 4 at position 200 gives 193 to 207.
QRectF CollageCanvasSurface::dividerHitRect(int divider) const
{
    if (!m_geometry || divider < 0 || std::size_t(divider) >= m_geometry->dividers().size())
        return {};
    const LayoutDivider &d = m_geometry->dividers()[std::size_t(divider)];
    const double band = std::max(m_geometry->gap(), 14.0);
    // The flag `horizontal` tells how the cells are laid out, side by side, so the line between
    // them stands upright: position is then an x and start and end are y values. Other methods
    // read the same flag into a variable called `vertical`.
    if (d.horizontal)
        return QRectF(d.position - band / 2, d.start, band, d.end - d.start);
    return QRectF(d.start, d.position - band / 2, d.end - d.start, band);
}

// To be called whenever the set of shown pills may change. A running timer is left alone, since
// restarting the clock would lose the time passed since the last step. The clock must start before
// the timer, because stepPills measures from it.
void CollageCanvasSurface::fadePills()
{
    if (m_pillTimer.isActive())
        return;
    m_pillClock.start();
    m_pillTimer.start();
}

// Moves each pill's opacity towards 1 if it is shown and towards 0 if not, by the time that has
// really passed. A full fade takes 120 ms: a 16 ms tick adds about 0.13, so roughly eight ticks do
// it, and a late tick makes a larger step.
void CollageCanvasSurface::stepPills()
{
    const std::vector<int> shown = shownDividerPills();
    const double step = double(m_pillClock.restart()) / 120.0;
    const int count = m_geometry ? int(m_geometry->dividers().size()) : 0;
    bool moving = false;
    for (int d = 0; d < count; ++d) {
        const double target = std::find(shown.begin(), shown.end(), d) != shown.end() ? 1 : 0;
        // A divider seen for the first time is inserted here with opacity 0, so it fades in from
        // nothing.
        double &opacity = m_pillOpacity[d];
        opacity = target > opacity ? std::min(target, opacity + step) : std::max(target, opacity - step);
        moving = moving || opacity != target;
    }
    // Entries of dividers that the layout has lost are dropped, so that a later divider with the
    // same index doesn't inherit their opacity.
    std::erase_if(m_pillOpacity, [count](const auto &entry) { return entry.first >= count; });
    if (!moving)
        m_pillTimer.stop();
    update();
}

// While dragging, the whole aligned group is shown, plus the hovered divider if it isn't part of
// that group. The search keeps it from being listed twice.
std::vector<int> CollageCanvasSurface::shownDividerPills() const
{
    std::vector<int> out;
    if (m_dividerDrag)
        out = m_dividerDrag->group;
    if (m_hoveredDivider && std::find(out.begin(), out.end(), *m_hoveredDivider) == out.end())
        out.push_back(*m_hoveredDivider);
    return out;
}

// Finds what lies under a point in canvas coordinates. The first match wins, so the order of the
// tests decides who gets the click and has to agree with the order of painting. The hit's index
// counts captions, cells or dividers depending on the target. The background has index -1, and a
// point outside the page with nothing over it gives an empty hit.
CollageCanvasSurface::Hit CollageCanvasSurface::hitAt(QPointF p) const
{
    const ProjectPtr &project = m_controller.project();
    if (!project || !m_geometry)
        return {};
    // Top to bottom: the selected caption's handles, captions, toolbars,
    // dividers, cells, the background.
    if (const auto selected = m_controller.selectedCaption()) {
        // The handles are tested before the check against the page, so they can still be grabbed
        // when the caption sits at the page's edge and they stick out of it.
        const int index = int(project->texts().indexOf(*selected));
        if (captionDeleteHandle(*selected).contains(p))
            return {Target::captionDelete, index, {}, captionDeleteHandle(*selected)};
        if (captionSizeHandle(*selected).contains(p))
            return {Target::captionSize, index, {}, captionSizeHandle(*selected)};
    }
    // From the last caption to the first, so that the later one wins where two boxes overlap.
    for (int i = int(project->texts().size()) - 1; i >= 0; --i) {
        const QRectF box = captionHitBox(project->texts().at(i));
        if (box.contains(p))
            return {Target::caption, i, {}, box};
    }
    for (int cell : visibleToolbars()) {
        for (const CollageToolbarButton &button : toolbarButtons(cell)) {
            if (button.rect.contains(p))
                return {Target::toolbar, cell, button.control, button.rect};
        }
    }
    for (int d = 0; d < int(m_geometry->dividers().size()); ++d) {
        if (dividerHitRect(d).contains(p))
            return {Target::divider, d, {}, dividerHitRect(d)};
    }
    if (const auto cell = m_geometry->cellAt(p))
        return {Target::cell, *cell, {}, cellRect(*cell)};
    if (QRectF(QPointF(0, 0), QSizeF(m_canvasSize)).contains(p))
        return {Target::background, -1, {}, {}};
    return {};
}

// Recomputes the hover, then refreshes cursor and tooltip. The last two run even when the hover is
// unchanged, since moving between two buttons of one toolbar changes them but not the stored
// indices.
void CollageCanvasSurface::updateHover(QPointF p)
{
    const Hit hit = hitAt(p);
    std::optional<int> cell;
    std::optional<int> toolbar;
    std::optional<int> divider;
    std::optional<int> caption;
    if (hit.target == Target::toolbar)
        toolbar = hit.index;
    if (hit.target == Target::divider)
        divider = hit.index;
    if (hit.target == Target::caption || hit.target == Target::captionDelete || hit.target == Target::captionSize)
        caption = hit.index;
    // A cell stays hovered under its own toolbar and under a caption or
    // divider band over it.
    if (m_geometry)
        cell = m_geometry->cellAt(p);
    // A narrow cell's toolbar may lie over its neighbour. A cell from x 100 to 140 has its two
    // buttons from 80 to 134, and at 90 cellAt names the neighbour. The toolbar's owner has to
    // win, or the wrong cell would be highlighted.
    if (toolbar && cell != toolbar)
        cell = toolbar;
    if (cell != m_hoveredCell || toolbar != m_hoveredToolbar || divider != m_hoveredDivider
        || caption != m_hoveredCaption) {
        m_hoveredCell = cell;
        m_hoveredToolbar = toolbar;
        // The comparison needs the old value, so it comes before the assignment. The fade itself
        // reads the hover at the first timer tick, when the new value is in place.
        if (divider != m_hoveredDivider)
            fadePills();
        m_hoveredDivider = divider;
        m_hoveredCaption = caption;
        update();
    }
    updateCursor(hit);
    scheduleTooltip(hit);
}

// Each move over the same target comes through here, so an unchanged text returns early and leaves
// the running delay alone. Otherwise a slowly moving pointer would restart the delay again and
// again.
void CollageCanvasSurface::scheduleTooltip(const Hit &hit)
{
    QString text;
    int delayMs = 400;
    if (hit.target == Target::toolbar) {
        text = tv::tr(toolbarTooltip(hit.control));
    } else if (hit.target == Target::captionDelete || hit.target == Target::captionSize) {
        text = tv::tr(hit.target == Target::captionDelete ? u"מחיקת הכיתוב"_s : u"גודל"_s);
        delayMs = 500;
    }
    if (text == m_tipText)
        return;
    m_tipText = text;
    m_tipTimer.stop();
    QToolTip::hideText();
    if (text.isEmpty())
        return;
    // Hits are in canvas coordinates, QToolTip wants the widget's. Qt hides the tip once the
    // pointer leaves this area.
    const QRect area = hit.rect.translated(origin()).toAlignedRect();
    // Drops the lambda of the previous target; without this each new target would add one more
    // callback to the same timer.
    m_tipTimer.disconnect();
    connect(&m_tipTimer, &QTimer::timeout, this, [this, text, area] {
        // Skips the tip if another target has taken over since the timer was started.
        if (m_tipText == text)
            QToolTip::showText(QCursor::pos(), text, this, area);
    });
    m_tipTimer.start(delayMs);
}

// Dereferences the geometry for a divider hit without a test, so it may be given only a fresh hit
// from hitAt, which reports dividers only when there is geometry.
void CollageCanvasSurface::updateCursor(const Hit &hit)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hit.target) {
    case Target::caption:
        shape = Qt::SizeAllCursor;
        break;
    case Target::captionSize:
        shape = Qt::SizeFDiagCursor;
        break;
    case Target::captionDelete:
        shape = Qt::PointingHandCursor;
        break;
    case Target::toolbar:
        shape = hit.control == CollageToolbarControl::dragHandle ? Qt::SizeAllCursor : Qt::PointingHandCursor;
        break;
    case Target::divider: {
        const bool vertical = m_geometry->dividers()[std::size_t(hit.index)].horizontal;
        shape = vertical ? Qt::SplitHCursor : Qt::SplitVCursor;
        break;
    }
    case Target::cell:
        // An empty cell invites a click, a filled one can be grabbed, and the closed hand marks
        // the cell that is being panned.
        if (!slotAt(hit.index))
            shape = Qt::PointingHandCursor;
        else
            shape = m_pan && m_pan->cell == hit.index ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
        break;
    default:
        break;
    }
    setCursor(shape);
}

// Moves the keyboard focus to the widget given by setFocusTarget; without one nothing happens.
void CollageCanvasSurface::focusEditor()
{
    if (m_focusTarget)
        m_focusTarget->setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------- mouse

void CollageCanvasSurface::mousePressEvent(QMouseEvent *event)
{
    // Notes what was pressed and where; for captions, cells and the drag handle a drag may follow
    // in mouseMoveEvent. Clearing m_press means that no drag can grow out of this press.
    const QPointF p = toCanvas(event->position());
    const Hit hit = hitAt(p);
    m_press = hit;
    m_pressPoint = p;
    m_lastPoint = p;
    m_moved = false;
    m_pressCaptionId.clear();
    // A copy of the pointer and not a reference into the controller, because the controller calls
    // below may replace the project while it is still needed here.
    const ProjectPtr project = m_controller.project();
    if (hit.target == Target::none || !project)
        return;
    if (event->button() == Qt::RightButton) {
        // Cleared before the menu opens, so that moving the pointer afterwards is treated as
        // hover.
        m_press = {};
        if (hit.target == Target::cell) {
            m_controller.selectSlot(hit.index);
            showCellMenu(event->globalPosition().toPoint(), hit.index);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        m_press = {};
        return;
    }
    switch (hit.target) {
    case Target::background:
        focusEditor();
        m_controller.clearSelection();
        break;
    case Target::cell:
        focusEditor();
        m_controller.selectSlot(hit.index);
        // An empty cell is selected like any other and reported through a signal as well; what
        // follows is up to the listener.
        if (!slotAt(hit.index))
            emit m_canvas.emptyCellTapped(hit.index);
        break;
    case Target::caption:
        // The caption is remembered by id, since its index could come to mean another caption if
        // the list changes before the drag starts.
        m_pressCaptionId = project->texts().at(hit.index).id;
        focusEditor();
        m_controller.selectCaption(m_pressCaptionId);
        break;
    case Target::captionDelete:
        m_controller.removeCaption(project->texts().at(hit.index).id);
        // The caption is gone now, so the press must not lead to a drag.
        m_press = {};
        break;
    case Target::captionSize:
        m_pressCaptionId = project->texts().at(hit.index).id;
        break;
    case Target::toolbar:
        // The buttons act on the press itself. The drag handle does nothing yet and waits for the
        // pointer to move.
        if (hit.control != CollageToolbarControl::dragHandle) {
            pressToolbar(hit.index, hit.control, p);
            m_press = {};
        }
        break;
    case Target::divider:
    case Target::none:
        break;
    }
}

void CollageCanvasSurface::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = toCanvas(event->position());
    // Without the left button, or after a press that was used up, a move is only hover.
    if (!(event->buttons() & Qt::LeftButton) || m_press.target == Target::none) {
        updateHover(p);
        return;
    }
    if (!m_moved) {
        // Movement below the system's drag distance still counts as a click, so a slightly shaky
        // click doesn't open an empty gesture.
        if ((p - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_moved = true;
        // The drag starts where the press was, so the slop is not lost.
        switch (m_press.target) {
        case Target::caption:
            // Drags only if the pressed caption is still the selected one; the selection may have
            // changed since the press.
            if (const auto caption = m_controller.selectedCaption(); caption && caption->id == m_pressCaptionId)
                startCaptionDrag(*caption);
            break;
        case Target::captionSize:
            m_controller.beginGesture();
            m_captionSizing = true;
            break;
        case Target::divider:
            startDividerDrag(m_press.index);
            break;
        case Target::cell:
            // An empty cell has nothing to pan, so dragging in it does nothing.
            if (slotAt(m_press.index))
                startPan(m_press.index, m_pressPoint);
            break;
        case Target::toolbar: {
            // The values are taken out of m_press before it is cleared, and it is cleared before
            // the drag because the release that ends a system drag normally doesn't reach this
            // widget as a mouse release.
            const int cell = m_press.index;
            const QPointF offset = m_pressPoint - m_press.rect.topLeft();
            m_press = {};
            startPhotoDrag(cell, offset);
            return;
        }
        default:
            break;
        }
        // Rewinds the last point to the press, so that the first step is the full distance:
        // pressed at x 100 and noticed at 112, the first step is 12 and the object stays under the
        // pointer.
        m_lastPoint = m_pressPoint;
    }
    // Captions and dividers take the step since the last move. The pan takes the absolute point,
    // as it measures from its own start.
    const QPointF step = p - m_lastPoint;
    m_lastPoint = p;
    if (m_captionDrag)
        dragCaption(step);
    else if (m_captionSizing)
        dragCaptionSize(step);
    else if (m_dividerDrag)
        updateDividerDrag(step);
    else if (m_pan)
        updatePan(m_pan->cell, 1, p);
}

// Each of the end methods returns at once when its session isn't running, so all are called
// without asking which one is active. Hover is updated last, when the toolbars may show again.
void CollageCanvasSurface::mouseReleaseEvent(QMouseEvent *event)
{
    endCaptionGesture();
    endDividerDrag();
    endPan();
    m_press = {};
    updateHover(toCanvas(event->position()));
}

// Qt sends this event in place of the second press, so the first click has already selected the
// caption or cell. A filled cell asks for the effects editor, an empty one for a photo.
void CollageCanvasSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = toCanvas(event->position());
    const Hit hit = hitAt(p);
    const ProjectPtr project = m_controller.project();
    if (!project)
        return;
    if (hit.target == Target::caption) {
        emit m_canvas.editCaptionRequested(project->texts().at(hit.index).id);
    } else if (hit.target == Target::cell) {
        if (slotAt(hit.index))
            emit m_canvas.editEffectsRequested(hit.index);
        else
            emit m_canvas.pickPhotoRequested(hit.index);
    }
    // The second press of a double click starts no drag.
    m_press = {};
}

// No move event follows once the pointer is outside, so the hover has to be cleared here. The fade
// then takes the divider's pill away gradually.
void CollageCanvasSurface::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_hoveredCell || m_hoveredToolbar || m_hoveredDivider || m_hoveredCaption) {
        m_hoveredCell.reset();
        m_hoveredToolbar.reset();
        m_hoveredDivider.reset();
        m_hoveredCaption.reset();
        fadePills();
        update();
    }
}

// Carries out a toolbar button for a cell. The menu opens at the bottom left corner of its button,
// with the pressed point as a fallback if the button is no longer in the layout.
void CollageCanvasSurface::pressToolbar(int cell, CollageToolbarControl control, QPointF canvasPoint)
{
    switch (control) {
    case CollageToolbarControl::more: {
        const auto buttons = toolbarButtons(cell);
        QPointF corner = canvasPoint;
        for (const auto &button : buttons) {
            if (button.control == control)
                corner = button.rect.bottomLeft();
        }
        showCellMenu(mapToGlobal(toWidget(corner)), cell);
        break;
    }
    case CollageToolbarControl::rotate:
        m_controller.rotate90(cell);
        break;
    case CollageToolbarControl::flip:
        m_controller.flip(cell);
        break;
    case CollageToolbarControl::effects:
        emit m_canvas.editEffectsRequested(cell);
        break;
    case CollageToolbarControl::remove:
        // The toolbar disappears with the photo, so its hover goes before the controller announces
        // the change.
        m_hoveredToolbar.reset();
        m_controller.removePhotoAt(cell);
        break;
    case CollageToolbarControl::dragHandle:
        break;
    }
}

// ---------------------------------------------------------------- photo drags

void CollageCanvasSurface::startPhotoDrag(int cell, QPointF grabOffset)
{
    // The drag runs in a nested event loop, during which this widget may be destroyed. The guarded
    // pointer tells so afterwards, and then no member may be touched.
    const auto slot = slotAt(cell);
    if (!slot)
        return;
    QPointer<CollageCanvasSurface> self(this);
    auto *drag = new QDrag(this);
    // QDrag takes over the mime data, hence the release from the owning pointer.
    drag->setMimeData(CollageDragData {.fromCell = cell}.toMimeData().release());
    drag->setPixmap(DragThumbnail(slot->path).pixmap());
    drag->setHotSpot(grabOffset.toPoint());
    // While this is set, the cell is painted as empty and no toolbar is shown. It must be reset
    // after the drag however it ended, even when nothing was dropped.
    m_draggedCell = cell;
    update();
    m_dragRunner(*drag);
    if (!self)
        return;
    m_draggedCell.reset();
    m_photoDropTarget.reset();
    drag->deleteLater();
    update();
}

// The cell under the point for a dragged photo, or nothing when the data isn't ours, the point is
// in no cell, or it is the cell the photo came from. A drag that doesn't start in a cell has no
// fromCell, so every cell qualifies for it.
std::optional<int> CollageCanvasSurface::dropCellFor(const QMimeData *mime, QPointF p) const
{
    const auto data = CollageDragData::fromMimeData(mime);
    if (!data || !m_geometry)
        return std::nullopt;
    const auto cell = m_geometry->cellAt(p);
    if (!cell || data->fromCell == cell)
        return std::nullopt;
    return cell;
}

// Tries the places where the photo may already be, one after the other: dragged from a cell,
// sitting in a cell, waiting in the overflow. Only a path found in none of them is added, so a
// drop doesn't put the same photo in twice.
void CollageCanvasSurface::acceptCellDrop(const CollageDragData &data, int cell)
{
    const ProjectPtr project = m_controller.project();
    if (!project)
        return;
    if (data.fromCell) {
        m_controller.swapSlots(*data.fromCell, cell);
        return;
    }
    if (!data.path)
        return;
    const QString &path = *data.path;
    // The list may offer a photo that is already placed; dropping it swaps the two cells. A
    // negative index means that it is in no cell.
    if (const int at = project->cellIndexOfPath(path); at >= 0) {
        m_controller.swapSlots(at, cell);
        return;
    }
    int overflowIndex = -1;
    for (int i = 0; i < project->overflow().size(); ++i) {
        if (project->overflow().at(i).path == path) {
            overflowIndex = i;
            break;
        }
    }
    if (overflowIndex >= 0) {
        m_controller.placeFromOverflow(overflowIndex, cell);
    } else {
        // Not awaited: the cell is selected now and fills when the photo
        // is decoded.
        QCoro::Task<AddPhotosResult> adding = m_controller.addPhotos({path}, cell, false);
        Q_UNUSED(adding);
    }
    // Reached only for photos from the overflow and for new ones; both swaps return earlier.
    m_controller.selectSlot(cell);
}

void CollageCanvasSurface::dragEnterEvent(QDragEnterEvent *event)
{
    const QPointF p = toCanvas(event->position());
    if (!m_controller.project() || !m_geometry) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasFormat(CollageDragData::mimeType())) {
        // Accepted even when there is no valid target yet, as over the photo's own cell at the
        // start of a drag. Qt sends no move events to a widget that refused the enter event, so
        // refusing here would block the whole drag.
        event->acceptProposedAction();
        m_photoDropTarget = dropCellFor(event->mimeData(), p);
        update();
        return;
    }
    if (!localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        m_fileDropHover = true;
        // Files go to the nearest cell, not only to one under the pointer, so a drop on a margin
        // or gap still has a target.
        m_fileDropTarget = m_geometry->nearestCell(p);
        update();
        return;
    }
    event->ignore();
}

void CollageCanvasSurface::dragMoveEvent(QDragMoveEvent *event)
{
    const QPointF p = toCanvas(event->position());
    if (event->mimeData()->hasFormat(CollageDragData::mimeType())) {
        const auto target = dropCellFor(event->mimeData(), p);
        // Refused where a drop would do nothing, which gives the user the "not allowed" cursor,
        // while the moves keep coming.
        if (target)
            event->acceptProposedAction();
        else
            event->ignore();
        if (target != m_photoDropTarget) {
            m_photoDropTarget = target;
            update();
        }
        return;
    }
    // The flag was set on entering, after the URLs had been looked at, so they needn't be read
    // again on each move.
    if (m_fileDropHover && m_geometry) {
        event->acceptProposedAction();
        const auto nearest = m_geometry->nearestCell(p);
        if (nearest != m_fileDropTarget) {
            m_fileDropTarget = nearest;
            update();
        }
        return;
    }
    event->ignore();
}

void CollageCanvasSurface::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_UNUSED(event);
    m_photoDropTarget.reset();
    m_fileDropHover = false;
    m_fileDropTarget.reset();
    update();
}

// The target is worked out anew from the drop point and not taken from the last move. Our own
// format is tested first; anything else is treated as files.
void CollageCanvasSurface::dropEvent(QDropEvent *event)
{
    const QPointF p = toCanvas(event->position());
    if (const auto data = CollageDragData::fromMimeData(event->mimeData())) {
        const auto target = dropCellFor(event->mimeData(), p);
        m_photoDropTarget.reset();
        update();
        if (!target) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        acceptCellDrop(*data, *target);
        return;
    }
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Runs up to its first suspension right here and carries on by itself after this handler
    // returns. The paths are handed over by value, because the event and its mime data are gone by
    // then.
    QCoro::Task<> dropping = dropFiles(files, p);
    Q_UNUSED(dropping);
}

QCoro::Task<> CollageCanvasSurface::dropFiles(QStringList paths, QPointF canvasPoint)
{
    // The surface may be closed while the photos are being developed or added. After each co_await
    // this pointer is checked before any member is used.
    QPointer<CollageCanvasSurface> self(this);
    // The highlighted cell is where the user expects the photos, so it comes first; the drop point
    // only fills in when no cell was highlighted. It has to be read before the reset below.
    std::optional<int> start = m_fileDropTarget;
    if (!start && m_geometry)
        start = m_geometry->nearestCell(canvasPoint);
    m_fileDropHover = false;
    m_fileDropTarget.reset();
    update();
    QStringList accepted;
    for (const QString &path : paths) {
        if (isCollageDropFile(QFileInfo(path).fileName()))
            accepted << path;
    }
    if (accepted.isEmpty()) {
        // Reported only when no file is left. In a mixed drop the other files are skipped without
        // a message.
        emit m_canvas.message(onlyImagesText());
        co_return;
    }
    QCoro::Task<std::pair<int, QStringList>> developing = RawDevelopService::developAll(accepted);
    // Used below as a pair: the number of files that couldn't be developed, and the paths that can
    // be added.
    const std::pair<int, QStringList> developed = co_await developing;
    if (!self)
        co_return;
    AddPhotosResult added;
    if (!developed.second.isEmpty()) {
        QCoro::Task<AddPhotosResult> adding = m_controller.addPhotos(developed.second, start, true);
        added = co_await adding;
        if (!self)
            co_return;
    }
    // Failures of both stages are added up: 2 files not developed and 1 not added are reported as
    // 3. When all went well the text is empty and no message is sent.
    const QString text = dropOutcomeText(developed.first + added.failed, added.overflowed);
    if (!text.isEmpty())
        emit m_canvas.message(text);
}

// ---------------------------------------------------------------- cell menu

void CollageCanvasSurface::showCellMenu(QPoint globalPos, int cell)
{
    // Only one cell menu is open at a time.
    if (m_menu)
        m_menu->close();
    // The entries depend on what the cell holds when the menu opens. The cell's index is kept for
    // the choice as well, so the action goes to that cell wherever the pointer is by then.
    const QList<CellMenuEntry> entries = cellMenuEntries(slotAt(cell));
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(appTextDirection());
    menu->setStyleSheet(u"QMenu::item { min-height: 38px; padding-left: 10px; padding-right: 16px; }"
                        "QMenu::icon { padding-left: 10px; } QMenu::separator { height: 16px; }"_s);
    const QColor red(0xD3, 0x2F, 0x2F);
    for (const CellMenuEntry &entry : entries) {
        // An entry with an empty value stands for a separator.
        if (entry.value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        const QColor colour = entry.value == u"remove" ? red : palette().color(QPalette::WindowText);
        QAction *action = menu->addAction(glyphIcon(menuIcon(entry.value), colour), tv::tr(entry.label));
        action->setData(entry.value);
    }
    QPointer<CollageCanvasSurface> self(this);
    connect(menu, &QMenu::triggered, this, [self, cell](QAction *action) {
        if (self)
            self->chooseFromMenu(action->data().toString(), cell);
    });
    m_menu = menu;
    // popup returns at once, unlike exec, so the event that opened the menu finishes normally and
    // the choice arrives through the triggered signal.
    menu->popup(globalPos);
}

// The counterpart of the values stored in showCellMenu. A value that isn't listed does nothing.
void CollageCanvasSurface::chooseFromMenu(const QString &value, int cell)
{
    if (value == u"pick" || value == u"replace")
        emit m_canvas.pickPhotoRequested(cell);
    else if (value == u"rotate")
        m_controller.rotate90(cell);
    else if (value == u"flip")
        m_controller.flip(cell);
    else if (value == u"fit")
        m_controller.toggleFit(cell);
    else if (value == u"effects")
        emit m_canvas.editEffectsRequested(cell);
    else if (value == u"reset")
        m_controller.resetPlacement(cell);
    else if (value == u"remove")
        m_controller.removePhotoAt(cell);
}

// ---------------------------------------------------------------- wheel, pan, pinch

void CollageCanvasSurface::wheelEvent(QWheelEvent *event)
{
    // Only a filled cell takes the wheel for zooming; over an empty cell or the margin the event
    // is passed on.
    const QPointF p = toCanvas(event->position());
    const auto cell = m_geometry ? m_geometry->cellAt(p) : std::nullopt;
    if (!cell || !slotAt(*cell)) {
        // The scroll view scrolls instead.
        event->ignore();
        return;
    }
    event->accept();
    wheelZoom(collageWheelDelta(event->angleDelta()), p, *cell);
}

void CollageCanvasSurface::wheelZoom(double delta, QPointF p, int cell)
{
    const auto slot = slotAt(cell);
    if (!m_geometry || !slot)
        return;
    // The first event of a burst opens the gesture, and the later ones join it. Selecting the cell
    // comes first, outside the gesture.
    if (!m_wheelGestureOpen) {
        m_wheelGestureOpen = true;
        m_controller.selectSlot(cell);
        m_controller.beginGesture();
    }
    // Each event pushes the end of the burst back, so the gesture closes only after kWheelBurstMs
    // without a wheel event. This also happens for a delta of 0, which keeps the burst alive
    // without changing the zoom.
    m_wheelTimer->stop();
    m_wheelTimer->startSingleShot(std::chrono::milliseconds(kWheelBurstMs), [this] { endWheelGesture(); });
    if (delta == 0)
        return;
    const double zoom = slot->zoom;
    const double zoomed = collageWheelZoom(zoom, delta);
    // At a zoom limit the photo stays as it is, and the burst is no step.
    if (zoomed == zoom)
        return;
    const QRectF r = cellRect(cell);
    const double aspect = collagePhotoAspect(*slot, m_controller.imageCache());
    const QPointF centre = slot->placeIn(r, aspect).centre;
    // Scales the distance between the pointer and the photo's centre, so the spot under the
    // pointer stays put. With the pointer at 100, the centre at 150 and the zoom going from 1 to
    // 1.2, the new centre is 100 + 50 * 1.2 = 160.
    const QPointF wanted = p + (centre - p) * (zoomed / zoom);
    CollageSlot next = *slot;
    next.zoom = zoomed;
    const CollageSlot placed = slotWithCentre(next, r, wanted, aspect);
    m_controller.updateSlot(
        cell, [&placed](const CollageSlot &) { return placed; }, false);
}

void CollageCanvasSurface::endWheelGesture()
{
    // Does nothing without an open gesture, so endGesture can't be called twice for one burst.
    if (!m_wheelGestureOpen)
        return;
    m_wheelGestureOpen = false;
    m_controller.endGesture();
}

// Opens the session shared by mouse panning and pinching. It keeps the slot, the photo's centre
// and the focal point as they were at the start; updatePan works from these. endPan must follow to
// close the gesture.
void CollageCanvasSurface::startPan(int cell, QPointF focal)
{
    const auto slot = slotAt(cell);
    if (!m_geometry || !slot)
        return;
    focusEditor();
    m_controller.selectSlot(cell);
    m_controller.beginGesture();
    const QRectF r = cellRect(cell);
    const SlotPlacement placement = slot->placeIn(r, collagePhotoAspect(*slot, m_controller.imageCache()));
    m_pan = PanSession {cell, *slot, placement.centre, focal, 1};
    setCursor(Qt::ClosedHandCursor);
    update();
}

// Places the photo from the start values and the total change, not from the last step, so rounding
// and limits don't add up and moving back restores the old place. The mouse passes scale 1 and
// only shifts the photo.
void CollageCanvasSurface::updatePan(int cell, double scale, QPointF focal)
{
    if (!m_pan || m_pan->cell != cell || !m_geometry || !slotAt(cell))
        return;
    const PanSession &s = *m_pan;
    const double z0 = s.startSlot.zoom;
    // The zoom stays between 1 and 6: a start of 2 with scale 4 gives 6 and not 8.
    const double zoomed = std::clamp(scale * z0, 1.0, 6.0);
    // Scales about the starting focal point, then adds the focal point's own movement. With zoom 2
    // to 3, start focal 100, start centre 140 and focal now 110, the centre becomes 100 + 40 * 1.5
    // + 10 = 170.
    const QPointF wanted = s.startFocal + (s.startCentre - s.startFocal) * (zoomed / z0) + (focal - s.startFocal);
    CollageSlot next = s.startSlot;
    next.zoom = zoomed;
    const QRectF r = cellRect(cell);
    const CollageSlot placed = slotWithCentre(next, r, wanted, collagePhotoAspect(next, m_controller.imageCache()));
    // When the photo is already as far as it can go the slot comes out unchanged, and the
    // controller isn't asked to update.
    if (placed != *slotAt(cell))
        m_controller.updateSlot(
            cell, [&placed](const CollageSlot &) { return placed; }, false);
}

void CollageCanvasSurface::endPan()
{
    if (!m_pan)
        return;
    // The session goes before the gesture ends, so whatever runs from endGesture already sees that
    // no pan is active.
    m_pan.reset();
    m_controller.endGesture();
    update();
}

// Trackpad pinches and the desktop's tooltip request have no handler of their own in QWidget, so
// they are caught here; everything else goes to the base class.
bool CollageCanvasSurface::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        const QPointF p = toCanvas(gesture->position());
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            if (const auto cell = m_geometry ? m_geometry->cellAt(p) : std::nullopt; cell && slotAt(*cell))
                startPan(*cell, p);
            break;
        case Qt::ZoomNativeGesture:
            if (m_pan) {
                // Each event carries only the change since the previous one, so the factors are
                // multiplied: 0.1 twice gives 1.1 * 1.1 = 1.21.
                m_pan->scale *= 1 + gesture->value();
                updatePan(m_pan->cell, m_pan->scale, p);
            }
            break;
        case Qt::EndNativeGesture:
            endPan();
            break;
        default:
            break;
        }
        event->accept();
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        // Shown by the canvas's own timers, sooner than the desktop's
        // default.
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- dividers

void CollageCanvasSurface::startDividerDrag(int divider)
{
    const ProjectPtr &project = m_controller.project();
    if (!project || !m_geometry)
        return;
    // The session stores copies of the layout tree and geometry from before the drag, since the
    // project's own will change with each move. It also holds every divider in line with the
    // grabbed one, and these move together.
    m_controller.beginGesture();
    m_dividerDrag = DividerDragSession {groupAlignedDividers(*m_geometry, divider), project->layout(), *m_geometry, 0};
    fadePills();
    update();
}

void CollageCanvasSurface::updateDividerDrag(QPointF movement)
{
    if (!m_dividerDrag)
        return;
    DividerDragSession &s = *m_dividerDrag;
    // The dividers of a group are aligned and so share one direction; the first one tells whether
    // x or y movement counts.
    const bool vertical = s.geometry.dividers()[std::size_t(s.group.front())].horizontal;
    // The sum of all steps is applied to the starting tree each time. Steps of 5, 3 and -2 move
    // the dividers by 6 from where they began, so a limit reached on the way doesn't shift them
    // against the pointer.
    s.delta += vertical ? movement.x() : movement.y();
    m_controller.setLayoutTree(moveDividers(s.tree, s.geometry, s.group, s.delta));
}

void CollageCanvasSurface::endDividerDrag()
{
    if (!m_dividerDrag)
        return;
    m_dividerDrag.reset();
    // Called after the session is gone, so the group's pills are no longer wanted and fade out.
    fadePills();
    m_controller.endGesture();
    update();
}

// ---------------------------------------------------------------- captions

void CollageCanvasSurface::startCaptionDrag(const CollageCaption &caption)
{
    m_controller.selectCaption(caption.id);
    m_controller.beginGesture();
    m_captionDrag = CaptionDrag {caption.id, QPointF(caption.cx, caption.cy)};
}

void CollageCanvasSurface::dragCaption(QPointF movement)
{
    const ProjectPtr &project = m_controller.project();
    if (!project || !m_captionDrag)
        return;
    // Looked up by id on each move, because every update gives a new caption value. If the caption
    // has been removed in the meantime, nothing happens.
    for (const CollageCaption &caption : project->texts()) {
        if (caption.id != m_captionDrag->id)
            continue;
        // The step may switch the centre guides on or off. They are compared before and after, so
        // a repaint is asked for when a guide changes even if the caption itself stays where it
        // is.
        const bool guides[] = {m_captionDrag->verticalGuide, m_captionDrag->horizontalGuide};
        const CollageCaption moved = m_captionDrag->step(caption, movement, QSizeF(m_canvasSize));
        if (guides[0] != m_captionDrag->verticalGuide || guides[1] != m_captionDrag->horizontalGuide)
            update();
        m_controller.updateCaption(moved, false);
        // Leaves the loop right after the update: project is a reference into the controller, and
        // the list being walked may just have been replaced.
        return;
    }
}

void CollageCanvasSurface::dragCaptionSize(QPointF movement)
{
    const ProjectPtr &project = m_controller.project();
    if (!project)
        return;
    for (const CollageCaption &caption : project->texts()) {
        if (caption.id == m_pressCaptionId) {
            // The canvas height goes in with the movement, since the size has to follow from
            // screen pixels whatever the zoom of the page.
            const double fs = captionSizeAfterDrag(caption.fs, movement, m_canvasSize.height());
            m_controller.updateCaption(caption.copyWith({.fs = fs}), false);
            return;
        }
    }
}

// Moving and resizing each open their own gesture, so each closes its own; when neither is running
// nothing happens.
void CollageCanvasSurface::endCaptionGesture()
{
    if (m_captionDrag) {
        m_captionDrag.reset();
        m_controller.endGesture();
        update();
    }
    if (m_captionSizing) {
        m_captionSizing = false;
        m_controller.endGesture();
    }
}

// ---------------------------------------------------------------- painting

void CollageCanvasSurface::paintEvent(QPaintEvent *event)
{
    // Paints from back to front: shadow, page, cell states and frames, divider pills, toolbars,
    // captions, guides and file drop highlight. Everything is drawn in canvas coordinates after
    // the translate, so hit rectangles can be used unchanged.
    Q_UNUSED(event);
    const ProjectPtr project = m_controller.project();
    if (!project || !m_geometry)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin());
    const QRectF canvas(QPointF(0, 0), QSizeF(m_canvasSize));

    // A soft shadow under the page, offset downwards.
    painter.setPen(Qt::NoPen);
    // Stacks eleven rounded rectangles that stick out from 11 down to 1 pixel, 8 pixels lower than
    // the page. Each has an alpha of only 3 out of 255, and where they overlap they add up, so the
    // edge fades outwards. The page then covers the middle.
    for (int i = 0; i < 11; ++i) {
        const double grow = 22.0 * (11 - i) / 11;
        painter.setBrush(QColor(0, 0, 0, int(0.16 * 255 / 11)));
        painter.drawRoundedRect(canvas.translated(0, 8).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), grow, grow);
    }

    const CollageCellFills fills = collageCellFills(project->bg());
    CollagePaintOptions options;
    options.emptyColor = fills.empty;
    options.loadingColor = fills.loading;
    // The cell whose photo is being dragged is left out, so that the photo seems to have been
    // lifted off the page.
    options.hiddenCell = m_draggedCell;
    options.filtered = &m_filtered;
    CollagePainter(project, *m_geometry, &m_controller.imageCache(), m_controller.imageCache().version(), options)
        .paint(painter, canvas.size());

    // Cleared before the overlays and set again by any cell still waiting for its photo. The timer
    // therefore runs only as long as a spinner is visible.
    m_spinning = false;
    for (int i = 0; i < int(m_geometry->cells().size()); ++i)
        paintCellOverlay(painter, i);
    if (m_spinning && !m_spinTimer.isActive())
        m_spinTimer.start();
    else if (!m_spinning)
        m_spinTimer.stop();
    // Goes through the opacities and not through the shown pills, so that a pill that is no longer
    // wanted is still drawn while it fades out.
    for (const auto &[divider, opacity] : m_pillOpacity) {
        if (opacity > 0) {
            painter.setOpacity(opacity);
            paintDividerPill(painter, divider);
        }
    }
    // Back to full, or the toolbars and captions would take on the last pill's opacity.
    painter.setOpacity(1);
    for (int cell : visibleToolbars())
        paintToolbar(painter, cell);
    paintCaptionOverlays(painter);

    const QColor guide = withOpacity(primaryColour(), 0.7);
    // One pixel wide and centred on the middle: for a canvas of 800 it runs from 399.5 to 400.5.
    if (verticalGuide())
        painter.fillRect(QRectF(canvas.width() / 2 - 0.5, 0, 1, canvas.height()), guide);
    if (horizontalGuide())
        painter.fillRect(QRectF(0, canvas.height() / 2 - 0.5, canvas.width(), 1), guide);
    if (m_fileDropHover && m_fileDropTarget)
        paintDropHighlight(painter, cellRect(*m_fileDropTarget));
}

void CollageCanvasSurface::paintCellOverlay(QPainter &painter, int cell) const
{
    const QRectF r = cellRect(cell);
    const double radius = cellRadius(r);
    // The cell being dragged from is treated as empty, to match the page below, where its photo is
    // hidden.
    const auto slot = m_draggedCell == cell ? std::nullopt : slotAt(cell);
    const bool selected = m_controller.selectedSlotIndex() == cell;
    const bool dropHere = m_photoDropTarget == cell;
    const QColor primary = primaryColour();
    const CollageImageCache &cache = m_controller.imageCache();
    painter.save();
    if (!slot) {
        // Small cells get a smaller icon and no text. A cell of 100 by 90 has a shorter side of 90
        // and so the large icon, but at less than 110 wide it gets no text.
        const double side = std::min(r.width(), r.height());
        const int icon = side < 64 ? 18 : 28;
        const bool withText = side >= 64 && r.width() >= 110 && r.height() >= 80;
        const QColor colour = selected || dropHere ? primary : QColor(0x9E, 0x9E, 0x9E);
        painter.setPen(colour);
        painter.setFont(materialIconFont(icon));
        const double textHeight = withText ? 6 + 16 : 0;
        // Icon and text are centred as one block: 28 for the icon, 6 for the gap and 16 for the
        // text make 50, so the icon starts 25 above the middle.
        const QRectF iconRect(r.center().x() - icon / 2.0, r.center().y() - (icon + textHeight) / 2, icon, icon);
        painter.drawText(iconRect, Qt::AlignCenter, materialIcon(0xe43e)); // add_photo_alternate
        if (withText) {
            QFont font;
            font.setPixelSize(12);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.drawText(QRectF(r.left(), iconRect.bottom() + 6, r.width(), 16), Qt::AlignCenter,
                             tv::tr(u"גררו תמונה לכאן"_s));
        }
    } else if (cache.isFailed(slot->path)) {
        // Tested before the missing image, so a photo that can't be opened shows a warning instead
        // of turning forever.
        QPainterPath clip;
        clip.addRoundedRect(r, radius, radius);
        painter.fillPath(clip, QColor(0xF3, 0xE5, 0xE5));
        const QColor red(0xB0, 0x48, 0x48);
        painter.setPen(red);
        painter.setFont(materialIconFont(24));
        const bool withText = r.width() > 120;
        const QRectF iconRect(r.center().x() - 12, r.center().y() - (withText ? 20 : 12), 24, 24);
        painter.drawText(iconRect, Qt::AlignCenter, materialIcon(0xe002)); // warning
        if (withText) {
            QFont font;
            font.setPixelSize(11);
            painter.setFont(font);
            painter.drawText(QRectF(r.left(), iconRect.bottom() + 4, r.width(), 14), Qt::AlignCenter,
                             tv::tr(u"לא ניתן לפתוח את הקובץ"_s));
        }
    } else if (!cache.imageFor(slot->path)) {
        // One turn a second while the photo decodes.
        const int start = 90 * 16 - int(m_spinClock.elapsed() % 1000) * 360 * 16 / 1000;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Subtracting from 90 * 16 starts at the top and turns clockwise; after 250 ms the start
        // has reached 0. The 270 degree span leaves a quarter open, which makes the turning
        // visible.
        painter.setPen(QPen(primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(r.center() - QPointF(9, 9), QSizeF(18, 18)), start, 270 * 16);
        m_spinning = true;
    }
    if (dropHere) {
        paintDropHighlight(painter, r);
    } else if (selected || m_hoveredCell == cell) {
        // A pen straddles its path, so the frame is moved in by half its width to stay inside the
        // cell: 1.5 for the selected one. The radius shrinks by the same amount, but not below 0.
        const double width = selected ? 3 : 2;
        painter.setPen(QPen(selected ? primary : withOpacity(primary, 0.5), width));
        painter.setBrush(Qt::NoBrush);
        const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.drawRoundedRect(inner, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2));
    }
    painter.restore();
}

void CollageCanvasSurface::paintDropHighlight(QPainter &painter, const QRectF &r) const
{
    // A target cell that the layout has lost in the meantime comes in as an empty rectangle and is
    // skipped.
    if (r.isEmpty())
        return;
    const double radius = cellRadius(r);
    const QColor primary = primaryColour();
    painter.save();
    painter.setPen(QPen(primary, 3));
    painter.setBrush(withOpacity(primary, 0.22));
    painter.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
    painter.setFont(materialIconFont(30));
    const QRectF icon(r.center() - QPointF(15, 15), QSizeF(30, 30));
    // The same glyph is drawn twice, first dark and 1.5 lower, so that the white one stands out
    // even on a bright photo.
    painter.setPen(QColor(0, 0, 0, 70));
    painter.drawText(icon.translated(0, 1.5), Qt::AlignCenter, materialIcon(0xe2c6)); // file_download
    painter.setPen(Qt::white);
    painter.drawText(icon, Qt::AlignCenter, materialIcon(0xe2c6));
    painter.restore();
}

void CollageCanvasSurface::paintToolbar(QPainter &painter, int cell) const
{
    const auto buttons = toolbarButtons(cell);
    if (buttons.empty())
        return;
    // The background is the union of the button rectangles, so it follows the number of buttons by
    // itself. Half its height as radius, 13.5 for 27, rounds the ends fully.
    QRectF pill = buttons.front().rect;
    for (const auto &button : buttons)
        pill = pill.united(button.rect);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.62 * 255)));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(Qt::white);
    painter.setFont(materialIconFont(int(kToolbarIcon)));
    for (const auto &button : buttons)
        painter.drawText(button.rect, Qt::AlignCenter, materialIcon(toolbarIcon(button.control)));
    painter.restore();
}

void CollageCanvasSurface::paintDividerPill(QPainter &painter, int divider) const
{
    const QRectF band = dividerHitRect(divider);
    // An opacity may outlive its divider until the next step of the fade; the empty band ends the
    // method before the geometry is indexed.
    if (band.isEmpty())
        return;
    const bool vertical = m_geometry->dividers()[std::size_t(divider)].horizontal;
    const double length = vertical ? band.height() : band.width();
    // Half the divider's length, but at most 40: a divider of 60 gets a pill of 30, one of 200 a
    // pill of 40.
    const double along = std::min(length / 2, 40.0);
    const QSizeF size = vertical ? QSizeF(6, along) : QSizeF(along, 6);
    const QRectF pill(band.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(pill.adjusted(-2, -1, 2, 3), 4, 4);
    painter.setPen(QPen(primaryColour(), 1.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(pill, 3, 3);
    painter.restore();
}

void CollageCanvasSurface::paintHandle(QPainter &painter, const QRectF &rect, const QColor &colour, char32_t icon) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(rect.translated(0, 1.5));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(colour);
    // Inset by half of the 1.5 pen, so the ring's outer edge falls on the handle's hit rectangle.
    painter.drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.setPen(Qt::white);
    painter.setFont(materialIconFont(13));
    painter.drawText(rect, Qt::AlignCenter, materialIcon(icon));
    painter.restore();
}

void CollageCanvasSurface::paintCaptionOverlays(QPainter &painter) const
{
    // Called by paintEvent after its project check, so the project is used here without a test. A
    // frame is drawn for the selected caption and a thinner one for the hovered; if one caption is
    // both, the selected look wins.
    const ProjectPtr &project = m_controller.project();
    const auto &selected = m_controller.selectedCaptionId();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < project->texts().size(); ++i) {
        const CollageCaption &caption = project->texts().at(i);
        const QRectF box = captionHitBox(caption);
        if (selected == caption.id)
            painter.setPen(QPen(primaryColour(), 2));
        else if (m_hoveredCaption == i)
            painter.setPen(QPen(QColor(255, 255, 255, 230), 1.2));
        else
            continue;
        painter.drawRoundedRect(box, 6, 6);
    }
    painter.restore();
    // The handles come after all frames, so no other caption's frame crosses them, just as hitAt
    // tests them first.
    if (const auto caption = m_controller.selectedCaption()) {
        paintHandle(painter, captionDeleteHandle(*caption), QColor(0xD3, 0x2F, 0x2F), 0xe5cd); // close
        paintHandle(painter, captionSizeHandle(*caption), primaryColour(), 0xe5d0); // open_in_full
    }
}

} // namespace tv
