// The job watch against a printing channel the test answers and the fake
// clock: its 2-second cadence, the end after two idle polls or one hour,
// the page counts it shows and the page advances it reports; and, with a
// host that tells the job's state, how the job stands, how it ended, and
// the statistics corrected to the pages that came out.

#include "app/core/fake_clock.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"

#include "fake_printing_host.h"
#include "statistics_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tv::channels;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

// The defaults describe an idle queue: no active job and nothing being sent.
struct Status
{
    bool active = false;
    bool spooling = false;
    int printed = 0;
    int total = 0;
};

// Builds the map the host would send. Numbers are cast to int32_t so that they are encoded as
// 32-bit integers whatever type the test holds.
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

// Drives the monitor without real waiting: script() sets the answers, the fake clock makes polls
// due, and settle() lets the replies arrive before a test looks at the progress.
class QueueMonitorTest : public ::testing::Test
{
protected:
    tv::testing::FakePrintingHost host;
    FakeClock clock;
    PrintProgress progress;
    // False stands for a report that more pages came out, true for the report that the job is
    // finished.
    std::vector<bool> activity; // the finished flag of each report
    // Declared last because it uses the progress, the host's client, the activity list and the
    // clock, which must exist before it and outlive it.
    PrintQueueMonitor monitor {progress, host.client(), [this](bool finished) { activity.push_back(finished); }, clock};

    // The host answers these in turn, the last one from then on.
    void script(std::vector<Status> statuses)
    {
        // The list and the position are shared pointers because the handler is called long after
        // this function has returned. Copies of the handler then also advance one common position.
        auto shared = std::make_shared<std::vector<Status>>(std::move(statuses));
        auto next = std::make_shared<std::size_t>(0);
        host.answerWith("getActivePrintJobWindows", [shared, next](const MethodCall &, Reply reply) {
            // The index is held at the last entry: with two statuses, polls 1, 2 and 3 get entries
            // 0, 1 and 1. The list must hold at least one status, since size() - 1 would wrap
            // around on an empty one.
            const Status &s = (*shared)[std::min(*next, shared->size() - 1)];
            ++*next;
            reply.success(statusMap(s));
        });
    }

    // The first poll goes out with start(), so settling here already consumes the first scripted
    // status.
    void startAndSettle(int pages)
    {
        monitor.start(pages);
        host.settle();
    }
    // One tick is one poll interval and the arrival of its answer.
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
    // One idle answer is not enough, as a job may not have reached the queue yet. The watch stays
    // active and reports nothing.
    EXPECT_TRUE(progress.active());
    EXPECT_EQ(progress.phase(), PrintPhase::printing);
    EXPECT_TRUE(activity.empty());

    tick();
    EXPECT_EQ(polls(), 2);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(progress.active());
    EXPECT_EQ(progress.phase(), PrintPhase::done);
    EXPECT_EQ(activity, std::vector<bool> {true});

    // Five more intervals pass to show that the timer is really gone and not just ignored.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(polls(), 2) << "no calls once stopped";
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(QueueMonitorTest, PollsEveryTwoSecondsWhileTheJobIsQueued)
{
    script({Status {true, true, 0, 4}});
    startAndSettle(4);
    // One millisecond short of the interval must not poll, and the next millisecond must. Together
    // they pin the cadence at exactly two seconds.
    clock.advance(1999ms);
    host.settle();
    EXPECT_EQ(polls(), 1);
    clock.advance(1ms);
    host.settle();
    EXPECT_EQ(polls(), 2);
    for (int i = 0; i < 10; ++i)
        tick();
    // Two polls so far and ten ticks make 12.
    EXPECT_EQ(polls(), 12);
    EXPECT_TRUE(monitor.isRunning());
}

TEST_F(QueueMonitorTest, PagesShownAndReported)
{
    // Each row gives the job's own page count, the queue's answers, and what must then be shown
    // and reported. In the last row the counts 1, 1, 2, 1, 3 set a new high at 1, 2 and 3, so
    // there are three reports, and the drop back to 1 adds none.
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
        // start() is called without settling, so the cancel mark is set before the first answer is
        // handled. That order lets the rows show whether the answer clears the mark.
        monitor.start(row.started);
        if (row.markCancelling)
            progress.markCancelling();
        host.settle();
        // The loop starts at 1 because the first status was used by the poll that start() sent.
        for (std::size_t i = 1; i < row.polls.size(); ++i)
            tick();
        EXPECT_TRUE(progress.active());
        EXPECT_EQ(progress.pagesDone(), row.done);
        EXPECT_EQ(progress.totalPages(), row.total);
        EXPECT_EQ(progress.cancelling(), row.cancelling);
        EXPECT_EQ(activity, row.reports);
        // The monitor is reused by the next row, so the watch is ended here even though the
        // scripted job is still active.
        monitor.stop();
    }
}

TEST_F(QueueMonitorTest, OnlyTwoIdlePollsInARowEndTheWatch)
{
    // Sending means that no job is in the queue but data is still on its way to it, which is
    // neither idle nor queued.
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
    // In the first row the idle count goes 1, 1, 2 and the watch ends. In the second it goes 1, 0,
    // 1 and the watch goes on.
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
    // The poll at the start and the two ticks make three. Errors neither stop the polling nor
    // count as idle.
    EXPECT_EQ(polls(), 3);
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_TRUE(progress.active());

    // A successful reply with an empty value is tried as well, since it takes another path than an
    // error.
    host.answer("getActivePrintJobWindows", EncodableValue());
    tick();
    tick();
    EXPECT_TRUE(monitor.isRunning()) << "no answer is no idle poll";

    // A job that is being sent keeps the watch alive, so from here just the time limit can end it.
    script({Status {false, true, 0, 0}});
    // Four ticks have used 8 seconds, so this stops 2 seconds short of the limit. The 12 seconds
    // that follow carry the clock 10 seconds past it.
    clock.advance(PrintQueueMonitor::kWatchLimit - 10s);
    host.settle();
    EXPECT_TRUE(monitor.isRunning());
    const int before = polls();
    clock.advance(12s);
    host.settle();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(progress.active());
    EXPECT_TRUE(activity.empty()) << "a watch that ran out is not a finished job";
    // Twelve seconds have room for six polls. Fewer than six shows that polling ended at the
    // limit.
    EXPECT_LT(polls(), before + 6) << "the poll past the hour asks nothing";
}

TEST_F(QueueMonitorTest, AnAnswerThatOutlivedItsWatchIsDropped)
{
    // Replies are kept in host.held until the test answers them, which lets an answer arrive after
    // its watch is over.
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
    // The second start replaces the first watch while its poll is unanswered, so held[0] belongs
    // to the old job and held[1] to the new one.
    startAndSettle(3);
    startAndSettle(5);
    ASSERT_EQ(host.held.size(), 2u);
    // The total of 9 fits neither job, so it would show at once if this late answer were taken for
    // the new watch.
    host.held[0]->success(statusMap({true, false, 2, 9}));
    host.settle();
    EXPECT_EQ(progress.totalPages(), 5);
    EXPECT_EQ(progress.pagesDone(), 0);
    host.held[1]->success(statusMap({true, false, 1, 5}));
    host.settle();
    EXPECT_EQ(progress.pagesDone(), 1);
    EXPECT_EQ(activity, std::vector<bool> {false});
}

// The status of a job as the host tells it.
struct Job
{
    // The constructor is not explicit, so the tables can write a job as a short braced list. In
    // the initialisers the name in brackets is the parameter and the one before it the member. The
    // id defaults to 7, the job most tests follow.
    Job(std::string state, int pages = 0, bool known = true, bool stopped = false, std::string reason = {}, int id = 7)
        : state(std::move(state))
        , pages(pages)
        , known(known)
        , stopped(stopped)
        , reason(std::move(reason))
        , id(id)
    {
    }
    std::string state; // the host's jobState
    int pages; // pagesCompleted
    bool known;
    bool stopped; // printerStopped
    std::string reason; // printerStateMessage
    int id;
};

// Turns a job into the host's answer. An ended job reports 0 in pagesPrinted and totalPages but
// keeps its pages in pagesCompleted, so the final count has to be read from there. A job that is
// not known gets an empty jobState.
EncodableValue jobMap(const Job &j)
{
    // These four states count as still in the queue. Any other, such as completed, canceled,
    // aborted or gone, makes the job inactive.
    const bool active = j.state == "pending" || j.state == "held" || j.state == "processing" || j.state == "stopped";
    EncodableMap map = testing::channelMap({
        {"active", EncodableValue(active)},
        {"spooling", EncodableValue(false)},
        {"pagesPrinted", EncodableValue(int32_t(active ? j.pages : 0))},
        {"totalPages", EncodableValue(int32_t(active ? 3 : 0))},
        {"status", EncodableValue(int32_t(0))},
        {"known", EncodableValue(j.known)},
        {"jobId", EncodableValue(int32_t(j.id))},
        {"documentName", EncodableValue("TessaVora Print #1-" + std::to_string(j.id))},
        {"jobPages", EncodableValue(int32_t(3))},
        {"jobState", EncodableValue(j.known ? j.state : std::string())},
        {"jobStateReasons", EncodableValue(EncodableList {})},
        {"pagesCompleted", EncodableValue(int32_t(j.pages))},
        {"printerStopped", EncodableValue(j.stopped)},
        {"printerStateMessage", EncodableValue(j.reason)},
    });
    return EncodableValue(map);
}

// The watch with a statistics store: a job of 3 pages is counted as the
// print road counts it, when the host accepted it.
class JobEndTest : public ::testing::Test
{
protected:
    tv::testing::FakePrintingHost host;
    FakeClock clock;
    PrintProgress progress;
    tv::testing::StatisticsStore store {tv::testing::localTime(2025, 3, 1, 10)};
    // The initialiser calls makeMonitor(), which uses the host, the clock, the progress and the
    // store, so those must be declared above it.
    std::unique_ptr<PrintQueueMonitor> monitor = makeMonitor();
    std::vector<PrintJobEnd> ends;
    std::set<PrintJobCondition> conditions;
    // The answers per job id, in turn, the last one from then on.
    std::map<int, std::vector<Job>> scripts;
    // How many answers each job has used. A test that replaces a job's script sets its entry back
    // to 0.
    std::map<int, std::size_t> next;
    int current = 7; // the job the host sent last

    // Used at the start and again for the simulated restart. The second call adds another
    // connection to the same progress object, which does no harm because conditions is a set and
    // takes each value once.
    std::unique_ptr<PrintQueueMonitor> makeMonitor()
    {
        auto m = std::make_unique<PrintQueueMonitor>(progress, host.client(), nullptr, clock);
        // The ledger gives the monitor the statistics it corrects and the preferences in which it
        // remembers unfinished jobs.
        m->setLedger(store.statistics.get(), &store.prefs);
        QObject::connect(m.get(), &PrintQueueMonitor::jobEnded,
                         [this](const PrintJobEnd &end) { ends.push_back(end); });
        QObject::connect(&progress, &PrintProgress::changed, [this] { conditions.insert(progress.condition()); });
        return m;
    }

    // Answers each poll from the script of the job it asks about, so two jobs can be followed side
    // by side with their own sequences.
    void SetUp() override
    {
        // Without arguments the host answers of the job it sent last (7).
        host.answerWith("getActivePrintJobWindows", [this](const MethodCall &call, Reply reply) {
            int id = current;
            if (const auto *args = call.arguments.getIf<EncodableMap>())
                id = channels::optional<int32_t>(*args, "jobId", channels::IfNull::Absent).valueOr(7);
            auto &list = scripts[id];
            // A job without a script is answered as known but gone, as if it had vanished from the
            // queue.
            if (list.empty()) {
                reply.success(jobMap(Job("gone", 0, true, false, {}, id)));
                return;
            }
            // The position is held at the last entry, so a job keeps its final state however often
            // it is asked about.
            const Job &j = list[std::min(next[id], list.size() - 1)];
            ++next[id];
            reply.success(jobMap(j));
        });
    }

    // The job is started and polled before it is counted. Its history entry is then tied to the
    // watch by its timestamp, which is how a later correction finds the right entry. Three pages
    // at 6.0 make the cost 2.0 a page.
    void printAndCount(const QString &printer = u"TV_Photo"_s)
    {
        monitor->start(3, printer);
        host.settle();
        store.recordAt(tv::testing::localTime(2025, 3, 1, 11), 3, 6.0);
        monitor->counted(store.statistics->history().back().ts, 3);
    }
    void tick()
    {
        clock.advance(PrintQueueMonitor::kPollInterval);
        host.settle();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    int polls() const { return host.callsOf("getActivePrintJobWindows"); }
};

// Each job is counted with 3 pages at first and corrected when it ends. Cancelled after one page,
// it keeps 1 page and a cost of 2.0. Aborted with none, its entry disappears. A completed job that
// reports 0 pages keeps its 3, since the driver may simply not count.
TEST_F(JobEndTest, EachEndLeavesTheStatisticsAtThePagesThatCameOut)
{
    struct Row
    {
        const char *name;
        std::vector<Job> statuses;
        PrintJobCondition seen;
        PrintJobEnd::Kind end;
        qint64 pages; // in the statistics afterwards
        qint64 jobs;
    };
    const Row rows[] = {
        {"printed",
         {{"processing", 1}, {"completed", 3}},
         PrintJobCondition::printing,
         PrintJobEnd::Kind::completed,
         3,
         1},
        {"a driver that reports no pages",
         {{"processing", 0}, {"completed", 0}},
         PrintJobCondition::printing,
         PrintJobEnd::Kind::completed,
         3,
         1},
        {"cancelled after one page",
         {{"processing", 1}, {"canceled", 1}},
         PrintJobCondition::printing,
         PrintJobEnd::Kind::cancelled,
         1,
         1},
        {"held, then aborted",
         {{"held", 0, true, false, "the printer reports a fault"}, {"aborted", 0}},
         PrintJobCondition::held,
         PrintJobEnd::Kind::aborted,
         0,
         0},
        {"waiting on a stopped queue, then printed",
         {{"pending", 0, true, true, "Paused"}, {"completed", 3}},
         PrintJobCondition::waiting,
         PrintJobEnd::Kind::completed,
         3,
         1},
        {"removed with its queue after two pages",
         {{"processing", 2}, {"gone", 0}},
         PrintJobCondition::printing,
         PrintJobEnd::Kind::removed,
         2,
         1},
    };
    int id = 10; // each print is a job of its own
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The statistics, the ends and the conditions are emptied for each row, so the totals
        // below belong to one job.
        store.statistics->resetEvent();
        ends.clear();
        conditions.clear();
        current = ++id;
        // The answers are copied from the row and given the row's own id, because the table leaves
        // them at the default of 7.
        scripts[id] = row.statuses;
        for (Job &j : scripts[id])
            j.id = id;
        printAndCount();
        // The first status was used while printing. Three ticks leave room for the second one and
        // for whatever the monitor still needs to end the watch.
        ticks(3);
        EXPECT_FALSE(monitor->isRunning());
        EXPECT_FALSE(progress.active());
        EXPECT_TRUE(conditions.count(row.seen));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].kind, row.end);
        // For the removed job the last answer says 0 pages, so the 2 expected here can come just
        // from the count seen before it vanished.
        EXPECT_EQ(store.statistics->pagesPrinted(), row.pages);
        EXPECT_EQ(store.statistics->todayStats().pages, row.pages);
        EXPECT_EQ(store.statistics->jobsCount(), row.jobs);
        EXPECT_EQ(store.statistics->history().size(), std::size_t(row.jobs));
        // With no job left the history is empty, and back() on an empty list is undefined.
        if (row.jobs > 0) {
            EXPECT_EQ(store.statistics->history().back().pages, row.pages);
            EXPECT_DOUBLE_EQ(store.statistics->totalCost(), 2.0 * double(row.pages));
        }
        // A normal end has no text to show. Every other kind must explain itself.
        EXPECT_EQ(jobEndText(ends[0]).isEmpty(), row.end == PrintJobEnd::Kind::completed);
        EXPECT_EQ(monitor->followedCount(), 0);
        // Nothing is left to follow, so the stored list must go as well. Otherwise the next start
        // would ask about a finished job.
        EXPECT_FALSE(store.prefs.contains(QString::fromLatin1(kFollowedJobsKey)));
    }
}

TEST_F(JobEndTest, AServiceThatDoesNotAnswerIsAskedLessOftenAndEndsNothing)
{
    // The third field is known: false stands for a print service that gave no answer about the
    // job. Five such answers lie between a normal one and the end.
    scripts[7]
        = {{"processing", 1},        {"processing", 1, false}, {"processing", 1, false}, {"processing", 1, false},
           {"processing", 1, false}, {"processing", 1, false}, {"completed", 3}};
    printAndCount();
    ASSERT_EQ(polls(), 1);
    std::vector<int> askedAt; // in poll intervals from the start
    // The limit of 40 ticks keeps the loop finite should the watch not end.
    for (int t = 1; t <= 40 && monitor->isRunning(); ++t) {
        // Comparing the number of polls before and after a tick shows in which intervals the
        // monitor asked at all.
        const int before = polls();
        tick();
        if (polls() > before)
            askedAt.push_back(t);
        if (monitor->isRunning()) {
            EXPECT_TRUE(ends.empty()) << "an unanswered poll is no end";
        }
    }
    // Unanswered at 1, 2, 4, 8, 16; answered again at 24 (the longest
    // pause is 8 intervals).
    EXPECT_EQ(askedAt, (std::vector<int> {1, 2, 4, 8, 16, 24}));
    EXPECT_TRUE(conditions.count(PrintJobCondition::serviceAway));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].kind, PrintJobEnd::Kind::completed);
    EXPECT_EQ(store.statistics->pagesPrinted(), 3);
}

TEST_F(JobEndTest, AnEarlierJobStaysFollowedAndMarksItsQueueWhileItWaits)
{
    // A single held answer repeats for as long as the test polls, so job 7 stays in the queue.
    scripts[7] = {{"held", 0, true, false, "the printer reports a fault"}};
    printAndCount();
    ASSERT_TRUE(monitor->waitingOn(u"TV_Photo"_s));
    EXPECT_EQ(monitor->waitingOn(u"TV_Photo"_s)->condition, PrintJobCondition::held);
    EXPECT_EQ(monitor->waitingOn(u"TV_Photo"_s)->reason, u"the printer reports a fault"_s);
    // The wait belongs to one printer, so another queue must not be marked.
    EXPECT_FALSE(monitor->waitingOn(u"TV_Other"_s));
    const QString shown = jobConditionText(PrintJobCondition::held, u"the printer reports a fault"_s);
    EXPECT_TRUE(shown.contains(u"the printer reports a fault"_s)) << shown.toStdString();

    // The user prints anyway, elsewhere: job 8 is watched, 7 followed
    // until it ends, and its count goes then.
    scripts[7] = {{"held", 0, true, false, "the printer reports a fault"}, {"aborted", 0}};
    // The new script starts from its first entry, so job 7 is seen held once more before it is
    // aborted.
    next[7] = 0;
    // Set before the next start, because a poll without a job id is answered for the job sent
    // last.
    current = 8;
    scripts[8] = {{"processing", 1, true, false, {}, 8}, {"completed", 3, true, false, {}, 8}};
    monitor->start(3, u"TV_Other"_s);
    host.settle();
    // The second job is recorded five minutes later, so its timestamp differs from the first and
    // each correction reaches its own entry.
    store.recordAt(tv::testing::localTime(2025, 3, 1, 11, 5), 3, 6.0);
    monitor->counted(store.statistics->history().back().ts, 3);
    EXPECT_EQ(monitor->followedCount(), 2);
    ticks(3);
    // Job 8 ends first, as job 7 is still held when it is next asked about. The order of the two
    // ends is therefore fixed.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].kind, PrintJobEnd::Kind::completed);
    EXPECT_EQ(ends[1].kind, PrintJobEnd::Kind::aborted);
    EXPECT_EQ(ends[1].printerName, u"TV_Photo"_s);
    EXPECT_FALSE(monitor->waitingOn(u"TV_Photo"_s));
    // Both jobs were counted, 6 pages in all. The aborted one takes its 3 pages and its job back
    // out.
    EXPECT_EQ(store.statistics->pagesPrinted(), 3);
    EXPECT_EQ(store.statistics->jobsCount(), 1);
    EXPECT_EQ(monitor->followedCount(), 0);
    const int before = polls();
    ticks(3);
    EXPECT_EQ(polls(), before) << "nothing left to follow";
}

TEST_F(JobEndTest, AJobStillWaitingAtCloseIsFollowedOnTheNextStart)
{
    scripts[7] = {{"pending", 0, true, true, "Paused"}};
    printAndCount();
    // The job is stored while it waits, not at closing, so it is remembered even if the program
    // ends abruptly.
    EXPECT_TRUE(store.prefs.contains(QString::fromLatin1(kFollowedJobsKey)));
    // The program closes, and starts again with what it stored.
    monitor.reset();
    store.statistics = std::make_unique<PrintStatistics>(&store.prefs, store.clock);
    // Wraps load() in a task with a value, so the test can tell that it ran to its end. The lambda
    // has a name and so outlives the coroutine that uses its capture.
    const auto load = [this]() -> QCoro::Task<bool> {
        co_await store.statistics->load();
        co_return true;
    };
    ASSERT_TRUE(tv::testing::awaitTask(load()));
    ASSERT_EQ(store.statistics->pagesPrinted(), 3);
    monitor = makeMonitor();
    // A poll without an id would now be looked up under 0 and answered as gone. Job 7's script is
    // reached just by asking for it by id.
    current = 0; // this run has sent nothing
    scripts[7] = {{"pending", 0, true, true, "Paused"}, {"canceled", 0}};
    next[7] = 0;
    monitor->resumeRemembered();
    host.settle();
    // The printer name was not given again in this run, so it must have come from what was stored.
    EXPECT_TRUE(monitor->waitingOn(u"TV_Photo"_s));
    tick();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].kind, PrintJobEnd::Kind::cancelled);
    // The 3 pages were counted before the restart, yet the cancelled job still takes them out, so
    // the link to its history entry was stored too.
    EXPECT_EQ(store.statistics->pagesPrinted(), 0);
    EXPECT_EQ(store.statistics->jobsCount(), 0);
    EXPECT_FALSE(store.prefs.contains(QString::fromLatin1(kFollowedJobsKey)));
    const MethodCall &asked = host.calls.back();
    const auto *args = asked.arguments.getIf<EncodableMap>();
    ASSERT_TRUE(args);
    // The fallback is 0, so a call without the id fails here and cannot pass as 7.
    EXPECT_EQ(channels::optional<int32_t>(*args, "jobId", channels::IfNull::Absent).valueOr(0), 7);
}

TEST(PrintProgressState, MarkCancellingOnlyWhileWatching)
{
    PrintProgress progress;
    int told = 0;
    QObject::connect(&progress, &PrintProgress::changed, [&told] { ++told; });
    // Before a job is watched there is nothing to cancel, so the call sets no mark and sends no
    // signal.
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
    // Starting, the page count, the cancel mark and the finish each send one signal. The refused
    // mark at the beginning sent none.
    EXPECT_EQ(told, 4);
}

} // namespace
} // namespace tv
