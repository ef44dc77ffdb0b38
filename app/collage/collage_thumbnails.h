#pragma once

// Small pictures of files for the collage's panels: decoded on a worker at
// a reduced size, cropped to fill a square with rounded corners.

#include "app/collage/collage_image_cache.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;

namespace tv {

// The image scaled to cover size, centred, with corners of the radius.
QPixmap roundedCover(const QImage &image, QSize size, double radius, qreal devicePixelRatio = 1);

// Decodes path at decodeSize and shows it on the label, cropped to the
// label's size; an unreadable file leaves the label empty.
void showRoundedThumbnail(QLabel *label, const QString &path, int decodeSize, double radius);

// Decodes asked-for files once each and keeps them while it lives; a
// failed file is not tried again.
class CollageThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    explicit CollageThumbnailLoader(int decodeSize, CollageImageCache::Decoder decoder = decodeImageFile,
                                    QObject *parent = nullptr);

    // The decoded image; otherwise none, and the decode starts (once),
    // followed by ready(path).
    std::optional<QImage> imageFor(const QString &path);
    bool hasFailed(const QString &path) const { return m_failed.contains(path); }
    // At most this many images are kept; the oldest go first.
    static constexpr int kMaxKept = 300;
    // Decodes started so far.
    int decodesStarted() const { return m_started; }

signals:
    void ready(const QString &path);

private:
    QCoro::Task<> decode(QString path);

    int m_decodeSize;
    CollageImageCache::Decoder m_decoder;
    QHash<QString, QImage> m_images;
    QStringList m_order; // oldest first, for the bound
    QSet<QString> m_busy;
    QSet<QString> m_failed;
    int m_started = 0;
};

} // namespace tv
