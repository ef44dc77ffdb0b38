#pragma once

// The small pictures the photo cards draw: fetched from the host's
// "getThumbnail" (decoded, scaled and encoded on the host's pool, never on
// the GUI thread), kept in the UI image cache, one request per file at a
// time. Cards ask for what they show; an import warms the rest in the
// background so that scrolling finds them ready. GUI thread only.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tv {

class PhotoThumbnails : public QObject
{
    Q_OBJECT
public:
    // The box every thumbnail is fitted into, in pixels: large enough for a
    // card at the widest grid zoom on a full-HD window.
    static constexpr int kBoxSize = 512;

    static PhotoThumbnails &instance();

    // The thumbnail when it is in memory. Otherwise none, and it is asked
    // for (once, however often this is called); ready(path) follows.
    std::optional<QImage> thumbnailFor(const QString &path);
    // Asks for the thumbnails of these files after what cards asked for,
    // a few at a time.
    void prefetch(const QStringList &paths);

    bool isReady(const QString &path) const;
    // Requests sent or queued and not answered yet.
    int pendingCount() const;

signals:
    // The thumbnail of path is in memory now (or its file gave none: failed
    // is true and it is not asked for again in this run).
    void ready(const QString &path, bool failed);

protected:
    using QObject::QObject;
};

} // namespace tv
