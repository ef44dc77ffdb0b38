#pragma once

// Watches the GUI thread for stalls: a 50 ms timer on that thread notices
// when it fired much later than asked and logs one line per stall,
// "[UI_STALL] app: UI blocked <n>ms at <local time>". A stall delays the
// very tick that measures it, so a long block logs once, not once per
// missed tick.

#include "app/core/clock.h"

#include <QString>

#include <memory>

namespace tv {

class UiStallMonitor
{
public:
    explicit UiStallMonitor(Clock &clock = systemClock());
    ~UiStallMonitor();

    // Once per monitor; the owner stops it when it is disposed.
    void start();
    void stop();
    bool isRunning() const;
    // Names what the app is busy with in the stall lines ("app", or
    // "print" while a print runs).
    void setLabel(const QString &label) { m_label = label; }

    static constexpr std::chrono::milliseconds kPeriod {50};
    // Only a tick more than this late is a stall (a gap over 300 ms).
    static constexpr std::chrono::milliseconds kStallThreshold {250};

    // "2026-03-04T05:06:07.089", with three more digits when the
    // microseconds are not zero; local time.
    static QString localTimestamp(Clock::WallTime time);

private:
    void tick();

    Clock &m_clock;
    QString m_label;
    Clock::SteadyTime m_lastTick;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace tv
