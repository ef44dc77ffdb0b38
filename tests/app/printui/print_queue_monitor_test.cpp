// The job watch against a printing channel the test answers and the fake
// clock: its 2-second cadence, the end after two idle polls or one hour,
// the page counts it shows and the page advances it reports.

#include "app/core/fake_clock.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"

#include "fake_printing_host.h"

#include <gtest/gtest.h>

using namespace tv::channels;
using namespace std::chrono_literals;

namespace tv {
namespace {

struct Status
{
    bool active = false;
    bool spooling = false;
    int printed = 0;
    int total = 0;
};

EncodableValue statusMap(const Status &s)
{
    EncodableMap map;
    map.emplace(EncodableValue("active"), EncodableValue(s.active));
    map.emplace(EncodableValue("spooling"), EncodableValue(s.spooling));
    map.emplace(EncodableValue("pagesPrinted"), EncodableValue(int32_t(s.printed)));
    map.emplace(EncodableValue("totalPages"), EncodableValue(int32_t(s.total)));
    map.emplace(EncodableValue("status"), EncodableValue(int32_t(0)));
    return EncodableValue(map);
}

class QueueMonitorTest : public ::testing::Test
{
protected:
    tv::testing::FakePrintingHost host;
    FakeClock clock;
    PrintProgress progress;
    std::vector<bool> activity; // the finished flag of each report
    PrintQueueMonitor monitor {progress, host.client(), [this](bool finished) { activity.push_back(finished); }, clock};

    // The host answers these in turn, the last one from then on.
    void script(std::vector<Status> statuses)
    {
        auto shared = std::make_shared<std::vector<Status>>(std::move(statuses));
        auto next = std::make_shared<std::size_t>(0);
        host.answerWith("getActivePrintJobWindows", [shared, next](const MethodCall &, Reply reply) {
            const Status &s = (*shared)[std::min(*next, shared->size() - 1)];
            ++*next;
            reply.success(statusMap(s));
        });
    }

    void startAndSettle(int pages)
    {
        monitor.start(pages);
        host.settle();
    }
    void tick()
    {
        clock.advance(PrintQueueMonitor::kPollInterval);
        host.settle();
    }
    int polls() const { return host.callsOf("getActivePrintJobWindows"); }
};

TEST_F(QueueMonitorTest, AJobAlreadyGoneEndsAfterTwoPolls)
{
    script({Status {}});
    startAndSettle(3);
    EXPECT_EQ(polls(), 1) << "the first poll runs at once";
    EXPECT_TRUE(progress.active());
    EXPECT_EQ(progress.phase(), PrintPhase::printing);
    EXPECT_TRUE(activity.empty());

    tick();
    EXPECT_EQ(polls(), 2);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(progress.active());
    EXPECT_EQ(progress.phase(), PrintPhase::done);
    EXPECT_EQ(activity, std::vector<bool> {true});

    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(polls(), 2) << "no calls once stopped";
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(QueueMonitorTest, PollsEveryTwoSecondsWhileTheJobIsQueued)
{
    script({Status {true, true, 0, 4}});
    startAndSettle(4);
    clock.advance(1999ms);
    host.settle();
    EXPECT_EQ(polls(), 1);
    clock.advance(1ms);
    host.settle();
    EXPECT_EQ(polls(), 2);
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(polls(), 12);
    EXPECT_TRUE(monitor.isRunning());
}

TEST_F(QueueMonitorTest, PagesShownAndReported)
{
    const struct
    {
        const char *tag;
        int started;
        bool markCancelling;
        std::vector<Status> polls;
        int done, total;
        bool cancelling;
        std::vector<bool> reports;
    } rows[] = {
        {"no total from the queue: the job's own count", 3, false, {{true, false, 1, 0}}, 1, 3, false, {false}},
        {"a new total starts again and clears the cancel mark", 3, true, {{true, false, 2, 6}}, 2, 6, false, {false}},
        {"the cancel mark stays while the total holds", 3, true, {{true, false, 1, 3}}, 1, 3, true, {false}},
        {"more printed than the total shows the total", 3, false, {{true, false, 9, 3}}, 3, 3, false, {false}},
        {"a negative count shows 0", 3, false, {{true, false, -2, 3}}, 0, 3, false, {}},
        {"without any total at most one page", 0, false, {{true, false, 5, 0}}, 1, 0, false, {false}},
        {"each new highest count once",
         4,
         false,
         {{true, false, 1, 4}, {true, false, 1, 4}, {true, true, 2, 4}, {true, false, 1, 4}, {true, false, 3, 4}},
         3,
         4,
         false,
         {false, false, false}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        activity.clear();
        script(row.polls);
        monitor.start(row.started);
        if (row.markCancelling)
            progress.markCancelling();
        host.settle();
        for (std::size_t i = 1; i < row.polls.size(); ++i)
            tick();
        EXPECT_TRUE(progress.active());
        EXPECT_EQ(progress.pagesDone(), row.done);
        EXPECT_EQ(progress.totalPages(), row.total);
        EXPECT_EQ(progress.cancelling(), row.cancelling);
        EXPECT_EQ(activity, row.reports);
        monitor.stop();
    }
}

TEST_F(QueueMonitorTest, OnlyTwoIdlePollsInARowEndTheWatch)
{
    const Status idle {}, sending {false, true, 0, 0}, queued {true, false, 0, 2};
    const struct
    {
        const char *tag;
        std::vector<Status> polls;
        bool running; // after the last poll
    } rows[] = {
        {"still being sent does not count, nor reset the count", {idle, sending, idle}, false},
        {"back in the queue resets the count", {idle, queued, idle}, true},
        {"being sent keeps the watch", {sending, sending, sending}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        script(row.polls);
        startAndSettle(2);
        for (std::size_t i = 1; i < row.polls.size(); ++i)
            tick();
        EXPECT_EQ(monitor.isRunning(), row.running);
        EXPECT_EQ(progress.active(), row.running);
        monitor.stop();
    }
}

TEST_F(QueueMonitorTest, FailedPollsChangeNothingAndTheWatchEndsAfterAnHour)
{
    host.fail("getActivePrintJobWindows", "PRINTER_ERROR", "cupsd is busy");
    startAndSettle(2);
    tick();
    tick();
    EXPECT_EQ(polls(), 3);
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_TRUE(progress.active());

    host.answer("getActivePrintJobWindows", EncodableValue());
    tick();
    tick();
    EXPECT_TRUE(monitor.isRunning()) << "no answer is no idle poll";

    script({Status {false, true, 0, 0}});
    clock.advance(PrintQueueMonitor::kWatchLimit - 10s);
    host.settle();
    EXPECT_TRUE(monitor.isRunning());
    const int before = polls();
    clock.advance(12s);
    host.settle();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(progress.active());
    EXPECT_TRUE(activity.empty()) << "a watch that ran out is not a finished job";
    EXPECT_LT(polls(), before + 6) << "the poll past the hour asks nothing";
}

TEST_F(QueueMonitorTest, AnAnswerThatOutlivedItsWatchIsDropped)
{
    host.hold("getActivePrintJobWindows");
    startAndSettle(3);
    monitor.stop();
    ASSERT_EQ(host.held.size(), 1u);
    host.held[0]->success(statusMap({true, false, 2, 3}));
    host.settle();
    EXPECT_FALSE(progress.active());
    EXPECT_TRUE(activity.empty());

    // A new job while the last one's poll is still out.
    host.held.clear();
    startAndSettle(3);
    startAndSettle(5);
    ASSERT_EQ(host.held.size(), 2u);
    host.held[0]->success(statusMap({true, false, 2, 9}));
    host.settle();
    EXPECT_EQ(progress.totalPages(), 5);
    EXPECT_EQ(progress.pagesDone(), 0);
    host.held[1]->success(statusMap({true, false, 1, 5}));
    host.settle();
    EXPECT_EQ(progress.pagesDone(), 1);
    EXPECT_EQ(activity, std::vector<bool> {false});
}

TEST(PrintProgressState, MarkCancellingOnlyWhileWatching)
{
    PrintProgress progress;
    int told = 0;
    QObject::connect(&progress, &PrintProgress::changed, [&told] { ++told; });
    progress.markCancelling();
    EXPECT_FALSE(progress.cancelling());
    EXPECT_EQ(told, 0);
    progress.startPrinting(4);
    progress.setPrinted(2);
    progress.markCancelling();
    EXPECT_TRUE(progress.cancelling());
    progress.finish();
    EXPECT_FALSE(progress.cancelling());
    EXPECT_EQ(progress.pagesDone(), 2) << "the counts keep their last values";
    EXPECT_EQ(progress.totalPages(), 4);
    EXPECT_EQ(told, 4);
}

} // namespace
} // namespace tv
