#pragma once

// A value that arrives later, awaited by any number of coroutines. Used on
// the GUI thread only: whoever produces the value on another thread posts
// it there first. Every waiter gets its own copy, in the order it began to
// wait.

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

template<typename T> class Completion
{
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion()
        : m_state(std::make_shared<State>())
    {
    }

    bool isDone() const { return m_state->value.has_value(); }

    // A second value is ignored: the first one is the answer.
    void complete(T value)
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        // The state outlives the resumed coroutines even when the last of
        // them drops the Completion.
        auto keep = m_state;
        for (auto handle : waiters)
            handle.resume();
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        T await_resume() const { return *m_state->value; }

    private:
        std::shared_ptr<State> m_state;
    };

    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tv
