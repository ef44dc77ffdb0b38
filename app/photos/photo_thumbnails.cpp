#include "app/photos/photo_thumbnails.h"

#include "common/processor_cores.h"

#include "app/core/host_link.h"
#include "app/core/ui_image_cache.h"
#include "app/core/worker_pool.h"
#include "channels/channel_client.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;
using namespace Qt::StringLiterals;

namespace {

QString cacheKey(const QString &path)
{
    return u"thumb|"_s + path;
}

} // namespace

PhotoThumbnails::PhotoThumbnails(UiImageCache &cache, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
{
}

int PhotoThumbnails::maxRequestsInFlight()
{
    // The host's first pool has a thread per core, at least 2 and at most 8
    // (TaskPools::sizesFor, which the app cannot link; where the threads
    // per core are not reported, two). As many requests as threads keep it
    // busy (the import benchmark measured no gain from more), and a card's
    // request never waits behind a queue of warm-ups on the host's side.
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned perCore = threadsPerCore();
    return std::clamp(int((hardware ? hardware : 4) / std::max(1u, perCore ? perCore : 2)), 2, 8);
}

channels::Messenger *PhotoThumbnails::messenger() const
{
    return m_messenger ? m_messenger : hostLink().messenger;
}

std::optional<QImage> PhotoThumbnails::thumbnailFor(const QString &path)
{
    if (std::optional<QImage> image = m_cache.find(cacheKey(path)))
        return image;
    enqueue(path, true);
    pump();
    return std::nullopt;
}

void PhotoThumbnails::prefetch(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!isReady(path))
            enqueue(path, false);
    }
    pump();
}

bool PhotoThumbnails::isReady(const QString &path) const
{
    return m_cache.find(cacheKey(path)).has_value();
}

int PhotoThumbnails::pendingCount() const
{
    return int(m_queued.size() + m_busy.size());
}

void PhotoThumbnails::enqueue(const QString &path, bool forCard)
{
    if (m_failed.contains(path) || m_busy.contains(path))
        return;
    if (!messenger()) {
        failWithoutHost(path);
        return;
    }
    const auto queued = m_queued.find(path);
    if (queued != m_queued.end()) {
        if (forCard && !queued.value()) {
            queued.value() = true;
            m_cardQueue.push_back(path);
        }
        return;
    }
    m_queued.insert(path, forCard);
    (forCard ? m_cardQueue : m_prefetchQueue).push_back(path);
}

// Without a host nothing can ever come: the path fails at once, but the
// signal goes out from the event loop, never from inside the card's own
// call.
void PhotoThumbnails::failWithoutHost(const QString &path)
{
    m_failed.insert(path);
    QTimer::singleShot(0, this, [this, path] { emit ready(path, true); });
}

bool PhotoThumbnails::takeNext(QString &path)
{
    for (std::deque<QString> *queue : {&m_cardQueue, &m_prefetchQueue}) {
        const bool cards = queue == &m_cardQueue;
        while (!queue->empty()) {
            QString next = std::move(queue->front());
            queue->pop_front();
            const auto queued = m_queued.constFind(next);
            // Gone (already taken through the cards' queue) or moved up to it.
            if (queued == m_queued.cend() || queued.value() != cards)
                continue;
            m_queued.erase(queued);
            path = std::move(next);
            return true;
        }
    }
    return false;
}

void PhotoThumbnails::pump()
{
    QString path;
    // The host went away (the app is closing) while paths waited.
    if (!messenger()) {
        while (takeNext(path))
            failWithoutHost(path);
        return;
    }
    while (m_inFlight < maxRequestsInFlight() && takeNext(path)) {
        m_busy.insert(path);
        ++m_inFlight;
        // Ends on its own; it checks that this object still exists after
        // every wait.
        QCoro::Task<> request = fetch(path);
    }
}

QCoro::Task<> PhotoThumbnails::fetch(QString path)
{
    QPointer<PhotoThumbnails> self(this);
    QByteArray bytes;
    if (channels::Messenger *host = messenger()) {
        // The host reads "width" and "height" only as 32-bit integers.
        EncodableMap arguments {
            {EncodableValue("path"), EncodableValue(path.toStdString())},
            {EncodableValue("width"), EncodableValue(int32_t(kBoxSize))},
            {EncodableValue("height"), EncodableValue(int32_t(kBoxSize))},
            {EncodableValue("scale"), EncodableValue(1.0)},
        };
        const channels::ChannelClient client(host, "thumbnail_channel");
        const channels::ChannelReply reply
            = co_await client.invoke("getThumbnail", EncodableValue(std::move(arguments)));
        if (!self)
            co_return;
        if (const auto *data = reply.isValue() ? reply.value.getIf<std::vector<uint8_t>>() : nullptr)
            bytes = QByteArray(reinterpret_cast<const char *>(data->data()), qsizetype(data->size()));
    }
    // The host takes the next request while this one is decoded here.
    --m_inFlight;
    pump();

    QImage image;
    if (!bytes.isEmpty()) {
        auto decode = [bytes = std::move(bytes)] {
            QImage decoded;
            decoded.loadFromData(bytes);
            // Painted many times: the premultiplied form draws fastest.
            if (decoded.hasAlphaChannel())
                decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
            return decoded;
        };
        Result<QImage> decoded = co_await runInWorker(std::move(decode));
        if (!self)
            co_return;
        if (decoded.isSuccess())
            image = decoded.value();
    }
    finish(path, image);
}

void PhotoThumbnails::finish(const QString &path, const QImage &image)
{
    m_busy.remove(path);
    const bool failed = image.isNull();
    if (failed)
        m_failed.insert(path);
    else
        m_cache.insert(cacheKey(path), image);
    emit ready(path, failed);
}

} // namespace tv
