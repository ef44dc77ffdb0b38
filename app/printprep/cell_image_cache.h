#pragma once

// The small encoded thumbnails that photo cells show while their photo
// decodes, fetched from the host's "getThumbnail". Kept encoded (a few tens
// of kilobytes each) under an entry limit and a byte budget that grow with
// the machine's tier, least recently used first out. Cells that ask for the
// same thumbnail share one request, and at most four requests are with the
// host at once, served in the order they came, so a grid of hundreds of
// cells never floods the host's pool. GUI thread only.

#include "app/core/completion.h"
#include "app/core/device_tier.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <deque>
#include <list>
#include <optional>

namespace tv::channels {
class Messenger;
}

namespace tv {

class CellImageCache
{
public:
    static constexpr int kMaxRequests = 4;

    // messenger: the host to ask; none means the host link's.
    explicit CellImageCache(PerformanceTier tier = performanceTier(), channels::Messenger *messenger = nullptr);

    static int maxEntries(PerformanceTier tier);
    static qint64 maxBytes(PerformanceTier tier);

    // path|width|height|scale with two decimals.
    static QString keyFor(const QString &path, int width, int height, double scale);
    // 512 for an edge up to 512, else 1024.
    static int thumbnailEdge(int edge);

    // A hit becomes the most recently used entry.
    std::optional<QByteArray> getBytes(const QString &key);
    std::optional<QByteArray> cachedThumbnail(const QString &path, int width, int height, double scale);
    void putBytes(const QString &key, const QByteArray &bytes);

    // Nothing when the host has none, fails or is not there; nothing is
    // cached then, so the next ask tries again.
    QCoro::Task<std::optional<QByteArray>> loadNativeThumbnail(QString path, int width, int height, double scale);

    int entryCount() const { return int(m_order.size()); }
    qint64 totalBytes() const { return m_totalBytes; }
    int runningRequests() const { return m_running; }

private:
    struct Entry
    {
        QString key;
        QByteArray bytes;
    };
    using Order = std::list<Entry>;

    QCoro::Task<std::optional<QByteArray>> request(QString key, QString path, int width, int height, double scale);
    QCoro::Task<> acquireSlot();
    void releaseSlot();
    void removeEntry(Order::iterator it);
    channels::Messenger *messenger() const;

    PerformanceTier m_tier;
    channels::Messenger *m_messenger;
    Order m_order; // oldest first
    QHash<QString, Order::iterator> m_index;
    qint64 m_totalBytes = 0;
    QHash<QString, Completion<std::optional<QByteArray>>> m_inFlight;
    int m_running = 0;
    std::deque<Completion<bool>> m_waiters;
};

} // namespace tv
