/*
 * Builds the collage editor: a top bar, a tool bar, the layouts panel, the canvas with its
 * selection bar, and a side panel, all fed by one controller. Clicks, keys and canvas signals
 * change either the controller's project or the page's own state (tab, effects cell, zoom step,
 * busy text). Project changes come back through onControllerChanged; changes of the page's state
 * are pushed to the widgets by applyLook, which must follow them. Dialogs, export and sending to
 * print are coroutines, so after a wait they check a guarded pointer to the page before using it
 * again.
 */
#include "app/collage/collage_editor_page.h"

#include "app/collage/captions_panel.h"
#include "app/collage/collage_canvas.h"
#include "app/collage/collage_controller.h"
#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_effects_panel.h"
#include "app/collage/collage_layouts_panel.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/collage_side_panel.h"
#include "app/collage/photo_tray.h"
#include "app/collage/photo_tray_state.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/clock.h"
#include "app/core/external_open.h"
#include "app/core/log.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_screen.h"
#include "platform/plugins.h"

#include <QAbstractTextDocumentLayout>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The zoom steps run from 2 to 6, the cases of collageZoomFactor; step 4 is 100%. A wider range
// here needs new cases there, else the added steps fall to its default of 1.0.
constexpr int kMinZoomStep = 2;
constexpr int kMaxZoomStep = 6;

// Icons of the icon font.
constexpr char32_t kIconUndo = 0xe166;
constexpr char32_t kIconRedo = 0xe15a;
constexpr char32_t kIconDropDown = 0xe5c5;
constexpr char32_t kIconCollage = 0xe871;

QLabel *textLabel(const QString &text, QWidget *parent, double pixelSize = 12.5, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The untranslated label doubles as the object name: retranslate translates from it when the
// language changes, and selectionTool finds the button by it. Pass the Hebrew source text here,
// not a translated one.
QPushButton *toolButton(const QString &label, QWidget *parent, bool danger = false)
{
    auto *button = new QPushButton(tv::tr(label), parent);
    button->setObjectName(label);
    button->setFlat(true);
    QFont font = button->font();
    font.setPixelSize(13);
    button->setFont(font);
    if (danger)
        button->setStyleSheet(u"color: #b3261e;"_s);
    return button;
}

// Keys that mean one thing whatever the keypad says.
Qt::KeyboardModifiers exactModifiers(const QKeyEvent *event)
{
    // Qt adds KeypadModifier to keys of the number pad. With that bit removed, the callers can
    // compare with == and the pad's Enter or Delete counts as a key without modifiers.
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

// The steps are uneven, so they are a table and not a formula: 2 to 6 give 60, 80, 100, 135 and
// 180 percent. A step outside the table shows the page at 100%.
double collageZoomFactor(int step)
{
    switch (step) {
    case 2:
        return 0.6;
    case 3:
        return 0.8;
    case 4:
        return 1.0;
    case 5:
        return 1.35;
    case 6:
        return 1.8;
    default:
        return 1.0;
    }
}

// Rounds and does not truncate, so a product that lands just under a whole number does not lose a
// percent: step 5 gives 1.35 × 100, shown as "135%".
QString collageZoomLabel(int step)
{
    return QString::number(std::lround(collageZoomFactor(step) * 100)) + u'%';
}

// The layer over the canvas area while an export or a send runs: it takes
// every click there.
class CollageBusyLayer : public QWidget
{
public:
    // Created hidden as a child of the canvas area but outside its layout, so it can lie over the
    // canvas and the selection bar; placeBusyLayer gives it its size.
    explicit CollageBusyLayer(QWidget *parent)
        : QWidget(parent)
    {
        // A QWidget subclass paints the background of its style sheet only with this attribute
        // set; without it the canvas would not be dimmed.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(u"background: rgba(0, 0, 0, 64);"_s);
    }

protected:
    // An accepted event ends here. Qt hands an ignored mouse or wheel event on to the parent
    // widget, which here is the canvas area.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

// The controller link must be set: it is dereferenced here and in the destructor. The other links
// tested in this file (sizes, images, picker, clock and the callbacks) may be empty. The order of
// building matters, as buildSelectionBar needs m_canvasArea, newLayoutsPanel needs m_body, and
// retranslate and applyLook need the finished bars and panels.
CollageEditorPage::CollageEditorPage(Links links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
{
    setObjectName(u"collage-page"_s);
    // The page handles undo, redo, Delete and Escape in keyPressEvent, so it must be able to hold
    // the keyboard focus itself.
    setFocusPolicy(Qt::StrongFocus);
    CollageController &controller = *m_links.controller;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topBar = new MainTopBar({}, this);
    column->addWidget(m_topBar);
    connect(m_topBar, &MainTopBar::backRequested, this, &CollageEditorPage::closePage);
    connect(m_topBar, &MainTopBar::zoomInRequested, this, &CollageEditorPage::zoomIn);
    connect(m_topBar, &MainTopBar::zoomOutRequested, this, &CollageEditorPage::zoomOut);
    // This and the next route go through openRoute, which lets a callback of the links take the
    // place of the application's own navigation.
    connect(m_topBar, &MainTopBar::createFrameRequested, this, [this] { openRoute(routes::frameDesigner); });
    connect(m_topBar, &MainTopBar::settingsRequested, this, [this] { openRoute(routes::settings); });
    connect(m_topBar, &MainTopBar::aboutRequested, this, [this] { showAppAboutDialog(this); });

    buildToolBar();
    column->addWidget(m_toolBar);

    m_body = new QWidget(this);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addWidget(m_body, 1);

    m_layouts = newLayoutsPanel();
    row->addWidget(m_layouts);

    m_canvasArea = new QWidget(m_body);
    auto *areaColumn = new QVBoxLayout(m_canvasArea);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    m_canvas = new CollageCanvas(controller, m_links.clock ? *m_links.clock : systemClock(), m_canvasArea);
    // The shortcuts live in the page's keyPressEvent, so the canvas is given the page, not itself,
    // as the widget for the focus.
    m_canvas->setFocusTarget(this);
    areaColumn->addWidget(m_canvas, 1);
    buildSelectionBar();
    areaColumn->addWidget(m_selectionBar);
    row->addWidget(m_canvasArea, 1);

    // A tap on an empty cell brings up the photos tab, from which the cell can be filled. An open
    // effects panel counts as another view even when the tab beneath it is photos already; if
    // nothing would change, applyLook is skipped.
    connect(m_canvas, &CollageCanvas::emptyCellTapped, this, [this](int) {
        if (m_tab != CollageInspectorTab::photos || m_effectsCell) {
            m_tab = CollageInspectorTab::photos;
            m_effectsCell.reset();
            applyLook();
        }
    });
    // The task that pickPhotos returns is dropped, here and in the other handlers. A QCoro
    // coroutine starts at once and runs on without its task object, which is why the coroutines of
    // this page take their arguments by value and guard the page.
    connect(m_canvas, &CollageCanvas::pickPhotoRequested, this, [this](int cell) { pickPhotos(cell); });
    connect(m_canvas, &CollageCanvas::editEffectsRequested, this, &CollageEditorPage::openEffectsPanel);
    connect(m_canvas, &CollageCanvas::editCaptionRequested, this, [this](const QString &id) { editCaptionText(id); });
    connect(m_canvas, &CollageCanvas::message, this, [this](const QString &text) { showMessage(text); });

    // The side panel shares the page's links, and its messages come back through showMessage, so
    // they follow the same rules as the page's own.
    m_side = new CollageSidePanel(
        CollageSidePanel::Links {
            .controller = &controller,
            .images = m_links.images,
            .sizes = m_links.sizes,
            .fonts = m_links.fonts,
            .clock = m_links.clock,
            .showMessage
            = [this](const QString &text, std::optional<SnackAction> action) { showMessage(text, action); },
            .loadStarred = {}},
        m_body);
    row->addWidget(m_side);
    // The effects panel lies over the chosen tab. Choosing a tab therefore also resets
    // m_effectsCell, or the panel would go on covering the tab just picked.
    connect(m_side, &CollageSidePanel::tabChosen, this, [this](CollageInspectorTab tab) {
        m_tab = tab;
        m_effectsCell.reset();
        applyLook();
    });
    connect(m_side, &CollageSidePanel::closeEffectsRequested, this, [this] {
        m_effectsCell.reset();
        applyLook();
    });
    // No cell is named here, unlike the canvas's request, which passes the index of the cell to
    // fill.
    connect(m_side, &CollageSidePanel::addFromComputerRequested, this, [this] { pickPhotos(std::nullopt); });
    connect(m_side, &CollageSidePanel::addCaptionRequested, this, [this] { promptAddCaption(); });

    // Made after the canvas and the selection bar, and raised again in applyLook, so that it lies
    // above both.
    m_busy = new CollageBusyLayer(m_canvasArea);
    m_busyCard = new QWidget(m_busy);
    m_busyCard->setAttribute(Qt::WA_StyledBackground);
    m_busyCard->setStyleSheet(u"background: palette(window); border-radius: 14px;"_s);
    auto *cardRow = new QHBoxLayout(m_busyCard);
    cardRow->setContentsMargins(20, 14, 20, 14);
    m_busyLabel = textLabel({}, m_busyCard, 14, true);
    m_busyLabel->setStyleSheet(u"background: transparent;"_s);
    cardRow->addWidget(m_busyLabel);
    m_busy->hide();
    // The busy layer is in no layout, so nothing resizes it with the canvas area; eventFilter
    // watches for the area's resize and places it anew.
    m_canvasArea->installEventFilter(this);

    connect(&controller, &CollageController::changed, this, &CollageEditorPage::onControllerChanged);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, [this] {
        retranslate();
        // The panels are made of their texts: they are made again.
        LayoutsPanel *layouts = newLayoutsPanel();
        // replaceWidget returns the layout item of the old panel, which the caller must delete;
        // the panel widget itself is not deleted with it and is dealt with in the next two lines.
        delete m_body->layout()->replaceWidget(m_layouts, layouts);
        m_layouts->hide();
        // Deleted later and not at once, so the old panel still exists for whatever call is
        // running when the language changes. m_layouts points to the new panel before anything
        // else uses it.
        m_layouts->deleteLater();
        m_layouts = layouts;
        m_side->retranslate();
        // Needed after retranslate, which leaves out the texts that depend on the collage or the
        // zoom: the window title, the subtitle, the hints and the fit tool.
        applyLook();
    });
    retranslate();
    // With a project already there, the body shows at once. Otherwise it stays hidden until
    // onControllerChanged first sees a project.
    m_ready = controller.project() != nullptr;
    // A caption selected before the page opened is recorded as known, so the first notification
    // does not take it for a new selection and jump to the text tab.
    m_lastSelectedCaptionId = controller.selectedCaptionId();
    applyLook();
    // The change signal is connected above, before this starts, so the page hears of the project
    // when it arrives. Without the size manager there is no size to create a collage with, and the
    // page waits for a project from elsewhere.
    if (!controller.project() && m_links.sizes) {
        QCoro::Task<> restoring = controller.restoreOrCreate(m_links.sizes->currentSize());
        Q_UNUSED(restoring);
    }
}

CollageEditorPage::~CollageEditorPage()
{
    // Comes before clearSelection, so that a change signal raised by it cannot run
    // onControllerChanged on a page that is being destroyed. The controller must outlive the page.
    disconnect(m_links.controller, nullptr, this, nullptr);
    m_links.controller->clearSelection(false);
}

// Makes the bar without texts: retranslate fills in the fixed ones, and updateToolBar the subtitle
// and the enabled states. It runs once, since a change of language sets new texts on the same
// widgets.
void CollageEditorPage::buildToolBar()
{
    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(u"collageToolBar"_s);
    m_toolBar->setFixedHeight(58);
    auto *row = new QHBoxLayout(m_toolBar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);

    // A disabled icon button serves as a plain picture, drawn from the same icon font as the real
    // buttons.
    auto *icon = iconButton(kIconCollage, {}, m_toolBar, 22);
    icon->setEnabled(false);
    row->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addStretch(1);
    m_title = textLabel({}, m_toolBar, 15, true);
    titles->addWidget(m_title);
    m_subtitle = textLabel({}, m_toolBar, 12);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);
    row->addLayout(titles);
    row->addStretch(1);

    m_undo = iconButton(kIconUndo, {}, m_toolBar);
    m_redo = iconButton(kIconRedo, {}, m_toolBar);
    connect(m_undo, &QToolButton::clicked, m_links.controller, &CollageController::undo);
    connect(m_redo, &QToolButton::clicked, m_links.controller, &CollageController::redo);
    row->addWidget(m_undo);
    row->addWidget(m_redo);

    m_new = new QPushButton(m_toolBar);
    m_new->setFlat(true);
    connect(m_new, &QPushButton::clicked, this, [this] { confirmNewCollage(); });
    row->addWidget(m_new);

    m_exportBox = new QWidget(m_toolBar);
    m_exportBox->setObjectName(u"collageExport"_s);
    m_exportBox->setAttribute(Qt::WA_StyledBackground);
    // The rule names the box by its object name. Without the selector the border would be
    // inherited by the buttons inside the box as well.
    m_exportBox->setStyleSheet(u"#collageExport { border: 1px solid palette(mid); border-radius: 8px; }"_s);
    auto *exportRow = new QHBoxLayout(m_exportBox);
    exportRow->setContentsMargins(0, 0, 0, 0);
    exportRow->setSpacing(0);
    m_export = new QPushButton(m_exportBox);
    m_export->setFlat(true);
    // A click on the button itself exports a JPG straight away; the arrow beside it opens the menu
    // with both formats.
    connect(m_export, &QPushButton::clicked, this, [this] { exportToFile(CollageExportFormat::jpg); });
    exportRow->addWidget(m_export);
    auto *divider = new QWidget(m_exportBox);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(u"background: palette(mid);"_s);
    exportRow->addWidget(divider);
    m_format = iconButton(kIconDropDown, {}, m_exportBox);
    // The arrow has no action of its own, so a press on it opens the menu immediately.
    m_format->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_format);
    menu->setToolTipsVisible(true);
    const struct
    {
        CollageExportFormat format;
        QString title;
        QString subtitle;
    } entries[] = {
        {CollageExportFormat::jpg, u"JPG — איכות הדפסה"_s, u"קובץ קטן, מתאים להדפסה ולשליחה"_s},
        {CollageExportFormat::png, u"PNG — ללא דחיסה"_s, u"איכות מקסימלית, קובץ גדול"_s},
    };
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(QString());
        // The file extension names the action, so it can be found whatever language its text is
        // in.
        action->setObjectName(collageExportExtension(entry.format));
        // Keeps the Hebrew source texts with the action; retranslate builds the visible two-line
        // text from them, and until then the action is blank.
        m_formatTexts.append({action, entry.title, entry.subtitle});
        // A copy for the lambda to hold: the entries array is gone when this function returns,
        // long before the action is triggered.
        const CollageExportFormat format = entry.format;
        connect(action, &QAction::triggered, this, [this, format] { exportToFile(format); });
    }
    m_format->setMenu(menu);
    exportRow->addWidget(m_format);
    row->addWidget(m_exportBox);

    m_send = new QPushButton(m_toolBar);
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, [this] { sendToPrint(); });
    row->addWidget(m_send);
}

// Builds three groups of tools (photo, empty cell, caption) and a hint side by side once.
// updateSelectionBar then shows those that fit the selection, so the handlers here can rely on
// their group being visible for the matching kind of selection.
void CollageEditorPage::buildSelectionBar()
{
    CollageController *controller = m_links.controller;
    m_selectionBar = new QWidget(m_canvasArea);
    m_selectionBar->setObjectName(u"collageSelectionBar"_s);
    // The height is the 54 pixels of the rounded strip plus the 12 pixels of bottom margin set two
    // lines below; change both together.
    m_selectionBar->setFixedHeight(54 + 12);
    auto *outer = new QHBoxLayout(m_selectionBar);
    outer->setContentsMargins(16, 0, 16, 12);
    auto *scroll = new QScrollArea(m_selectionBar);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content fills the strip when there is room. When the tools need more width than the
    // window gives, they scroll sideways and are not squeezed.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"collageSelectionContent"_s);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(u"#collageSelectionContent { background: palette(base); border-radius: 14px; }"_s);
    scroll->setWidget(content);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 0, 12, 0);

    // Asks for the selection at the moment of the click, not when the bar is built. It gives -1
    // when no cell is selected, which the slider's handler tests for.
    const auto selected = [controller] { return controller->selectedSlotIndex().value_or(-1); };

    m_photoTools = new QWidget(content);
    auto *photoRow = new QHBoxLayout(m_photoTools);
    photoRow->setContentsMargins(0, 0, 0, 0);
    QPushButton *replace = toolButton(u"החלפה"_s, m_photoTools);
    connect(replace, &QPushButton::clicked, this, [this, selected] { pickPhotos(selected()); });
    QPushButton *rotate = toolButton(u"סיבוב"_s, m_photoTools);
    connect(rotate, &QPushButton::clicked, this, [controller, selected] { controller->rotate90(selected()); });
    QPushButton *flip = toolButton(u"היפוך"_s, m_photoTools);
    connect(flip, &QPushButton::clicked, this, [controller, selected] { controller->flip(selected()); });
    auto *fit = toolButton(u"כל התמונה"_s, m_photoTools);
    // Kept in a member because updateSelectionBar changes its label and object name with the fit
    // of the selected photo.
    m_fitTool = fit;
    connect(fit, &QPushButton::clicked, this, [controller, selected] { controller->toggleFit(selected()); });
    for (QPushButton *button : {replace, rotate, flip, fit})
        photoRow->addWidget(button);
    // The range 1 to 6 is the one updateSelectionBar clamps the slot's zoom to; keep the two
    // equal.
    m_zoomSlider = new ContinuousSlider(1, 6, m_photoTools);
    m_zoomSlider->setFixedWidth(130);
    // A drag is bracketed: beginGesture when it starts, updateSlot for the moves in between,
    // endGesture when it ends. The moves pass false as the last argument, which separates them
    // from a single, finished change.
    connect(m_zoomSlider, &ContinuousSlider::dragStarted, controller, &CollageController::beginGesture);
    connect(m_zoomSlider, &ContinuousSlider::dragMoved, this, [controller, selected](double value) {
        // The selection can vanish during a drag, for example when the photo is removed; the move
        // is then dropped.
        const int cell = selected();
        if (cell < 0)
            return;
        controller->updateSlot(
            cell, [value](const CollageSlot &slot) { return slot.copyWith({.zoom = value}); }, false);
    });
    connect(m_zoomSlider, &ContinuousSlider::dragEnded, controller, &CollageController::endGesture);
    photoRow->addWidget(m_zoomSlider);
    auto *effects = toolButton(u"אפקטים"_s, m_photoTools);
    m_effectsTool = effects;
    connect(effects, &QPushButton::clicked, this, [this, selected] { openEffectsPanel(selected()); });
    auto *reset = toolButton(u"איפוס"_s, m_photoTools);
    m_resetTool = reset;
    connect(reset, &QPushButton::clicked, this, [controller, selected] { controller->resetPlacement(selected()); });
    QPushButton *remove = toolButton(u"הסרה"_s, m_photoTools, true);
    connect(remove, &QPushButton::clicked, this, [controller, selected] { controller->removePhotoAt(selected()); });
    for (QPushButton *button : {effects, reset, remove})
        photoRow->addWidget(button);
    row->addWidget(m_photoTools);

    m_hint = textLabel({}, content);
    row->addWidget(m_hint);

    m_emptyTools = new QWidget(content);
    auto *emptyRow = new QHBoxLayout(m_emptyTools);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    QPushButton *pick = toolButton(u"בחירה מהמחשב"_s, m_emptyTools);
    connect(pick, &QPushButton::clicked, this, [this, selected] { pickPhotos(selected()); });
    emptyRow->addWidget(pick);
    row->addWidget(m_emptyTools);

    m_captionTools = new QWidget(content);
    auto *captionRow = new QHBoxLayout(m_captionTools);
    captionRow->setContentsMargins(0, 0, 0, 0);
    QPushButton *editText = toolButton(u"עריכת הטקסט"_s, m_captionTools);
    connect(editText, &QPushButton::clicked, this, [this, controller] {
        // The caption is read at the click, since the selection may have changed since the bar was
        // built. The other caption tools do the same, and without a selected caption they do
        // nothing.
        if (const auto caption = controller->selectedCaption())
            editCaptionText(caption->id);
    });
    QPushButton *centre = toolButton(u"מרכוז"_s, m_captionTools);
    connect(centre, &QPushButton::clicked, this, [controller] {
        // Changes cx alone, to the middle of the range 0 to 1; the copy keeps the caption's other
        // values as they are now.
        if (const auto caption = controller->selectedCaption())
            controller->updateCaption(caption->copyWith({.cx = 0.5}));
    });
    QPushButton *erase = toolButton(u"מחיקה"_s, m_captionTools, true);
    connect(erase, &QPushButton::clicked, this, [controller] {
        if (const auto caption = controller->selectedCaption())
            controller->removeCaption(caption->id);
    });
    for (QPushButton *button : {editText, centre, erase})
        captionRow->addWidget(button);
    m_captionHint = textLabel({}, m_captionTools);
    captionRow->addWidget(m_captionHint);
    row->addWidget(m_captionTools);
    row->addStretch(1);
}

// Used by the constructor and again on a change of language, so the message connection is made for
// each new panel. The caller puts the panel into the body's layout.
LayoutsPanel *CollageEditorPage::newLayoutsPanel()
{
    auto *panel = new LayoutsPanel(*m_links.controller, m_body);
    connect(panel, &LayoutsPanel::message, this, [this](const QString &text) { showMessage(text); });
    return panel;
}

// The texts set once when the bars are built; the ones that follow the
// collage (subtitle, hints, the fit tool) are set again by updateToolBar and
// updateSelectionBar.
void CollageEditorPage::retranslate()
{
    m_title->setText(tv::tr(u"עורך קולאז׳"_s));
    m_undo->setToolTip(tv::tr(u"ביטול פעולה (⌘Z)"_s));
    m_redo->setToolTip(tv::tr(u"ביצוע שוב (⇧⌘Z)"_s));
    m_new->setText(tv::tr(u"קולאז׳ חדש"_s));
    m_export->setText(tv::tr(u"הורדה"_s));
    m_export->setToolTip(tv::tr(u"הורדה כ-JPG באיכות הדפסה"_s));
    m_format->setToolTip(tv::tr(u"פורמט"_s));
    // std::as_const keeps the range loop from detaching the Qt container, which would copy it.
    // Title and subtitle share one menu entry, split by a line break.
    for (const FormatText &entry : std::as_const(m_formatTexts))
        entry.action->setText(tv::tr(entry.title) + u'\n' + tv::tr(entry.subtitle));
    m_send->setText(tv::tr(u"שליחה להדפסה"_s));
    // The tools carry their Hebrew label as their name.
    for (QPushButton *tool : m_selectionBar->findChildren<QPushButton *>())
        if (!tool->objectName().isEmpty())
            tool->setText(tv::tr(tool->objectName()));
    // Set apart from the tools above, because the hint is a label and carries no source text as
    // its name.
    m_captionHint->setText(tv::tr(u"גררו להזזה • הידית בפינה משנה גודל"_s));
}

// Finds a tool by its Hebrew label, not its translation, among those shown for the present
// selection. isVisibleTo looks at visibility up to the bar alone, so the answer is right even
// while the page itself is hidden. The name of the fit tool changes with the photo's fit, so ask
// for the label it has at the time; null means no such tool is showing.
QAbstractButton *CollageEditorPage::selectionTool(const QString &label) const
{
    for (QPushButton *button : m_selectionBar->findChildren<QPushButton *>())
        if (button->objectName() == label && button->isVisibleTo(m_selectionBar))
            return button;
    return nullptr;
}

// Runs on each change signal of the controller. It first brings the page's own state in line with
// the project and the selection, then does the full applyLook if that state moved, or refreshes
// the two bars if it did not.
void CollageEditorPage::onControllerChanged()
{
    const CollageController &controller = *m_links.controller;
    const ProjectPtr &project = controller.project();
    bool changed = false;
    // The first project to arrive reveals the body. m_ready is not set back, so the body stays in
    // view after that.
    if (!m_ready && project) {
        m_ready = true;
        changed = true;
    }
    if (m_effectsCell) {
        const int cell = *m_effectsCell;
        // The effects panel needs a photo. It closes when the project is gone, when a new layout
        // has fewer cells than its index, or when its cell has been emptied. The index is checked
        // before at(), which must not be called out of range.
        if (!project || cell >= int(project->cellSlots().size()) || !project->cellSlots().at(cell)) {
            m_effectsCell.reset();
            changed = true;
        } else if (const auto selected = controller.selectedSlotIndex(); selected && *selected != cell
                   && *selected < int(project->cellSlots().size()) && project->cellSlots().at(*selected)) {
            // The panel follows the selection to another photo: open on cell 2, it moves to cell 5
            // when that is selected and filled. If cell 5 is empty, the panel stays on cell 2.
            m_effectsCell = *selected;
            changed = true;
        }
    }
    const std::optional<QString> caption = controller.selectedCaptionId();
    // Just a newly selected caption opens the text tab. Compared with the last known id, a caption
    // that merely changes or moves does not pull the user back from a tab chosen in the meantime.
    if (caption && caption != m_lastSelectedCaptionId && m_tab != CollageInspectorTab::text) {
        m_tab = CollageInspectorTab::text;
        m_effectsCell.reset();
        changed = true;
    }
    // Stored even when nothing is selected, so that picking the same caption again after
    // deselecting it counts as new.
    m_lastSelectedCaptionId = caption;
    if (changed)
        applyLook();
    else {
        updateToolBar();
        updateSelectionBar();
    }
}

// Pushes the page's own state to the widgets. Call it after changing m_tab, m_effectsCell,
// m_zoomStep, m_busyText or m_ready; a change in the project alone needs no more than the two
// update methods at its end.
void CollageEditorPage::applyLook()
{
    MainTopBarLook look;
    look.title = u"Tessavora · "_s + tv::tr(u"קולאז׳"_s);
    look.showBack = true;
    look.backFilled = true;
    // The top bar's value runs against the step: step 6, the largest view, gives 2, step 4 gives 4
    // and step 2 gives 6.
    look.zoomValue = 8 - m_zoomStep;
    look.zoomLabel = collageZoomLabel(m_zoomStep);
    look.costText = u"0.00"_s;
    m_topBar->setLook(look);

    m_body->setVisible(m_ready);
    m_canvas->setLook({.zoom = collageZoomFactor(m_zoomStep)});
    // The tab is passed along even while an effects cell is set, so closing the effects returns to
    // the tab chosen before.
    m_side->setLook({.tab = m_tab, .effectsCell = m_effectsCell});
    m_busy->setVisible(m_busyText.has_value());
    if (m_busyText) {
        m_busyLabel->setText(*m_busyText);
        // Comes after the new text is set, since the card's size and so its centred place depend
        // on the text.
        placeBusyLayer();
        m_busy->raise();
    }
    updateToolBar();
    updateSelectionBar();
}

// Called for each controller change and from applyLook, so it must stay cheap and must not change
// the project.
void CollageEditorPage::updateToolBar()
{
    const CollageController &controller = *m_links.controller;
    const ProjectPtr &project = controller.project();
    // Without a collage the bar takes no room.
    m_toolBar->setVisible(project != nullptr);
    if (!project)
        return;
    // The size is marked as a left-to-right run, or the right-to-left sentence around it could
    // swap width and height on screen.
    m_subtitle->setText(tv::tr(
        u"{0} ס״מ • {1} מתוך {2} תמונות"_s,
        {leftToRightRun(formatCmNumber(project->size().widthCm) + u'×' + formatCmNumber(project->size().heightCm)),
         QString::number(controller.filledCount()), QString::number(project->cellSlots().size())}));
    m_undo->setEnabled(controller.canUndo());
    m_redo->setEnabled(controller.canRedo());
    // Export and print need at least one photo and no output already running. setBusy goes through
    // applyLook to here, so a second export cannot be started from the buttons during the first.
    const bool output = controller.filledCount() > 0 && !m_busyText;
    m_exportBox->setEnabled(output);
    m_send->setEnabled(output);
}

// Shows one of four states: a filled cell, an empty cell, a caption, or nothing selected. A
// selected cell wins over a caption. The hint accompanies the empty cell's button and also stands
// alone when nothing is selected.
void CollageEditorPage::updateSelectionBar()
{
    const CollageController &controller = *m_links.controller;
    const ProjectPtr &project = controller.project();
    m_selectionBar->setVisible(project != nullptr);
    if (!project)
        return;
    const std::optional<int> cell = controller.selectedSlotIndex();
    // Has no value for a selected cell without a photo; together with the index it tells the
    // filled cell from the empty one.
    const std::optional<CollageSlot> slot = controller.selectedSlot();
    const bool photo = cell && slot;
    const bool empty = cell && !slot;
    const bool caption = !cell && controller.selectedCaptionId().has_value();
    m_photoTools->setVisible(photo);
    m_emptyTools->setVisible(empty);
    m_captionTools->setVisible(caption);
    m_hint->setVisible(!photo && !caption);
    if (photo) {
        // The label says what a click will do, not what is now: a photo that covers its cell
        // offers to show the whole photo, and otherwise the offer is to fill the cell.
        m_fitTool->setText(slot->fit == CollagePhotoFit::cover ? tv::tr(u"כל התמונה"_s) : tv::tr(u"מילוי התא"_s));
        // The name changes along with the text, because retranslate sets the text from the name
        // and selectionTool searches by it.
        m_fitTool->setObjectName(slot->fit == CollagePhotoFit::cover ? u"כל התמונה"_s : u"מילוי התא"_s);
        // Offered when zoom or position differ from 1, 0, 0. A zoom of 1.2 shows it; a photo that
        // has merely been turned or flipped does not.
        m_resetTool->setVisible(slot->zoom != 1 || slot->px != 0 || slot->py != 0);
        // The cell has a value in this branch, so a page without an effects panel compares as
        // unequal and the button is not highlighted.
        const bool highlighted = m_effectsCell == cell;
        m_effectsTool->setProperty("highlighted", highlighted);
        m_effectsTool->setStyleSheet(highlighted ? u"background: rgba(208, 188, 255, 179); border-radius: 8px;"_s
                                                 : QString());
        // While the user holds the slider, its own moves cause this update; writing the value back
        // would work against the hand. The clamp keeps a zoom from elsewhere within the slider's
        // ends.
        if (!m_zoomSlider->isSliderDown())
            m_zoomSlider->setValueF(std::clamp(slot->zoom, 1.0, 6.0));
    } else if (empty) {
        m_hint->setText(tv::tr(u"תא ריק נבחר — לחצו על תמונה ברשימה מימין, או"_s));
    } else if (!caption) {
        // clang-format off
        m_hint->setText(controller.filledCount() > 0
            ? tv::tr(u"לחצו על תמונה לעריכה • גררו בתוך תמונה להזזה • גלגלת או צביטה לזום • גררו את הקווים בין התמונות לשינוי גודל"_s)
            : tv::tr(u"בחרו פריסה משמאל, ולחצו על תמונות ברשימה מימין כדי למלא אותה — או גררו קבצים ישר לקולאז׳"_s));
        // clang-format on
    }
}

// Gets the keys that the focused child has not used itself. Modifiers must match exactly:
// Ctrl+Shift+Z is redo and not undo, and Ctrl+Alt+Z is neither.
void CollageEditorPage::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = exactModifiers(event);
    const int key = event->key();
    CollageController &controller = *m_links.controller;
    // Meta is Qt's Control on macOS and the Windows key elsewhere.
    const bool undoKeys = key == Qt::Key_Z && (mods == Qt::ControlModifier || mods == Qt::MetaModifier);
    // Redo is the undo chord with Shift added, or Ctrl+Y. There is no Meta form of Y.
    const bool redoKeys
        = (key == Qt::Key_Z
           && (mods == (Qt::ControlModifier | Qt::ShiftModifier) || mods == (Qt::MetaModifier | Qt::ShiftModifier)))
        || (key == Qt::Key_Y && mods == Qt::ControlModifier);
    if (undoKeys)
        controller.undo();
    else if (redoKeys)
        controller.redo();
    else if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && mods == Qt::NoModifier)
        deleteSelection();
    else if (key == Qt::Key_Escape && mods == Qt::NoModifier)
        clearSelectionAndEffects();
    else {
        // The base class ignores the event, so that it can travel on to the parent. Returning here
        // keeps it from being accepted below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Does its work on the side and gives the base class's answer, so the canvas area still gets its
// resize event.
bool CollageEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvasArea && event->type() == QEvent::Resize)
        placeBusyLayer();
    return QWidget::eventFilter(watched, event);
}

// The card must take its size from its text first, as the centre is worked out from it: a card 200
// wide on a layer 800 wide goes to x = 300.
void CollageEditorPage::placeBusyLayer()
{
    m_busy->setGeometry(m_canvasArea->rect());
    m_busyCard->adjustSize();
    m_busyCard->move((m_busy->width() - m_busyCard->width()) / 2, (m_busy->height() - m_busyCard->height()) / 2);
}

// Takes the focus on each showing, so the shortcuts work without a click first. A busy layer is
// placed again because the canvas area may have got a new size.
void CollageEditorPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    if (m_busyText)
        placeBusyLayer();
}

// A page that is not visible says nothing, so messages of work that ends while another screen
// covers it are dropped. The callback of the links comes first; without it the page shows its own
// bar, for 3 seconds, or 6 when there is an action to click.
void CollageEditorPage::showMessage(const QString &text, std::optional<SnackAction> action)
{
    if (!isVisible())
        return;
    if (m_links.showMessage) {
        m_links.showMessage(text, std::move(action));
        return;
    }
    if (!action) {
        showAppSnackBar(this, text, SnackStyle::normal, m_links.clock ? *m_links.clock : systemClock(),
                        std::chrono::milliseconds(3000));
        return;
    }
    QPointer<QWidget> bar = showAppSnackBarWithAction(this, text, std::move(*action), {}, layoutDirection());
    // The bar may be closed by hand before the 6 seconds are over. As the context of the timer it
    // cancels the call when it is destroyed, and the guarded pointer is tested as well.
    QTimer::singleShot(6000, bar, [bar] {
        if (bar)
            bar->close();
    });
}

// The strings are taken by value, because they must live in the coroutine until the dialog is
// answered. A hidden page asks nothing and answers false, which callers treat as a refusal.
// Without a cancel label the usual word for cancel is used.
QCoro::Task<bool> CollageEditorPage::confirmDialog(QString message, QString confirmLabel, QString title,
                                                   std::optional<QString> cancelLabel)
{
    if (!isVisible())
        co_return false;
    const QString cancel = cancelLabel ? *cancelLabel : tv::tr(QStringLiteral("ביטול"));
    co_return co_await showConfirmDialog(this, title, message, cancel, confirmLabel);
}

QCoro::Task<> CollageEditorPage::confirmNewCollage()
{
    QPointer<CollageEditorPage> guard(this);
    const ProjectPtr project = m_links.controller->project();
    if (!project)
        co_return;
    // The question is asked just when there is something to lose, a photo or a caption. An
    // otherwise empty collage is replaced straight away.
    if (m_links.controller->filledCount() > 0 || !project->texts().isEmpty()) {
        const QString message
            = tv::tr(QStringLiteral("הקולאז׳ הנוכחי יתנקה. אפשר לחזור אליו עם \"ביטול פעולה\" (⌘Z / Ctrl+Z)."));
        const QString confirm = tv::tr(QStringLiteral("קולאז׳ חדש"));
        const QString title = tv::tr(QStringLiteral("להתחיל קולאז׳ חדש?"));
        const bool confirmed = co_await confirmDialog(message, confirm, title);
        // The guard is tested first: if the page went while the dialog was open, no member may be
        // touched, and the members follow below.
        if (!guard || !confirmed)
            co_return;
    }
    m_links.controller->newCollage();
    // The effects panel was open on a photo of the old collage. If onControllerChanged has closed
    // it already, there is nothing left to do.
    if (m_effectsCell) {
        m_effectsCell.reset();
        applyLook();
    }
}

namespace {

// Enter gives the dialog its answer; Shift+Enter starts a new line of the
// caption.
class SubmitOnEnter : public QObject
{
public:
    // Belongs to the text field it watches and dies with it. The field is a child of the dialog,
    // so the dialog pointer is good while events arrive.
    SubmitOnEnter(QDialog *dialog, QObject *parent)
        : QObject(parent)
        , m_dialog(dialog)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *press = static_cast<QKeyEvent *>(event);
            // Return and the number pad's Enter both count. Any real modifier lets the key through
            // to the field.
            if ((press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
                && exactModifiers(press) == Qt::NoModifier) {
                m_dialog->accept();
                // Stops the event here, or the field would also put a line break into the text.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
};

// The caption text dialog: none when it was cancelled, else the text as
// typed (not trimmed).
QCoro::Task<std::optional<QString>> askCaptionText(QWidget *parent, QString title, QString confirmLabel,
                                                   QString initial)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(u"collageTextDialog"_s);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(plainDialogLabel(title, dialog));
    auto *field = new QPlainTextEdit(initial, dialog);
    field->setObjectName(u"collageTextField"_s);
    field->setPlaceholderText(tv::tr(u"הקלידו טקסט…"_s));
    field->setTabChangesFocus(true);
    field->setFixedWidth(380);
    QTextOption paragraph = field->document()->defaultTextOption();
    // The text direction follows the dialog, and leading alignment follows the direction, so
    // Hebrew starts at the right and English at the left.
    paragraph.setTextDirection(dialog->layoutDirection());
    paragraph.setAlignment(Qt::AlignLeading);
    field->document()->setDefaultTextOption(paragraph);
    // One line high at first, growing with the text up to three.
    const auto fitHeight = [field] {
        // The document layout of QPlainTextEdit reports its height in lines, not pixels. Five
        // lines are held to 3; with a line spacing of 16 the field is then 3 × 16 + 14 = 62 pixels
        // high.
        const int lines = std::clamp(int(std::ceil(field->document()->size().height())), 1, 3);
        field->setFixedHeight(lines * field->fontMetrics().lineSpacing() + 14);
    };
    QObject::connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, field,
                     fitHeight);
    // Sets the first height, for a caption being edited may already have several lines before any
    // size change is signalled.
    fitHeight();
    field->moveCursor(QTextCursor::End);
    field->installEventFilter(new SubmitOnEnter(dialog, field));
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, dialog);
    QPushButton *ok = dialogButton(confirmLabel, kDialogActionButton, true, dialog);
    ok->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    field->setFocus(Qt::OtherFocusReason);
    QString text;
    // Copies the text while the field still exists, so nothing after the wait has to reach into
    // the dialog. The variable lives in the coroutine's frame, which keeps the captured reference
    // good across the wait.
    QObject::connect(dialog, &QDialog::accepted, field, [field, &text] { text = field->toPlainText(); });
    const int result = co_await runDialog(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return text;
}

} // namespace

// Asks for the text, then adds the caption and opens the text tab. Text of nothing but spaces is
// treated as a cancel, and spaces around the words are removed: "  hi " is added as "hi".
QCoro::Task<> CollageEditorPage::promptAddCaption()
{
    QPointer<CollageEditorPage> guard(this);
    const QString title = tv::tr(QStringLiteral("הוספת כיתוב"));
    const QString confirm = tv::tr(QStringLiteral("הוספה"));
    const std::optional<QString> text = co_await askCaptionText(this, title, confirm, {});
    // The dialog took the focus; it goes back to the page on cancel too, so that the shortcuts
    // work again.
    if (guard)
        setFocus(Qt::OtherFocusReason);
    if (!guard || !text || text->trimmed().isEmpty())
        co_return;
    m_links.controller->addCaption(text->trimmed());
    // Set here in any case: when the tab is text already, onControllerChanged leaves an open
    // effects panel alone, and it would hide the new caption's settings.
    m_tab = CollageInspectorTab::text;
    m_effectsCell.reset();
    applyLook();
}

// The id comes by value, as the caller's string may be gone by the time the dialog closes. An id
// the project does not have ends the method without a dialog.
QCoro::Task<> CollageEditorPage::editCaptionText(QString id)
{
    QPointer<CollageEditorPage> guard(this);
    const ProjectPtr project = m_links.controller->project();
    if (!project)
        co_return;
    // A copy of the caption, used just to fill the dialog with its text; the change itself starts
    // from the caption as found afterwards.
    std::optional<CollageCaption> caption;
    for (const CollageCaption &c : project->texts())
        if (c.id == id)
            caption = c;
    if (!caption)
        co_return;
    const QString title = tv::tr(u"עריכת כיתוב"_s);
    const QString confirm = tv::tr(u"שמירה"_s);
    const std::optional<QString> text = co_await askCaptionText(this, title, confirm, caption->text);
    if (guard)
        setFocus(Qt::OtherFocusReason);
    if (!guard || !text)
        co_return;
    // The caption as it is now: it may have moved or changed while the
    // dialog was open.
    const ProjectPtr now = m_links.controller->project();
    if (!now)
        co_return;
    // If the caption was deleted while the dialog was open, the loop finds no match and the typed
    // text is dropped.
    for (const CollageCaption &c : now->texts()) {
        if (c.id != id)
            continue;
        // A caption cleared to nothing goes, as deleting it would.
        if (text->trimmed().isEmpty())
            m_links.controller->removeCaption(id);
        else
            m_links.controller->updateCaption(c.copyWith({.text = text->trimmed()}));
        // Leaves the loop as soon as the controller has changed the collage, so the list is not
        // walked any further.
        break;
    }
}

// Selection and effects cell are set to the same index. The selection bar then highlights its
// effects tool, and onControllerChanged has no other selected photo to move the panel to.
void CollageEditorPage::openEffectsPanel(int cell)
{
    m_links.controller->selectSlot(cell);
    m_effectsCell = cell;
    applyLook();
}

void CollageEditorPage::clearSelectionAndEffects()
{
    m_links.controller->clearSelection();
    if (m_effectsCell) {
        // m_tab is left as it was, so the side panel goes back to the tab that was open before the
        // effects.
        m_effectsCell.reset();
        applyLook();
    }
}

// A selected caption goes first, else the photo of the selected cell. With nothing selected
// nothing happens, though keyPressEvent still takes the key.
void CollageEditorPage::deleteSelection()
{
    CollageController &controller = *m_links.controller;
    if (const auto caption = controller.selectedCaptionId())
        controller.removeCaption(*caption);
    else if (const auto cell = controller.selectedSlotIndex())
        controller.removePhotoAt(*cell);
}

void CollageEditorPage::zoomIn()
{
    // At step 6 the step stays 6, so further clicks change nothing; zoomOut stops at 2 in the same
    // way.
    m_zoomStep = std::min(kMaxZoomStep, m_zoomStep + 1);
    applyLook();
}

void CollageEditorPage::zoomOut()
{
    m_zoomStep = std::max(kMinZoomStep, m_zoomStep - 1);
    applyLook();
}

// Hands the work to pickCollagePhotos with what it needs from the page. The callbacks hold the
// guarded pointer and not the page itself, since picking may still be running when the page is
// destroyed.
QCoro::Task<> CollageEditorPage::pickPhotos(std::optional<int> cell)
{
    QPointer<CollageEditorPage> guard(this);
    PickPhotosLinks links;
    links.controller = m_links.controller;
    links.picker = m_links.picker;
    links.window = window();
    links.showMessage = [guard](const QString &text, std::optional<SnackAction> action) {
        if (guard)
            guard->showMessage(text, std::move(action));
    };
    // Tells whether the page still exists, not whether it is visible at the moment.
    links.stillShown = [guard] { return !guard.isNull(); };
    co_await pickCollagePhotos(std::move(links), cell);
}

// A text puts up the busy layer and turns the output buttons off; no value takes both back. Each
// call with a text needs the second call on the paths where the page still exists, or the canvas
// stays covered.
void CollageEditorPage::setBusy(std::optional<QString> text)
{
    m_busyText = std::move(text);
    applyLook();
}

void CollageEditorPage::closePage()
{
    // The callback of the links replaces the application's navigation. Without either of them the
    // call has no effect.
    if (m_links.close) {
        m_links.close();
        return;
    }
    if (AppRoot *root = AppRoot::navigator())
        root->pop();
}

void CollageEditorPage::openRoute(const QString &route)
{
    if (m_links.openRoute) {
        m_links.openRoute(route);
        return;
    }
    AppRoot::openRouteAndWait(route);
}

// The common first step of export and print. No project or no photo gives a message and false; a
// full collage gives true without a question; empty cells leave the choice to the user.
QCoro::Task<bool> CollageEditorPage::confirmReadyForOutput()
{
    const CollageController &controller = *m_links.controller;
    const ProjectPtr project = controller.project();
    const int filled = controller.filledCount();
    if (!project || filled == 0) {
        showMessage(tv::tr(QStringLiteral("הוסיפו לפחות תמונה אחת לקולאז׳")));
        co_return false;
    }
    // With 6 cells and 4 photos this is 2, the number shown in the title of the question.
    const int empty = int(project->cellSlots().size()) - filled;
    if (empty <= 0)
        co_return true;
    // Texts made before the wait: GCC 12 cannot keep literals across it.
    const QString message = tv::tr(
        QStringLiteral("בקובץ הם יופיעו כרקע ריק. אפשר למלא אותם, להחליף לפריסה עם פחות תמונות, או להמשיך כך."));
    const QString confirm = tv::tr(QStringLiteral("להמשיך בכל זאת"));
    const QString title = tv::tr(QStringLiteral("יש {0} תאים ריקים"), {QString::number(empty)});
    const QString cancel = tv::tr(QStringLiteral("חזרה לעריכה"));
    co_return co_await confirmDialog(message, confirm, title, cancel);
}

// Goes from check to file name to writing. The busy layer goes up after the name is chosen, so
// that cancelling the save window leaves nothing to undo.
QCoro::Task<> CollageEditorPage::exportToFile(CollageExportFormat format)
{
    QPointer<CollageEditorPage> guard(this);
    const bool ready = co_await confirmReadyForOutput();
    if (!guard || !ready)
        co_return;
    const QString ext = collageExportExtension(format);
    const QString name = timestampedName(tv::tr(QStringLiteral("קולאז׳"))) + u'.' + ext;
    if (!m_links.picker) {
        showMessage(tv::tr(QStringLiteral("לא הצלחתי לפתוח את חלון השמירה")));
        co_return;
    }
    platform::FilePickerOptions options;
    options.title = tv::tr(QStringLiteral("שמירת הקולאז׳"));
    options.extensions = {ext};
    options.defaultSuffix = ext;
    // An empty answer means no file was chosen. The guard is tested again because the page may
    // have gone while the window was open.
    const QString chosen = m_links.picker->pickSaveFile(window(), options, name);
    if (chosen.isEmpty() || !guard)
        co_return;
    setBusy(tv::tr(QStringLiteral("מכין קובץ באיכות מלאה…")));
    const Result<QString> written = co_await writeCollageFile(*m_links.controller, chosen, format, m_links.fonts);
    if (!guard)
        co_return;
    // Taken down before the result is looked at, so failure and success alike give the canvas
    // back.
    setBusy(std::nullopt);
    if (!written.isSuccess()) {
        logLine(QStringLiteral("Collage export failed: ") + written.failure().message);
        showMessage(tv::tr(QStringLiteral("השמירה נכשלה — נסו מיקום אחר")));
        co_return;
    }
    const QString path = written.value();
    // The path is captured by copy, as the action runs when the user clicks it, after this
    // coroutine has ended. The /select, switch makes Explorer open the folder with the file
    // marked.
    SnackAction reveal {.text = tv::tr(QStringLiteral("הצגה בתיקייה")),
                        .run = [path] { openFolderInExplorer({QStringLiteral("/select,") + path}); }};
    showMessage(tv::tr(QStringLiteral("הקולאז׳ נשמר: {0}"), {QFileInfo(path).fileName()}), std::move(reveal));
}

// Gives no value when the dialog is cancelled or closed, so that sending stops. Both sizes are
// taken by value because they are used in a coroutine.
QCoro::Task<std::optional<PrintSizeChoice>> CollageEditorPage::askPrintSize(MagnetSize collage, MagnetSize print)
{
    QDialog *dialog = newAppDialog(this);
    dialog->setObjectName(QStringLiteral("collagePrintSizeDialog"));
    const QString title = tv::tr(QStringLiteral("גודל ההדפסה שונה מהקולאז׳"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    QLabel *heading = plainDialogLabel(title, dialog);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    QLabel *text = plainDialogLabel(
        tv::tr(
            QStringLiteral("הקולאז׳ בגודל {0} ס״מ, וגודל ההדפסה כרגע הוא {1} ס״מ — בהדפסה הוא ייחתך או יקבל שוליים."),
            {formatSizeCm(collage), formatSizeCm(print)}),
        dialog);
    text->setWordWrap(true);
    text->setFixedWidth(440);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(tv::tr(QStringLiteral("ביטול")), kDialogCancelButton, false, dialog);
    QPushButton *keep = dialogButton(tv::tr(QStringLiteral("להוסיף בכל זאת")), "collageKeepSize", false, dialog);
    QPushButton *change = dialogButton(tv::tr(QStringLiteral("להדפיס ב-{0} ס״מ"), {formatSizeCm(collage)}),
                                       kDialogActionButton, true, dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // QDialog itself uses 0 for rejected and 1 for accepted; 2 and 3 tell the two ways of going on
    // apart from those.
    QObject::connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    QObject::connect(change, &QPushButton::clicked, dialog, [dialog] { dialog->done(3); });
    buttons->addWidget(cancel);
    buttons->addWidget(keep);
    buttons->addWidget(change);
    column->addLayout(buttons);
    const int result = co_await runDialog(dialog);
    if (result == 3)
        co_return PrintSizeChoice::switchSize;
    if (result == 2)
        co_return PrintSizeChoice::keep;
    co_return std::nullopt;
}

// Checks the collage, settles a difference between its size and the print size, then saves it for
// the print list. The size question comes before the busy layer, so a cancel there needs no
// tidying up.
QCoro::Task<> CollageEditorPage::sendToPrint()
{
    QPointer<CollageEditorPage> guard(this);
    const bool ready = co_await confirmReadyForOutput();
    if (!guard || !ready)
        co_return;
    CollageController &controller = *m_links.controller;
    // confirmReadyForOutput answers true for a project that exists, which is what lets project()
    // be dereferenced here. The size is copied, since it is used again after the dialog.
    const MagnetSize collage = controller.project()->size();
    // Without a size manager there is no print size to compare with, and the question is skipped.
    if (m_links.sizes && printSizeDiffers(collage, m_links.sizes->currentSize())) {
        const std::optional<PrintSizeChoice> choice = co_await askPrintSize(collage, m_links.sizes->currentSize());
        if (!guard || !choice)
            co_return;
        // Switching changes the application's current size to the one sizeForCollage finds among
        // the known sizes. Keeping leaves the current size as it is.
        if (*choice == PrintSizeChoice::switchSize)
            m_links.sizes->setCurrentSize(sizeForCollage(m_links.sizes->allSizes(), collage));
    }
    if (!m_links.images) {
        showMessage(tv::tr(QStringLiteral("לא הצלחתי להוסיף את הקולאז׳ להדפסה")));
        co_return;
    }
    setBusy(tv::tr(QStringLiteral("מוסיף לרשימת ההדפסה…")));
    const Result<bool> saved
        = co_await saveCollageForPrint(controller, *m_links.images, m_links.fonts, m_links.collagesFolder);
    // Logged before the guard is tested, so a failure leaves a trace even when the page has gone
    // in the meantime.
    if (!saved.isSuccess())
        logLine(QStringLiteral("Collage send-to-print failed: ") + saved.failure().message);
    if (!guard)
        co_return;
    setBusy(std::nullopt);
    // Two ways to fail: an error, which was logged above, or a call that worked but answered
    // false. The user gets the same message for both.
    if (!saved.isSuccess() || !saved.value()) {
        showMessage(tv::tr(QStringLiteral("לא הצלחתי להוסיף את הקולאז׳ להדפסה")));
        co_return;
    }
    SnackAction toPrint {.text = tv::tr(QStringLiteral("למסך ההדפסה")), .run = [guard] {
                             // The message may be shown outside the page and outlast it, so the
                             // action checks that there is still a page to close.
                             if (guard)
                                 guard->closePage();
                         }};
    showMessage(tv::tr(QStringLiteral("הקולאז׳ נוסף לרשימת ההדפסה")), std::move(toPrint));
}

} // namespace tv
