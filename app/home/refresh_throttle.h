#pragma once

// Rebuilds that come in bursts (edit sliders, status updates, look-engine
// progress) are merged so that the screen rebuilds at most once per 40 ms,
// and the last request of a burst is never lost.

#include "app/core/clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tv {

class RefreshThrottle
{
public:
    static constexpr std::chrono::microseconds kInterval {40000};

    // isShown: whether the screen is still on view (asked before a rebuild
    // and when the timer fires); rebuild: the rebuild itself.
    RefreshThrottle(Clock &clock, std::function<bool()> isShown, std::function<void()> rebuild);
    ~RefreshThrottle();

    RefreshThrottle(const RefreshThrottle &) = delete;
    RefreshThrottle &operator=(const RefreshThrottle &) = delete;

    void scheduleRefresh();
    // The screen's teardown: a pending rebuild is dropped.
    void cancel();
    bool isPending() const;

private:
    void fire();

    Clock &m_clock;
    std::function<bool()> m_isShown;
    std::function<void()> m_rebuild;
    std::unique_ptr<ClockTimer> m_timer;
    // None until the first rebuild, which therefore never waits.
    std::optional<Clock::SteadyTime> m_lastRefreshAt;
};

} // namespace tv
