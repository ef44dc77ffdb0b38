/*
 * Lays out the top bar and a body of control bar, photo area, print sidebar and floating overlays,
 * and fills them from a HomeScreenState. Signals from the widgets run actions on the state; the
 * state answers through the callbacks of its View, and rebuild() then gives the widgets fresh
 * looks read from the state and the stores. The state has to exist before the widgets are
 * connected, and the body before rebuild() runs. A language switch replaces the body alone, while
 * the top bar, the shortcuts and the state stay.
 */
#include "app/home/home_screen.h"

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/full_screen_editor.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/host_link.h"
#include "app/core/service_locator.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/faces/copies_stepper.h"
#include "app/frames/frame_store.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/home/drop_zone.h"
#include "app/home/home_rules.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "app/home/side_toolbar.h"
#include "app/home/upload_progress_dialog.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_status_bar.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/material_icons.h"

#include "platform/plugins.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kHomeSnackDuration {3000};

// The photo area draws the drop target's border while files are dragged
// over the window.
class PhotoArea : public QWidget
{
public:
    using QWidget::QWidget;

    // Called on each rebuild with the current drag state, so the early return keeps an unchanged
    // value from causing a repaint.
    void setDragging(bool dragging)
    {
        if (dragging == m_dragging)
            return;
        m_dragging = dragging;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_dragging)
            return;
        QPainter painter(this);
        painter.setPen(QPen(currentAppTheme().colors.primary, 2));
        // A pen 2 wide is centred on the rectangle's line, so the inset of 1 keeps the whole
        // stroke inside the widget. With a width of 400 the right-hand line lies at 399 and the
        // stroke covers 398 to 400; without the inset half of it would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    bool m_dragging = false;
};

} // namespace

// The order matters here: the fallback services first, then the state that receives them, then the
// top bar and the body whose signals connect to that state, and at the end the first rebuild.
HomeScreen::HomeScreen(const HomeScreenServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    setObjectName(u"homeScreen"_s);
    // editServices() dereferences both the edit mode and the presets, so they must be set before
    // the edit panel is built. The stand-by objects belong to the screen, and the pointers go into
    // its own copy of the services, not the caller's.
    if (!m_services.editMode) {
        m_ownEditMode = std::make_unique<EditModeNotifier>(m_services.looks);
        m_services.editMode = m_ownEditMode.get();
    }
    if (!m_services.effectPresets) {
        m_ownEffectPresets = std::make_unique<UserEffectPresetStore>(m_services.prefs);
        m_services.effectPresets = m_ownEffectPresets.get();
    }
    // The shortcuts work while focus is anywhere in the screen; the screen
    // takes focus when a card is chosen, not by tabbing onto it.
    setFocusPolicy(Qt::ClickFocus);

    // The callbacks below hold a guarded pointer instead of this: once the screen is gone it reads
    // as null, and a late call does nothing or returns null.
    QPointer<HomeScreen> self(this);
    HomeScreenState::View view;
    view.widget = [self]() -> QWidget * { return self; };
    // The grid is looked up at the moment of the call. The state is made before the first grid,
    // and a language switch replaces the grid, so a pointer captured here would be null at first
    // and stale later.
    view.grid = [self]() -> PhotoGrid * { return self ? self->m_grid : nullptr; };
    view.rebuild = [self] {
        if (self)
            self->rebuild();
    };
    view.requestFocus = [self] {
        if (self)
            self->setFocus(Qt::OtherFocusReason);
    };
    view.showSnack = [self](const QString &text) {
        // A page pushed over the home screen hides it; an import that ends
        // meanwhile still says how it went, over that page.
        if (self)
            showAppSnackBar(self->isVisible() ? self.data() : self->window(), text, SnackStyle::normal, systemClock(),
                            kHomeSnackDuration);
    };
    view.openRoute = &AppRoot::openRouteAndWait;
    view.stepExposure = [self](const QString &id, int direction) {
        if (self)
            tv::stepExposure(self->editServices(), id, direction);
    };
    view.toggleBeforeAfter = [self] {
        if (self)
            tv::toggleBeforeAfter(self->editServices());
    };
    view.openFullScreenEditor = [self](const QString &id) {
        if (self)
            self->openFullScreenEditor(id);
    };
    // The services passed on already hold the fallback mode and presets, so the state and the edit
    // panel work on the same two objects. The screen is the state's parent and deletes it.
    m_state
        = new HomeScreenState(std::move(view), m_services, m_services.clock ? *m_services.clock : systemClock(), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new MainTopBar(MainTopBarLook {}, this);
    layout->addWidget(m_topBar);
    // Connects the top bar only; the widgets of the body are connected by connectBody() at the end
    // of buildBody(), each time a body is made.
    connectWidgets();
    m_body = new QWidget(this);
    m_body->setObjectName(u"homeBody"_s);
    // The work area reads left to right in both languages: the grid, the
    // bars and the side panels keep their places when the language changes.
    m_body->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(m_body, 1);
    buildBody();

    // The body is complete by now, so a rebuild asked for during start() would find its widgets.
    // The rebuild() that follows sets the first looks in any case.
    m_state->start();
    rebuild();
    // A language switch makes the screen's widgets anew in the new language
    // (many of their texts are set once, when they are made); the state and
    // so everything the user did stays.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &HomeScreen::remakeBody);
    makeShortcuts();
}

// Turns the state's shortcut table into QShortcut objects. Their parent is the screen and not the
// body, so they survive a language switch and are made once, after the state exists.
void HomeScreen::makeShortcuts()
{
    // The shortcuts hold while focus is anywhere inside the screen: a button
    // or the grid's scroll area that took focus with a click must not take
    // the arrows, the space or the digits for itself. A text field keeps its
    // keys: the shortcuts rest while one inside the screen has focus.
    for (const HomeScreenState::Shortcut &entry : m_state->buildShortcuts()) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(entry.keys);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(entry.repeats);
        connect(shortcut, &QShortcut::activated, m_state, entry.action);
        m_shortcuts << shortcut;
    }
    // The signal covers the whole application, so the ancestor test limits the rule to fields
    // inside this screen. A click into a line edit of the toolbar switches the shortcuts off and
    // digits go to the field; a click on the grid switches them on again. A null focus, as when
    // the application loses it, counts as not typing.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *focus) {
        const bool typing = focus && isAncestorOf(focus)
            && (qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus)
                || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus));
        for (QShortcut *shortcut : std::as_const(m_shortcuts))
            shortcut->setEnabled(!typing);
    });
}

// Swaps the body for a new one in the same layout slot. buildBody() overwrites the widget members,
// so from then on the code here works on the new widgets, and rebuild() fills them from the
// unchanged state.
void HomeScreen::remakeBody()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    QWidget *old = m_body;
    layout->removeWidget(old);
    old->hide();
    // Without a parent the old body is out of the screen's widget tree at once, but the screen no
    // longer deletes it either. deleteLater() keeps it alive until control is back in the event
    // loop, so a handler of one of its widgets that is still running can finish; the list below
    // keeps track of it until then.
    old->setParent(nullptr);
    old->deleteLater();
    // A guarded pointer turns null when its body is deleted, so this drops the finished entries
    // and the list does not grow with repeated switches.
    m_oldBodies.removeAll(nullptr);
    m_oldBodies << old;
    m_body = new QWidget(this);
    m_body->setObjectName(u"homeBody"_s);
    m_body->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(m_body, 1);
    buildBody();
    // The new sidebar box starts at 260, so the target must say so too. If the edit panel is open
    // the target was 290, and without the reset setSidebarWidth(290) in rebuild() would return
    // early and leave the box at 260.
    m_sidebarTarget = kSidebarWidth;
    rebuild();
    // Qt does not show a child at once when it is created under a parent already on screen, so the
    // new body is shown explicitly, after rebuild() has filled it.
    m_body->show();
    placeOverlays();
}

HomeScreen::~HomeScreen()
{
    // The widget's own teardown moves the focus out of it, after the
    // shortcuts have gone.
    disconnect(m_focusWatch);
    // An entry whose body is already gone is null, and deleting null does nothing. Deleting a body
    // that still waits also cancels its pending deferred delete.
    for (const QPointer<QWidget> &old : std::as_const(m_oldBodies))
        delete old.data();
}

// Fills the current m_body, which must be new and empty, and needs m_state for the connections.
// m_bottom carries the control bar above a row of photo area and sidebar, in layouts; the edit
// panel, the badge and the upload card are direct children of the body outside any layout, and
// placeOverlays() positions them. The widgets get their contents in the next rebuild().
void HomeScreen::buildBody()
{
    m_bottom = new QWidget(m_body);
    auto *column = new QVBoxLayout(m_bottom);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbarBox = new QWidget(m_bottom);
    m_toolbarBox->setObjectName(u"controlBar"_s);
    auto *toolbarLayout = new QVBoxLayout(m_toolbarBox);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new SideToolbar(SideToolbarLook {}, m_toolbarBox);
    toolbarLayout->addWidget(m_toolbar);
    // The bar's height decides where the overlays begin, so the screen watches the box for resizes
    // in eventFilter().
    m_toolbarBox->installEventFilter(this);
    column->addWidget(m_toolbarBox);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    auto *area = new PhotoArea(m_bottom);
    m_photoArea = area;
    m_photoArea->setObjectName(u"photoArea"_s);
    auto *areaLayout = new QVBoxLayout(m_photoArea);
    // Children are painted over their parent, so the margin of 2 at the left, top and right leaves
    // uncovered the strip where PhotoArea draws its drag border.
    areaLayout->setContentsMargins(2, 2, 2, 0);
    areaLayout->setSpacing(0);
    // The stack shows one of three pages. It starts on the drop zone, as the first page added,
    // until rebuild() picks one by pointer; the order of adding decides nothing else.
    m_mainStack = new QStackedWidget(m_photoArea);
    m_dropZone = new DropZone(DropZoneLook {}, m_mainStack);
    m_noCopies = buildNoCopiesView();
    m_grid = new PhotoGrid(cellSources(), m_mainStack);
    m_mainStack->addWidget(m_dropZone);
    m_mainStack->addWidget(m_noCopies);
    m_mainStack->addWidget(m_grid);
    areaLayout->addWidget(m_mainStack, 1);
    // The bar gets the monitor of the print road when there is a road, and null otherwise, since
    // the road pointer may be null here.
    m_statusBar = new PrintStatusBar(PrintStatusBarLook {}, m_photoArea,
                                     PrintStatusBarServices {.edits = &m_services.edits,
                                                             .images = &m_services.images,
                                                             .progress = m_services.printProgress,
                                                             .printers = m_services.printSidebar.printers,
                                                             .monitor = m_services.printSidebar.road
                                                                 ? m_services.printSidebar.road->monitor
                                                                 : nullptr,
                                                             .statistics = &m_services.statistics,
                                                             .supplies = m_services.printSidebar.supplies});
    connect(m_statusBar, &PrintStatusBar::edited, this, [this] {
        if (m_state)
            m_state->scheduleRefresh();
    });
    areaLayout->addWidget(m_statusBar);
    row->addWidget(m_photoArea, 1);

    m_sidebarBox = new QWidget(m_bottom);
    m_sidebarBox->setObjectName(u"printSidebarBox"_s);
    auto *sidebarLayout = new QVBoxLayout(m_sidebarBox);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new PrintSidebar(PrintSidebarLook {}, m_sidebarBox, m_services.printSidebar);
    sidebarLayout->addWidget(m_sidebar);
    m_sidebarBox->setFixedWidth(kSidebarWidth);
    row->addWidget(m_sidebarBox);

    // The animation drives the fixed width of the sidebar box, and the row layout gives the photo
    // area what is left at each step. Its parent is the body, so it goes away with the widgets it
    // moves.
    m_sidebarAnimation = new QVariantAnimation(m_body);
    m_sidebarAnimation->setDuration(220);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A slow start and a slow end, symmetric around the middle: going from 260 to 290 the width is
    // 275 after 110 of the 220 milliseconds. The last point has to be (1, 1), where an easing
    // curve ends.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_sidebarAnimation->setEasingCurve(curve);
    connect(m_sidebarAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_sidebarBox->setFixedWidth(value.toInt()); });

    m_editPanel = new EditSidePanel(editServices(), EditSidePanelLook {}, m_body);
    m_badge = new BeforeBadge(m_services.looks, m_body);
    m_upload = new UploadProgressDialog(UploadProgressLook {}, systemClock(), m_body);
    // The card is outside the layouts and would appear together with the body, so it starts
    // hidden; rebuild() shows it while an upload runs.
    m_upload->hide();
    connectBody();

    // Files dragged over the photo area, through the host's file-drop plug-in.
    if (platform::PluginRegistry *plugins = hostLink().plugins) {
        if (platform::FileDrop *drop = plugins->fileDrop()) {
            // The callbacks are handed to the plug-in, so they hold the state through a guarded
            // pointer and do nothing once it is gone.
            QPointer<HomeScreenState> state(m_state);
            drop->watch(
                m_photoArea,
                [state](const QStringList &paths) {
                    if (state)
                        state->onDropDone(paths);
                },
                [state] {
                    if (state)
                        state->onDragEntered();
                },
                [state] {
                    if (state)
                        state->onDragExited();
                });
        }
    }
}

// Builds the page inside m_mainStack, which must exist already. The two labels and the button stay
// without text here; rebuild() sets their texts when it puts the page on show.
QWidget *HomeScreen::buildNoCopiesView()
{
    auto *view = new QWidget(m_mainStack);
    view->setObjectName(u"noCopiesView"_s);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    const QColor text = currentAppTheme().colors.onSurface;
    auto *icon = new QLabel(materialIcon(0xF05FA), view);
    icon->setFont(materialIconFont(48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(12);
    auto *title = new TextLabel(view);
    m_noCopiesTitle = title;
    title->setObjectName(u"noCopiesTitle"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(u"color: %1"_s.arg(withOpacity(text, 0.7).name(QColor::HexArgb)));
    layout->addWidget(title);
    layout->addSpacing(4);
    auto *hint = new TextLabel(view);
    m_noCopiesHint = hint;
    hint->setObjectName(u"noCopiesHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(u"color: %1"_s.arg(withOpacity(text, 0.5).name(QColor::HexArgb)));
    layout->addWidget(hint);
    layout->addSpacing(16);
    auto *showAll = new QPushButton(view);
    m_showAll = showAll;
    showAll->setObjectName(u"showAllPhotos"_s);
    showAll->setFlat(true);
    showAll->setCursor(Qt::PointingHandCursor);
    layout->addWidget(showAll, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QWidget *HomeScreen::mainAreaView() const
{
    return m_mainStack->currentWidget();
}

// Shows the whole state again, with no record of what changed, so it may be called after any
// change and as often as needed. It runs for the state's View, for changes in the edit panel,
// after the filter is lifted, and once for each new body. The looks are built from scratch, so a
// field left unset falls back to its default rather than to the previous value.
void HomeScreen::rebuild()
{
    ++m_rebuilds;
    HomeScreenState &s = *m_state;
    const ImageStore &store = m_services.images;
    const QList<ImageItem> all = store.images();

    MainTopBarLook top;
    top.title = u"Tessavora"_s;
    top.pagesPrinted = s.pagesPrinted();
    top.currencySymbol = s.currency;
    top.costText = s.costText();
    top.showPagesPrinted = true;
    top.showCost = true;
    top.showResetEvent = true;
    top.showCreateCollage = true;
    top.showStatistics = true;
    top.showRecentPrints = true;
    top.zoomValue = int(s.gridColumns);
    top.recentPrintsCount = int(store.recentPrints().size());
    m_topBar->setLook(top);

    SideToolbarLook bar;
    const FrameStore &frames = m_services.frames;
    bar.frameTypeButtons
        = frameTypeButtons(store.commonFrameType(), [&frames](FrameType type) { return frames.hasFrameFile(type); });
    bar.effectsPanelOpen = s.editPanelOpen;
    bar.magnetSizeLabel = s.magnetSizeLabel();
    bar.hasPhotos = !all.isEmpty();
    bar.starredCount = s.starredCount;
    m_toolbar->setLook(bar);

    // The main area.
    const QList<ImageItem> visible = s.visibleImages();
    // The choice is made on two lists. An empty store shows the drop zone; 12 photos of which the
    // filter lets none through show the no-copies page with its way out; anything else shows the
    // grid. A page gets its contents before it becomes current, and the two pages not chosen keep
    // their old ones.
    if (all.isEmpty()) {
        m_dropZone->setLook(DropZoneLook {s.dragOver});
        m_mainStack->setCurrentWidget(m_dropZone);
    } else if (visible.isEmpty()) {
        m_noCopiesTitle->setText(tv::tr(u"אין תמונות עם עותקים להדפסה"_s));
        m_noCopiesHint->setText(tv::tr(u"הוסף עותקים לתמונות או בטל את הסינון"_s));
        m_showAll->setText(materialIcon(0xF4A1) + u"  "_s + tv::tr(u"הצג את כל התמונות"_s));
        m_mainStack->setCurrentWidget(m_noCopies);
    } else {
        PhotoGridLook grid;
        grid.images = visible;
        grid.zoom = s.gridColumns;
        // The card is marked as selected only while the edit panel is open. The state may still
        // hold a selected photo when it is closed, and the status bar below receives that one
        // regardless. The keyboard highlight is passed on independently of the panel.
        grid.selectedId = s.editPanelOpen ? s.selectedImageId : std::nullopt;
        grid.highlightedId = s.highlightedImageId;
        grid.canCountFaces = grid.canRotate = grid.hasSmartCountDetails = true;
        m_grid->setLook(grid);
        m_mainStack->setCurrentWidget(m_grid);
    }
    // PhotoArea is local to this file, so the header knows the member as a plain QWidget. The cast
    // holds because buildBody() makes nothing else for it.
    static_cast<PhotoArea *>(m_photoArea)->setDragging(s.dragOver);

    m_statusBar->setLook(PrintStatusBarLook {store.statistics(), u"v4.0 Ostra Edition"_s, s.selectedImageId});
    m_sidebar->setLook(PrintSidebarLook::of(all, s.copiesOnlyFilter));
    // The sidebar is 30 wider while the edit panel is open. A rebuild that leaves the panel as it
    // was asks for the same width again, which setSidebarWidth() ignores.
    setSidebarWidth(s.editPanelOpen ? kSidebarWidthWithPanel : kSidebarWidth);

    EditSidePanelLook panel;
    panel.open = s.editPanelOpen;
    panel.photoId = s.selectedImageId;
    panel.importGeneration = s.importCounter;
    panel.offersFullScreen = s.selectedImageId.has_value();
    m_editPanel->setLook(panel);

    UploadProgressLook upload;
    upload.done = s.uploadDone;
    upload.total = s.uploadTotal;
    upload.startedAt = s.uploadStartedAt;
    // Only an upload with RAW files gets this title and a cancel button from here; other uploads
    // keep the defaults of the look.
    if (s.uploadHasRaw) {
        upload.title = tv::tr(u"מכין קבצי RAW"_s);
        upload.cancellable = true;
    }
    m_upload->setLook(upload);
    m_upload->setVisible(s.uploading);
    // The work area runs left to right in both languages; the texts inside
    // its panels read in the language's direction.
    const Qt::LayoutDirection textDirection = appTextDirection();
    // A direction set on a panel overrides the left-to-right one it would inherit from the body,
    // and its children inherit it in turn. The toolbar and the grid are not in the list, so this
    // loop leaves their direction alone.
    for (QWidget *panel : {static_cast<QWidget *>(m_sidebarBox), static_cast<QWidget *>(m_statusBar),
                           static_cast<QWidget *>(m_editPanel), static_cast<QWidget *>(m_badge),
                           static_cast<QWidget *>(m_upload), static_cast<QWidget *>(m_dropZone), m_noCopies})
        panel->setLayoutDirection(textDirection);
    // Comes last because the badge and the upload card are placed by their size hints, which the
    // looks and directions set above can change.
    placeOverlays();
}

void HomeScreen::connectWidgets()
{
    // Made once for each set of widgets; the slots run on the state, which
    // outlives every widget of the screen.
    HomeScreenState *s = m_state;
    // The state is the context object of these connections, so Qt drops them when it is destroyed
    // and the raw pointer captured by the lambdas is not used after that.
    connect(m_topBar, &MainTopBar::settingsRequested, s, [s] { s->openSettings(); });
    connect(m_topBar, &MainTopBar::aboutRequested, s, &HomeScreenState::showAbout);
    connect(m_topBar, &MainTopBar::costTapped, s, [s] { s->editPricePerPage(); });
    connect(m_topBar, &MainTopBar::resetEventRequested, s, [s] { s->confirmAndResetEvent(); });
    connect(m_topBar, &MainTopBar::createFrameRequested, s, &HomeScreenState::openFrameDesigner);
    connect(m_topBar, &MainTopBar::createCollageRequested, s, [s] { s->openCollageWhenReady(); });
    connect(m_topBar, &MainTopBar::statisticsRequested, s, &HomeScreenState::openStatistics);
    // Zooming out means one more column and so smaller cards; zooming in takes a column away.
    connect(m_topBar, &MainTopBar::zoomOutRequested, s, &HomeScreenState::addGridColumn);
    connect(m_topBar, &MainTopBar::zoomInRequested, s, &HomeScreenState::removeGridColumn);
    connect(m_topBar, &MainTopBar::recentPrintsRequested, s, [s] { s->openRecentPrints(); });
}

void HomeScreen::connectBody()
{
    HomeScreenState *s = m_state;
    connect(m_toolbar, &SideToolbar::frameTypeChosen, s, [s](FrameType type) { s->applyFrameType(type); });
    connect(m_toolbar, &SideToolbar::frameFileBadgeClicked, s, [s](FrameType type) { s->openFrameOptions(type); });
    connect(m_toolbar, &SideToolbar::uploadRequested, s, [s] { s->pickAndImport(); });
    connect(m_toolbar, &SideToolbar::countCopiesRequested, s, &HomeScreenState::countCopies);
    connect(m_toolbar, &SideToolbar::effectsToggled, s, &HomeScreenState::toggleEditPanel);
    connect(m_toolbar, &SideToolbar::magnetSizeRequested, s, &HomeScreenState::openMagnetSizeDialog);
    connect(m_toolbar, &SideToolbar::resetCopiesRequested, s, &HomeScreenState::resetAllCopies);
    connect(m_toolbar, &SideToolbar::enlargementsRequested, s, [s] { s->openEnlargements(); });
    connect(m_toolbar, &SideToolbar::aiRequested, s, &HomeScreenState::openAiStudioFromHome);

    connect(m_dropZone, &DropZone::uploadRequested, s, [s] { s->pickAndImport(); });
    // This writes a field of the state directly instead of calling an action on it, so the rebuild
    // has to be asked for here.
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        m_state->copiesOnlyFilter = false;
        rebuild();
    });

    connect(m_grid, &PhotoGrid::tapped, s, &HomeScreenState::toggleHighlight);
    connect(m_grid, &PhotoGrid::itemChanged, s, &HomeScreenState::updateImage);
    connect(m_grid, &PhotoGrid::copiesChanged, s, &HomeScreenState::setCopies);
    connect(m_grid, &PhotoGrid::editRequested, s, &HomeScreenState::selectForEdit);
    connect(m_grid, &PhotoGrid::countFacesRequested, s, [s](const ImageItem &photo) { s->countFacesForImage(photo); });
    connect(m_grid, &PhotoGrid::starToggled, s, &HomeScreenState::toggleStar);
    connect(m_grid, &PhotoGrid::rotateRequested, s, &HomeScreenState::toggleOrientation);
    // The review takes a list of photo ids; a card passes a list with just its own.
    connect(m_grid, &PhotoGrid::smartCountDetailsRequested, s,
            [s](const ImageItem &photo) { s->reviewSmartCount({photo.id()}); });
    connect(m_grid, &PhotoGrid::photoMenuRequested, s, [s](const ImageItem &photo) { s->showPhotoMenu(photo); });
    connect(m_grid, &PhotoGrid::backgroundTapped, s, &HomeScreenState::clearHighlight);

    connect(m_sidebar, &PrintSidebar::copiesOnlyToggled, s, &HomeScreenState::toggleCopiesOnlyFilter);
    connect(m_editPanel, &EditSidePanel::onClose, s, &HomeScreenState::closeEditPanel);
    connect(m_editPanel, &EditSidePanel::onOpenFullScreen, s, &HomeScreenState::openSelectedInFullScreen);
    // Changes in the edit panel go straight to rebuild(), without passing through the state.
    connect(m_editPanel, &EditSidePanel::onChanged, this, &HomeScreen::rebuild);
    connect(m_upload, &UploadProgressDialog::cancelRequested, s, &HomeScreenState::cancelUpload);
}

void HomeScreen::setSidebarWidth(int width)
{
    // Compared with the target and not with the present width: a rebuild in the middle of the
    // movement, say at 275 on the way to 290, must not start it again.
    if (width == m_sidebarTarget)
        return;
    m_sidebarTarget = width;
    m_sidebarAnimation->stop();
    // Starts from the width the box has now, so a change of direction halfway does not jump:
    // closing the panel at 275 runs from 275 to 260.
    m_sidebarAnimation->setStartValue(m_sidebarBox->width());
    m_sidebarAnimation->setEndValue(width);
    m_sidebarAnimation->start();
}

// Positions what no layout of the body manages. It reads the body's present size, the bar height
// kept by the state and the size hints, so it has to run again whenever one of them changes.
void HomeScreen::placeOverlays()
{
    const QRect area = m_body->rect();
    m_bottom->setGeometry(area);
    const int barHeight = int(m_state->controlBarHeight);
    // The panel sits at the right edge below the control bar: with a body 700 high and a bar of 60
    // it starts at 60 and is 640 high. If the body is lower than the bar the height is held at 0
    // instead of going negative.
    m_editPanel->setGeometry(area.width() - EditSidePanel::kWidth, barHeight, EditSidePanel::kWidth,
                             std::max(0, area.height() - barHeight));
    m_editPanel->raise();
    const QSize badge = m_badge->sizeHint();
    // Centred across the whole body, 8 below the bar: a badge 200 wide in a body of 1000 starts at
    // 400. The raise() calls go from the panel to the badge to the upload card, so the card ends
    // up on top where they overlap.
    m_badge->setGeometry((area.width() - badge.width()) / 2, barHeight + 8, badge.width(), badge.height());
    m_badge->raise();
    const QSize card = m_upload->sizeHint();
    m_upload->setGeometry((area.width() - card.width()) / 2, (area.height() - card.height()) / 2, card.width(),
                          card.height());
    m_upload->raise();
}

// The overlays do not follow the window by themselves, so a resize has to place them again.
void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
}

// Only observes the toolbar box: the event is passed on to the base class and still reaches the
// box. After a language switch the comparison is with the new box, so resizes of the old one are
// ignored.
bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbarBox && event->type() == QEvent::Resize) {
        // One frame late, as the bar's own layout settles first.
        QPointer<HomeScreen> self(this);
        // The height is read when the timer fires, not taken from the event, so several resizes in
        // a row report the height the bar settled on.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_state->trackHeaderHeight(self->m_toolbarBox->height());
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Puts the services together anew for each caller. The two dereferenced pointers are not null,
// because the constructor fills in the ones that were missing.
EditSidePanelServices HomeScreen::editServices() const
{
    return EditSidePanelServices {.edits = m_services.edits,
                                  .images = m_services.images,
                                  .frames = m_services.frames,
                                  .looks = m_services.looks,
                                  .presets = *m_services.effectPresets,
                                  .mode = *m_services.editMode,
                                  .styleModelLoaded = m_services.styleModelLoaded,
                                  .styleModelMissing = m_services.styleModelMissing};
}

// Most of these are addresses and not copies, so the services must live as long as the cells that
// use them, both in the grid and in the full-screen editor.
CellSources HomeScreen::cellSources() const
{
    return CellSources {.sizes = &m_services.sizes,
                        .thumbnails = &m_services.thumbnails,
                        .printSources = m_services.printSources,
                        .cellImages = m_services.cellImages,
                        .edits = &m_services.edits,
                        .frames = &m_services.frames,
                        .images = &m_services.images,
                        .looks = &m_services.looks,
                        .decoders = m_services.decoders,
                        .styles = m_services.stylePreview};
}

// Gives the editor factories for its photo view and its copies stepper, so that it uses the same
// cells as the grid. The factories capture the cell sources and a shared holder by value and not
// the screen itself. The editor is opened over window(), not inside this widget.
FullScreenEditor *HomeScreen::openFullScreenEditor(const QString &photoId)
{
    FullScreenEditorParts parts;
    const CellSources sources = cellSources();
    parts.makePhotoView = [sources](QWidget *parent, const ImageItem &photo,
                                    std::function<void(const ImageItem &)> changed) -> QWidget * {
        auto *view = new GridCellPhotoView(photo, std::move(changed), {}, sources, parent);
        view->setPreviewEdge(FullScreenEditor::kPreviewEdge);
        return view;
    };
    // The cast relies on the editor handing back the view it got from makePhotoView; the copies
    // stepper below follows the same rule.
    parts.showPhoto
        = [](QWidget *view, const ImageItem &photo) { static_cast<GridCellPhotoView *>(view)->setPhoto(photo); };
    // The stepper takes its change action again with every photo.
    auto onCopies = std::make_shared<std::function<void(int)>>();
    parts.makeCopiesStepper
        = [onCopies](QWidget *parent, const ImageItem &photo, std::function<void(int)> changed) -> QWidget * {
        *onCopies = std::move(changed);
        auto *stepper = new CopiesStepper(photo, *onCopies, {}, parent);
        stepper->setObjectName(u"dup_"_s + photo.id());
        return stepper;
    };
    parts.showCopies = [onCopies](QWidget *widget, const ImageItem &photo) {
        auto *stepper = static_cast<CopiesStepper *>(widget);
        // The object name follows the photo on show: for an id of p7 it becomes dup_p7.
        stepper->setObjectName(u"dup_"_s + photo.id());
        // Not while the user types a number into it.
        if (!stepper->isEditing())
            stepper->setInputs(photo, *onCopies, {});
    };
    // The tv:: prefix is needed, as inside the class the bare name means this method and hides the
    // free function.
    return tv::openFullScreenEditor(window(), editServices(), photoId, std::move(parts));
}

void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    // A true result means the state used the key, and accepting the event keeps it from going on
    // to the parent. Other keys go to the base class, which lets them travel further up. Keys
    // bound to an enabled shortcut are taken before they get here.
    if (m_state->handleKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tv
