#pragma once

// Admits at most a fixed number of RAW developments at once: each can hold
// a full-size decoded photo, and the codec pool's other workers must stay
// free for lookup-table work.

#include <condition_variable>
#include <mutex>

namespace tv::host {

class DevelopGate
{
public:
    explicit DevelopGate(int capacity)
        : m_capacity(capacity)
    {
    }

    void enter()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_wake.wait(lock, [this] { return m_running < m_capacity; });
        --m_waiting;
        ++m_running;
    }

    void leave()
    {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_wake.notify_one();
    }

    int running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    int waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_running = 0;
    int m_waiting = 0;
};

// Holds one slot for a scope.
class DevelopGateSlot
{
public:
    explicit DevelopGateSlot(DevelopGate &gate)
        : m_gate(gate)
    {
        m_gate.enter();
    }
    ~DevelopGateSlot() { m_gate.leave(); }
    DevelopGateSlot(const DevelopGateSlot &) = delete;
    DevelopGateSlot &operator=(const DevelopGateSlot &) = delete;

private:
    DevelopGate &m_gate;
};

} // namespace tv::host
