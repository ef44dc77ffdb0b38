#pragma once

// Background work without shared state. A job gets its inputs by copy, runs
// on another thread, and its result comes back to the GUI thread as a queued
// call that resumes the awaiting coroutine there; a job that throws ends as
// a failure. Await these only from the GUI thread.
//
//   auto job = [root] { return folderSize(root); };
//   Result<qint64> size = co_await runInWorker(job);
//
// Name the job first: GCC 12 corrupts the heap when a capturing lambda is
// passed to a co_awaited call as a temporary.

#include "app/core/result.h"

#include <QCoroTask>
#include <QString>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace tv {

namespace detail {

template<typename T> struct WorkerResultOf
{
    using type = Result<T>;
};
template<typename U> struct WorkerResultOf<Result<U>>
{
    using type = Result<U>;
};
template<> struct WorkerResultOf<void>
{
    using type = Result<void>;
};

template<typename Fn> using WorkerResult = typename WorkerResultOf<std::decay_t<std::invoke_result_t<Fn &>>>::type;

// Queues fn on the GUI thread; false when the application object is gone
// (the result is then dropped with it).
bool postToGuiThread(std::function<void()> fn);
// Makes sure results have somewhere to arrive; called on the GUI thread.
void prepareGuiDelivery();

AppFailure workerExceptionFailure(const std::exception_ptr &error);
AppFailure workerStoppedFailure();

template<typename Fn> WorkerResult<Fn> runCatching(Fn &fn)
{
    using Raw = std::decay_t<std::invoke_result_t<Fn &>>;
    try {
        if constexpr (std::is_void_v<Raw>) {
            fn();
            return ResultSuccess();
        } else if constexpr (std::is_same_v<Raw, WorkerResult<Fn>>) {
            return fn();
        } else {
            return ResultSuccess(fn());
        }
    } catch (...) {
        return ResultFailure(workerExceptionFailure(std::current_exception()));
    }
}

// One job as a thread sees it: run it, or drop it (its pool stopped first).
struct WorkerJob
{
    std::function<void()> run;
    std::function<void()> drop;
};

template<typename R> class WorkerAwaiter
{
public:
    using Submit = std::function<void(WorkerJob)>;

    WorkerAwaiter(Submit submit, std::function<R()> body)
        : m_submit(std::move(submit))
        , m_body(std::move(body))
        , m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        prepareGuiDelivery();
        auto state = m_state;
        auto body = std::make_shared<std::function<R()>>(std::move(m_body));
        auto deliver = [state, awaiting](std::shared_ptr<std::optional<R>> result) {
            postToGuiThread([state, awaiting, result] {
                state->result = std::move(*result);
                awaiting.resume();
            });
        };
        WorkerJob job;
        job.run = [body, deliver] { deliver(std::make_shared<std::optional<R>>((*body)())); };
        job.drop = [deliver] { deliver(std::make_shared<std::optional<R>>(R(ResultFailure(workerStoppedFailure())))); };
        m_submit(std::move(job));
    }

    R await_resume() { return std::move(*m_state->result); }

private:
    struct State
    {
        std::optional<R> result;
    };
    Submit m_submit;
    std::function<R()> m_body;
    std::shared_ptr<State> m_state;
};

void startOneOffWorker(WorkerJob job);

} // namespace detail

// Runs fn once on a new thread of its own (a one-off worker).
template<typename Fn> auto runInWorker(Fn fn) -> QCoro::Task<detail::WorkerResult<Fn>>
{
    using R = detail::WorkerResult<Fn>;
    detail::WorkerAwaiter<R> awaiter(&detail::startOneOffWorker,
                                     [fn = std::move(fn)]() mutable { return detail::runCatching(fn); });
    co_return co_await awaiter;
}

// A fixed number of named threads ("<prefix><index>", started together at
// the first job and kept until the pool goes) that take jobs one at a time,
// first in, first out. When the pool is destroyed, running jobs finish and
// queued ones end as a failure, so no awaiting coroutine is left waiting.
class WorkerPool
{
public:
    WorkerPool(QString namePrefix, int size);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return m_size; }
    // 0 until the first job, then size().
    int startedThreads() const;
    const QString &namePrefix() const { return m_namePrefix; }

    template<typename Fn> auto run(Fn fn) -> QCoro::Task<detail::WorkerResult<Fn>>
    {
        using R = detail::WorkerResult<Fn>;
        detail::WorkerAwaiter<R> awaiter([this](detail::WorkerJob job) { submit(std::move(job)); },
                                         [fn = std::move(fn)]() mutable { return detail::runCatching(fn); });
        co_return co_await awaiter;
    }

private:
    void submit(detail::WorkerJob job);
    void threadMain(int index);

    QString m_namePrefix;
    int m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<detail::WorkerJob> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace tv
