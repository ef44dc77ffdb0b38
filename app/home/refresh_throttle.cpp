#include "app/home/refresh_throttle.h"

namespace tv {

RefreshThrottle::RefreshThrottle(Clock &clock, std::function<bool()> isShown, std::function<void()> rebuild)
    : m_clock(clock)
    , m_isShown(std::move(isShown))
    , m_rebuild(std::move(rebuild))
{
}

RefreshThrottle::~RefreshThrottle()
{
    cancel();
}

bool RefreshThrottle::isPending() const
{
    return m_timer && m_timer->isActive();
}

void RefreshThrottle::cancel()
{
    if (m_timer)
        m_timer->stop();
}

void RefreshThrottle::scheduleRefresh()
{
    if (isPending() || !m_isShown())
        return;
    const auto now = m_clock.steadyNow();
    // The steady clock never goes back, so a wall-clock change cannot hold
    // the rebuild back for longer than one interval.
    const auto elapsed
        = m_lastRefreshAt ? std::chrono::duration_cast<std::chrono::microseconds>(now - *m_lastRefreshAt) : kInterval;
    if (elapsed < kInterval) {
        // Rounded up: the timer counts in milliseconds and must not fire
        // before the interval is over.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kInterval - elapsed);
        if (!m_timer)
            m_timer = m_clock.createTimer();
        m_timer->startSingleShot(wait, [this] { fire(); });
        return;
    }
    m_lastRefreshAt = now;
    m_rebuild();
}

void RefreshThrottle::fire()
{
    m_lastRefreshAt = m_clock.steadyNow();
    if (m_isShown())
        m_rebuild();
}

} // namespace tv
