/*
 * Turns image files into small pictures, either straight onto one label or through a loader that
 * keeps the decoded images and emits ready when it is worth asking again. Both wait for the decode
 * in a coroutine, during which the label or loader may be destroyed, so each is held by a QPointer
 * that is checked after the wait.
 */
#include "app/collage/collage_thumbnails.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tv {

QPixmap roundedCover(const QImage &image, QSize size, double radius, qreal devicePixelRatio)
{
    // Allocated in device pixels but painted in logical ones: 40 by 40 at ratio 2 has 80 by 80
    // pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (image.isNull() || size.isEmpty())
        return pixmap;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    // The larger ratio covers both axes: a 200 by 100 image in a 50 by 50 box scales by 0.5 to 100
    // by 50, losing 25 at each side.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    p.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
    return pixmap;
}

namespace {

QCoro::Task<> showThumbnailTask(QPointer<QLabel> label, QString path, int decodeSize, double radius)
{
    QCoro::Task<std::optional<QImage>> decode = decodeImageFile(path, decodeSize);
    const std::optional<QImage> image = co_await decode;
    if (!label || !image)
        co_return;
    // A newer photo asked for meanwhile wins.
    if (label->property("thumbnailPath").toString() != path)
        co_return;
    label->setPixmap(roundedCover(*image, label->size(), radius, label->devicePixelRatioF()));
}

} // namespace

void showRoundedThumbnail(QLabel *label, const QString &path, int decodeSize, double radius)
{
    // Set before the task starts, since the task compares its own path with this one once decoded.
    label->setProperty("thumbnailPath", path);
    QCoro::Task<> task = showThumbnailTask(label, path, decodeSize, radius);
    Q_UNUSED(task);
}

CollageThumbnailLoader::CollageThumbnailLoader(int decodeSize, CollageImageCache::Decoder decoder, QObject *parent)
    : QObject(parent)
    , m_decodeSize(decodeSize)
    , m_decoder(std::move(decoder))
{
}

std::optional<QImage> CollageThumbnailLoader::imageFor(const QString &path)
{
    if (auto it = m_images.constFind(path); it != m_images.constEnd())
        return *it;
    // An image dropped by the bound is in neither set, so asking for it again decodes it again.
    if (!m_busy.contains(path) && !m_failed.contains(path)) {
        m_busy.insert(path);
        ++m_started;
        QCoro::Task<> task = decode(path);
        Q_UNUSED(task);
    }
    return std::nullopt;
}

QCoro::Task<> CollageThumbnailLoader::decode(QString path)
{
    QPointer<CollageThumbnailLoader> self(this);
    QCoro::Task<std::optional<QImage>> decoding = m_decoder(path, m_decodeSize);
    const std::optional<QImage> image = co_await decoding;
    if (!self)
        co_return;
    m_busy.remove(path);
    if (image && !image->isNull()) {
        m_images.insert(path, *image);
        m_order << path;
        // The order is that of finished decodes, not of use.
        while (m_order.size() > kMaxKept)
            m_images.remove(m_order.takeFirst());
    } else
        m_failed.insert(path);
    // Also emitted after a failure; hasFailed tells the two apart. The sets are already up to
    // date, so a slot may call imageFor at once.
    emit ready(path);
}

} // namespace tv
