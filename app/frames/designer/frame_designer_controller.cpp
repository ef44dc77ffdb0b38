/*
 * Keeps the open design, the view settings and the store of custom elements, and turns editing
 * commands and key presses into new versions of the design. An edit looks its element up, swaps in
 * the changed design and then emits changed(); with no open design or an unknown id it returns
 * without a signal. The selection is held twice, as m_selectedId and as the isSelected flag inside
 * the design, and the two have to move together: delete and duplicate go by the id, the keyboard
 * by the flag. Custom elements load and change through coroutines that emit changed() once the
 * store has answered.
 */
#include "app/frames/designer/frame_designer_controller.h"

#include "app/core/texts.h"

#include <QKeyEvent>
#include <QPointer>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// 5 degrees.
constexpr double kTurnStep = 0.08726646259971647;

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

FrameDesignerController::FrameDesignerController(Preferences &prefs, std::function<QString()> documentsFolder,
                                                 QObject *parent)
    : QObject(parent)
    , m_templates(builtInFrameTemplates())
    , m_store(prefs, std::move(documentsFolder))
{
}

// Emits nothing itself; both callers send changed() after it, so listeners see the new design
// state and the reset view at once.
void FrameDesignerController::resetView()
{
    m_zoom = 1.0;
    m_pan = QPointF();
    m_showGrid = true;
}

void FrameDesignerController::newDesign(const FrameTemplate &frameTemplate)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_design.emplace(freshId(), tv::tr(u"פרוייקט {0}"_s, {frameTemplate.name}), frameTemplate,
                     QList<DesignerElement> {}, now, now);
    // The id belongs to the design just replaced and would name nothing in the new one.
    m_selectedId.reset();
    resetView();
    emit changed();
}

void FrameDesignerController::closeProject()
{
    m_design.reset();
    m_selectedId.reset();
    resetView();
    emit changed();
}

void FrameDesignerController::changeTemplate(const FrameTemplate &frameTemplate)
{
    if (!m_design)
        return;
    // Only the template and the time are passed on, so elements are not moved or scaled to fit a
    // template of another size.
    m_design = m_design->copyWith({.frameTemplate = frameTemplate, .modifiedAt = QDateTime::currentDateTime()});
    emit changed();
}

void FrameDesignerController::toggleGrid()
{
    m_showGrid = !m_showGrid;
    emit changed();
}

void FrameDesignerController::setZoom(double zoom)
{
    // A request for 7 gives 5 and one for 0.02 gives 0.1; the signal goes out even when the zoom
    // ends up unchanged.
    m_zoom = std::clamp(zoom, 0.1, 5.0);
    emit changed();
}

void FrameDesignerController::setPanOffset(QPointF offset)
{
    m_pan = offset;
    emit changed();
}

void FrameDesignerController::selectElement(const std::optional<QString> &id)
{
    if (!m_design)
        return;
    // An id the design lacks is still remembered here; deleting and duplicating look it up again
    // and then do nothing.
    m_selectedId = id;
    m_design = id ? m_design->withSelection(*id) : m_design->clearSelection();
    emit changed();
}

// Returns a copy because findElement points into the current design, which the next edit replaces.
std::optional<DesignerElement> FrameDesignerController::element(const QString &id) const
{
    if (!m_design)
        return std::nullopt;
    const DesignerElement *found = m_design->findElement(id);
    return found ? std::optional(*found) : std::nullopt;
}

// Moves, text, style and stroke changes and the keyboard's turning and scaling all end here, so
// each sends a single changed().
void FrameDesignerController::updateElement(const DesignerElement &updated)
{
    if (!m_design || !m_design->findElement(updated.id))
        return;
    m_design = m_design->updateElement(updated);
    emit changed();
}

void FrameDesignerController::moveElement(const QString &id, QPointF position)
{
    if (const auto e = element(id))
        updateElement(e->copyWith({.position = position}));
}

void FrameDesignerController::removeElement(const QString &id)
{
    if (!m_design || !m_design->findElement(id))
        return;
    m_design = m_design->removeElement(id);
    // When deleteSelected is the caller, id refers to the string inside m_selectedId, so it must
    // not be read after this reset.
    if (m_selectedId == id)
        m_selectedId.reset();
    emit changed();
}

void FrameDesignerController::deleteSelected()
{
    if (m_selectedId)
        removeElement(*m_selectedId);
}

// m_selectedId stays on the source, so repeated calls copy the same element again, not the newest
// copy.
void FrameDesignerController::duplicateSelected()
{
    if (!m_design || !m_selectedId || !m_design->findElement(*m_selectedId))
        return;
    m_design = m_design->duplicateElement(*m_selectedId);
    emit changed();
}

void FrameDesignerController::bringToFront(const QString &id)
{
    if (!m_design || !m_design->findElement(id))
        return;
    m_design = m_design->bringToFront(id);
    emit changed();
}

void FrameDesignerController::sendToBack(const QString &id)
{
    if (!m_design || !m_design->findElement(id))
        return;
    m_design = m_design->sendToBack(id);
    emit changed();
}

int FrameDesignerController::nextZIndex() const
{
    if (!m_design || m_design->elements().isEmpty())
        return 0;
    // Starts from a real element instead of 0 so that negative values count: -3 and -1 give 0,
    // while 0, 4 and 2 give 5.
    int highest = m_design->elements().front().zIndex;
    for (const DesignerElement &e : m_design->elements())
        highest = std::max(highest, e.zIndex);
    return highest + 1;
}

// Any id or zIndex set by the caller is overwritten: the element gets a fresh id and goes above
// all the others.
void FrameDesignerController::addAndSelect(DesignerElement e)
{
    if (!m_design)
        return;
    e.id = freshId();
    e.zIndex = nextZIndex();
    m_design = m_design->addElement(e);
    // One notification for the add and its selection.
    m_selectedId = e.id;
    // Has to follow addElement, since the flag can only be set on an element already in the list.
    m_design = m_design->withSelection(e.id);
    emit changed();
}

void FrameDesignerController::addTextElement(const QString &text, QPointF position, Argb strokeColor,
                                             const std::optional<DesignerTextStyle> &style, double strokeWidth)
{
    DesignerElement e;
    e.type = DesignerElementType::text;
    e.position = position;
    // Both sides are non-zero, so the box keeps this size instead of following its text.
    e.size = QSizeF(800, 120);
    e.text = text;
    e.textStyle = style;
    e.color = style && style->color ? *style->color : 0xFF000000u;
    e.strokeWidth = strokeWidth;
    e.strokeColor = strokeColor;
    addAndSelect(std::move(e));
}

void FrameDesignerController::addSvgElement(const CatalogElement &catalog, QPointF position)
{
    DesignerElement e;
    e.type = DesignerElementType::svg;
    e.position = position;
    e.size = catalog.defaultSize;
    e.svgPath = catalog.assetPath;
    addAndSelect(std::move(e));
}

void FrameDesignerController::addImageElement(const CatalogElement &catalog, QPointF position)
{
    DesignerElement e;
    e.type = DesignerElementType::image;
    e.position = position;
    e.size = catalog.defaultSize;
    e.imagePath = catalog.assetPath;
    addAndSelect(std::move(e));
}

void FrameDesignerController::updateText(const QString &id, const QString &text)
{
    const auto e = element(id);
    if (e && e->type == DesignerElementType::text)
        updateElement(e->copyWith({.text = text}));
}

void FrameDesignerController::updateTextStyle(const QString &id, const DesignerTextStyle &style)
{
    const auto e = element(id);
    // A style without a colour keeps the element's present one; a style with a colour also updates
    // the element's own, so the two agree.
    if (e && e->type == DesignerElementType::text)
        updateElement(e->copyWith({.textStyle = style, .color = style.color.value_or(e->color)}));
}

void FrameDesignerController::updateStroke(const QString &id, double width, Argb color)
{
    const auto e = element(id);
    if (e && e->type == DesignerElementType::text)
        updateElement(e->copyWith({.strokeWidth = width, .strokeColor = color}));
}

QCoro::Task<> FrameDesignerController::loadCustomElements()
{
    const QPointer<FrameDesignerController> self(this);
    // The controller may be destroyed while this is suspended, hence the check through QPointer
    // before emitting.
    co_await m_store.load();
    if (self)
        emit changed();
}

// The strings are taken by value so that the coroutine owns them across the suspension. changed()
// is sent after a failure too; the caller learns the outcome from the result.
QCoro::Task<Result<CatalogElement>> FrameDesignerController::addCustomElement(QString sourcePath, QString fileName,
                                                                              QSizeF size)
{
    const QPointer<FrameDesignerController> self(this);
    Result<CatalogElement> added = co_await m_store.add(std::move(sourcePath), std::move(fileName), size);
    if (self)
        emit changed();
    co_return added;
}

QCoro::Task<Result<>> FrameDesignerController::removeCustomElement(QString id)
{
    const QPointer<FrameDesignerController> self(this);
    Result<> removed = co_await m_store.remove(std::move(id));
    if (self)
        emit changed();
    co_return removed;
}

// Returns true when the key was used, false to leave it to others. The target is a copy taken
// before the edit, so it stays valid when the design is replaced.
bool handleFrameDesignerKey(FrameDesignerController &controller, const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || !controller.design())
        return false;
    const std::optional<DesignerElement> target = controller.design()->selectedElement();
    if (!target)
        return false;
    const double step = event.modifiers().testFlag(Qt::ShiftModifier) ? 5 : 1;
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    auto move = [&](double dx, double dy) {
        controller.moveElement(target->id, target->position + QPointF(dx * step, dy * step));
        return true;
    };
    // The position is left alone, so the box grows or shrinks from its unrotated top-left corner.
    // The factors are not inverses: 100 wide becomes 110, then 99.
    auto scale = [&](double factor) {
        controller.updateElement(target->copyWith({.size = target->size * factor}));
        return true;
    };
    switch (event.key()) {
    case Qt::Key_Left:
        return move(-1, 0);
    case Qt::Key_Right:
        return move(1, 0);
    case Qt::Key_Up:
        return move(0, -1);
    case Qt::Key_Down:
        return move(0, 1);
    case Qt::Key_BracketLeft:
        // The angle is not wrapped: 72 presses one way add up to a full turn of about 6.283
        // radians, not back to 0.
        controller.updateElement(target->copyWith({.rotation = target->rotation - kTurnStep}));
        return true;
    case Qt::Key_BracketRight:
        controller.updateElement(target->copyWith({.rotation = target->rotation + kTurnStep}));
        return true;
    case Qt::Key_Equal:
        // The main keyboard's keys only: the keypad's minus and plus are
        // not these shortcuts.
        return keypad ? false : scale(1.1);
    case Qt::Key_Minus:
        return keypad ? false : scale(0.9);
    default:
        return false;
    }
}

} // namespace tv
