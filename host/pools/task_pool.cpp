/*
 * Runs slow calls on two fixed groups of threads. An enqueue puts a reply and its task into one
 * pool's queue; a worker takes the item, runs the task with no lock held and gives reply and value
 * to the poster. Both pools share the running flag and the poster, which change only under both
 * mutexes, so a worker may read them under its own. Before the start, after the stop and after a
 * failed start, an enqueued call is answered with null at once.
 */
#include "task_pool.h"

#include "common/processor_cores.h"
#include "host/base/host_log.h"

#include <algorithm>
#include <system_error>

namespace tv::host {

// hardwareThreads is copied, not moved, into its member because the next initialiser still tests
// it. An injected count is paired with "not reported" so that it never mixes with the real
// machine's core layout.
TaskPools::TaskPools(std::function<unsigned()> hardwareThreads, std::function<unsigned()> threadsPerCore)
    : m_hardwareThreads(hardwareThreads ? hardwareThreads : [] { return std::thread::hardware_concurrency(); })
    , m_threadsPerCore(threadsPerCore ? std::move(threadsPerCore)
                                      : (hardwareThreads ? std::function<unsigned()>([] { return 0u; })
                                                         : std::function<unsigned()>(tv::threadsPerCore)))
{
}

TaskPools::~TaskPools()
{
    stopTaskPools();
}

// Twelve threads at two per core give 6 general and 4 codec threads; an unreported count is taken
// as 4 and gives 2 and 2. The inner min keeps the divisor from exceeding hw.
PoolSizes TaskPools::sizesFor(unsigned hw, unsigned threadsPerCore)
{
    if (hw == 0)
        hw = 4;
    if (threadsPerCore == 0)
        threadsPerCore = 2;
    int general = std::clamp(int(hw / std::min(threadsPerCore, hw)), 2, 8);
    int codec = hw >= 8 ? 4 : 2;
    return {general, codec};
}

void TaskPools::startTaskPools(ResultPoster poster)
{
    // Threads of a failed start are joined after the locks are released: each needs its pool's
    // mutex to see that it should end.
    std::vector<std::thread> abandoned;
    {
        std::scoped_lock lock(m_general.mutex, m_codec.mutex);
        // The pools are not restarted in the program's life.
        if (m_running || m_stopped)
            return;
        m_poster = std::move(poster);
        m_running = true;
        PoolSizes sizes = sizesFor(m_hardwareThreads(), m_threadsPerCore());
        try {
            // New workers block on the mutex held here, so they first look at the queue and flag
            // once the start has succeeded or been undone.
            for (int i = 0; i < sizes.general; ++i)
                m_general.threads.emplace_back([this] { taskPoolWorker(m_general); });
            for (int i = 0; i < sizes.codec; ++i)
                m_codec.threads.emplace_back([this] { taskPoolWorker(m_codec); });
        } catch (const std::system_error &e) {
            // Never half running: without all threads, every call is answered
            // null at once instead.
            hostLog(LogTag::DebugCpp, "task pools could not start: %s", e.what());
            m_running = false;
            m_stopped = true;
            for (auto *pool : {&m_general, &m_codec}) {
                for (auto &t : pool->threads)
                    abandoned.push_back(std::move(t));
                pool->threads.clear();
            }
        }
    }
    m_general.wake.notify_all();
    m_codec.wake.notify_all();
    for (auto &t : abandoned)
        t.join();
}

void TaskPools::enqueueGeneralTask(channels::Reply reply, TaskFn task)
{
    enqueueTask(m_general, std::move(reply), std::move(task));
}

void TaskPools::enqueueCodecTask(channels::Reply reply, TaskFn task)
{
    enqueueTask(m_codec, std::move(reply), std::move(task));
}

void TaskPools::enqueueTask(TaskPool &pool, channels::Reply reply, TaskFn task)
{
    // Flag and queue are handled under one lock, so no item can slip in after stopTaskPools has
    // emptied the queue.
    std::unique_lock lock(pool.mutex);
    if (!m_running) {
        // The reply is answered without the lock, so whatever it runs cannot block the pool.
        lock.unlock();
        reply.success(channels::EncodableValue());
        return;
    }
    pool.queue.push_back({std::move(reply), std::move(task)});
    lock.unlock();
    pool.wake.notify_one();
}

void TaskPools::taskPoolWorker(TaskPool &pool)
{
    for (;;) {
        TaskItem item;
        ResultPoster poster;
        {
            std::unique_lock lock(pool.mutex);
            pool.wake.wait(lock, [&] { return !m_running || !pool.queue.empty(); });
            // The wait ends for work or for a stop; an empty queue therefore means the pool has
            // stopped.
            if (pool.queue.empty())
                return;
            item = std::move(pool.queue.front());
            pool.queue.pop_front();
            // Copied under the lock so that the poster can be called after it is released.
            poster = m_poster;
        }
        channels::EncodableValue value;
        try {
            // An empty task leaves the value null, and a throwing one ends the same way, so the
            // worker survives both.
            if (item.task)
                value = item.task();
        } catch (...) {
            value = channels::EncodableValue();
        }
        auto result = std::make_unique<PendingResult>(PendingResult {std::move(item.reply), std::move(value)});
        if (!poster || !poster(std::move(result))) {
            // The record (and with it the reply) is freed here; the caller's
            // wait ends as "closed".
        }
    }
}

// Items and threads are moved out under the locks and dealt with afterwards. A second call finds
// m_running false and returns. Not to be called from a worker, which would have to join itself.
void TaskPools::stopTaskPools()
{
    std::vector<std::thread> threads;
    std::deque<TaskItem> dropped;
    {
        std::scoped_lock lock(m_general.mutex, m_codec.mutex);
        if (!m_running)
            return;
        m_running = false;
        m_stopped = true;
        for (auto *pool : {&m_general, &m_codec}) {
            for (auto &item : pool->queue)
                dropped.push_back(std::move(item));
            pool->queue.clear();
            for (auto &t : pool->threads)
                threads.push_back(std::move(t));
            pool->threads.clear();
        }
    }
    // Released outside the locks: dropping a reply posts its "closed" answer.
    dropped.clear();
    m_general.wake.notify_all();
    m_codec.wake.notify_all();
    for (auto &t : threads)
        t.join();
}

bool TaskPools::isRunning() const
{
    // The mutexes are not mutable members, so a const method has to cast before it can lock them.
    std::scoped_lock lock(const_cast<std::mutex &>(m_general.mutex), const_cast<std::mutex &>(m_codec.mutex));
    return m_running;
}

PoolSizes TaskPools::threadCounts() const
{
    std::scoped_lock lock(const_cast<std::mutex &>(m_general.mutex), const_cast<std::mutex &>(m_codec.mutex));
    return {int(m_general.threads.size()), int(m_codec.threads.size())};
}

} // namespace tv::host
