#include "app/core/clock.h"

#include <QTimer>

namespace tv {

namespace {

class QtClockTimer : public ClockTimer
{
public:
    QtClockTimer()
    {
        // Precise: a coarse timer may fire 5 % late by design, which the
        // stall monitor would read as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Copied: the callback may stop or restart this timer.
            auto callback = m_callback;
            if (callback)
                callback();
        });
    }

    void startRepeating(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        m_callback = std::move(onTimeout);
        m_timer.setSingleShot(false);
        m_timer.start(interval);
    }
    void startSingleShot(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        m_callback = std::move(onTimeout);
        m_timer.setSingleShot(true);
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};

class SystemClock : public Clock
{
public:
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<ClockTimer> createTimer() override { return std::make_unique<QtClockTimer>(); }
};

} // namespace

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace tv
