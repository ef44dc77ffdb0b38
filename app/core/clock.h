#pragma once

// The application's one source of time: a steady clock for intervals, the
// wall clock for what is shown or compared with file times, and timers.
// Code that throttles, ages or measures takes a Clock, so tests drive it with
// FakeClock instead of waiting.

#include <chrono>
#include <functional>
#include <memory>

namespace tv {

class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
    // Calls onTimeout every interval until stopped. A late tick (the thread
    // was busy) fires once, not once per missed interval.
    virtual void startRepeating(std::chrono::milliseconds interval, std::function<void()> onTimeout) = 0;
    virtual void startSingleShot(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock
{
public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual SteadyTime steadyNow() const = 0;
    virtual WallTime wallNow() const = 0;
    // Timers fire on the thread that made them (the GUI thread for screens
    // and services).
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;
};

// The real clocks and Qt timers. Thread-safe to read.
Clock &systemClock();

} // namespace tv
