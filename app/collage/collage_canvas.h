#pragma once

// The collage on screen, worked by hand. CollageCanvas fits the collage
// into its free space (with scroll bars above a display zoom of 1); its
// surface paints the collage and draws every overlay itself: the cells'
// states, the toolbars of hovered and selected cells, the divider pills,
// the captions with their handles, the centre guides and the highlight of a
// drop. Hit-testing is done here too, so nothing is rebuilt when the
// collage changes: the overlays are read from the current project at every
// paint and every event. Changes go through the controller only; what the
// editor screen has to do (pick a photo, open effects, edit a caption's
// text, show a message) comes out as signals.

#include "app/collage/collage_canvas_gestures.h"
#include "app/collage/collage_controller.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_painter.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDrag;

class QScrollArea;

namespace tv {

class Clock;
class ClockTimer;
class CollageCanvasSurface;

struct CollageCanvasLook
{
    // 1 = the collage fits the free space.
    double zoom = 1;
    friend bool operator==(const CollageCanvasLook &, const CollageCanvasLook &) = default;
};

enum class CollageToolbarControl { dragHandle, more, rotate, flip, effects, remove };

struct CollageToolbarButton
{
    CollageToolbarControl control = CollageToolbarControl::dragHandle;
    QRectF rect; // canvas pixels
    QString tooltip; // Hebrew key
};

class CollageCanvas : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMargin = 28;

    CollageCanvas(CollageController &controller, Clock &clock, QWidget *parent = nullptr);
    ~CollageCanvas() override;

    void setLook(const CollageCanvasLook &look);
    const CollageCanvasLook &look() const { return m_look; }
    // Presses on the canvas give it the keyboard focus, for the editor's
    // shortcuts.
    void setFocusTarget(QWidget *target);

    CollageCanvasSurface &surface() const { return *m_surface; }
    QScrollArea &scrollArea() const { return *m_scroll; }
    CollageCanvasFit fit() const { return m_fit; }

signals:
    void emptyCellTapped(int cell);
    void pickPhotoRequested(int cell);
    void editEffectsRequested(int cell);
    void editCaptionRequested(const QString &id);
    void message(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    CollageController &m_controller;
    CollageCanvasLook m_look;
    CollageCanvasFit m_fit;
    QScrollArea *m_scroll = nullptr;
    CollageCanvasSurface *m_surface = nullptr;
};

// The scrolled block holding the canvas, centred, with its margins.
class CollageCanvasSurface : public QWidget
{
    Q_OBJECT

public:
    using DragRunner = std::function<void(QDrag &drag)>;
    static constexpr int kWheelBurstMs = 450;

    CollageCanvasSurface(CollageController &controller, Clock &clock, CollageCanvas &canvas);
    ~CollageCanvasSurface() override;

    void setCanvasSize(QSize size);
    QSize canvasSize() const { return m_canvasSize; }
    // The canvas's top-left corner in this widget.
    QPoint origin() const;
    QPoint toWidget(QPointF canvasPoint) const;
    const std::optional<CollageGeometry> &geometry() const { return m_geometry; }

    bool isToolbarVisible(int cell) const;
    std::vector<int> visibleToolbars() const;
    std::vector<CollageToolbarButton> toolbarButtons(int cell) const;
    QRectF captionHitBox(const CollageCaption &caption) const;
    QRectF captionDeleteHandle(const CollageCaption &caption) const;
    QRectF captionSizeHandle(const CollageCaption &caption) const;
    QRectF dividerHitRect(int divider) const;
    // The dividers whose pill shows.
    std::vector<int> shownDividerPills() const;

    std::optional<int> hoveredCell() const { return m_hoveredCell; }
    std::optional<int> draggedCell() const { return m_draggedCell; }
    // The cell highlighted under a photo dragged from a cell or the tray.
    std::optional<int> photoDropTarget() const { return m_photoDropTarget; }
    bool fileDropHover() const { return m_fileDropHover; }
    std::optional<int> fileDropTarget() const { return m_fileDropTarget; }
    bool verticalGuide() const { return m_captionDrag && m_captionDrag->verticalGuide; }
    bool horizontalGuide() const { return m_captionDrag && m_captionDrag->horizontalGuide; }
    bool panning() const { return m_pan.has_value(); }
    bool draggingDivider() const { return m_dividerDrag.has_value(); }
    bool wheelGestureOpen() const { return m_wheelGestureOpen; }
    QMenu *openMenu() const { return m_menu; }

    // How a photo drag runs; QDrag::exec unless a test steps it itself.
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    QCoro::Task<> dropFiles(QStringList paths, QPointF canvasPoint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class CollageCanvas;

    enum class Target { none, background, cell, toolbar, divider, caption, captionDelete, captionSize };
    struct Hit
    {
        Target target = Target::none;
        int index = -1; // cell, divider or caption index
        CollageToolbarControl control = CollageToolbarControl::dragHandle;
        QRectF rect;
    };
    struct PanSession
    {
        int cell = 0;
        CollageSlot startSlot;
        QPointF startCentre;
        QPointF startFocal;
        double scale = 1;
    };
    struct DividerDragSession
    {
        std::vector<int> group;
        LayoutNode tree;
        CollageGeometry geometry;
        double delta = 0;
    };

    void onControllerChanged();
    Hit hitAt(QPointF canvasPoint) const;
    QPointF toCanvas(QPointF widgetPoint) const;
    void updateHover(QPointF canvasPoint);
    void updateCursor(const Hit &hit);
    void scheduleTooltip(const Hit &hit);
    void focusEditor();
    std::optional<CollageSlot> slotAt(int cell) const;
    QRectF cellRect(int cell) const;
    double cellRadius(const QRectF &cell) const;

    void pressToolbar(int cell, CollageToolbarControl control, QPointF canvasPoint);
    void startPhotoDrag(int cell, QPointF grabOffset);
    void acceptCellDrop(const CollageDragData &data, int cell);
    void showCellMenu(QPoint globalPos, int cell);
    void chooseFromMenu(const QString &value, int cell);
    void wheelZoom(double delta, QPointF canvasPoint, int cell);
    void startPan(int cell, QPointF focal);
    void updatePan(int cell, double scale, QPointF focal);
    void endPan();
    void startDividerDrag(int divider);
    void updateDividerDrag(QPointF movement);
    void endDividerDrag();
    void startCaptionDrag(const CollageCaption &caption);
    void dragCaption(QPointF movement);
    void dragCaptionSize(QPointF movement);
    void endCaptionGesture();
    void endWheelGesture();
    std::optional<int> dropCellFor(const QMimeData *mime, QPointF canvasPoint) const;

    void paintCellOverlay(QPainter &painter, int cell) const;
    void paintDropHighlight(QPainter &painter, const QRectF &cell) const;
    void paintToolbar(QPainter &painter, int cell) const;
    void paintDividerPill(QPainter &painter, int divider) const;
    // Pills fade in and out over 120 ms as their dividers are hovered or
    // dragged.
    void fadePills();
    void stepPills();
    void paintCaptionOverlays(QPainter &painter) const;
    void paintHandle(QPainter &painter, const QRectF &rect, const QColor &colour, char32_t icon) const;

    CollageController &m_controller;
    CollageCanvas &m_canvas;
    QPointer<QWidget> m_focusTarget;
    QSize m_canvasSize;
    std::optional<CollageGeometry> m_geometry;
    CollageFilteredImages m_filtered;

    std::optional<int> m_hoveredCell;
    std::optional<int> m_hoveredToolbar;
    std::optional<int> m_hoveredDivider;
    std::optional<int> m_hoveredCaption;
    std::optional<PanSession> m_pan;
    std::optional<DividerDragSession> m_dividerDrag;
    std::optional<int> m_draggedCell;
    std::optional<CaptionDrag> m_captionDrag;
    bool m_captionSizing = false;
    std::optional<int> m_photoDropTarget;
    bool m_fileDropHover = false;
    std::optional<int> m_fileDropTarget;
    std::unique_ptr<ClockTimer> m_wheelTimer;
    bool m_wheelGestureOpen = false;

    // The press being followed until release.
    Hit m_press;
    QString m_pressCaptionId;
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    bool m_moved = false;

    DragRunner m_dragRunner;
    QPointer<QMenu> m_menu;
    QTimer m_tipTimer;
    // Painting notes whether a busy indicator showed; the timer turns it.
    mutable bool m_spinning = false;
    QTimer m_spinTimer;
    QElapsedTimer m_spinClock;
    QString m_tipText;
    QTimer m_pillTimer;
    QElapsedTimer m_pillClock;
    std::map<int, double> m_pillOpacity;
};

} // namespace tv
