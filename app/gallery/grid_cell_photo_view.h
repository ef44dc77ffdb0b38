#pragma once

// A photo shown in its magnet cell exactly as it prints: covering the cell,
// moved, zoomed and turned as the user set it, with its colour edits,
// vignette, border and frame. In cell-edit mode (a double click) the photo
// is dragged, zoomed with the wheel and straightened on a ruler; every
// change goes into the photo's record and to the owner. The photo is
// decoded in a worker at the size the cell needs, in steps of 128 px, with
// a thumbnail shown until it is ready; while a cell is edited its
// print-size copy is fetched and shown. A look still waiting for its bake
// shows as its preview until the baked file is on screen; a photo with an
// on-device style shows styled, with a small progress circle while the
// style runs; with show original on, the cell shows the look's source.

#include "app/gallery/style_preview_port.h"
#include "app/model/image_item.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tv {

class CellImageCache;
class CellStrokePreview;
class FrameStore;
class ImageStore;
class LrLookService;
class MagnetAspectBox;
class MagnetSizeManager;
class PhotoEditStore;
class PhotoThumbnails;
class PreviewImageHolder;
class PrintSourceCache;
class RotationRuler;
class WorkerPool;

// What a cell draws with, handed down from the screen. Each may be missing:
// without sizes the cell keeps the default magnet's shape, without edits it
// shows no colour edits or border, without frames no frame, without print
// sources no print-size copy, without thumbnails of either kind a plain
// surface until the photo has decoded, and without looks no look previews,
// no bakes asked for and no before/after switch.
struct CellSources
{
    MagnetSizeManager *sizes = nullptr;
    PhotoThumbnails *thumbnails = nullptr;
    PrintSourceCache *printSources = nullptr;
    CellImageCache *cellImages = nullptr;
    PhotoEditStore *edits = nullptr;
    FrameStore *frames = nullptr;
    ImageStore *images = nullptr;
    // The photos' looks: their previews while a bake is due, the bakes a
    // cell asks for, and the switch that shows the look's source instead.
    LrLookService *looks = nullptr;
    // Where photos are decoded; without it each decode gets a thread of
    // its own.
    WorkerPool *decoders = nullptr;
    // The on-device styles for the screen; unbound, styled photos show
    // unstyled.
    StylePreviewPort styles = {};
};

// Which side of the photo is decoded to which length.
struct CellDecodeSize
{
    bool byWidth = true;
    int edge = 128;
    friend bool operator==(const CellDecodeSize &, const CellDecodeSize &) = default;
};

struct CellDecodeCounts
{
    int onGuiThread = 0;
    int offGuiThread = 0;
};

class GridCellPhotoView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 3;
    static constexpr int kTapDelayMs = 260;
    static constexpr int kStripMargin = 6;
    static constexpr int kMinStripWidth = 140;

    GridCellPhotoView(ImageItem photo, std::function<void(const ImageItem &)> onChanged, std::function<void()> onTap,
                      CellSources sources = {}, QWidget *parent = nullptr);
    ~GridCellPhotoView() override;

    // The owner's rebuild with a new record; an equal record changes
    // nothing. The actions stay those the view was made with.
    void setPhoto(ImageItem photo);
    // The full-screen editor's long edge for the decoded photo.
    void setPreviewEdge(std::optional<int> edge);

    const ImageItem &photo() const { return m_photo; }
    CellStrokePreview *strokePreview() const { return m_stroke; }
    MagnetAspectBox *aspectBox() const { return m_box; }
    QWidget *cellArea() const;
    QWidget *zoomChip() const { return m_chip; }
    QWidget *rotationStrip() const { return m_strip; }
    RotationRuler *ruler() const { return m_ruler; }
    // The file of the picture on show now and whether it is the decoded
    // photo (not a thumbnail); empty with nothing on show.
    QString shownFile() const { return m_imageFile; }
    bool showsDecodedPhoto() const { return !m_image.isNull(); }
    bool showsBrokenImage() const { return m_broken; }
    // Said on the card when its file is there but its pixels do not decode
    // (cut short, damaged), so the photographer knows before printing;
    // empty otherwise.
    QString damagedText() const;
    // Whether the look's preview is drawn over the photo.
    bool showsLookPreview() const;
    // Whether the styled photo is on show, and whether it is still being
    // made (the progress circle in the centre).
    bool showsStyledPhoto() const { return !m_styledImage.isNull() && !showingOriginal(); }
    bool showsStyleProgress() const { return m_styledLoading && !showingOriginal(); }
    // Reads the photo's file and styles it for the screen; none on any
    // failure or without the port.
    QCoro::Task<std::optional<QByteArray>> loadStyledBytes(StylePreset preset);
    // Where the last decode ran; a decode never blocks the GUI thread.
    bool decodedOffGuiThread() const { return m_decodedOffGuiThread; }
    // Whether the frame over the cell is still decoding.
    bool framePending() const { return m_frameLoading; }
    // The pictures every cell of the program has decoded so far (photos,
    // thumbnails, styled photos and frames) by the thread they ran on.
    static CellDecodeCounts decodeCounts();

    double minZoom() const { return m_photo.cropLocked() ? 1.0 : 0.5; }
    // The offset kept within the limits for this zoom in a cell of the view
    // size.
    QPointF clampPan(QPointF offset, double zoom) const;
    static QPointF clampPan(QPointF offset, double zoom, QSizeF view, QSizeF photo, bool cropLocked);
    // How much a turned photo is enlarged so it still covers an area of
    // this size.
    static double coverFactor(double rotation, QSizeF area);
    // The photo's box just covering the area. Exactly, not a pixel over:
    // print scales the photo to cover exactly, and a pixel more shifts the
    // picture visibly off the printed one near the cell's edges.
    static QSizeF coverSize(QSizeF area, double photoAspect);
    // The decode for a target in pixels and a photo of this size.
    static CellDecodeSize decodeSize(QSizeF target, QSizeF photo);
    // The target in pixels for a cover box, the device pixel ratio, the zoom
    // factor (3 while editing) and the longest edge allowed.
    static QSizeF decodeTarget(QSizeF box, double dpr, double factor, int maxEdge);
    // The long edge a decoded photo may have on this machine.
    int previewMaxEdge() const;
    // A wheel event's scroll amount in logical pixels, negative away from
    // the user, as the cell's zoom takes it.
    static double scrollAmount(const QWheelEvent &event);

    void setRotation(double degrees);
    void resetTransform();
    void toggleEditMode();

    // The cover part of an image for a cell of this size, centred.
    static QRectF coverSource(const QSizeF &image, const QSizeF &cell);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Pinches: Qt's pinch gesture (touch screens) and the touchpad's zoom.
    bool event(QEvent *event) override;

private:
    class Surface;
    class Overlay;
    friend class Surface;
    friend class Overlay;

    struct Decode
    {
        QString file;
        CellDecodeSize size;
    };

    void applyChange(const ImageItem::Changes &changes);
    void applyGesture(double zoom, QPointF offset);
    void layoutChrome();
    void refreshChrome();
    void syncCropFrame();
    void enforceCropLock();
    void listenToRevision();
    void listenToPreview();
    void requestPreview();
    void ensureStyled();
    QCoro::Task<> showStyled(StylePreset preset, QString key);
    StylePreset stylePreset() const;
    void bakeIfStale();
    void takeOverStorePath();
    const PreviewImageHolder *shownPreview() const;
    void rebuild();

    QSizeF viewSize() const;
    QSizeF photoSize() const; // upright, as shown in the cell
    QSizeF photoArea() const; // inside the border
    double stroke() const;
    bool strokeFit() const;
    bool showingOriginal() const;
    QString displayPath() const;

    void refreshPrintSource();
    void ensureImage();
    void ensurePlaceholder(const QString &path, const CellDecodeSize &size);
    void startDecode(Decode decode);
    void decodePlaceholder(QByteArray bytes, QString file, QString key);
    void loadThumbnailFile(QString file);
    void loadNativeThumbnail(QString path, int width, int height, double scale, QString key);

    // The picture the filters start from: the styled photo when there is
    // one, else the decoded photo.
    QImage baseImage() const;
    QImage filteredImage();
    // The photo's size on screen in pixels when it is drawn as one scaled
    // copy; empty otherwise.
    QSize shownPixels() const;
    // Decodes the frame over the cell, with its tweaks, in a worker.
    void ensureFrame();

    ImageItem m_photo;
    std::function<void(const ImageItem &)> m_onChanged;
    std::function<void()> m_onTap;
    CellSources m_sources;
    std::optional<int> m_previewEdge;

    Surface *m_surface = nullptr;
    MagnetAspectBox *m_box = nullptr;
    CellStrokePreview *m_stroke = nullptr;
    Overlay *m_overlay = nullptr;
    QWidget *m_chip = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QWidget *m_strip = nullptr;
    QLabel *m_angleLabel = nullptr;
    RotationRuler *m_ruler = nullptr;

    QTimer m_tapTimer;
    bool m_pressed = false;
    bool m_dragged = false;
    bool m_afterDoubleClick = false;
    QPointF m_lastPointer;
    QMetaObject::Connection m_revisionConnection;
    QPointer<PreviewImageHolder> m_preview;
    QMetaObject::Connection m_previewConnection;

    // The decoded photo and what it was decoded as.
    QImage m_image;
    QString m_imageFile;
    QString m_imageDisplayPath;
    std::optional<Decode> m_decoded;
    std::optional<Decode> m_decoding;
    quint64 m_decodeGeneration = 0;
    // Set when the decode under way is no longer wanted, so a queued one
    // that a scroll left behind costs nothing.
    std::shared_ptr<std::atomic_bool> m_decodeCancelled;
    bool m_broken = false;
    bool m_damaged = false; // broken with its file present
    bool m_decodedOffGuiThread = false;
    QString m_shownResolvedPath;
    // The decoded photo already scaled to its size on screen, and the
    // picture it was scaled from.
    QImage m_prescaled;
    qint64 m_prescaledFrom = 0;

    // The picture shown until the photo has decoded.
    QImage m_placeholder;
    QString m_placeholderKey;
    QString m_thumbnailKey;

    QString m_resolvedPath;
    QString m_printSourceKey;

    // The styled photo: its key (id, path and style), the picture, and
    // whether it is being made.
    QString m_styledKey;
    QImage m_styledImage;
    bool m_styledLoading = false;
    QTimer m_spinTimer;
    int m_spinPhase = 0;

    // A pinch under way and the zoom it started from.
    bool m_pinching = false;
    double m_pinchStartZoom = 1;

    QImage m_filtered;
    QString m_filterKey;
    QImage m_frame;
    QString m_frameKey;
    bool m_frameLoading = false;
};

} // namespace tv
