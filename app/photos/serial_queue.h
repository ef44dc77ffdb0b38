#pragma once

// Runs asynchronous operations one after another, in call order, on the GUI
// thread: each awaits its turn, and the next one starts only when the one
// before has ended, so a read-change-write across waits never interleaves
// with another.
//
//   SerialQueue::Turn turn = co_await queue.turn();

#include <coroutine>
#include <deque>

namespace tv {

class SerialQueue
{
public:
    // Held for the length of one operation; the queue moves on when it goes.
    class Turn
    {
    public:
        explicit Turn(SerialQueue *queue)
            : m_queue(queue)
        {
        }
        Turn(Turn &&other) noexcept
            : m_queue(other.m_queue)
        {
            other.m_queue = nullptr;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_queue)
                m_queue->release();
        }

    private:
        SerialQueue *m_queue;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(SerialQueue *queue)
            : m_queue(queue)
        {
        }
        bool await_ready() noexcept
        {
            if (m_queue->m_busy)
                return false;
            m_queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_queue->m_waiting.push_back(handle); }
        Turn await_resume() { return Turn(m_queue); }

    private:
        SerialQueue *m_queue;
    };

    Awaiter turn() { return Awaiter(this); }
    bool isBusy() const { return m_busy; }

private:
    void release();

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace tv
