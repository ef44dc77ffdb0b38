/*
 * Lets one start run at a time, with later callers waiting on a shared Completion for its outcome.
 */
#include "app/faces/shared_start.h"

namespace tv {

QCoro::Task<Result<>> SharedStart::run(std::function<QCoro::Task<Result<>>()> start)
{
    if (m_running) {
        const Completion<Result<>> running = *m_running;
        co_return co_await running;
    }
    Completion<Result<>> done;
    m_running = done;
    Result<> outcome = co_await start();
    // Cleared before completing, so a waiter that resumes and asks again begins a fresh start.
    m_running.reset();
    done.complete(outcome);
    co_return outcome;
}

} // namespace tv
