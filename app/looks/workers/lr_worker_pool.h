#pragma once

// The pool of develop workers: threads named "lr-worker-<i>", started
// together on first use, that share nothing with the GUI thread but
// immutable data (the develop model) and get their strips, statistics and
// tables as moved buffers. Two queues, interactive jobs first; each job goes
// to the first idle worker. The pool also keeps the decode cache of reduced
// decodes for previews, and renders looks in strips.
//
// Everything here runs on the GUI thread; the event loop serialises sends,
// dispatch and replies, so nothing is locked on this side.

#include "app/core/result.h"
#include "app/looks/engine/develop_model.h"
#include "app/looks/workers/lr_decode.h"
#include "app/looks/workers/lr_strip_plan.h"
#include "app/looks/workers/lr_worker.h"
#include "app/looks/workers/lr_worker_message.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv::channels {
class Messenger;
}

namespace tv {

// One request on a worker: what the pool's threads run. The default is
// lrWorkerOnMessage; tests put in handlers that hold or count their jobs.
using LrWorkerHandler = std::function<LrMessage(LrWorkerState &, LrMessage)>;
using LrModelLoader = std::function<Result<std::shared_ptr<const develop::DevelopModel>>()>;

// The engine's full colour table of a pure table look.
struct LutInfo
{
    int size = 0;
    std::vector<float> cube; // size³ RGB triples, red fastest, then green, then blue
};

class LrWorkerPool
{
public:
    struct Options
    {
        // The host's messenger (lr_codec); null: decodes and encodes stay in
        // the application.
        channels::Messenger *messenger = nullptr;
        // 0: the device's worker count.
        int workerCount = 0;
        // 0: by the device's class (48 or 120 MiB).
        qint64 decodeCacheBudget = 0;
        // Empty: the built-in model, loaded once for every worker.
        LrModelLoader loadModel {};
        LrWorkerHandler handler {};
    };

    explicit LrWorkerPool(Options options);
    // Workers finish the job they hold and stop; every job still waiting
    // fails, so no awaiting coroutine is left hanging.
    ~LrWorkerPool();
    LrWorkerPool(const LrWorkerPool &) = delete;
    LrWorkerPool &operator=(const LrWorkerPool &) = delete;

    int workerCount() const { return m_workerCount; }
    qint64 decodeCacheBudget() const { return m_decodeCacheBudget; }
    channels::Messenger *messenger() const { return m_messenger; }

    // Starts every worker the first time; later calls wait for that start.
    QCoro::Task<Result<void>> start();
    // The reply without its leading null, or the worker's error text as the
    // failure of this job alone.
    QCoro::Task<Result<LrMessage>> send(LrMessage request, bool interactive);

    // The decode cache: reduced decodes by path and edge, least recently
    // used first, trimmed to the budget (never below its newest entry).
    QCoro::Task<Result<std::shared_ptr<const DecodedRgba>>> decodeCached(QString path, int maxEdge);
    // Fails only when the workers cannot start; a photo that cannot be
    // decoded is passed over.
    QCoro::Task<Result<void>> warmUp(QStringList paths, std::vector<int> edges);
    QStringList decodeCacheKeys() const;
    qint64 decodeCacheBytes() const { return m_decodeCacheBytes; }

    struct RenderFlags
    {
        bool interactive = false;
        bool fast = false;
    };
    // Renders a look into pixels (RGBA8, width × height) in place, strip by
    // strip on the workers. The caller keeps the buffer and leaves it alone
    // until the render completes; after a failure it may hold a partly
    // rendered image.
    QCoro::Task<Result<void>> renderStrips(std::uint8_t *pixels, int width, int height, LrValues values, QString xmp,
                                           RenderFlags flags);
    QCoro::Task<Result<void>> renderStrips(std::uint8_t *pixels, int width, int height, LrValues values, QString xmp)
    {
        return renderStrips(pixels, width, height, std::move(values), std::move(xmp), RenderFlags {});
    }
    // The look's whole colour table when it is a pure table look.
    QCoro::Task<Result<std::optional<LutInfo>>> lutInfo(LrValues values, QString xmp);
    // The look on the photo at that edge, on the interactive queue; the
    // cached decode is never changed.
    QCoro::Task<Result<QImage>> renderPreview(QString path, int maxEdge, bool fast, LrValues values, QString xmp);
    // The photo at that edge without the look.
    QCoro::Task<Result<QImage>> decodeImage(QString path, int maxEdge);

private:
    struct Job;
    struct Worker;
    class ReplyAwaiter;

    QCoro::Task<Result<void>> spawnAll();
    void dispatch();
    void onReply(int index, LrMessage reply);
    void failEverything(const AppFailure &failure);
    // Every job of one pass, sent at once; the replies in the jobs' order, or
    // the first failure once all have answered.
    QCoro::Task<Result<std::vector<LrMessage>>> sendAll(std::vector<LrMessage> requests, bool interactive);
    void insertDecode(const QString &key, std::shared_ptr<const DecodedRgba> decode);

    channels::Messenger *m_messenger;
    int m_workerCount;
    qint64 m_decodeCacheBudget;
    LrModelLoader m_loadModel;
    LrWorkerHandler m_handler;

    std::vector<std::unique_ptr<Worker>> m_workers;
    struct Startup;
    std::shared_ptr<Startup> m_startup;
    std::deque<std::shared_ptr<Job>> m_interactiveQueue;
    std::deque<std::shared_ptr<Job>> m_normalQueue;
    std::vector<std::pair<QString, std::shared_ptr<const DecodedRgba>>> m_decodeCache;
    qint64 m_decodeCacheBytes = 0;
    // Replies and handshakes posted by the threads find the pool through
    // this; it is cleared first when the pool goes.
    std::shared_ptr<LrWorkerPool *> m_self;
};

// The text a look's engine is kept under: a 64-bit hash of the XMP with its
// length (two presets must never share an engine), then the values sorted by
// key; "#fast" for the fast configuration.
QString lrEngineSignature(const QString &xmp, const LrValues &values, bool fast);

} // namespace tv
