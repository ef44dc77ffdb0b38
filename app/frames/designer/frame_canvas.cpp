/*
 * Paints a frame design at the zoom and pan it is given, and turns mouse, key and drop events into
 * signals that ask the owner to select, move, change or remove elements. It does not alter the
 * design itself: the owner answers with a new look through setLook, which repaints. A press
 * chooses a gesture and stores the starting values, the moves work from those values, and the
 * release ends it. The template's picture is decoded on a worker, and a result that is no longer
 * wanted is dropped.
 */
#include "app/frames/designer/frame_canvas.h"

#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/shell/app_dialogs.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Two presses on the same text must be less than this apart to open the editor.
constexpr auto kDoubleTap = std::chrono::milliseconds(350);
const QColor kWorkspace(236, 236, 238);

// Compares identities, not contents: moving or editing an element leaves the design the same, so a
// running gesture and the current zoom survive the update. Two missing designs are the same as
// well.
bool sameDesignAndTemplate(const std::optional<FrameDesign> &a, const std::optional<FrameDesign> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->id() == b->id() && a->frameTemplate().id == b->frameTemplate().id);
}

QColor ringColor(CanvasControl control)
{
    switch (control) {
    case CanvasControl::rotationHandle:
        return QColor(33, 150, 243);
    case CanvasControl::resizeHandle:
        return QColor(76, 175, 80);
    default:
        return QColor(63, 81, 181);
    }
}

// Material Icons code points of the buttons, top to bottom.
char32_t buttonIcon(CanvasButton button)
{
    // There is no default, so a compiler that warns about switches can point out a new button
    // without an icon.
    switch (button) {
    case CanvasButton::editText:
        return 0xe3c9; // edit
    case CanvasButton::rotateLeft:
        return 0xe419; // rotate_left
    case CanvasButton::rotateRight:
        return 0xe41a; // rotate_right
    case CanvasButton::enlarge:
        return 0xe145; // add
    case CanvasButton::shrink:
        return 0xe15b; // remove
    case CanvasButton::remove:
        return 0xe872; // delete
    }
    return 0;
}

} // namespace

// The picture store is built from the member, as the parameter has been moved from by then;
// m_assetRoot must therefore be declared before m_pictures.
FrameCanvas::FrameCanvas(QString assetRoot, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_assetRoot(std::move(assetRoot))
    , m_clock(clock)
    , m_pictures(m_assetRoot)
{
    setObjectName(u"frameCanvas"_s);
    // Keys reach keyPressEvent only while the canvas has the focus, which a click or the Tab key
    // can give it.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Moves are reported only while a button is held, which is all the gestures need.
    setMouseTracking(false);
}

FrameCanvas::~FrameCanvas() = default;

void FrameCanvas::setLook(const FrameCanvasLook &look)
{
    if (look == m_look)
        return;
    // Must be worked out before m_look is replaced, since it compares the old look with the new
    // one.
    const bool designChanged = !sameDesignAndTemplate(look.design, m_look.design);
    m_look = look;
    if (designChanged)
        reloadOnDesignChange();
    // Cheap to call on each change, because it returns at once while the design, template and view
    // size are the same.
    fitTemplate();
    update();
}

// Follows the chosen language. Measuring, hit testing and painting all take the direction from
// here, so that text is hit where it is drawn.
Qt::LayoutDirection FrameCanvas::textDirection() const
{
    return isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft;
}

void FrameCanvas::reloadOnDesignChange()
{
    // An empty key never equals a real one, so the next fitTemplate fits again even at an
    // unchanged view size.
    m_fitKey.clear();
    // Presses are ignored until the event loop comes round again, so a click made during the
    // switch does not act on the new design.
    m_switching = true;
    QTimer::singleShot(0, this, [this] { m_switching = false; });
    // A gesture on the old design must not act on the new one.
    m_gesture = Gesture::none;
    m_draggedElement.reset();
    m_handleElement.reset();
    m_resizeStart.reset();
    loadTemplateImage();
}

// Takes one of three ways: no source drops the old picture, the path already shown needs no work,
// and another path is decoded on a worker. Each ends with templateImageLoaded, so that a listener
// is not left waiting, unless the canvas is gone.
QCoro::Task<> FrameCanvas::loadTemplateImage()
{
    QPointer<FrameCanvas> guard(this);
    const std::optional<QString> source
        = m_look.design ? templateImageSource(m_look.design->frameTemplate(), m_assetRoot) : std::nullopt;
    if (!source) {
        if (!m_templateImage.isNull()) {
            m_templateImage = {};
            m_templateImagePath.clear();
            update();
        }
        emit templateImageLoaded();
        co_return;
    }
    if (*source == m_templateImagePath) {
        emit templateImageLoaded();
        co_return;
    }
    // Counts the decodes under way; several can overlap when designs are switched quickly.
    ++m_templateLoads;
    const QString path = *source;
    // Captures only the path, by value, so the worker does not touch the canvas, which may be
    // destroyed while it runs.
    auto decode = [path] { return decodeFrameImage(path); };
    Result<QImage> image = co_await runInWorker(decode);
    // Comes before the counter is lowered, as that is already a member of the canvas.
    if (!guard)
        co_return;
    --m_templateLoads;
    // A later design may have asked for another picture meanwhile.
    const std::optional<QString> wanted
        = m_look.design ? templateImageSource(m_look.design->frameTemplate(), m_assetRoot) : std::nullopt;
    // If the design went from picture A to B during the decode, a late A no longer matches and is
    // dropped, whatever order the two finish in.
    if (image.isSuccess() && wanted == path) {
        m_templateImage = std::move(image).value();
        m_templateImagePath = path;
        update();
    }
    emit templateImageLoaded();
}

void FrameCanvas::fitTemplate()
{
    if (!m_look.design)
        return;
    // The view is fitted once per design, template and view size. A zoom or pan by the user
    // changes none of these, so it is not undone by the next look.
    const QString key = m_look.design->id() + u':' + m_look.design->frameTemplate().id;
    if (key == m_fitKey && size() == m_lastViewSize)
        return;
    m_lastViewSize = size();
    m_fitKey = key;
    // The namespace is needed: inside the class the plain name means this method.
    const std::optional<CanvasFit> fit = tv::fitTemplate(m_look.design->frameTemplate().size, QSizeF(size()));
    if (!fit)
        return;
    // Sent on the next turn of the event loop, because the owner may answer with setLook and this
    // call can itself come from setLook or a resize. The timer is bound to the canvas and does not
    // fire once that is gone.
    QTimer::singleShot(0, this, [this, fit = *fit] {
        emit zoomRequested(fit.zoom);
        emit panRequested(fit.pan);
    });
}

void FrameCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An empty view has nothing to fit into and would only be recorded as the last size.
    if (!size().isEmpty())
        fitTemplate();
}

void FrameCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!size().isEmpty())
        fitTemplate();
}

// The one source of the handles' and buttons' places, in view coordinates. Painting, pressing and
// releasing all ask here, so what is drawn is also what is hit. There are none without a selected
// element or while handles are switched off.
std::optional<SelectionControls> FrameCanvas::controls() const
{
    if (!m_look.design || !m_look.showHandles)
        return std::nullopt;
    const std::optional<DesignerElement> selected = m_look.design->selectedElement();
    if (!selected)
        return std::nullopt;
    return selectionControls(*selected, measureElement(*selected, textDirection()), m_look.zoom, m_look.pan);
}

void FrameCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    // The grey workspace belongs to editing; with the handles off, the area around the design is
    // left unpainted.
    if (m_look.showHandles)
        painter.fillRect(rect(), kWorkspace);
    if (!m_look.design)
        return;
    DesignPaintOptions options;
    options.zoom = m_look.zoom;
    options.pan = m_look.pan;
    options.showGrid = m_look.showGrid;
    options.paintBackground = m_look.paintBackground;
    options.showSelection = m_look.showHandles;
    options.textDirection = textDirection();
    options.devicePixelRatio = devicePixelRatioF();
    paintDesign(painter, *m_look.design, m_templateImage, m_pictures, options);
    // Comes last, so that the handles lie above the elements. They are drawn in view coordinates,
    // already worked out for the zoom.
    paintOverlay(painter);
}

void FrameCanvas::paintOverlay(QPainter &painter)
{
    const std::optional<SelectionControls> c = controls();
    if (!c)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(c->outline);
    for (auto [rect, control] : {std::pair {c->rotationHandle, CanvasControl::rotationHandle},
                                 std::pair {c->resizeHandle, CanvasControl::resizeHandle},
                                 std::pair {c->moveHandle, CanvasControl::moveHandle}}) {
        painter.setPen(QPen(ringColor(control), 2));
        painter.setBrush(Qt::white);
        // The pen is 2 wide and centred on the edge, so drawing 1 further in keeps the ring inside
        // the rectangle that is hit tested.
        painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
    }
    QFont icons(u"Material Icons"_s);
    icons.setPixelSize(20);
    painter.setFont(icons);
    for (int i = 0; i < c->buttons.size(); ++i) {
        const QRectF r = c->buttonRect(i);
        const bool destructive = c->buttons[i] == CanvasButton::remove;
        painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(r, 8, 8);
        painter.setPen(destructive ? QColor(211, 47, 47) : QColor(60, 60, 60));
        // The temporary array lives until the end of the whole statement, long enough for the
        // string to be made from it.
        painter.drawText(r, Qt::AlignCenter, QString::fromUcs4(std::array {buttonIcon(c->buttons[i])}.data(), 1));
    }
    painter.restore();
}

void FrameCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (m_look.ignoresPointer || m_switching || !m_look.design)
        return;
    const QPointF v = event->position();
    m_gesture = Gesture::none;
    // The controls are tried before the elements, so a handle lying over another element is
    // grabbed instead of selecting what is below it.
    if (const std::optional<SelectionControls> c = controls()) {
        if (const std::optional<ControlHit> hit = controlAt(*c, v)) {
            // Safe to dereference, because controls() returns a value only when an element is
            // selected. The copy is the starting state the whole gesture works from.
            const DesignerElement selected = *m_look.design->selectedElement();
            // Moving and resizing measure from this point in global coordinates, in view pixels
            // that are divided by the zoom later.
            m_handleStartGlobal = event->globalPosition();
            switch (hit->control) {
            case CanvasControl::moveHandle:
                m_gesture = Gesture::moveHandle;
                m_handleElement = selected;
                break;
            case CanvasControl::resizeHandle:
                m_gesture = Gesture::resizeHandle;
                m_handleElement = selected;
                m_resizeStart = resizeStart(selected, textDirection());
                break;
            case CanvasControl::rotationHandle: {
                m_gesture = Gesture::rotationHandle;
                m_handleElement = selected;
                m_startRotation = selected.rotation;
                const QPointF p = toTemplatePoint(v, m_look.zoom, m_look.pan);
                const QPointF centre = selected.position
                    + QPointF(measureElement(selected, textDirection()).width() / 2,
                              measureElement(selected, textDirection()).height() / 2);
                // The angle from the element's centre to the pointer at the press. Turning adds
                // only the change from it, so the element does not jump when the handle is
                // grabbed.
                m_startAngle = std::atan2(p.y() - centre.y(), p.x() - centre.x());
                break;
            }
            case CanvasControl::button:
                m_gesture = Gesture::button;
                m_pressedButton = hit->button;
                break;
            }
            return;
        }
    }
    const QPointF p = toTemplatePoint(v, m_look.zoom, m_look.pan);
    const std::optional<QString> id = hitTestElement(*m_look.design, p, textDirection());
    m_pressPoint = p;
    // A press on no element asks for an empty selection and forgets the last tap, so a tap before
    // it and one after it do not make a double tap.
    if (!id) {
        m_lastTapElementId.reset();
        m_lastTapTime.reset();
        m_draggedElement.reset();
        emit selectRequested(QString());
        return;
    }
    // A copy, since the owner may answer selectRequested with a new look, and the design the
    // element came from is then replaced.
    const DesignerElement element = *m_look.design->findElement(*id);
    const Clock::SteadyTime now = m_clock.steadyNow();
    if (element.type == DesignerElementType::text && m_lastTapElementId == id && m_lastTapTime
        && now - *m_lastTapTime < kDoubleTap) {
        // Forgotten after a double tap, so a third press counts as a first one. Presses at 0 and
        // 300 ms open the editor; one at 500 ms does not open it again.
        m_lastTapElementId.reset();
        m_lastTapTime.reset();
        m_draggedElement.reset();
        emit selectRequested(*id);
        editText(element);
        return;
    }
    m_lastTapElementId = id;
    m_lastTapTime = now;
    // The drag is prepared at the press already; a plain tap simply ends without a move.
    m_draggedElement = element;
    m_dragStartPosition = element.position;
    m_gesture = Gesture::element;
    emit selectRequested(*id);
}

void FrameCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_look.ignoresPointer)
        return;
    const QPointF v = event->position();
    switch (m_gesture) {
    case Gesture::element:
        if (m_draggedElement) {
            const QPointF p = toTemplatePoint(v, m_look.zoom, m_look.pan);
            // Worked out from the start each time, so steps do not add up errors. Pressed at (100,
            // 100) with the element at (80, 90), a pointer at (130, 100) gives (110, 90), in
            // template units.
            emit moveRequested(m_draggedElement->id, m_dragStartPosition + (p - m_pressPoint));
        }
        break;
    case Gesture::moveHandle:
        // Screen pixels become template units through the zoom: 50 pixels at a zoom of 0.5 move
        // the element by 100.
        if (m_handleElement)
            emit moveRequested(m_handleElement->id,
                               m_handleElement->position
                                   + (event->globalPosition() - m_handleStartGlobal) / m_look.zoom);
        break;
    case Gesture::resizeHandle:
        // Uses the whole distance since the press on the stored start, not on the element as
        // already resized.
        if (m_resizeStart)
            emit updateRequested(
                resizedElement(*m_resizeStart, event->globalPosition() - m_handleStartGlobal, m_look.zoom));
        break;
    case Gesture::rotationHandle:
        if (m_handleElement) {
            const DesignerElement &s = *m_handleElement;
            const QSizeF measured = measureElement(s, textDirection());
            const QPointF centre = s.position + QPointF(measured.width() / 2, measured.height() / 2);
            const QPointF p = toTemplatePoint(v, m_look.zoom, m_look.pan);
            const double a = std::atan2(p.y() - centre.y(), p.x() - centre.x());
            // In radians: with a start rotation of 0.2 and the pointer turned from angle 0 to
            // 1.57, the new rotation is 1.77. Where atan2 jumps from one end of its range to the
            // other, the result differs by a full turn, which is the same direction.
            emit updateRequested(s.copyWith({.rotation = m_startRotation + (a - m_startAngle)}));
        }
        break;
    case Gesture::button:
    case Gesture::none:
        break;
    }
}

void FrameCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // All gesture state is cleared before any return, so a canvas that began to ignore the pointer
    // in mid-gesture does not carry it on later.
    const Gesture gesture = std::exchange(m_gesture, Gesture::none);
    m_draggedElement.reset();
    m_handleElement.reset();
    m_resizeStart.reset();
    const std::optional<CanvasButton> pressed = std::exchange(m_pressedButton, std::nullopt);
    if (m_look.ignoresPointer || gesture != Gesture::button || !pressed)
        return;
    // A tap: the release is still on the button it pressed.
    if (const std::optional<SelectionControls> c = controls()) {
        const std::optional<ControlHit> hit = controlAt(*c, event->position());
        // Sliding off the button, or onto another one, before the release does nothing.
        if (hit && hit->button == pressed)
            pressButton(*pressed);
    }
}

// Reads the selected element again at the release, so the step applies to its present state;
// without a selection nothing happens.
void FrameCanvas::pressButton(CanvasButton button)
{
    if (!m_look.design)
        return;
    const std::optional<DesignerElement> s = m_look.design->selectedElement();
    if (!s)
        return;
    switch (button) {
    case CanvasButton::editText:
        editText(*s);
        break;
    case CanvasButton::rotateLeft:
        emit updateRequested(s->copyWith({.rotation = s->rotation - kRotateStep}));
        break;
    case CanvasButton::rotateRight:
        emit updateRequested(s->copyWith({.rotation = s->rotation + kRotateStep}));
        break;
    case CanvasButton::enlarge:
        // Each step multiplies the present size, so enlarging and then shrinking leaves a factor
        // of 1.1 * 0.9 = 0.99, not 1.
        emit updateRequested(scaledElement(*s, 1.1, textDirection()));
        break;
    case CanvasButton::shrink:
        emit updateRequested(scaledElement(*s, 0.9, textDirection()));
        break;
    case CanvasButton::remove:
        emit removeRequested(s->id);
        break;
    }
}

// Takes the element by value, as the design may be replaced while the dialog is open. The text
// goes out through updateRequested only after saving; cancelling or a canvas that is gone leaves
// it unchanged.
QCoro::Task<> FrameCanvas::editText(DesignerElement element)
{
    QPointer<FrameCanvas> guard(this);
    const Qt::LayoutDirection direction = textDirection();
    QDialog *dialog = newAppDialog(this);
    dialog->setObjectName(u"textEditDialog"_s);
    dialog->setWindowTitle(tv::tr(u"עריכת כיתוב"_s));
    dialog->setLayoutDirection(direction);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(plainDialogLabel(tv::tr(u"עריכת כיתוב"_s), dialog));
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(u"textEditField"_s);
    field->setPlainText(element.text.value_or(QString()));
    field->setPlaceholderText(tv::tr(u"הכנס טקסט..."_s));
    field->setLayoutDirection(direction);
    QTextOption option = field->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    option.setTextDirection(direction);
    field->document()->setDefaultTextOption(option);
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, dialog);
    QPushButton *save = dialogButton(tv::tr(u"שמור"_s), kDialogActionButton, true, dialog);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // Lives in the coroutine's frame, which stays alive during the wait, so the save button may
    // write to it by reference. The text is taken before the dialog closes, and the field is not
    // read afterwards.
    QString text;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, &text] {
        text = field->toPlainText();
        dialog->accept();
    });
    const int result = co_await runDialog(dialog);
    if (!guard || result != QDialog::Accepted)
        co_return;
    // Builds on the element as it was when the dialog opened, with only the text replaced.
    emit updateRequested(element.copyWith({.text = text}));
}

void FrameCanvas::keyPressEvent(QKeyEvent *event)
{
    // Qt delivers a key event already accepted, so a receiver must call ignore() on a key it does
    // not use for it to be passed on below. The pointer is valid only during this call, so the
    // connection has to be a direct one.
    emit keyPressed(event);
    if (!event->isAccepted())
        QWidget::keyPressEvent(event);
}

QByteArray FrameCanvas::catalogElementMimeData(const CatalogElement &element, QPointF hotSpot)
{
    nlohmann::ordered_json json = element.toJson();
    // Added beside the element's own fields and read back by dropCatalogElement; the key names
    // must agree in both.
    json["hotSpot"] = {{"dx", hotSpot.x()}, {"dy", hotSpot.y()}};
    return QByteArray::fromStdString(json.dump());
}

// Only the format is checked while the drag is under way; the content is read at the drop.
void FrameCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kCatalogElementMime)))
        event->acceptProposedAction();
}

void FrameCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kCatalogElementMime)))
        event->acceptProposedAction();
}

void FrameCanvas::dropEvent(QDropEvent *event)
{
    // Accepting is also the answer to the tile the drag came from: its exec then returns the copy
    // action and the panel does not add the element a second time.
    if (dropCatalogElement(*event->mimeData(), event->position()))
        event->acceptProposedAction();
}

// Returns false, without asking for anything, when there is no design, the canvas is hidden, or
// the data is missing or not a readable element.
bool FrameCanvas::dropCatalogElement(const QMimeData &mime, QPointF pointer)
{
    if (!m_look.design || !isVisible())
        return false;
    const QByteArray bytes = mime.data(QString::fromLatin1(kCatalogElementMime));
    // With exceptions switched off, bad or empty text gives a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    if (json.is_discarded())
        return false;
    Result<CatalogElement> element = CatalogElement::fromJson(json);
    if (!element.isSuccess())
        return false;
    // Stays (0, 0) when the data has no hot spot, which puts the corner at the pointer. With the
    // pointer at (220, 130) and a hot spot of (20, 30), the corner is at (200, 100) in the view,
    // then converted to template units.
    QPointF hotSpot;
    if (json.contains("hotSpot") && json["hotSpot"].is_object()) {
        const nlohmann::json &h = json["hotSpot"];
        hotSpot = QPointF(h.value("dx", 0.0), h.value("dy", 0.0));
    }
    // The element's top-left corner lands where the preview's corner was.
    emit dropRequested(element.value(), toTemplatePoint(pointer - hotSpot, m_look.zoom, m_look.pan));
    return true;
}

// Draws the visible view, at its present zoom and pan, into a transparent image without grid,
// background or selection. A canvas of 800 x 600 at a ratio of 2 gives 1600 x 1200 pixels. Without
// a design or a size the image is null.
QImage FrameCanvas::captureImage(double pixelRatio)
{
    if (!m_look.design || size().isEmpty())
        return {};
    QImage image(QSize(std::lround(width() * pixelRatio), std::lround(height() * pixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(pixelRatio, pixelRatio);
    DesignPaintOptions options;
    options.zoom = m_look.zoom;
    options.pan = m_look.pan;
    options.showGrid = false;
    options.paintBackground = false;
    options.showSelection = false;
    options.textDirection = textDirection();
    options.devicePixelRatio = pixelRatio;
    paintDesign(painter, *m_look.design, m_templateImage, m_pictures, options);
    // The painter would otherwise still be active on the image while it is being returned.
    painter.end();
    return image;
}

} // namespace tv
