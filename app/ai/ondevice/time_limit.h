#pragma once

// Waiting for a task no longer than a limit. The task cannot be stopped:
// past the limit the caller goes on with nullopt and the task runs to its
// end on its own, its result dropped.

#include "app/core/completion.h"

#include <QCoroTask>
#include <QTimer>

#include <optional>

namespace tv {

template<typename T> QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, int limitMs)
{
    Completion<std::optional<T>> outcome;
    auto wait = [](QCoro::Task<T> running, Completion<std::optional<T>> done) -> QCoro::Task<> {
        T value = co_await std::move(running);
        done.complete(std::move(value));
    };
    auto waiting = wait(std::move(task), outcome);
    QTimer::singleShot(limitMs, [outcome]() mutable { outcome.complete(std::nullopt); });
    std::optional<T> result = co_await outcome;
    co_return result;
}

} // namespace tv
