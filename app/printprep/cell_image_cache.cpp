/*
 * Answers thumbnail requests from memory and asks the host only for what is missing. A load tries
 * the cache, then joins a pending request for the same key, and otherwise waits for a slot, calls
 * the host and stores the bytes. Entries sit in a list ordered by use, with a hash of list
 * iterators for lookup; the two and the byte total must change together.
 */
#include "app/printprep/cell_image_cache.h"

#include "app/core/host_link.h"
#include "channels/channel_client.h"
#include "common/numbers.h"

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;

CellImageCache::CellImageCache(PerformanceTier tier, channels::Messenger *messenger)
    : m_tier(tier)
    , m_messenger(messenger)
{
}

int CellImageCache::maxEntries(PerformanceTier tier)
{
    switch (tier) {
    case PerformanceTier::low:
        return 2000;
    case PerformanceTier::medium:
        return 4000;
    case PerformanceTier::high:
        return 6000;
    }
    // Reached only by a value outside the enum, which gets the smallest limit.
    return 2000;
}

qint64 CellImageCache::maxBytes(PerformanceTier tier)
{
    switch (tier) {
    case PerformanceTier::low:
        // Shifting by 20 counts in MiB: 48 << 20 is 50,331,648 bytes.
        return qint64(48) << 20;
    case PerformanceTier::medium:
        return qint64(128) << 20;
    case PerformanceTier::high:
        return qint64(256) << 20;
    }
    return qint64(48) << 20;
}

// Scales that agree to two decimals share an entry: 1.5 and 1.504 both end in 1.50, as in
// a.jpg|200|150|1.50.
QString CellImageCache::keyFor(const QString &path, int width, int height, double scale)
{
    return path + u'|' + QString::number(width) + u'|' + QString::number(height) + u'|'
        + QString::fromStdString(num::formatFixed(scale, 2));
}

// With just two edges, cells of different sizes can share a thumbnail: 300 and 480 both give 512.
int CellImageCache::thumbnailEdge(int edge)
{
    return edge <= 512 ? 512 : 1024;
}

std::optional<QByteArray> CellImageCache::getBytes(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // Splicing moves the node without copying it, and its iterator in the index stays valid.
    m_order.splice(m_order.end(), m_order, found.value());
    return m_order.back().bytes;
}

std::optional<QByteArray> CellImageCache::cachedThumbnail(const QString &path, int width, int height, double scale)
{
    return getBytes(keyFor(path, width, height, scale));
}

void CellImageCache::removeEntry(Order::iterator it)
{
    // The size and the key are read from the entry, so erasing it has to come last.
    m_totalBytes -= it->bytes.size();
    m_index.remove(it->key);
    m_order.erase(it);
}

void CellImageCache::putBytes(const QString &key, const QByteArray &bytes)
{
    // The old entry goes first, or its bytes would stay in the total and its node in the list with
    // no index pointing to it.
    if (const auto found = m_index.constFind(key); found != m_index.constEnd())
        removeEntry(found.value());
    m_order.push_back({key, bytes});
    m_index.insert(key, std::prev(m_order.end()));
    m_totalBytes += bytes.size();
    const int entries = maxEntries(m_tier);
    const qint64 budget = maxBytes(m_tier);
    // Evicts from the oldest end. An entry larger than the whole budget pushes out everything and
    // finally itself, which is why the list may run empty.
    while (!m_order.empty() && (int(m_order.size()) > entries || m_totalBytes > budget))
        removeEntry(m_order.begin());
}

channels::Messenger *CellImageCache::messenger() const
{
    // Looked up for each request, so without a messenger of its own the cache uses whatever the
    // host link holds at that moment.
    return m_messenger ? m_messenger : hostLink().messenger;
}

QCoro::Task<std::optional<QByteArray>> CellImageCache::loadNativeThumbnail(QString path, int width, int height,
                                                                           double scale)
{
    const QString key = keyFor(path, width, height, scale);
    if (std::optional<QByteArray> cached = getBytes(key))
        co_return cached;
    if (const auto pending = m_inFlight.constFind(key); pending != m_inFlight.constEnd()) {
        // Copied out of the hash, because the entry is removed before the completion fires.
        // Everyone who joined gets the same outcome, an empty one included.
        const Completion<std::optional<QByteArray>> shared = pending.value();
        co_return co_await shared;
    }
    Completion<std::optional<QByteArray>> done;
    // Registered before the await, so a second ask for the key made meanwhile finds it.
    m_inFlight.insert(key, done);
    std::optional<QByteArray> bytes = co_await request(key, path, width, height, scale);
    // Removed before completing, so a caller that asks again on waking does not join a finished
    // request.
    m_inFlight.remove(key);
    done.complete(bytes);
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> CellImageCache::request(QString key, QString path, int width, int height,
                                                               double scale)
{
    co_await acquireSlot();
    std::optional<QByteArray> out;
    if (channels::Messenger *host = messenger()) {
        EncodableMap arguments {
            {EncodableValue("path"), EncodableValue(path.toStdString())},
            {EncodableValue("width"), EncodableValue(int32_t(width))},
            {EncodableValue("height"), EncodableValue(int32_t(height))},
            {EncodableValue("scale"), EncodableValue(scale)},
        };
        const channels::ChannelClient client(host, "thumbnail_channel");
        const channels::ChannelReply reply
            = co_await client.invoke("getThumbnail", EncodableValue(std::move(arguments)));
        // An error reply, another value type or empty data all end as no thumbnail, with nothing
        // stored.
        const auto *data = reply.isValue() ? reply.value.getIf<std::vector<uint8_t>>() : nullptr;
        if (data && !data->empty()) {
            QByteArray bytes(reinterpret_cast<const char *>(data->data()), qsizetype(data->size()));
            putBytes(key, bytes);
            out = std::move(bytes);
        }
    }
    // Every path above must reach this: a slot not given back would lower the limit for good.
    releaseSlot();
    co_return out;
}

QCoro::Task<> CellImageCache::acquireSlot()
{
    // With four running, a fifth caller queues. It does not count itself when its turn comes, as
    // the finishing request hands over its slot already counted.
    if (m_running < kMaxRequests) {
        ++m_running;
        co_return;
    }
    Completion<bool> turn;
    m_waiters.push_back(turn);
    co_await turn;
}

void CellImageCache::releaseSlot()
{
    if (!m_waiters.empty()) {
        // The slot passes straight to the oldest waiter: running stays as it is.
        Completion<bool> next = m_waiters.front();
        // Taken off the queue before it is woken, so the same waiter cannot be given a second
        // slot.
        m_waiters.pop_front();
        next.complete(true);
        return;
    }
    --m_running;
}

} // namespace tv
