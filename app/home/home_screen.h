#pragma once

// The main screen of the application: the event's photos with their
// copies, and the place where import, frames, edits, the magnet size and
// the print road meet. All its state and actions live in HomeScreenState;
// this widget lays out the bars, the photo area, the side panels and the
// overlays, and shows the state again on every rebuild.

#include "app/adjust/edit_side_panel_state.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/home/home_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;
class QShortcut;
class QStackedWidget;
class QVariantAnimation;

namespace tv {

class BeforeBadge;
class DropZone;
class EditSidePanel;
class FullScreenEditor;
class HomeScreenState;
class LrLookService;
class MagnetSizeManager;
class MainTopBar;
class PhotoGrid;
class PrintSidebar;
class PrintStatusBar;
class SideToolbar;
class TextLabel;
class UploadProgressDialog;

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 260;
    static constexpr int kSidebarWidthWithPanel = 290;

    // The services are the root's, handed on to the state and the cells.
    explicit HomeScreen(const HomeScreenServices &services, QWidget *parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState *state() const { return m_state; }
    MainTopBar *topBar() const { return m_topBar; }
    SideToolbar *toolbar() const { return m_toolbar; }
    PhotoGrid *grid() const { return m_grid; }
    DropZone *dropZone() const { return m_dropZone; }
    UploadProgressDialog *uploadDialog() const { return m_upload; }
    QWidget *photoArea() const { return m_photoArea; }
    // The view of the main area now on show: the drop zone, the no-copies
    // view or the grid.
    QWidget *mainAreaView() const;
    int rebuildCount() const { return m_rebuilds; }

    void rebuild();
    // The editor of one photo over the whole window, on the screen's
    // services and cells.
    FullScreenEditor *openFullScreenEditor(const QString &photoId);

protected:
    // Keys that reach the screen itself (nothing inside it has focus).
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildBody();
    // The widgets' signals to the state, once for the bar and once for each
    // body (a language switch makes the body anew).
    void connectWidgets();
    void connectBody();
    void remakeBody();
    QWidget *buildNoCopiesView();
    void placeOverlays();
    void setSidebarWidth(int width);
    void makeShortcuts();
    EditSidePanelServices editServices() const;
    CellSources cellSources() const;

    HomeScreenServices m_services;
    // The edit panel's mode and presets where the root gave none.
    std::unique_ptr<EditModeNotifier> m_ownEditMode;
    std::unique_ptr<UserEffectPresetStore> m_ownEffectPresets;
    HomeScreenState *m_state = nullptr;
    MainTopBar *m_topBar = nullptr;
    QWidget *m_body = nullptr;
    // Bodies replaced by a language switch, deleted later; the screen
    // deletes any still waiting when it goes, since their panels follow
    // services that may not outlive the screen.
    QList<QPointer<QWidget>> m_oldBodies;
    QWidget *m_bottom = nullptr;
    QWidget *m_toolbarBox = nullptr;
    SideToolbar *m_toolbar = nullptr;
    QWidget *m_photoArea = nullptr;
    QStackedWidget *m_mainStack = nullptr;
    DropZone *m_dropZone = nullptr;
    QWidget *m_noCopies = nullptr;
    TextLabel *m_noCopiesTitle = nullptr;
    TextLabel *m_noCopiesHint = nullptr;
    QPushButton *m_showAll = nullptr;
    PhotoGrid *m_grid = nullptr;
    PrintStatusBar *m_statusBar = nullptr;
    QWidget *m_sidebarBox = nullptr;
    PrintSidebar *m_sidebar = nullptr;
    EditSidePanel *m_editPanel = nullptr;
    BeforeBadge *m_badge = nullptr;
    UploadProgressDialog *m_upload = nullptr;
    QVariantAnimation *m_sidebarAnimation = nullptr;
    QList<QShortcut *> m_shortcuts;
    QMetaObject::Connection m_focusWatch;
    int m_sidebarTarget = kSidebarWidth;
    int m_rebuilds = 0;
    bool m_started = false;
};

} // namespace tv
