#pragma once

// Awaiting the app's coroutines from plain test code.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <optional>

namespace tv::testing {

// Runs the task to its end on the event loop; nullopt when it did not finish
// in time.
template<typename T> std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    std::optional<T> out;
    bool done = false;
    // Kept in a named variable: a coroutine lambda called as a temporary is
    // destroyed while it is suspended.
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        done = true;
    };
    auto running = waiter();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Moved out, so results that cannot be copied come back too.
    if (!done)
        return std::nullopt;
    return out;
}

} // namespace tv::testing
