/*
 * Checks the stall monitor, the fake clock that drives it and the filter in front of the log. The
 * clock moves in two ways: advance fires timers as they fall due, while block stands for a busy
 * thread, whose overdue tick runs at the next advance. A monitor started on that clock measures
 * the gap between its ticks, and a capture collects the lines it logs. No test waits for real
 * time, so limits can be checked to the millisecond.
 */
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/ui_stall_monitor.h"

#include <QStringList>

#include "core_test_support.h"

#include <gtest/gtest.h>

using namespace tv;
using namespace std::chrono;

namespace {

} // namespace

TEST(UiStallMonitor, LogsOnlyTicksMoreThan300MsApart)
{
    struct Row
    {
        const char *tag;
        milliseconds block; // how long the thread is busy after a tick
        QString expected; // empty: nothing logged
    };
    // Ticks are due every 50 ms, so the gap is 50 ms plus the block. A block of 250 gives 300,
    // which is still allowed; 251 gives 301 and is logged. The line reports the time beyond the
    // regular interval, hence 251 and not 301.
    const Row rows[] = {
        {"on time", 0ms, {}},
        {"a gap of exactly 300 ms", 250ms, {}},
        {"a gap of 301 ms", 251ms, QStringLiteral("[UI_STALL] app: UI blocked 251ms at ")},
        {"a two-second block, once", 1950ms, QStringLiteral("[UI_STALL] app: UI blocked 1950ms at ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        FakeClock clock;
        UiStallMonitor monitor(clock);
        tv::testing::LogCapture log;
        monitor.start();
        clock.advance(50ms); // one punctual tick
        // The tick due 50 ms later is held up; the busy thread then ticks.
        clock.block(50ms + row.block);
        // Moves no time, but lets the overdue tick fire at the end of the block.
        clock.advance(0ms);
        // Later ticks must not report the same stall again.
        clock.advance(200ms); // punctual ticks again
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(log.lines.size(), 1) << log.lines.join(u'\n').toStdString();
            // Only the start is compared, because the timestamp follows it.
            EXPECT_TRUE(log.lines[0].startsWith(row.expected)) << log.lines[0].toStdString();
        }
    }
}

TEST(UiStallMonitor, NothingAfterStop)
{
    FakeClock clock;
    UiStallMonitor monitor(clock);
    tv::testing::LogCapture log;
    monitor.start();
    clock.advance(100ms);
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    // A block this long would be logged if the monitor were still running.
    clock.block(5s);
    clock.advance(1s);
    EXPECT_TRUE(log.lines.isEmpty());
    // Stopping must also release the timer, not merely silence the log.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(UiStallMonitor, TheStallLineCarriesLocalTimeWithMicroseconds)
{
    // Tests run with TZ=Asia/Jerusalem: two hours ahead of UTC in January.
    const Clock::WallTime midnightUtc {seconds(1767225600)};
    struct Row
    {
        const char *tag;
        Clock::WallTime time;
        const char *expected;
    };
    // The fraction has three digits when the time falls on a whole millisecond and six otherwise,
    // with leading zeros kept, so 7 microseconds become .000007.
    const Row rows[] = {
        {"whole milliseconds", midnightUtc + 123ms, "2026-01-01T02:00:00.123"},
        {"microseconds", midnightUtc + 123456us, "2026-01-01T02:00:00.123456"},
        {"zero", midnightUtc, "2026-01-01T02:00:00.000"},
        {"microseconds below a millisecond", midnightUtc + 7us, "2026-01-01T02:00:00.000007"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(UiStallMonitor::localTimestamp(row.time).toStdString(), row.expected);
    }

    FakeClock clock(midnightUtc);
    UiStallMonitor monitor(clock);
    tv::testing::LogCapture log;
    monitor.start();
    clock.block(400ms);
    clock.advance(0ms);
    ASSERT_EQ(log.lines.size(), 1);
    // No tick came before the block, so the gap counts from start: 400 - 50 = 350. The time shown
    // is that of the late tick, the end of the stall and not its beginning.
    EXPECT_EQ(log.lines[0], QStringLiteral("[UI_STALL] app: UI blocked 350ms at 2026-01-01T02:00:00.400"));
}

TEST(FakeClock, FiresTimersInOrderAtTheirTimes)
{
    FakeClock clock;
    auto fast = clock.createTimer();
    auto once = clock.createTimer();
    std::vector<std::pair<char, milliseconds>> fired;
    const auto start = clock.steadyNow();
    // Reads the clock inside the callbacks, so it shows whether each timer saw its own due time.
    auto at = [&] { return duration_cast<milliseconds>(clock.steadyNow() - start); };
    fast->startRepeating(30ms, [&] { fired.push_back({'f', at()}); });
    once->startSingleShot(50ms, [&] { fired.push_back({'o', at()}); });
    // A single step over several due times must stop at each one in turn. Jumping straight to the
    // end would record 100 ms for every entry.
    clock.advance(100ms);
    const std::vector<std::pair<char, milliseconds>> expected {{'f', 30ms}, {'o', 50ms}, {'f', 60ms}, {'f', 90ms}};
    EXPECT_EQ(fired, expected);
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(at(), 100ms);
}

TEST(LogLine, DropsChatterAndPassesTheRest)
{
    struct Row
    {
        const char *tag;
        QString line;
        bool passes;
    };
    // The markers count anywhere in the line, and case matters: "debug:" passes where "DEBUG:" is
    // dropped. A line that passes arrives unchanged.
    const Row rows[] = {
        {"DEBUG: in the middle", QStringLiteral("[PRINT_PATH] DEBUG: step 3"), false},
        {"DEBUG: at the start", QStringLiteral("DEBUG: x"), false},
        {"magnifier marker", QStringLiteral("scanning \U0001F50D faces"), false},
        {"arrows marker", QStringLiteral("\U0001F504 retry"), false},
        {"debug in lower case", QStringLiteral("debug: x"), true},
        {"device line", QStringLiteral("[device] tier=low ram=4096MB"), true},
        {"stall line", QStringLiteral("[UI_STALL] app: UI blocked 251ms at 2026-01-01T02:00:00.000"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        tv::testing::LogCapture log;
        logLine(row.line);
        EXPECT_EQ(log.lines, row.passes ? QStringList {row.line} : QStringList {});
    }
}
