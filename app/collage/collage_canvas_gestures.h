#pragma once

// The rules behind the canvas's gestures, kept out of the widget so each can
// be checked on its own: which files a drop takes, which dividers move
// together, where a zoomed or panned photo ends up, how a dragged caption
// snaps to the middle, and the payload of a photo dragged onto a cell.

#include "app/collage/collage_geometry.h"
#include "app/collage/collage_project.h"

#include <QColor>
#include <QMimeData>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tv {

class CollageImageCache;

// Lower case, without the dot.
const QStringList &collageDropExtensions();
bool isCollageDropFile(const QString &fileName);

// The grabbed divider and every divider that continues its line across
// neighbouring splits (same direction, within 0.75 px, touching along the
// line), in the order they were found.
std::vector<int> groupAlignedDividers(const CollageGeometry &geometry, int divider);

// Width / height of the decoded photo, else of the slot's recorded size,
// else 1.
double collagePhotoAspect(const CollageSlot &slot, const CollageImageCache &cache);
// The slot panned so its photo's centre is as near the wanted centre as the
// slack in the cell allows.
CollageSlot slotWithCentre(const CollageSlot &slot, const QRectF &cell, QPointF centre, double aspect);

// A wheel delta in the canvas's units: +100 is one notch towards the user.
double collageWheelDelta(QPoint angleDelta);
// The zoom after a wheel delta, within 1..6.
double collageWheelZoom(double zoom, double delta);

// The canvas of a collage of that aspect in the free space at a display
// zoom: the fitted size less 28 px margins each side, then scaled.
struct CollageCanvasFit
{
    QSize canvas;
    bool scrolls = false;
    friend bool operator==(const CollageCanvasFit &, const CollageCanvasFit &) = default;
};
CollageCanvasFit fitCollageCanvas(QSize freeSpace, double aspect, double zoom);

// The colours the painter gives cells without a photo and photos still
// decoding: dark on a dark page, light grey otherwise.
struct CollageCellFills
{
    QColor empty;
    QColor loading;
};
CollageCellFills collageCellFills(std::uint32_t background);

// A caption drag keeps where the pointer has taken the centre; only what it
// writes is snapped, so a slow drag leaves the middle line as a quick one
// does.
struct CaptionDrag
{
    QString id;
    QPointF centre;
    bool verticalGuide = false;
    bool horizontalGuide = false;

    static constexpr double kSnap = 0.012;
    // Moves by (dx, dy) canvas pixels; the caption as it is to be written.
    CollageCaption step(const CollageCaption &caption, QPointF delta, QSizeF canvas);
};

// The size handle: half the diagonal movement, as a share of the height.
double captionSizeAfterDrag(double fs, QPointF delta, double canvasHeight);

// The payload of a photo dragged onto a cell: from another cell, or a file
// from the photo tray.
struct CollageDragData
{
    std::optional<int> fromCell {};
    std::optional<QString> path {};

    static QString mimeType();
    std::unique_ptr<QMimeData> toMimeData() const;
    static std::optional<CollageDragData> fromMimeData(const QMimeData *mime);
    friend bool operator==(const CollageDragData &, const CollageDragData &) = default;
};

// The card under the pointer while a photo is dragged: the photo cover-fitted
// into a square, or a grey box with an image icon when it cannot be read.
class DragThumbnail
{
public:
    static constexpr int kCanvasSize = 96;
    explicit DragThumbnail(QString path, int size = kCanvasSize);
    QPixmap pixmap() const;

private:
    QString m_path;
    int m_size;
};

// The cell menu's choices, in order; "" stands for the separator.
struct CellMenuEntry
{
    QString value;
    QString label; // Hebrew key
    friend bool operator==(const CellMenuEntry &, const CellMenuEntry &) = default;
};
QList<CellMenuEntry> cellMenuEntries(const std::optional<CollageSlot> &slot);

} // namespace tv
