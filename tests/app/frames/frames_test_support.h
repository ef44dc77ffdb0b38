/*
 * Runs a coroutine to its end by pumping the Qt event loop, up to 20 ms at a time, and returns its
 * result, or nullopt once the time limit has passed.
 */
#pragma once

// Awaiting the store's coroutines from plain test code.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <optional>

namespace tv::testing {

template<typename T> std::optional<T> awaitResult(QCoro::Task<T> task, int timeoutMs = 20000)
{
    std::optional<T> out;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        done = true;
    };
    auto running = waiter();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done ? out : std::nullopt;
}

} // namespace tv::testing
