/*
 * Measures how late a repeating timer fires on the thread it shares with the interface. Each tick
 * compares the steady clock with the previous tick, moves that mark forward and logs when the
 * excess over the period passes the threshold. The wall clock serves only to stamp the log line.
 */
#include "app/core/ui_stall_monitor.h"

#include "app/core/log.h"

#include <ctime>

namespace tv {

using namespace std::chrono;

UiStallMonitor::UiStallMonitor(Clock &clock)
    : m_clock(clock)
{
}

UiStallMonitor::~UiStallMonitor()
{
    stop();
}

void UiStallMonitor::start()
{
    // Resets the label, so setLabel has an effect only after start.
    m_label = QStringLiteral("app");
    // The mark is set before the timer runs, so time before start never counts as a stall.
    m_lastTick = m_clock.steadyNow();
    m_timer = m_clock.createTimer();
    m_timer->startRepeating(kPeriod, [this] { tick(); });
}

void UiStallMonitor::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool UiStallMonitor::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void UiStallMonitor::tick()
{
    // Gaps come from the steady clock: a wall-clock change (NTP, daylight
    // saving) is not a stall and must not log one.
    const Clock::SteadyTime now = m_clock.steadyNow();
    const auto elapsed = duration_cast<milliseconds>(now - m_lastTick);
    m_lastTick = now;
    // A gap of 300 ms gives 250 and stays silent; a gap of 420 ms logs 370. The time logged is
    // when the block ended, not when it began.
    const auto stall = elapsed - kPeriod;
    if (stall <= kStallThreshold)
        return;
    logLine(QStringLiteral("[UI_STALL] %1: UI blocked %2ms at %3")
                .arg(m_label)
                .arg(stall.count())
                .arg(localTimestamp(m_clock.wallNow())));
}

QString UiStallMonitor::localTimestamp(Clock::WallTime time)
{
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto micros = sinceEpoch - seconds;
    // duration_cast rounds toward zero, so times before 1970 leave a negative remainder. For -1.5
    // s, -1 s and -500000 µs become -2 s and +500000 µs, which keeps the fraction positive.
    if (micros.count() < 0) {
        seconds -= std::chrono::seconds(1);
        micros += std::chrono::seconds(1);
    }
    const std::time_t t = std::time_t(seconds.count());
    std::tm local {};
    localtime_r(&t, &local);
    // 89012 µs splits into 89 and 12, printed as ".089" and then "012"; the zero padding keeps the
    // digits in place.
    const int millis = int(micros.count() / 1000);
    const int restMicros = int(micros.count() % 1000);
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(local.tm_year + 1900, 4, 10, QLatin1Char('0'))
                      .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
                      .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
                      .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
                      .arg(local.tm_min, 2, 10, QLatin1Char('0'))
                      .arg(local.tm_sec, 2, 10, QLatin1Char('0'))
                      .arg(millis, 3, 10, QLatin1Char('0'));
    if (restMicros != 0)
        out += QStringLiteral("%1").arg(restMicros, 3, 10, QLatin1Char('0'));
    return out;
}

} // namespace tv
