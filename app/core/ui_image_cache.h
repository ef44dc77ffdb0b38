#pragma once

// The in-memory cache of decoded images that screens draw from, bounded by
// an entry count and a byte size (both set at start-up from the device
// tier, before any image is decoded). The least recently used image goes
// first. The root makes one for the run. GUI thread only.

#include <QHash>
#include <QImage>
#include <QString>

#include <list>
#include <optional>

namespace tv {

class UiImageCache
{
public:
    // Also bounds Qt's own pixmap cache by the same byte size.
    void setLimits(int maxEntries, qint64 maxBytes);
    int maxEntries() const { return m_maxEntries; }
    qint64 maxBytes() const { return m_maxBytes; }

    void insert(const QString &key, const QImage &image);
    std::optional<QImage> find(const QString &key);
    void remove(const QString &key);
    void clear();

    int count() const { return int(m_entries.size()); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Entry
    {
        QString key;
        QImage image;
        qint64 bytes;
    };
    void evict();

    int m_maxEntries = 1000;
    qint64 m_maxBytes = 100LL * 1024 * 1024;
    qint64 m_bytes = 0;
    std::list<Entry> m_entries; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace tv
