// The pool's cache of reduced decodes for previews.

#include "app/looks/workers/lr_worker_pool.h"

#include <algorithm>

namespace tv {

QCoro::Task<Result<std::shared_ptr<const DecodedRgba>>> LrWorkerPool::decodeCached(QString path, int maxEdge)
{
    const QString key = path + u'|' + QString::number(maxEdge);
    auto hit = std::find_if(m_decodeCache.begin(), m_decodeCache.end(),
                            [&key](const auto &entry) { return entry.first == key; });
    if (hit != m_decodeCache.end()) {
        std::rotate(hit, hit + 1, m_decodeCache.end());
        co_return ResultSuccess(m_decodeCache.back().second);
    }
    const std::shared_ptr<LrWorkerPool *> self = m_self;
    Result<DecodedRgba> decoded = co_await decodeRgba(m_messenger, path, maxEdge);
    if (!decoded.isSuccess())
        co_return ResultFailure(decoded.failure());
    auto entry = std::make_shared<const DecodedRgba>(std::move(decoded.value()));
    // The pool may have gone while the photo decoded.
    if (*self)
        insertDecode(key, entry);
    co_return ResultSuccess(std::move(entry));
}

void LrWorkerPool::insertDecode(const QString &key, std::shared_ptr<const DecodedRgba> decode)
{
    // Two requests for one key may decode at once; the later one stays.
    auto same = std::find_if(m_decodeCache.begin(), m_decodeCache.end(),
                             [&key](const auto &entry) { return entry.first == key; });
    if (same != m_decodeCache.end()) {
        m_decodeCacheBytes -= qint64(same->second->bytes.size());
        m_decodeCache.erase(same);
    }
    m_decodeCacheBytes += qint64(decode->bytes.size());
    m_decodeCache.emplace_back(key, std::move(decode));
    // The newest entry stays even when it alone is over the budget.
    while (m_decodeCache.size() > 1 && m_decodeCacheBytes > m_decodeCacheBudget) {
        m_decodeCacheBytes -= qint64(m_decodeCache.front().second->bytes.size());
        m_decodeCache.erase(m_decodeCache.begin());
    }
}

QStringList LrWorkerPool::decodeCacheKeys() const
{
    QStringList keys;
    for (const auto &entry : m_decodeCache)
        keys << entry.first;
    return keys;
}

QCoro::Task<Result<void>> LrWorkerPool::warmUp(QStringList paths, std::vector<int> edges)
{
    Result<void> started = co_await start();
    if (!started.isSuccess())
        co_return started;
    const std::shared_ptr<LrWorkerPool *> self = m_self;
    for (const QString &path : paths) {
        for (const int edge : edges) {
            if (!*self)
                co_return ResultSuccess();
            // A photo that cannot be decoded is passed over.
            Result<std::shared_ptr<const DecodedRgba>> decoded = co_await (*self)->decodeCached(path, edge);
            (void)decoded;
        }
    }
    co_return ResultSuccess();
}

} // namespace tv
