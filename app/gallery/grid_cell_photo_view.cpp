#include "app/gallery/grid_cell_photo_view.h"

#include "app/gallery/cell_stroke_preview.h"
#include "app/gallery/magnet_aspect_box.h"
#include "app/photos/photo_thumbnails.h"
#include "app/shell/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTransform>

#include <cmath>

namespace tv {

// Paints the thumbnail; the scaled copy is kept so that a scroll, which
// repaints every card on screen, does not rescale every thumbnail.
class GridCellPhotoView::Surface : public QWidget
{
public:
    Surface(PhotoThumbnails *thumbnails, QWidget *parent)
        : QWidget(parent)
        , m_thumbnails(thumbnails)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_settle.setSingleShot(true);
        m_settle.setInterval(120);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            m_scaled = QPixmap();
            update();
        });
        if (m_thumbnails) {
            connect(m_thumbnails, &PhotoThumbnails::ready, this, [this](const QString &path, bool) {
                if (!m_path.isEmpty() && path == m_path) {
                    m_scaled = QPixmap();
                    update();
                }
            });
        }
    }

    void setSource(const QString &path, bool turned)
    {
        if (path == m_path && turned == m_turned)
            return;
        m_path = path;
        m_turned = turned;
        m_scaled = QPixmap();
        update();
    }

protected:
    // The border over the photo covers exactly the photo.
    void resizeEvent(QResizeEvent *) override
    {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QSize pixels = size() * devicePixelRatioF();
        if (!m_scaled.isNull() && m_scaled.size() != pixels) {
            // While the cell is being resized (the side panel's width
            // animates) the last picture is stretched, which is cheap; the
            // smooth rescale waits until the size has settled.
            p.drawPixmap(rect(), m_scaled);
            m_settle.start();
            return;
        }
        if (m_scaled.isNull())
            m_scaled = scaledThumbnail(pixels);
        if (m_scaled.isNull()) {
            p.fillRect(rect(), currentAppTheme().colors.surfaceVariant);
            return;
        }
        p.drawPixmap(rect(), m_scaled);
    }

private:
    QPixmap scaledThumbnail(const QSize &pixels) const
    {
        if (!m_thumbnails || m_path.isEmpty() || pixels.isEmpty())
            return {};
        std::optional<QImage> thumbnail = m_thumbnails->thumbnailFor(m_path);
        if (!thumbnail || thumbnail->isNull())
            return {};
        QImage image = *thumbnail;
        if (m_turned)
            image = image.transformed(QTransform().rotate(90));
        const QRectF source = coverSource(QSizeF(image.size()), QSizeF(pixels));
        QImage cropped = image.copy(source.toAlignedRect());
        QPixmap out = QPixmap::fromImage(cropped.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        out.setDevicePixelRatio(devicePixelRatioF());
        return out;
    }

    QPointer<PhotoThumbnails> m_thumbnails;
    QString m_path;
    bool m_turned = false;
    mutable QPixmap m_scaled;
    QTimer m_settle;
};

GridCellPhotoView::GridCellPhotoView(ImageItem photo, std::function<void(const ImageItem &)> onChanged,
                                     std::function<void()> onTap, CellSources sources, QWidget *parent)
    : QWidget(parent)
    , m_photo(std::move(photo))
    , m_onChanged(std::move(onChanged))
    , m_onTap(std::move(onTap))
{
    m_surface = new Surface(sources.thumbnails, nullptr);
    m_box = new MagnetAspectBox(m_surface, m_photo.orientation() == ImageOrientation::landscape, sources.sizes, this);
    m_stroke = new CellStrokePreview(m_photo, m_surface);
    m_surface->setSource(m_photo.path(), m_photo.isRotated());
}

void GridCellPhotoView::setPhoto(ImageItem photo)
{
    if (photo == m_photo)
        return;
    m_photo = std::move(photo);
    m_box->setLandscape(m_photo.orientation() == ImageOrientation::landscape);
    m_stroke->setPhoto(m_photo);
    m_surface->setSource(m_photo.path(), m_photo.isRotated());
}

QRectF GridCellPhotoView::coverSource(const QSizeF &image, const QSizeF &cell)
{
    if (image.isEmpty() || cell.isEmpty())
        return QRectF(QPointF(0, 0), image);
    const double scale = std::max(cell.width() / image.width(), cell.height() / image.height());
    const QSizeF shown(cell.width() / scale, cell.height() / scale);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

void GridCellPhotoView::resizeEvent(QResizeEvent *)
{
    m_box->setGeometry(rect());
}

void GridCellPhotoView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go on to the card and its grid (the photo menu).
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void GridCellPhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped && m_onTap) {
        // The tap may rebuild this view with new inputs; the copy keeps the
        // running action alive.
        const std::function<void()> onTap = m_onTap;
        onTap();
    }
}

} // namespace tv
