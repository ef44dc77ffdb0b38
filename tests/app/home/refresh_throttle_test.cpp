/*
 * Drives the throttle with a fake clock, so the timing is exact and no test waits in real time. A
 * request outside the 40 ms interval rebuilds inside the call; one within it leaves a timer for
 * the rest of the interval, and later requests join that timer. The callbacks count rebuilds and
 * report whether the screen is shown, and tests move the clock between requests to see when the
 * count changes.
 */
#include "app/home/refresh_throttle.h"

#include "app/core/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tv {
namespace {

// Members are built in this order and destroyed in reverse, so the throttle never outlives the
// clock, flag and counter it works with.
struct ThrottleFixture : ::testing::Test
{
    FakeClock clock;
    bool shown = true;
    int rebuilds = 0;
    RefreshThrottle throttle {clock, [this] { return shown; }, [this] { ++rebuilds; }};
};

TEST_F(ThrottleFixture, FirstRequestRebuildsAtOnce)
{
    throttle.scheduleRefresh();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(throttle.isPending());
}

TEST_F(ThrottleFixture, BurstGivesOneRebuildAtOnceAndOneFortyMillisecondsLater)
{
    throttle.scheduleRefresh(); // long after any earlier rebuild
    EXPECT_EQ(rebuilds, 1);
    // Requests come 3, 6 and 9 ms after the rebuild. The delay counts from the rebuild, so it ends
    // at 40 ms; restarting it on each request would end it at 49.
    for (int i = 0; i < 3; ++i) {
        clock.advance(3ms);
        throttle.scheduleRefresh();
    }
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(throttle.isPending());
    EXPECT_EQ(clock.activeTimerCount(), 1);

    clock.advance(30ms); // 39 ms after the rebuild
    EXPECT_EQ(rebuilds, 1);
    clock.advance(1ms);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_FALSE(throttle.isPending());

    clock.advance(1s);
    EXPECT_EQ(rebuilds, 2) << "nothing was asked after the burst";
}

TEST_F(ThrottleFixture, RequestJustAfterTheDelayedRebuildWaitsAFullInterval)
{
    throttle.scheduleRefresh();
    clock.advance(10ms);
    throttle.scheduleRefresh();
    clock.advance(30ms);
    ASSERT_EQ(rebuilds, 2);

    // The delayed rebuild at 40 ms starts an interval of its own, so this request waits until 80
    // ms.
    throttle.scheduleRefresh();
    clock.advance(39ms);
    EXPECT_EQ(rebuilds, 2);
    clock.advance(1ms);
    EXPECT_EQ(rebuilds, 3);
}

TEST_F(ThrottleFixture, RequestsSpacedAtTheIntervalRebuildAtOnce)
{
    throttle.scheduleRefresh();
    for (int i = 0; i < 5; ++i) {
        clock.advance(40ms);
        throttle.scheduleRefresh();
        EXPECT_EQ(rebuilds, i + 2);
        EXPECT_FALSE(throttle.isPending());
    }
}

TEST_F(ThrottleFixture, ShortRemainderIsNotRoundedDownToAnEarlyRebuild)
{
    throttle.scheduleRefresh();
    // 500 us remain. Cut to whole milliseconds that would be 0, an early rebuild.
    clock.advance(39500us);
    throttle.scheduleRefresh();
    EXPECT_TRUE(throttle.isPending());
    clock.advance(499us);
    EXPECT_EQ(rebuilds, 1);
    clock.advance(1ms);
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(ThrottleFixture, HiddenScreenIsNeverRebuilt)
{
    shown = false;
    throttle.scheduleRefresh();
    EXPECT_EQ(rebuilds, 0);
    EXPECT_FALSE(throttle.isPending());

    shown = true;
    throttle.scheduleRefresh();
    clock.advance(5ms);
    throttle.scheduleRefresh();
    // Visibility is asked again when the timer fires; the pending request is then dropped, not
    // kept.
    shown = false; // left the screen before the timer fired
    clock.advance(100ms);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(throttle.isPending());
}

TEST_F(ThrottleFixture, CancelDropsThePendingRebuild)
{
    throttle.scheduleRefresh();
    clock.advance(5ms);
    throttle.scheduleRefresh();
    throttle.cancel();
    EXPECT_FALSE(throttle.isPending());
    clock.advance(1s);
    EXPECT_EQ(rebuilds, 1);
}

TEST(RefreshThrottle, DestroyedWithAPendingRebuildNeverCallsBack)
{
    FakeClock clock;
    int rebuilds = 0;
    {
        RefreshThrottle throttle(
            clock, [] { return true; }, [&] { ++rebuilds; });
        throttle.scheduleRefresh();
        throttle.scheduleRefresh();
    }
    EXPECT_EQ(clock.activeTimerCount(), 0);
    clock.advance(1s);
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(ThrottleFixture, BusyThreadFiresTheOverdueRebuildOnce)
{
    throttle.scheduleRefresh();
    throttle.scheduleRefresh();
    // Time passes here without the timer firing. Had the next request rebuilt as well, the count
    // would reach 3.
    clock.block(200ms);
    throttle.scheduleRefresh(); // covered by the pending one
    clock.advance(1ms);
    EXPECT_EQ(rebuilds, 2);
}

} // namespace
} // namespace tv
