/*
 * Shows one photo at a time over the whole window and turns keys and clicks into steps through the
 * photos, copy counts and exposure changes. A key press is caught by an application-wide filter,
 * mapped to a binding by fullScreenEditorKey and carried out by FullScreenEditorState, which
 * writes to the stores and then calls its redraw hook. That hook is the widget's rebuild, which
 * reads the photo from the store again and refreshes the header, photo, panel and overlays.
 * Closing is only a signal from the state: openFullScreenEditor answers it with a fade and deletes
 * the editor.
 */
#include "app/adjust/full_screen_editor.h"

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/lr_slider_spec.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/new_style_dialog.h"
#include "app/core/log.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kDoneGlyph = 0xE876; // check
constexpr char32_t kCloseGlyph = 0xE5CD;
constexpr char32_t kPreviousGlyph = 0xE5CB; // chevron left
constexpr char32_t kNextGlyph = 0xE5CC; // chevron right

// KeypadModifier is left out on purpose of the test for held keys: it tells where a key sits, not
// that something is held down with it.
constexpr Qt::KeyboardModifiers kHeld = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The keypad with Num Lock off sends its second meaning (Home for 7 and
// so on); the digit printed on the key is what counts.
std::optional<int> keypadDigit(int key)
{
    // With Num Lock on the keypad sends the plain digit codes, so 7 arrives as Key_7; with it off
    // the same key arrives as Key_Home and the switch gives 7 as well.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    switch (key) {
    case Qt::Key_Insert:
        return 0;
    case Qt::Key_End:
        return 1;
    case Qt::Key_Down:
        return 2;
    case Qt::Key_PageDown:
        return 3;
    case Qt::Key_Left:
        return 4;
    case Qt::Key_Clear:
        return 5;
    case Qt::Key_Right:
        return 6;
    case Qt::Key_Home:
        return 7;
    case Qt::Key_Up:
        return 8;
    case Qt::Key_PageUp:
        return 9;
    default:
        return std::nullopt;
    }
}

} // namespace

bool backslashActivator(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // The character finds the backslash wherever a layout puts it, the scan code finds the key
    // whatever it prints. Shift with that key may type "|" on a US layout, and the scan code still
    // matches.
    return event.text() == u"\\"_s || event.nativeScanCode() == kBackslashKeycode;
}

std::optional<EditorKeyBinding> fullScreenEditorKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    // Comes before the modifier tests because this key also works with Shift. A repeat is refused
    // there and matches nothing further down, so holding the key does not flip the view back and
    // forth.
    if (backslashActivator(event))
        return EditorKeyBinding {EditorKeyAction::toggleBeforeAfter};
    const Qt::KeyboardModifiers held = event.modifiers() & kHeld;
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const bool none = held == Qt::NoModifier;
    const bool shiftOnly = held == Qt::ShiftModifier;
    const int key = event.key();
    // Every path in this branch returns, so a keypad key never reaches the arrow tests below. With
    // Num Lock off, keypad 4 sends Key_Left and must set four copies, not go to the previous
    // photo.
    if (keypad) {
        if (!none)
            return std::nullopt;
        if (key == Qt::Key_Plus)
            return EditorKeyBinding {EditorKeyAction::exposureUp};
        if (key == Qt::Key_Minus)
            return EditorKeyBinding {EditorKeyAction::exposureDown};
        if (const std::optional<int> digit = keypadDigit(key))
            return EditorKeyBinding {EditorKeyAction::setCopies, *digit};
        return std::nullopt;
    }
    // "+" and "_" need Shift on most layouts and not on some: either way.
    if ((key == Qt::Key_Equal || key == Qt::Key_Plus) && (none || shiftOnly))
        return EditorKeyBinding {EditorKeyAction::exposureUp};
    if ((key == Qt::Key_Minus && (none || shiftOnly)) || (key == Qt::Key_Underscore && shiftOnly))
        return EditorKeyBinding {EditorKeyAction::exposureDown};
    if (!none)
        return std::nullopt;
    if (key == Qt::Key_Escape)
        return EditorKeyBinding {EditorKeyAction::close};
    if (key == Qt::Key_Left)
        return EditorKeyBinding {EditorKeyAction::previous};
    if (key == Qt::Key_Right)
        return EditorKeyBinding {EditorKeyAction::next};
    // Each digit is a whole count of its own and digits are not joined: 5 and then 2 leaves two
    // copies, and 0 sets none.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return EditorKeyBinding {EditorKeyAction::setCopies, key - Qt::Key_0};
    return std::nullopt;
}

void stepExposure(const EditSidePanelServices &services, const QString &photoId, int direction)
{
    if (services.mode.value() != EditMode::advanced) {
        const double e = services.edits.effectsFor(photoId).valueOf(EffectType::exposure);
        // Clamping shortens the last step: from 98 a step up gives 103 and is cut to 100. At 100
        // the result equals the old value, so the store is not written.
        const double next = std::clamp(e + 5.0 * direction, -100.0, 100.0);
        if (next != e)
            services.edits.setEffect(photoId, EffectType::exposure, next);
        return;
    }
    const std::optional<ImageItem> photo = services.images.findById(photoId);
    const QHash<QString, LrSliderSpec> &specs = lrSliderSpecsByKey();
    const auto spec = specs.constFind(u"Exposure2012"_s);
    if (!photo || spec == specs.constEnd())
        return;
    const double e = services.looks.currentValue(*photo, spec->key);
    // 0.1 has no exact binary form, so repeated adding would drift; snapping each result keeps it
    // on the slider's grid. When snapping leads back to the current value, nothing is applied.
    const double next = spec->snap(e + 0.1 * direction);
    if (next != e)
        services.looks.applyValues({*photo}, {{spec->key, next}});
}

void toggleBeforeAfter(const EditSidePanelServices &services)
{
    // In the other modes this does nothing, yet handleKey still counts the key as used.
    if (services.mode.value() == EditMode::advanced)
        services.looks.toggleShowOriginal();
}

// ---- state

FullScreenEditorState::FullScreenEditorState(EditSidePanelServices services, const QString &startId, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // Taken once: photos added while the editor is open are not walked to.
    for (const ImageItem &photo : m_services.images.images())
        m_photoIds << photo.id();
    // indexOf gives -1 for an unknown id, which becomes 0, the first photo. With no photos at all
    // the index is 0 too, and shownPhoto's range check catches that.
    m_index = std::max(0, int(m_photoIds.indexOf(startId)));
}

void FullScreenEditorState::doRedraw()
{
    // The hook is empty until the widget sets it, and calling an empty std::function throws.
    if (redraw)
        redraw();
}

std::optional<ImageItem> FullScreenEditorState::shownPhoto() const
{
    if (m_index < 0 || m_index >= m_photoIds.size())
        return std::nullopt;
    // Looked up afresh on each call, since only ids are kept here. The result therefore carries
    // the latest edits, and is empty once the photo has left the store although its id stays in
    // the list.
    return m_services.images.findById(m_photoIds[m_index]);
}

void FullScreenEditorState::close()
{
    // Nothing is torn down here. Whoever opened the editor listens to the signal and decides how
    // it goes away.
    emit closeRequested();
}

void FullScreenEditorState::previous()
{
    if (m_index <= 0)
        return;
    --m_index;
    doRedraw();
}

void FullScreenEditorState::next()
{
    if (m_index >= count() - 1)
        return;
    ++m_index;
    doRedraw();
}

void FullScreenEditorState::setCopies(int copies)
{
    const std::optional<ImageItem> photo = shownPhoto();
    if (!photo)
        return;
    // 0..99 from the keys and the stepper: the store takes every one.
    const Result<ImageItem> set = m_services.images.setDuplicateCount(photo->id(), copies);
    if (!set.isSuccess()) {
        // The store kept the count it had: nothing changed to draw.
        logIfFailed(set);
        return;
    }
    doRedraw();
}

void FullScreenEditorState::stepExposure(const QString &photoId, int direction)
{
    // The tv:: prefix is needed: inside the class the member of the same name hides the free
    // function.
    tv::stepExposure(m_services, photoId, direction);
}

void FullScreenEditorState::stepShownExposure(int direction)
{
    if (const std::optional<ImageItem> photo = shownPhoto())
        stepExposure(photo->id(), direction);
    // Redraws even when no photo was found, so that the screen can switch to its notice that the
    // photo is unavailable.
    doRedraw();
}

void FullScreenEditorState::toggleBeforeAfter()
{
    tv::toggleBeforeAfter(m_services);
}

bool FullScreenEditorState::handleKey(const QKeyEvent &event)
{
    const std::optional<EditorKeyBinding> binding = fullScreenEditorKey(event);
    if (!binding)
        return false;
    switch (binding->action) {
    case EditorKeyAction::close:
        close();
        break;
    case EditorKeyAction::toggleBeforeAfter:
        toggleBeforeAfter();
        break;
    case EditorKeyAction::previous:
        previous();
        break;
    case EditorKeyAction::next:
        next();
        break;
    case EditorKeyAction::setCopies:
        setCopies(binding->digit);
        break;
    case EditorKeyAction::exposureUp:
        stepShownExposure(+1);
        break;
    case EditorKeyAction::exposureDown:
        stepShownExposure(-1);
        break;
    }
    // True means that the key has a binding, not that something changed. Left on the first photo
    // is still used up and does not go on to another widget.
    return true;
}

// ---- screen

FullScreenEditor::FullScreenEditor(EditSidePanelServices services, const QString &startId, FullScreenEditorParts parts,
                                   QWidget *parent)
    : QWidget(parent)
    , m_state(new FullScreenEditorState(services, startId, this))
    , m_parts(std::move(parts))
{
    setObjectName(u"fullScreenEditor"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    // Set before the first rebuild and before any button can be clicked, so that each step made
    // through the state reaches the screen.
    m_state->redraw = [this] { rebuild(); };
    build();
    // A bake switches the photo to its new file.
    connect(&services.looks, &LrLookService::changed, this, &FullScreenEditor::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &FullScreenEditor::rebuild);
    // The bindings belong to the whole editor, whichever of its parts has
    // the focus; only a text field keeps its keys.
    qApp->installEventFilter(this);
    rebuild();
}

FullScreenEditor::~FullScreenEditor()
{
    // Taken off before the child objects are destroyed: the filter works through m_state, which is
    // one of them.
    qApp->removeEventFilter(this);
}

void FullScreenEditor::build()
{
    const AppColorScheme &c = currentAppTheme().colors;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header reads left to right in both languages.
    auto *header = new QWidget(this);
    header->setObjectName(u"fullScreenEditorHeader"_s);
    header->setFixedHeight(kHeaderHeight);
    header->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    m_done = new QPushButton(header);
    m_done->setObjectName(u"fullScreenEditorDone"_s);
    connect(m_done, &QPushButton::clicked, m_state, &FullScreenEditorState::close);
    row->addWidget(m_done);
    m_title = new TextLabel(header);
    m_title->setObjectName(u"fullScreenEditorTitle"_s);
    m_title->setElided();
    // Ignored width keeps a long file name from widening the header. The label takes the room left
    // between the buttons and shortens its text to fit.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = font();
    bold.setBold(true);
    m_title->setFont(bold);
    row->addWidget(m_title, 1);
    m_position = new QLabel(header);
    m_position->setObjectName(u"fullScreenEditorPosition"_s);
    row->addWidget(m_position);
    m_close = new QPushButton(header);
    m_close->setObjectName(u"fullScreenEditorClose"_s);
    m_close->setFlat(true);
    m_close->setFont(materialIconFont(22));
    m_close->setText(materialIcon(kCloseGlyph));
    connect(m_close, &QPushButton::clicked, m_state, &FullScreenEditorState::close);
    row->addWidget(m_close);
    column->addWidget(header);

    m_body = new QWidget(this);
    m_bodyStack = new QStackedLayout(m_body);
    m_photoPage = new QWidget(m_body);
    // The photo on the left and the panel on the right in both languages;
    // what is inside them reads in the language's direction.
    m_photoPage->setLayoutDirection(Qt::LeftToRight);
    auto *page = new QHBoxLayout(m_photoPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_photoArea = new QWidget(m_photoPage);
    m_photoArea->setObjectName(u"fullScreenPhotoArea"_s);
    auto *area = new QVBoxLayout(m_photoArea);
    area->setContentsMargins(24, 24, 24, 24);
    m_photoStandIn = new TextLabel(m_photoArea);
    m_photoStandIn->setAlignment(Qt::AlignCenter);
    // While m_photoView and m_photoStandIn are the same widget, no real photo view has been made
    // yet; showParts tests for exactly that.
    m_photoView = m_photoStandIn;
    area->addWidget(m_photoView, 1);
    page->addWidget(m_photoArea, 1);

    // The badge, the arrows and the bottom bar are children of the photo area but are not in its
    // layout, so they can lie over the photo. placeOverlays has to size and move them by hand.
    m_badge = new BeforeBadge(m_state->services().looks, m_photoArea);
    m_previous = new QPushButton(m_photoArea);
    m_previous->setObjectName(u"fullScreenPrevious"_s);
    m_next = new QPushButton(m_photoArea);
    m_next->setObjectName(u"fullScreenNext"_s);
    for (auto [button, glyph] : {std::pair {m_previous, kPreviousGlyph}, std::pair {m_next, kNextGlyph}}) {
        button->setFlat(true);
        button->setFont(materialIconFont(32));
        button->setText(materialIcon(glyph));
        button->setFixedSize(48, 48);
        button->setCursor(Qt::PointingHandCursor);
    }
    connect(m_previous, &QPushButton::clicked, m_state, &FullScreenEditorState::previous);
    connect(m_next, &QPushButton::clicked, m_state, &FullScreenEditorState::next);

    m_bottomBar = new QWidget(m_photoArea);
    m_bottomBar->setObjectName(u"fullScreenBottomBar"_s);
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    m_bottomBar->setStyleSheet(u"#fullScreenBottomBar { background: rgba(20, 20, 20, 210); border-radius: 14px; }"
                               "#fullScreenBottomBar QLabel { color: white; }"_s);
    auto *bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(14, 6, 14, 6);
    bar->setSpacing(10);
    m_copiesLabel = new TextLabel(m_bottomBar);
    bar->addWidget(m_copiesLabel);
    // A plain label stands here until showParts puts a stepper in its place. Its type is the mark
    // of that: a stepper handed in must not be a QLabel itself, or it would be made again on each
    // rebuild.
    m_copies = new QLabel(m_bottomBar);
    bar->addWidget(m_copies);
    auto *divider = new QWidget(m_bottomBar);
    divider->setFixedSize(1, 22);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(u"background: rgba(255, 255, 255, 90);"_s);
    bar->addWidget(divider);
    // The plain form in white on the dark bar.
    m_newStyle = new NewStyleDialog(
        QString(), [this] { rebuild(); }, QColor(Qt::white), false, m_bottomBar);
    m_newStyle->setImageStore(&m_state->services().images);
    bar->addWidget(m_newStyle);

    EditSidePanelLook look;
    look.open = true;
    m_panel = new EditSidePanel(m_state->services(), look, m_photoPage);
    m_panel->setObjectName(u"fullscreen_effects_sidebar"_s);
    connect(m_panel, &EditSidePanel::onClose, m_state, &FullScreenEditorState::close);
    connect(m_panel, &EditSidePanel::onChanged, this, &FullScreenEditor::rebuild);
    page->addWidget(m_panel);
    m_bodyStack->addWidget(m_photoPage);

    m_unavailable = new TextLabel(m_body);
    m_unavailable->setObjectName(u"fullScreenUnavailable"_s);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_bodyStack->addWidget(m_unavailable);
    column->addWidget(m_body, 1);
    Q_UNUSED(c);
}

QString FullScreenEditor::titleText() const
{
    return m_title->text();
}

QString FullScreenEditor::positionText() const
{
    // isVisibleTo asks whether the label was hidden on its own account, so the answer is right
    // even before the editor is on screen.
    return m_position->isVisibleTo(this) ? m_position->text() : QString();
}

bool FullScreenEditor::showsUnavailable() const
{
    return m_bodyStack->currentWidget() == m_unavailable;
}

// The one place that brings the screen in line with the state; it may be called at any time and as
// often as needed. Texts are set again on each call because a language change arrives here as
// well.
void FullScreenEditor::rebuild()
{
    FullScreenEditorState &s = *m_state;
    const std::optional<ImageItem> photo = s.shownPhoto();
    m_done->setIcon(materialIconImage(kDoneGlyph, 18, m_done->palette().color(QPalette::ButtonText)));
    m_done->setText(tv::tr(u"סיום"_s));
    m_title->setText(photo ? photo->displayName() : tv::tr(u"עריכת תמונה"_s));
    // The index counts from 0 and the text from 1: index 2 of 5 photos reads "3 / 5". A single
    // photo needs no position.
    m_position->setVisible(s.count() >= 2);
    m_position->setText(QString::number(s.index() + 1) + u" / "_s + QString::number(s.count()));
    m_close->setToolTip(tv::tr(u"סגור (Esc)"_s));
    m_unavailable->setText(tv::tr(u"התמונה אינה זמינה"_s));
    const Qt::LayoutDirection reading = isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft;
    m_panel->setLayoutDirection(reading);
    m_bottomBar->setLayoutDirection(reading);
    if (!photo) {
        // Forgetting the id makes the photo count as newly shown if it returns, so its look is
        // checked again. The arrow buttons disappear with the photo page, but previous() and
        // next() need no photo, so the keys can still move on.
        m_shownId.reset();
        m_bodyStack->setCurrentWidget(m_unavailable);
        return;
    }
    m_bodyStack->setCurrentWidget(m_photoPage);
    if (m_shownId != photo->id()) {
        // Stored before the bake is asked for. The service's changed signal leads back into
        // rebuild, and if it comes during the call the ids already match, so no second request is
        // made.
        m_shownId = photo->id();
        // Shown large: a look that is waiting is baked now, not after its
        // delay.
        s.services().looks.bakeIfStale(photo->id());
    }
    showParts(*photo);
    m_previous->setVisible(s.index() > 0);
    m_previous->setToolTip(tv::tr(u"הקודם"_s));
    m_next->setVisible(s.index() < s.count() - 1);
    m_next->setToolTip(tv::tr(u"הבא"_s));
    m_copiesLabel->setText(tv::tr(u"עותקים"_s));
    m_newStyle->setPhotoId(photo->id());
    // Starting from the panel's present look keeps the fields that are not set below.
    EditSidePanelLook look = m_panel->look();
    look.open = true;
    look.photoId = photo->id();
    look.importGeneration = 0;
    look.offersFullScreen = false;
    m_panel->setLook(look);
    // Has to come last: the new texts, the stepper and the photo's own state decide how large the
    // overlays are and where they sit.
    placeOverlays();
}

void FullScreenEditor::showParts(const ImageItem &photo)
{
    // The callbacks below are handed to widgets of other modules, which may call them late. The
    // guarded pointer turns such a call into nothing once the editor is gone.
    QPointer<FullScreenEditor> self(this);
    // Made with the first photo shown: the parts of other modules take a
    // photo from the start.
    if (m_parts.makePhotoView && m_photoView == m_photoStandIn) {
        auto changed = [self](const ImageItem &moved) {
            if (!self)
                return;
            // The store is written first, because rebuild reads the photo back from there and
            // would otherwise show the old placement.
            self->m_state->services().images.replaceImage(moved);
            self->rebuild();
        };
        QWidget *view = m_parts.makePhotoView(m_photoArea, photo, changed);
        m_photoArea->layout()->replaceWidget(m_photoStandIn, view);
        m_photoStandIn->deleteLater();
        // Cleared so that the test above fails from now on: the view is made once and later photos
        // only go through showPhoto.
        m_photoStandIn = nullptr;
        m_photoView = view;
        m_photoView->show();
    }
    if (m_photoStandIn)
        m_photoStandIn->setText(photo.displayName());
    else if (m_parts.showPhoto)
        m_parts.showPhoto(m_photoView, photo);
    if (m_parts.makeCopiesStepper && qobject_cast<QLabel *>(m_copies)) {
        auto changed = [self](int copies) {
            if (self)
                self->m_state->setCopies(copies);
        };
        QWidget *stepper = m_parts.makeCopiesStepper(m_bottomBar, photo, changed);
        m_bottomBar->layout()->replaceWidget(m_copies, stepper);
        m_copies->deleteLater();
        m_copies = stepper;
        m_copies->show();
    }
    // Still a label when no stepper can be made, so the count is written as text. A stepper gets
    // the photo through showCopies, including right after it was made.
    if (auto *label = qobject_cast<QLabel *>(m_copies))
        label->setText(QString::number(photo.duplicateCount()));
    else if (m_parts.showCopies)
        m_parts.showCopies(m_copies, photo);
}

void FullScreenEditor::placeOverlays()
{
    const QRect area = m_photoArea->rect();
    m_badge->adjustSize();
    m_badge->move(area.center().x() - m_badge->width() / 2, 4);
    m_badge->raise();
    // Centres the arrows by height. In an area 800 high the centre is at 399, and a button of 48
    // starts at 375.
    const int middle = area.center().y() - m_previous->height() / 2;
    m_previous->move(0, middle);
    m_next->move(area.width() - m_next->width(), middle);
    m_previous->raise();
    m_next->raise();
    m_bottomBar->adjustSize();
    const std::optional<ImageItem> photo = m_state->shownPhoto();
    // The bar sits higher while the photo's cellEditing is on. With an area of 800 and a bar of 50
    // its top is at 734 normally and at 686 then.
    const int lift = photo && photo->cellEditing() ? 64 : 16;
    m_bottomBar->move(area.center().x() - m_bottomBar->width() / 2, area.height() - lift - m_bottomBar->height());
    m_bottomBar->raise();
}

void FullScreenEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void FullScreenEditor::keyPressEvent(QKeyEvent *event)
{
    // Reached for keys that the filter did not use up. One without a binding goes to the base
    // class, which ignores it so that Qt offers it to the parent.
    if (m_state->handleKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool FullScreenEditor::event(QEvent *event)
{
    // Takes the focus as soon as the editor appears, so the keys work without a click into it
    // first.
    if (event->type() == QEvent::Show)
        setFocus(Qt::OtherFocusReason);
    return QWidget::event(event);
}

bool FullScreenEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees the events of all its objects, so the cheap
    // tests come first. A closing editor is disabled, which ends its key handling here.
    if (event->type() == QEvent::KeyPress && isVisible() && isEnabled()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only the widget with the focus counts, so a key is not handled again for each parent it
        // climbs through. isAncestorOf stops at window borders, which leaves separate dialogs
        // their keys. A key that a line edit does not accept climbs to the editor itself and is
        // taken then.
        const bool ours = widget == this
            || (widget && widget == QApplication::focusWidget() && isAncestorOf(widget)
                && !qobject_cast<QLineEdit *>(widget));
        // Returning true keeps the key from the focused widget: Left moves to the previous photo
        // even when a slider in the panel has the focus.
        if (ours && m_state->handleKey(*static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FullScreenEditor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An opaque ground, as the editor lies over the window's own content, which would show through
    // between its parts.
    p.fillRect(rect(), currentAppTheme().colors.surface);
}

namespace {

// Keeps the editor on the whole of its window.
class FollowWindow : public QObject
{
public:
    // Belongs to the editor and is deleted with it, at which point Qt drops the filter from the
    // window.
    FollowWindow(QWidget *editor, QWidget *window)
        : QObject(editor)
        , m_editor(editor)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_editor->setGeometry(static_cast<QWidget *>(watched)->rect());
        // False lets the window handle its own resize as well. The event is sent after the size
        // has changed, so rect() above is already the new one.
        return false;
    }

private:
    QWidget *m_editor;
};

} // namespace

// The window owns the editor, and it deletes itself after closing, so a caller that keeps the
// returned pointer should guard it.
FullScreenEditor *openFullScreenEditor(QWidget *window, EditSidePanelServices services, const QString &photoId,
                                       FullScreenEditorParts parts)
{
    auto *editor = new FullScreenEditor(services, photoId, std::move(parts), window);
    editor->setGeometry(window->rect());
    new FollowWindow(editor, window);
    auto *opacity = new QGraphicsOpacityEffect(editor);
    // Fully transparent before show(), or the editor would flash at full strength before the fade
    // begins.
    opacity->setOpacity(0);
    editor->setGraphicsEffect(opacity);
    auto fade = [editor, opacity](int ms, double to) {
        auto *animation = new QPropertyAnimation(opacity, "opacity", editor);
        animation->setDuration(ms);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // No start value is set, so a fade begins at the opacity of that moment. Closing at 0.4
        // during the fade-in goes down from 0.4 without a jump.
        animation->setEndValue(to);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return animation;
    };
    QObject::connect(editor->state(), &FullScreenEditorState::closeRequested, editor, [editor, fade] {
        // Both header buttons, the Escape key and the panel can ask to close. The property lets
        // only the first request through, so there is one fade and one deletion.
        if (editor->property("closing").toBool())
            return;
        editor->setProperty("closing", true);
        // Keys stop at once; the fade is only the look of it.
        editor->setEnabled(false);
        QPropertyAnimation *out = fade(FullScreenEditor::kFadeOutMs, 0.0);
        // The editor must live until the fade is over, and deleteLater waits for the event loop,
        // so it is not destroyed in the middle of its own animation's signal.
        QObject::connect(out, &QAbstractAnimation::finished, editor, &QObject::deleteLater);
    });
    editor->show();
    editor->raise();
    fade(FullScreenEditor::kFadeInMs, 1.0);
    return editor;
}

} // namespace tv
