#pragma once

// The image-info workers: a few background threads that decode photos in
// full, away from the GUI thread, and answer with their size, capture time
// and, when asked, a thumbnail. Requests and replies are messages of plain
// values; a worker shares nothing else with the GUI thread. The root makes
// one pool for the run; its threads start at the first request.

#include "app/core/completion.h"

#include "channels/encodable_value.h"

#include <QCoroTask>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tv {

// A queue that one thread sends into and another receives from.
template<typename T> class Mailbox
{
public:
    void send(T message)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
            m_queue.push_back(std::move(message));
        }
        m_wake.notify_one();
    }

    // Waits for the next message; none once the mailbox is closed.
    std::optional<T> receive()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        if (m_queue.empty())
            return std::nullopt;
        T message = std::move(m_queue.front());
        m_queue.pop_front();
        return message;
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_queue.clear();
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<T> m_queue;
    bool m_closed = false;
};

// Where a worker sends the one reply to a request.
using ReplyChannel = std::function<void(channels::EncodableMap reply)>;

// What a worker receives: the request map and its reply channel.
struct ThumbnailRequestMessage
{
    channels::EncodableMap request;
    ReplyChannel replyTo;
};

using ThumbnailRequestChannel = std::shared_ptr<Mailbox<ThumbnailRequestMessage>>;

// The work a worker does with one request (readImageInfo in the app).
using ImageInfoJob = std::function<channels::EncodableMap(const channels::EncodableMap &request)>;

// The entry of each worker thread: makes its request channel, hands it to
// the pool, and answers requests one at a time until the channel closes.
void thumbnailWorkerMain(const std::function<void(ThumbnailRequestChannel)> &sendToPool, const ImageInfoJob &job);

class ThumbnailWorkerPool
{
public:
    // The pool size for a processor count: one fewer than the processors,
    // so the GUI thread keeps one, at least 2 and at most 6.
    static int sizeFor(int processors);

    explicit ThumbnailWorkerPool(int processors, ImageInfoJob job);
    ~ThumbnailWorkerPool();
    ThumbnailWorkerPool(const ThumbnailWorkerPool &) = delete;
    ThumbnailWorkerPool &operator=(const ThumbnailWorkerPool &) = delete;

    // Queues the request (first in, first out) and answers with the reply.
    // GUI thread only.
    QCoro::Task<channels::EncodableMap> run(channels::EncodableMap request);

    int size() const { return m_size; }
    int startedWorkers() const { return int(m_workers.size()); }

private:
    struct Worker
    {
        ThumbnailRequestChannel requests;
        bool busy = false;
    };
    struct Job
    {
        channels::EncodableMap request;
        Completion<channels::EncodableMap> done;
    };
    // What posted replies find: gone once the pool is.
    struct Life
    {
        ThumbnailWorkerPool *pool;
    };

    QCoro::Task<> ensureStarted();
    void dispatch();
    void onReply(size_t workerIndex, Completion<channels::EncodableMap> done, channels::EncodableMap reply);

    const int m_size;
    const ImageInfoJob m_job;
    bool m_started = false;
    std::vector<Worker> m_workers;
    std::vector<std::thread> m_threads;
    std::deque<Job> m_queue;
    std::shared_ptr<Life> m_life;
};

} // namespace tv
