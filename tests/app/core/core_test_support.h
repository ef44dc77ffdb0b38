#pragma once

// Helpers for tests that await the app's coroutines from plain test code.

#include "app/core/log.h"
#include "support/await_task.h"
#include "support/host_harness.h"

#include <QCoroTask>

#include <QStringList>

#include <optional>

namespace tv::testing {

inline bool awaitVoidTask(QCoro::Task<> task, int timeoutMs = 20000)
{
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    auto running = waiter();
    return spinUntil([&] { return done; }, timeoutMs);
}

// Collects the lines that pass the log filter while it lives.
struct LogCapture
{
    QStringList lines;
    LogSink previous;
    LogCapture()
    {
        previous = setLogSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { setLogSink(std::move(previous)); }
    QStringList device() const { return lines.filter(QStringLiteral("[device] ")); }
};

} // namespace tv::testing
