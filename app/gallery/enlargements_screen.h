#pragma once

// The enlargements page: the starred photos as a grid of photo cards at an
// enlargement size, with the size button, one frame thickness for all, the
// copies-from button, reset, file drops, the edit side panel and the print
// side panel beside the grid. The logic is EnlargementsScreenState's.

#include "app/adjust/edit_side_panel_state.h"
#include "app/gallery/enlargements_state.h"
#include "app/gallery/grid_cell_photo_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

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
    // The stores the edit side panel edits; none: the page has no panel.
    std::optional<EditSidePanelServices> editPanel;
};

class EnlargementsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 260;
    static constexpr int kRowsBuiltBeyond = 800;

    explicit EnlargementsScreen(EnlargementsPageLinks links, QWidget *parent = nullptr);

    EnlargementsScreenState &state() { return *m_state; }
    // None when the page was made without the edit stores.
    EditSidePanel *editPanel() const { return m_editPanel; }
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
    // What the grid's cards are made from; the same plan keeps the cards.
    struct GridPlan
    {
        QList<ImageItem> cards;
        double cardWidth = 0;
        int perRow = 1;
        MagnetSize size;
        int width = 0;
        bool rightToLeft = false;
        // The same cards in the same places; their photos may differ.
        bool sameShape(const GridPlan &other) const;
    };
    static QSize cardBox(const GridPlan &plan, const ImageItem &item);

    void rebuild();
    void rebuildGrid();
    void buildVisibleRows();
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
    QWidget *m_gridPage;
    std::optional<GridPlan> m_plan;
    QList<QWidget *> m_rows; // null until the row comes near the view
    QList<QPointer<QWidget>> m_cards; // by card index, null until built
    QList<int> m_rowTops;
    QList<int> m_rowHeights;
    QWidget *m_empty;
    QList<TextLabel *> m_emptyTexts;
    QWidget *m_dropOverlay;
    QList<TextLabel *> m_dropTexts;
    EditSidePanel *m_editPanel = nullptr;
    bool m_dragging = false;
    bool m_shown = true;
};

} // namespace tv
