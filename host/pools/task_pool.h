#pragma once

// Two pools of worker threads for the slow channel methods: pool 1 for many
// short general tasks, pool 2 for heavy codec work whose tasks each may hold
// a full decoded photo. Workers never answer a call themselves: they hand a
// PendingResult to the poster, which answers it on the GUI thread.

#include "channels/method_channel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::host {

using TaskFn = std::function<channels::EncodableValue()>;

struct TaskItem
{
    channels::Reply reply;
    TaskFn task;
};

struct PendingResult
{
    channels::Reply reply;
    channels::EncodableValue value;
};

// Returns false when the result could not be posted (the window is gone);
// the record is then freed by the caller and its call gets no answer.
using ResultPoster = std::function<bool(std::unique_ptr<PendingResult>)>;

struct PoolSizes
{
    int general = 0;
    int codec = 0;
    friend bool operator==(const PoolSizes &, const PoolSizes &) = default;
};

struct TaskPool
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<TaskItem> queue;
    std::vector<std::thread> threads;
};

class TaskPools
{
public:
    // hardwareThreads reports the machine's hardware threads, threadsPerCore
    // how many of them share one core; 0 means "not reported" for either.
    // Tests inject their own; a count injected alone is taken with two
    // threads per core, the usual desktop processor.
    explicit TaskPools(std::function<unsigned()> hardwareThreads = {}, std::function<unsigned()> threadsPerCore = {});
    ~TaskPools();
    TaskPools(const TaskPools &) = delete;
    TaskPools &operator=(const TaskPools &) = delete;

    // Pool 1 has a thread per core: half the hardware threads where two
    // share a core (and where that is not reported), all of them where each
    // has a core of its own.
    static PoolSizes sizesFor(unsigned hardwareThreads, unsigned threadsPerCore = 2);

    // Starts both pools once; a second start keeps the first poster.
    void startTaskPools(ResultPoster poster);
    void enqueueGeneralTask(channels::Reply reply, TaskFn task);
    void enqueueCodecTask(channels::Reply reply, TaskFn task);
    // Drops queued items unanswered and waits for running tasks to end.
    void stopTaskPools();

    bool isRunning() const;
    PoolSizes threadCounts() const;

private:
    void enqueueTask(TaskPool &pool, channels::Reply reply, TaskFn task);
    void taskPoolWorker(TaskPool &pool);

    std::function<unsigned()> m_hardwareThreads;
    std::function<unsigned()> m_threadsPerCore;
    TaskPool m_general;
    TaskPool m_codec;
    // Written only while both pool mutexes are held.
    bool m_running = false;
    bool m_stopped = false;
    ResultPoster m_poster;
};

} // namespace tv::host
