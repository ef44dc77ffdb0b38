#pragma once

// The small pictures the photo cards draw: fetched from the host's
// "getThumbnail" (decoded, scaled and encoded on the host's pool, never on
// the GUI thread), kept in the UI image cache, one request per file at a
// time. Cards ask for what they show; an import warms the rest in the
// background so that scrolling finds them ready. The root makes one for the
// run, over its image cache, and hands it to the screens. GUI thread only.

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace tv::channels {
class Messenger;
}

namespace tv {

class UiImageCache;

class PhotoThumbnails : public QObject
{
    Q_OBJECT
public:
    // The box every thumbnail is fitted into, in pixels: large enough for a
    // card at the widest grid zoom on a full-HD window.
    static constexpr int kBoxSize = 512;

    explicit PhotoThumbnails(UiImageCache &cache, QObject *parent = nullptr);

    // The thumbnail when it is in memory. Otherwise none, and it is asked
    // for (once, however often this is called); ready(path) follows.
    std::optional<QImage> thumbnailFor(const QString &path);
    // Asks for the thumbnails of these files after what cards asked for,
    // a few at a time.
    void prefetch(const QStringList &paths);

    bool isReady(const QString &path) const;
    // Its file gave no thumbnail in this run; it is not asked for again.
    bool hasFailed(const QString &path) const { return m_failed.contains(path); }
    // Requests sent or queued and not answered yet.
    int pendingCount() const;

    // How many requests are with the host at once: the size of its
    // thumbnail pool, so cards never wait behind a queue of warm-ups.
    static int maxRequestsInFlight();

    // Tests: the messenger to ask; none means the host link's.
    void setMessenger(channels::Messenger *messenger) { m_messenger = messenger; }

signals:
    // The thumbnail of path is in memory now (or its file gave none: failed
    // is true and it is not asked for again in this run).
    void ready(const QString &path, bool failed);

private:
    void enqueue(const QString &path, bool forCard);
    void pump();
    bool takeNext(QString &path);
    QCoro::Task<> fetch(QString path);
    void finish(const QString &path, const QImage &image);
    void failWithoutHost(const QString &path);
    channels::Messenger *messenger() const;

    UiImageCache &m_cache;
    channels::Messenger *m_messenger = nullptr;
    // Waiting paths; a path moved up to the cards' queue leaves a stale
    // entry behind in the warm-up queue, skipped when it comes up.
    std::deque<QString> m_cardQueue;
    std::deque<QString> m_prefetchQueue;
    QHash<QString, bool> m_queued; // path -> asked for by a card
    QSet<QString> m_busy; // with the host or being decoded
    QSet<QString> m_failed;
    int m_inFlight = 0; // host requests not answered yet
};

} // namespace tv
