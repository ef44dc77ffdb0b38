#pragma once

// A clock for tests: time stands still until the test moves it. advance()
// fires every timer that falls due on the way, each at its own due time;
// block() lets time pass without firing anything, the way a busy GUI thread
// delays its timers, so the next advance() fires each overdue timer once.

#include "app/core/clock.h"

#include <vector>

namespace tv {

class FakeClock : public Clock
{
public:
    // Wall time starts at the given moment; steady time at an arbitrary
    // origin.
    explicit FakeClock(WallTime wallStart = WallTime(std::chrono::seconds(1767225600))); // 2026-01-01 00:00 UTC
    ~FakeClock() override;

    SteadyTime steadyNow() const override { return m_steady; }
    WallTime wallNow() const override { return m_wall; }
    std::unique_ptr<ClockTimer> createTimer() override;

    void advance(std::chrono::nanoseconds duration);
    void block(std::chrono::nanoseconds duration);

    int activeTimerCount() const;

private:
    class Timer;
    friend class Timer;
    Timer *nextDue(SteadyTime until) const;

    SteadyTime m_steady;
    WallTime m_wall;
    std::vector<Timer *> m_timers; // in creation order, which breaks ties
};

} // namespace tv
