/*
 * Runs requests on a fixed set of threads and hands each reply to the coroutine that waits for it.
 * A sent request becomes a job in one of two queues, goes to an idle worker's mailbox, and comes
 * back as a closure posted to the GUI thread, where the job's reply slot is completed. Queues,
 * worker flags and slots are touched only on the GUI thread; the mailbox is the locked crossing
 * point to a worker. A worker holds at most one job at a time, so its single `running` slot is
 * enough to match a reply to its job.
 */
#include "app/looks/workers/lr_worker_pool.h"

#include "app/core/completion.h"
#include "app/core/device_tier.h"
#include "app/core/worker_pool.h"
#include "app/looks/engine/develop_model_builtin.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tv {

namespace {

// Bytes for the decode cache when the options name no budget: 48 * 1024 * 1024 is 50331648.
constexpr qint64 kLowResourceDecodeBudget = 48LL * 1024 * 1024;
constexpr qint64 kDecodeBudget = 120LL * 1024 * 1024;

// One worker's receive channel: the pool posts requests, the worker takes
// them one at a time in arrival order.
class Mailbox
{
public:
    void post(LrMessage message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(message));
        }
        m_wake.notify_one();
    }
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_wake.notify_one();
    }
    // Nothing once closed: what is still queued is the pool's to fail.
    std::optional<LrMessage> take()
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested under the lock, so a notification sent before the wait began is
        // not lost and a spurious wake-up goes back to sleep.
        m_wake.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        if (m_closed)
            return std::nullopt;
        LrMessage message = std::move(m_queue.front());
        m_queue.pop_front();
        return message;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<LrMessage> m_queue;
    bool m_closed = false;
};

// The built-in model is immutable once loaded, so every worker reads the one
// copy instead of decoding its own 16 MiB.
Result<std::shared_ptr<const develop::DevelopModel>> sharedBuiltInModel()
{
    static std::mutex mutex;
    static std::optional<Result<std::shared_ptr<const develop::DevelopModel>>> model;
    // Held through the load, so workers that start together wait for the first one instead of
    // loading too. A failed load is kept as well, and later calls get the same failure.
    std::lock_guard lock(mutex);
    if (!model)
        model.emplace(loadBuiltInDevelopModel());
    return *model;
}

AppFailure stoppedFailure()
{
    return GeneralFailure(QStringLiteral("the develop workers stopped"));
}

// FNV-1a over the UTF-16 units: 64 bits, stable within a run and across
// runs.
quint64 fnv1a64(const QString &text)
{
    quint64 hash = 14695981039346656037ULL;
    // Each unit goes in as two bytes, low byte first: 'A' (0x0041) mixes in 0x41 and then 0x00,
    // and the zero byte still costs a multiplication. The unsigned product wraps modulo 2^64, as
    // the hash requires.
    for (const QChar c : text) {
        hash ^= c.unicode() & 0xffu;
        hash *= 1099511628211ULL;
        hash ^= c.unicode() >> 8;
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

// The one reply a job waits for, moved to its single waiter.
struct ReplySlot
{
    std::optional<Result<LrMessage>> value;
    std::coroutine_handle<> waiter;

    // The first result wins and later ones are dropped. The value is stored before the waiter
    // resumes, because await_resume reads it at once; the handle is cleared first, so it cannot be
    // resumed twice. With no waiter yet, the value stays for await_ready to find.
    void complete(Result<LrMessage> result)
    {
        if (value)
            return;
        value.emplace(std::move(result));
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

class LrWorkerPool::ReplyAwaiter
{
public:
    explicit ReplyAwaiter(std::shared_ptr<ReplySlot> slot)
        : m_slot(std::move(slot))
    {
    }
    bool await_ready() const noexcept { return m_slot->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_slot->waiter = handle; }
    // Moves the reply out, since its buffers cannot be copied; a slot can therefore be awaited
    // only once.
    Result<LrMessage> await_resume() { return std::move(*m_slot->value); }

private:
    std::shared_ptr<ReplySlot> m_slot;
};

struct LrWorkerPool::Job
{
    LrMessage message;
    // Kept apart from the message, which goes to the worker thread while the slot stays on the GUI
    // side.
    std::shared_ptr<ReplySlot> reply = std::make_shared<ReplySlot>();
};

struct LrWorkerPool::Worker
{
    std::shared_ptr<Mailbox> inbox = std::make_shared<Mailbox>();
    std::thread thread;
    bool ready = false; // its handshake has arrived
    bool busy = false;
    std::shared_ptr<ReplySlot> running;
};

struct LrWorkerPool::Startup
{
    Completion<Result<void>> done;
    int handshakesDue = 0;
};

namespace {

void lrWorkerMain(int index, std::shared_ptr<Mailbox> inbox, std::shared_ptr<LrWorkerPool *> pool,
                  std::function<void(LrWorkerPool &, int)> handshake,
                  std::function<void(LrWorkerPool &, int, LrMessage)> deliver, LrModelLoader loadModel,
                  LrWorkerHandler handler)
{
    // Linux allows thread names of 15 bytes plus the terminator and rejects longer ones. The
    // prefix takes 10, leaving 5 for the index.
    const QByteArray name = (QStringLiteral("lr-worker-") + QString::number(index)).toUtf8().left(15);
    pthread_setname_np(pthread_self(), name.constData());
    // The handshake comes first; requests that arrive while the model loads
    // wait in the mailbox.
    detail::postToGuiThread([pool, index, handshake] {
        // Tested on the GUI thread, where the destructor clears it, so the pool cannot vanish
        // between the test and the call.
        if (*pool)
            handshake(**pool, index);
    });
    Result<std::shared_ptr<const develop::DevelopModel>> model = loadModel();
    std::optional<LrWorkerState> state;
    if (model.isSuccess())
        state.emplace(model.value());
    while (std::optional<LrMessage> request = inbox->take()) {
        LrMessage reply;
        // A failed model load does not end the thread: it has already announced itself and will be
        // given jobs, and a job without an answer would leave its sender waiting.
        if (!state) {
            reply = lrFailedReply(QStringLiteral("the develop model could not be loaded: ") + model.failure().message);
        } else {
            try {
                reply = handler(*state, std::move(*request));
            } catch (const std::exception &e) {
                reply = lrFailedReply(QString::fromUtf8(e.what()));
            } catch (...) {
                reply = lrFailedReply(QStringLiteral("the develop worker failed"));
            }
        }
        // A message with buffers can only be moved; behind a shared pointer it leaves the closure
        // copyable.
        auto moved = std::make_shared<LrMessage>(std::move(reply));
        detail::postToGuiThread([pool, index, deliver, moved] {
            if (*pool)
                deliver(**pool, index, std::move(*moved));
        });
    }
}

} // namespace

// Zero or negative numbers and empty functions select the defaults. The worker count is written
// tv::workerCount() because the member of the same name would hide it.
LrWorkerPool::LrWorkerPool(Options options)
    : m_messenger(options.messenger)
    , m_workerCount(options.workerCount > 0 ? options.workerCount : tv::workerCount())
    , m_decodeCacheBudget(options.decodeCacheBudget > 0 ? options.decodeCacheBudget
                              : isLowResourceDevice()   ? kLowResourceDecodeBudget
                                                        : kDecodeBudget)
    , m_loadModel(options.loadModel ? std::move(options.loadModel) : LrModelLoader(&sharedBuiltInModel))
    , m_handler(options.handler ? std::move(options.handler) : LrWorkerHandler(&lrWorkerOnMessage))
    , m_self(std::make_shared<LrWorkerPool *>(this))
{
}

LrWorkerPool::~LrWorkerPool()
{
    // Replies still on their way find no pool.
    *m_self = nullptr;
    // Closing all the mailboxes before the first join lets the workers finish side by side instead
    // of one after another.
    for (auto &worker : m_workers)
        worker->inbox->close();
    for (auto &worker : m_workers) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
    // Comes after the joins: a resumed waiter may release rows it lent, and by now no worker is
    // still using them.
    failEverything(stoppedFailure());
}

void LrWorkerPool::failEverything(const AppFailure &failure)
{
    // Collected first: a waiter that resumes may send again, and must find
    // no job of this pool's to take.
    std::vector<std::shared_ptr<ReplySlot>> waiting;
    for (auto &worker : m_workers) {
        if (worker->running)
            waiting.push_back(std::exchange(worker->running, nullptr));
        worker->busy = false;
    }
    for (auto *queue : {&m_interactiveQueue, &m_normalQueue}) {
        for (auto &job : *queue)
            waiting.push_back(job->reply);
        queue->clear();
    }
    // The local copy keeps the startup state alive while its waiters resume. A start that has
    // already finished is not completed a second time.
    std::shared_ptr<Startup> startup = m_startup;
    if (startup && !startup->done.isDone())
        startup->done.complete(ResultFailure(failure));
    for (auto &slot : waiting)
        slot->complete(ResultFailure(failure));
}

QCoro::Task<Result<void>> LrWorkerPool::start()
{
    // Set before the threads are spawned, so a second caller finds it and waits on the same result
    // instead of spawning again. The outcome of spawnAll is not read here, because a failure is
    // also stored in `done`.
    if (!m_startup) {
        m_startup = std::make_shared<Startup>();
        detail::prepareGuiDelivery();
        co_await spawnAll();
    }
    std::shared_ptr<Startup> startup = m_startup;
    co_return co_await startup->done;
}

QCoro::Task<Result<void>> LrWorkerPool::spawnAll()
{
    m_startup->handshakesDue = m_workerCount;
    auto handshake = [](LrWorkerPool &pool, int index) {
        Worker &worker = *pool.m_workers[std::size_t(index)];
        // Each worker is counted once; a repeated handshake would otherwise bring the count to
        // zero too early.
        if (worker.ready)
            return;
        worker.ready = true;
        std::shared_ptr<Startup> startup = pool.m_startup;
        if (--startup->handshakesDue == 0)
            startup->done.complete(ResultSuccess());
    };
    auto deliver = [](LrWorkerPool &pool, int index, LrMessage reply) { pool.onReply(index, std::move(reply)); };
    // All the entries exist before the first thread starts, so an index passed to a thread has its
    // worker. If a later thread cannot start, its entry stays without one, which is why the
    // destructor asks joinable().
    for (int i = 0; i < m_workerCount; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    for (int i = 0; i < m_workerCount; ++i) {
        Worker &worker = *m_workers[std::size_t(i)];
        try {
            worker.thread
                = std::thread(&lrWorkerMain, i, worker.inbox, m_self, handshake, deliver, m_loadModel, m_handler);
        } catch (const std::system_error &e) {
            // The pool does not retry: every later send fails the same way.
            m_startup->done.complete(ResultFailure(GeneralFailure(
                QStringLiteral("a develop worker could not be started: ") + QString::fromUtf8(e.what()))));
            // The count cannot reach zero after this: with four workers and the third failing, two
            // handshakes leave 2, so `done` keeps the failure.
            co_return ResultFailure(GeneralFailure(QString::fromUtf8(e.what())));
        }
    }
    co_return ResultSuccess();
}

QCoro::Task<Result<LrMessage>> LrWorkerPool::send(LrMessage request, bool interactive)
{
    Result<void> started = co_await start();
    if (!started.isSuccess())
        co_return ResultFailure(started.failure());
    auto job = std::make_shared<Job>();
    job->message = std::move(request);
    // Copied before the job is moved into its queue, since the job is gone from here afterwards.
    std::shared_ptr<ReplySlot> slot = job->reply;
    if (interactive)
        m_interactiveQueue.push_back(std::move(job));
    else
        m_normalQueue.push_back(std::move(job));
    dispatch();
    co_return co_await ReplyAwaiter(slot);
}

void LrWorkerPool::dispatch()
{
    for (auto &worker : m_workers) {
        if (!worker->ready || worker->busy)
            continue;
        // Chosen anew for each idle worker: with two idle, one interactive job and three normal
        // ones, the first worker takes the interactive job, the second takes the oldest normal
        // one, and two wait.
        auto &queue = m_interactiveQueue.empty() ? m_normalQueue : m_interactiveQueue;
        if (queue.empty())
            return;
        std::shared_ptr<Job> job = std::move(queue.front());
        queue.pop_front();
        worker->busy = true;
        worker->running = job->reply;
        worker->inbox->post(std::move(job->message));
    }
}

void LrWorkerPool::onReply(int index, LrMessage reply)
{
    Worker &worker = *m_workers[std::size_t(index)];
    std::shared_ptr<ReplySlot> slot = std::exchange(worker.running, nullptr);
    worker.busy = false;
    if (!slot)
        return;
    // Stands for an empty reply and also for one whose first item is neither null nor a text.
    Result<LrMessage> result = ResultFailure(GeneralFailure(QStringLiteral("the develop worker sent an empty reply")));
    if (!reply.empty() && std::holds_alternative<std::monostate>(reply.front())) {
        // Without the leading null, the caller's results count from item 0.
        reply.erase(reply.begin());
        result = ResultSuccess(std::move(reply));
    } else if (!reply.empty() && std::holds_alternative<QString>(reply.front())) {
        result = ResultFailure(GeneralFailure(std::get<QString>(reply.front())));
    }
    dispatch();
    // Last: the waiter may send again or let the pool go.
    slot->complete(std::move(result));
}

QCoro::Task<Result<std::vector<LrMessage>>> LrWorkerPool::sendAll(std::vector<LrMessage> requests, bool interactive)
{
    std::vector<QCoro::Task<Result<LrMessage>>> sent;
    sent.reserve(requests.size());
    // QCoro tasks start running when called, so the requests are under way together before the
    // first one is awaited below.
    for (auto &request : requests)
        sent.push_back(send(std::move(request), interactive));
    std::vector<LrMessage> replies;
    std::optional<AppFailure> failure;
    for (auto &task : sent) {
        Result<LrMessage> reply = co_await std::move(task);
        if (!reply.isSuccess()) {
            if (!failure)
                failure = reply.failure();
            // The remaining replies are still awaited after a failure, because their workers may
            // be using rows the caller lent and would otherwise free too soon.
            continue;
        }
        replies.push_back(std::move(reply.value()));
    }
    if (failure)
        co_return ResultFailure(*failure);
    co_return ResultSuccess(std::move(replies));
}

// With an XMP of 10 units and the values a = 0.5 and b = 1, the text is the hash in hex followed
// by ":10|a=0.5,b=1", plus "#fast" when asked. The map iterates in key order, so the order in
// which values were set does not matter.
QString lrEngineSignature(const QString &xmp, const LrValues &values, bool fast)
{
    QString signature = QString::number(fnv1a64(xmp), 16) + u':' + QString::number(xmp.size()) + u'|';
    bool first = true;
    for (const auto &[key, value] : values) {
        if (!first)
            signature += u',';
        first = false;
        // Round-trip precision: two different values never share a text.
        signature += key + u'=' + QString::number(value, 'g', 17);
    }
    if (fast)
        signature += QStringLiteral("#fast");
    return signature;
}

} // namespace tv
