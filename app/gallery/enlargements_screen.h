#pragma once

// The enlargements page: the starred photos as a grid of photo cards at an
// enlargement size, with the size button, one frame thickness for all, the
// copies-from button, reset, file drops, the edit side panel and the print
// side panel beside the grid. The logic is EnlargementsScreenState's.

#include "app/gallery/enlargements_state.h"
#include "app/gallery/grid_cell_photo_view.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;

namespace tv {

class EditSidePanel;
class TextLabel;

struct EnlargementsPageLinks
{
    EnlargementsLinks state;
    CellSources cards;
    // The print side panel (another module's) and how it takes the photos.
    std::function<QWidget *(QWidget *parent)> makePrintSidebar;
    std::function<void(QWidget *sidebar, const QList<ImageItem> &photos)> showForPrint;
};

class EnlargementsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 260;

    explicit EnlargementsScreen(EnlargementsPageLinks links, QWidget *parent = nullptr);

    EnlargementsScreenState &state() { return *m_state; }
    // Also what a confirmed reset dialog runs.
    QCoro::Task<> confirmReset();
    // Files dropped on the page.
    void dropFiles(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void rebuildGrid();
    void placeOverlays();
    void setDragging(bool on);

    EnlargementsPageLinks m_links;
    EnlargementsScreenState *m_state;
    TextLabel *m_title;
    QPushButton *m_zoomOut;
    QPushButton *m_zoomIn;
    TextLabel *m_zoomLabel;
    QPushButton *m_sizeButton;
    TextLabel *m_sizeCaption;
    QWidget *m_strokeBox;
    TextLabel *m_strokeValue;
    QSlider *m_strokeSlider;
    TextLabel *m_strokeCaption;
    QPushButton *m_startFrom;
    QPushButton *m_reset;
    QWidget *m_sidebar = nullptr;
    QStackedWidget *m_body;
    QScrollArea *m_gridScroll;
    QWidget *m_grid;
    QWidget *m_empty;
    QList<TextLabel *> m_emptyTexts;
    QWidget *m_dropOverlay;
    QList<TextLabel *> m_dropTexts;
    EditSidePanel *m_editPanel;
    bool m_dragging = false;
    bool m_shown = true;
};

} // namespace tv
