#pragma once

// Awaiting the face-detection plug-in, which answers each request once
// through a callback on a thread of its own: the answer is carried to the
// GUI thread, where the awaiting coroutine resumes. Await only from the GUI
// thread.

#include "app/core/worker_pool.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tv {

template<typename T> class ComponentCall
{
public:
    using Start = std::function<void(std::function<void(T)> answer)>;

    explicit ComponentCall(Start start)
        : m_start(std::move(start))
        , m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        detail::prepareGuiDelivery();
        auto state = m_state;
        m_start([state, awaiting](T value) {
            auto boxed = std::make_shared<T>(std::move(value));
            detail::postToGuiThread([state, awaiting, boxed] {
                state->value = std::move(*boxed);
                awaiting.resume();
            });
        });
    }

    T await_resume() { return std::move(*m_state->value); }

private:
    struct State
    {
        std::optional<T> value;
    };
    Start m_start;
    std::shared_ptr<State> m_state;
};

} // namespace tv
