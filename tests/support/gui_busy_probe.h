#pragma once

// Tells a stalled GUI thread from a starved one. The stall monitor measures
// gaps on the steady clock, so on a machine loaded with other builds it also
// reports the gaps in which the GUI thread was only waiting for a core. This
// probe ticks beside it and keeps the longest stretch between two ticks in
// which the GUI thread itself was running: work done on the GUI thread shows
// there, a busy machine does not.

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace tv::testing {

class GuiBusyProbe
{
public:
    GuiBusyProbe()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_last = threadCpuNow();
        m_timer.start();
    }

    void stop()
    {
        tick();
        m_timer.stop();
    }

    std::chrono::milliseconds longestBusy() const { return m_longest; }

private:
    static std::chrono::nanoseconds threadCpuNow()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    void tick()
    {
        const std::chrono::nanoseconds now = threadCpuNow();
        m_longest = std::max(m_longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last));
        m_last = now;
    }

    QTimer m_timer;
    std::chrono::nanoseconds m_last {};
    std::chrono::milliseconds m_longest {0};
};

} // namespace tv::testing
