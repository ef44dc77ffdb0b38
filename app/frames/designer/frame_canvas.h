#pragma once

// The interactive view of the open design: fits the template into its
// area, draws the design with the frame painter and the element layers,
// shows the selected element with its outline, three handles and a column
// of buttons, and turns presses, drags, taps, keys and drops into requests
// by signal. It changes nothing itself: every change comes back as a new
// look from the controller.

#include "app/core/clock.h"
#include "app/frames/designer/frame_canvas_rules.h"
#include "app/frames/designer/frame_design.h"
#include "app/frames/designer/frame_painter.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

class QMimeData;

#include <optional>

namespace tv {

struct FrameCanvasLook
{
    std::optional<FrameDesign> design {};
    bool showGrid = true;
    double zoom = 1;
    QPointF pan {};
    // The selection marks and the light grey workspace; off while the page
    // captures the canvas.
    bool showHandles = true;
    bool paintBackground = true;
    // Capture mode: no pointer input at all.
    bool ignoresPointer = false;

    friend bool operator==(const FrameCanvasLook &, const FrameCanvasLook &) = default;
};

// The drag format of library elements: the element's JSON and, under
// "hotSpot", where the pointer holds the dragged preview.
inline constexpr const char *kCatalogElementMime = "application/x-tessavora-catalog-element";

class FrameCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit FrameCanvas(QString assetRoot = defaultDesignerAssetRoot(), Clock &clock = systemClock(),
                         QWidget *parent = nullptr);
    ~FrameCanvas() override;

    void setLook(const FrameCanvasLook &look);
    const FrameCanvasLook &look() const { return m_look; }

    bool isSwitching() const { return m_switching; }
    const QImage &templateImage() const { return m_templateImage; }
    ElementPictures &pictures() { return m_pictures; }

    // The design as capture mode shows it (no workspace, grid, background
    // or marks) over the canvas area at the pixel ratio; null with no design.
    QImage captureImage(double pixelRatio);

    static QByteArray catalogElementMimeData(const CatalogElement &element, QPointF hotSpot);
    // What a drop of dragged data at the pointer's canvas point does; true
    // when it carried a library element.
    bool dropCatalogElement(const QMimeData &mime, QPointF pointer);

signals:
    void selectRequested(const QString &id); // empty: clear the selection
    void updateRequested(const tv::DesignerElement &element);
    void moveRequested(const QString &id, QPointF position);
    void removeRequested(const QString &id);
    void zoomRequested(double zoom);
    void panRequested(QPointF pan);
    void dropRequested(const tv::CatalogElement &element, QPointF position);
    // Key presses while the canvas holds focus; the page hands them to the
    // designer's key handler.
    void keyPressed(QKeyEvent *event);
    // A template image load ended, with an image or without.
    void templateImageLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Gesture { none, element, moveHandle, resizeHandle, rotationHandle, button };

    void reloadOnDesignChange();
    QCoro::Task<> loadTemplateImage();
    void fitTemplate();
    Qt::LayoutDirection textDirection() const;
    std::optional<SelectionControls> controls() const;
    void pressButton(CanvasButton button);
    QCoro::Task<> editText(DesignerElement element);
    void paintOverlay(QPainter &painter);

    QString m_assetRoot;
    Clock &m_clock;
    FrameCanvasLook m_look;
    ElementPictures m_pictures;

    QImage m_templateImage;
    QString m_templateImagePath;
    int m_templateLoads = 0; // loads under way

    QString m_fitKey;
    QSize m_lastViewSize;
    bool m_switching = false;

    Gesture m_gesture = Gesture::none;
    QPointF m_pressPoint; // template point of an element press
    QPointF m_dragStartPosition;
    std::optional<DesignerElement> m_draggedElement;
    std::optional<QString> m_lastTapElementId;
    std::optional<Clock::SteadyTime> m_lastTapTime;

    // The handles' snapshot, from the start of their drag to its end.
    std::optional<DesignerElement> m_handleElement;
    QPointF m_handleStartGlobal;
    std::optional<ResizeStart> m_resizeStart;
    double m_startRotation = 0;
    double m_startAngle = 0;
    std::optional<CanvasButton> m_pressedButton;
};

} // namespace tv
