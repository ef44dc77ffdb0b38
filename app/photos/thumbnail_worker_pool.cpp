#include "app/photos/thumbnail_worker_pool.h"

#include "app/core/worker_pool.h"
#include "app/photos/image_info.h"
#include "platform/codecs/image_metadata.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace tv {

using channels::EncodableMap;

void thumbnailWorkerMain(const std::function<void(ThumbnailRequestChannel)> &sendToPool, const ImageInfoJob &job)
{
    auto requests = std::make_shared<Mailbox<ThumbnailRequestMessage>>();
    sendToPool(requests);
    while (auto message = requests->receive()) {
        EncodableMap reply;
        try {
            reply = job(message->request);
        } catch (...) {
            // A worker that failed on one request keeps serving.
            reply = emptyImageInfo();
        }
        message->replyTo(std::move(reply));
    }
}

int ThumbnailWorkerPool::sizeFor(int processors)
{
    return std::clamp(processors - 1, 2, 6);
}

ThumbnailWorkerPool::ThumbnailWorkerPool(int processors, ImageInfoJob job)
    : m_size(sizeFor(processors))
    , m_job(std::move(job))
    , m_life(std::make_shared<Life>(Life {this}))
{
}

ThumbnailWorkerPool::~ThumbnailWorkerPool()
{
    m_life->pool = nullptr;
    for (Worker &worker : m_workers)
        worker.requests->close();
    for (std::thread &thread : m_threads)
        thread.join();
}

QCoro::Task<EncodableMap> ThumbnailWorkerPool::run(EncodableMap request)
{
    // Queued before the pool is awaited, so requests made while the workers
    // are still starting keep the order in which they were made.
    Job job {std::move(request), {}};
    Completion<EncodableMap> done = job.done;
    m_queue.push_back(std::move(job));
    std::weak_ptr<Life> life = m_life;
    co_await ensureStarted();
    if (life.expired())
        co_return emptyImageInfo();
    dispatch();
    EncodableMap reply = co_await done;
    co_return reply;
}

QCoro::Task<> ThumbnailWorkerPool::ensureStarted()
{
    if (m_started)
        co_return;
    m_started = true;
    detail::prepareGuiDelivery();
    // Before any worker reads metadata: the library's set-up is not
    // thread-safe.
    codecs::initializeMetadataLibrary();
    std::weak_ptr<Life> life = m_life;
    for (int i = 0; i < m_size; ++i) {
        Completion<ThumbnailRequestChannel> firstMessage;
        auto sendToPool = [firstMessage](ThumbnailRequestChannel channel) {
            detail::postToGuiThread([firstMessage, channel]() mutable { firstMessage.complete(std::move(channel)); });
        };
        m_threads.emplace_back([sendToPool, job = m_job, index = i] {
            const std::string name = "image-info-" + std::to_string(index);
            pthread_setname_np(pthread_self(), name.c_str());
            thumbnailWorkerMain(sendToPool, job);
        });
        ThumbnailRequestChannel requests = co_await firstMessage;
        if (life.expired())
            co_return;
        m_workers.push_back(Worker {std::move(requests), false});
    }
}

void ThumbnailWorkerPool::dispatch()
{
    while (!m_queue.empty()) {
        const auto idle = std::find_if(m_workers.begin(), m_workers.end(), [](const Worker &w) { return !w.busy; });
        if (idle == m_workers.end())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        idle->busy = true;
        const size_t index = size_t(idle - m_workers.begin());
        std::weak_ptr<Life> life = m_life;
        Completion<EncodableMap> done = job.done;
        // The reply channel of this one request: it answers once, on the
        // GUI thread, and only while the pool exists.
        ReplyChannel replyTo = [life, index, done](EncodableMap reply) {
            detail::postToGuiThread([life, index, done, reply = std::move(reply)]() mutable {
                if (auto alive = life.lock(); alive && alive->pool)
                    alive->pool->onReply(index, std::move(done), std::move(reply));
            });
        };
        idle->requests->send(ThumbnailRequestMessage {std::move(job.request), std::move(replyTo)});
    }
}

void ThumbnailWorkerPool::onReply(size_t workerIndex, Completion<EncodableMap> done, EncodableMap reply)
{
    m_workers[workerIndex].busy = false;
    // Hand the free worker its next job before the caller resumes, so a
    // caller that queues again waits behind the jobs already queued.
    dispatch();
    done.complete(std::move(reply));
}

} // namespace tv
