/*
 * Simulates steady and wall time that move together, and runs timer callbacks synchronously inside
 * advance(). Timers enter themselves in the clock's m_timers as raw pointers and leave it when
 * destroyed, while callers own them through createTimer(). advance() repeatedly asks nextDue() for
 * the earliest active deadline, moves time there and calls fire(); block() moves time alone.
 */
#include "app/core/fake_clock.h"

#include <algorithm>

namespace tv {

class FakeClock::Timer : public ClockTimer
{
public:
    explicit Timer(FakeClock *clock)
        : m_clock(clock)
    {
        m_clock->m_timers.push_back(this);
    }
    ~Timer() override
    {
        if (m_clock) {
            auto &timers = m_clock->m_timers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
    }

    void startRepeating(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        start(interval, true, std::move(onTimeout));
    }
    void startSingleShot(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        start(delay, false, std::move(onTimeout));
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
    {
        // A zero period would fire forever within one advance().
        m_interval = std::max(interval, std::chrono::milliseconds(repeating ? 1 : 0));
        m_repeating = repeating;
        m_callback = std::move(onTimeout);
        m_deadline = m_clock->m_steady + m_interval;
        m_active = true;
    }

    void fire()
    {
        // The timer's state is settled before the callback runs, so a callback that stops or
        // restarts its own timer has the last word.
        if (m_repeating)
            m_deadline = m_clock->m_steady + m_interval;
        else
            m_active = false;
        // A local copy is called because the callback may restart the timer, which replaces
        // m_callback, or destroy the timer; no member is read afterwards.
        auto callback = m_callback;
        if (callback)
            callback();
    }

    FakeClock *m_clock;
    bool m_active = false;
    bool m_repeating = false;
    std::chrono::milliseconds m_interval {0};
    SteadyTime m_deadline;
    std::function<void()> m_callback;
};

FakeClock::FakeClock(WallTime wallStart)
    : m_steady(std::chrono::hours(1000))
    , m_wall(wallStart)
{
}

FakeClock::~FakeClock()
{
    // Timers may outlive the clock; the null pointer keeps their destructors from touching its
    // freed list.
    for (Timer *t : m_timers)
        t->m_clock = nullptr;
}

std::unique_ptr<ClockTimer> FakeClock::createTimer()
{
    return std::make_unique<Timer>(this);
}

FakeClock::Timer *FakeClock::nextDue(SteadyTime until) const
{
    Timer *best = nullptr;
    for (Timer *t : m_timers) {
        if (t->m_active && t->m_deadline <= until && (!best || t->m_deadline < best->m_deadline))
            best = t;
    }
    return best;
}

void FakeClock::advance(std::chrono::nanoseconds duration)
{
    // With a repeating 100 ms timer just started, advance(250 ms) fires at 100 and 200, finds the
    // next deadline at 300 and adds the remaining 50 ms.
    const SteadyTime target = m_steady + duration;
    while (Timer *t = nextDue(target)) {
        // An overdue timer (after block()) fires now; a future one when its
        // time comes.
        if (t->m_deadline > m_steady) {
            const auto step = t->m_deadline - m_steady;
            m_steady += step;
            m_wall += std::chrono::duration_cast<WallTime::duration>(step);
        }
        // A repeating timer counts its next period from now, so after block(350 ms) a 100 ms timer
        // fires once at 350 and is next due at 450.
        t->fire();
    }
    const auto rest = target - m_steady;
    m_steady = target;
    m_wall += std::chrono::duration_cast<WallTime::duration>(rest);
}

void FakeClock::block(std::chrono::nanoseconds duration)
{
    m_steady += duration;
    m_wall += std::chrono::duration_cast<WallTime::duration>(duration);
}

int FakeClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer *t) { return t->m_active; }));
}

} // namespace tv
