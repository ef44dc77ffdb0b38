/*
 * Keeps images in a list ordered by use, with a hash from key to list position, so lookup,
 * reordering and removal need no scan. The list, the hash and the byte total must change together
 * in every method.
 */
#include "app/core/ui_image_cache.h"

#include <QPixmapCache>

#include <algorithm>
#include <limits>

namespace tv {

void UiImageCache::setLimits(int maxEntries, qint64 maxBytes)
{
    m_maxEntries = std::max(maxEntries, 0);
    m_maxBytes = std::max<qint64>(maxBytes, 0);
    // Qt counts this limit in kilobytes: 100 MB becomes 102400. The cap keeps the value within
    // int.
    QPixmapCache::setCacheLimit(int(std::min<qint64>(m_maxBytes / 1024, std::numeric_limits<int>::max())));
    evict();
}

void UiImageCache::insert(const QString &key, const QImage &image)
{
    // The old entry goes first so its bytes are not counted twice; it is gone even when the new
    // image is refused below.
    remove(key);
    const qint64 size = image.sizeInBytes();
    // An image larger than the whole budget would only push everything out.
    if (size > m_maxBytes || m_maxEntries == 0)
        return;
    m_entries.push_front({key, image, size});
    m_index.insert(key, m_entries.begin());
    m_bytes += size;
    evict();
}

std::optional<QImage> UiImageCache::find(const QString &key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return std::nullopt;
    // splice relinks the node without copying it, so the iterator held in the hash stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return m_entries.front().image;
}

void UiImageCache::remove(const QString &key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    m_bytes -= it.value()->bytes;
    m_entries.erase(it.value());
    m_index.erase(it);
}

void UiImageCache::clear()
{
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
}

void UiImageCache::evict()
{
    while (!m_entries.empty() && (int(m_entries.size()) > m_maxEntries || m_bytes > m_maxBytes)) {
        const Entry &last = m_entries.back();
        m_bytes -= last.bytes;
        // last refers into the list, so its key and bytes are used before pop_back destroys it.
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

} // namespace tv
