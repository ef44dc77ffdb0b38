// The event's statistics: what a start finds stored, recording and its
// 500-job history, the reset, and the last 7 and 30 calendar days across
// Israel's clock changes (the tests run in Asia/Jerusalem).

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/printui/billing.h"
#include "app/printui/print_statistics.h"

#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace tv {

// The tests run PrintStatistics over a real preferences file and a fake clock, planting stored
// texts and then checking what a load makes of them. store() writes a key, loaded() builds an
// object and awaits its load, and record() adds a job to it. Keys have to be stored before
// loaded() runs, since the load reads them. To see what reached the file, several tests open a
// second Preferences on the same path, where a value held only in memory would not show. PrintTo
// stays outside the anonymous namespace because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const DailyPrintStats &stats, std::ostream *os)
{
    *os << "{pages " << stats.pages << ", jobs " << stats.jobs << ", cost " << stats.cost << "}";
}

namespace {

QDateTime local(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Goes through UTC milliseconds, so the clock holds an instant and the zone offset is already
// applied: 15:30 on 10 May 2026 in Jerusalem is 12:30 UTC.
Clock::WallTime wallAt(const QDateTime &t)
{
    return Clock::WallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

class StatisticsTest : public ::testing::Test
{
protected:
    // Declared before prefs, which is built from it. The path is kept so that a test can open the
    // same file a second time.
    const QString file = QString::fromStdString(tv::testing::makeTempDir("stats") + "/prefs.json");
    Preferences prefs {file};
    // Later expectations count from this moment: two hours on is 17:30 the same day, thirty hours
    // on is 21:30 on 11 May.
    FakeClock clock {wallAt(local(2026, 5, 10, 15, 30))};

    // A failed ASSERT here returns from the helper only; the test is marked failed but carries on.
    void store(const QString &key, const QString &text) { ASSERT_TRUE(prefs.setString(key, text)); }

    // A statistics store loaded from what is stored now.
    std::unique_ptr<PrintStatistics> loaded()
    {
        auto statistics = std::make_unique<PrintStatistics>(&prefs, clock);
        // Wraps the load so that awaitTask has a bool to hand back. The closure is a named
        // variable because its captures live in the closure and not in the coroutine frame, so it
        // has to outlast the await.
        auto load = [&]() -> QCoro::Task<bool> {
            co_await statistics->load();
            co_return true;
        };
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(tv::testing::awaitTask(load()));
        EXPECT_TRUE(statistics->isLoaded());
        return statistics;
    }

    // Demands success for a job of zero pages too: a job that is not counted still reports
    // success. An empty optional fails the check before it could be dereferenced.
    static void record(PrintStatistics &statistics, qint64 pages, double cost, int images = 1)
    {
        PrintJobMeta meta;
        meta.imagesCount = images;
        const std::optional<Result<>> done = tv::testing::awaitTask(statistics.recordPrint(meta, pages, cost));
        ASSERT_TRUE(done && done->isSuccess());
    }
};

TEST_F(StatisticsTest, FirstStartBeginsAnEventAndWritesEveryKey)
{
    const auto statistics = loaded();
    EXPECT_EQ(statistics->eventStart(), local(2026, 5, 10, 15, 30));
    EXPECT_EQ(statistics->pagesPrinted(), 0);
    EXPECT_EQ(statistics->jobsCount(), 0);

    // Written through at once, not left to the coalesced write.
    const Preferences reread(file);
    EXPECT_EQ(reread.getInt(u"event_start_ts_v1"_s), local(2026, 5, 10, 15, 30).toMSecsSinceEpoch());
    EXPECT_EQ(reread.getInt(u"event_pages_printed_v1"_s), 0);
    EXPECT_EQ(reread.getInt(u"event_jobs_count_v1"_s), 0);
    // Empty collections are written as an empty object and an empty array, not left out, so a
    // first start leaves no key missing.
    EXPECT_EQ(reread.getString(u"event_daily_stats_v1"_s), u"{}"_s);
    EXPECT_EQ(reread.getString(u"event_print_history_v1"_s), u"[]"_s);
    EXPECT_EQ(reread.getDouble(u"event_total_cost_v1"_s), 0.0);
}

TEST_F(StatisticsTest, EachKeyIsReadOnItsOwnAndALostCounterIsRebuilt)
{
    const qint64 start = local(2026, 5, 1, 9, 0).toMSecsSinceEpoch();
    // The days add up to 5 pages, 3 jobs and 10.5 in cost, while the stored counters say 40, 20
    // and 80.0. Each result therefore shows whether it was read or rebuilt. The newer day comes
    // first in the text, so the position alone does not give the oldest day.
    const QString daily
        = uR"({"2026-05-03":{"pages":4,"jobs":2,"cost":8.0},"2026-05-02":{"pages":1,"jobs":1,"cost":2.5}})"_s;
    // Two jobs here against three in the days: a rebuilt job count of 3 can only have come from
    // the days.
    const QString history = u"[{\"ts\":"_s + QString::number(local(2026, 5, 2, 10, 0).toMSecsSinceEpoch())
        + uR"(,"pages":1},{"ts":)"_s + QString::number(local(2026, 5, 3, 11, 0).toMSecsSinceEpoch())
        + uR"(,"pages":4}])"_s;
    const struct
    {
        const char *tag;
        // Changes the full set of stored keys for one row; it runs after they are written and
        // before the load.
        std::function<void()> setUp;
        qint64 pages, jobs;
        QDateTime start;
        double cost;
        // Both jobs of the history survive in the rows that leave this out; only the last row
        // removes the history and expects 0.
        std::size_t jobsKept = 2;
    } rows[] = {
        {"all stored", [] {}, 40, 20, QDateTime::fromMSecsSinceEpoch(start), 80.0},
        {"no job count: rebuilt, the days and jobs kept", [&] { prefs.remove(u"event_jobs_count_v1"_s); }, 40, 3,
         QDateTime::fromMSecsSinceEpoch(start), 80.0},
        {"a page count of another kind", [&] { prefs.setString(u"event_pages_printed_v1"_s, u"40"_s); }, 5, 20,
         QDateTime::fromMSecsSinceEpoch(start), 80.0},
        {"no cost", [&] { prefs.remove(u"event_total_cost_v1"_s); }, 40, 20, QDateTime::fromMSecsSinceEpoch(start),
         10.5},
        {"no start: the oldest day", [&] { prefs.remove(u"event_start_ts_v1"_s); }, 40, 20, local(2026, 5, 2, 0, 0),
         80.0},
        {"only the days are left",
         [&] {
             for (const char *key : {"event_start_ts_v1", "event_pages_printed_v1", "event_jobs_count_v1",
                                     "event_print_history_v1", "event_total_cost_v1"})
                 prefs.remove(QString::fromLatin1(key));
         },
         5, 3, local(2026, 5, 2, 0, 0), 10.5, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // Every row starts again from the complete set, so a key removed or given another type by
        // the row before is back in place.
        ASSERT_TRUE(prefs.clearAll());
        ASSERT_TRUE(prefs.setInt(u"event_start_ts_v1"_s, start));
        ASSERT_TRUE(prefs.setInt(u"event_pages_printed_v1"_s, 40));
        ASSERT_TRUE(prefs.setInt(u"event_jobs_count_v1"_s, 20));
        ASSERT_TRUE(prefs.setDouble(u"event_total_cost_v1"_s, 80.0));
        store(u"event_daily_stats_v1"_s, daily);
        store(u"event_print_history_v1"_s, history);
        row.setUp();
        const auto statistics = loaded();
        EXPECT_EQ(statistics->pagesPrinted(), row.pages);
        EXPECT_EQ(statistics->jobsCount(), row.jobs);
        EXPECT_EQ(statistics->eventStart(), row.start);
        EXPECT_DOUBLE_EQ(statistics->totalCost(), row.cost);
        EXPECT_EQ(statistics->dailyStats().size(), 2);
        EXPECT_EQ(statistics->history().size(), row.jobsKept);
    }

    // With the days gone too, the oldest job dates the event.
    ASSERT_TRUE(prefs.clearAll());
    // A job carries its exact time, so the event starts at 10:00 on 2 May; a day's key could only
    // give midnight.
    store(u"event_print_history_v1"_s, history);
    EXPECT_EQ(loaded()->eventStart(), local(2026, 5, 2, 10, 0));
}

TEST_F(StatisticsTest, BrokenDaysAndHistoryGiveWhatCouldBeRead)
{
    // An entry that is no object is passed over, but an object with a field of the wrong kind
    // stops the reading and keeps what came before. The order is that of the text: 3 May is kept,
    // the broken 1 May stops the loop and 2 May is lost. In date order nothing would have been
    // kept.
    const struct
    {
        const char *tag;
        const char *daily;
        const char *history;
        QStringList days;
        std::size_t jobs;
    } rows[] = {
        {"a day that is a number is skipped",
         R"({"2026-05-01":{"pages":3},"2026-05-02":7})",
         "[]",
         {u"2026-05-01"_s},
         0},
        {"a broken day ends the reading",
         R"({"2026-05-03":{"pages":1},"2026-05-01":{"pages":"x"},"2026-05-02":{}})",
         "[]",
         {u"2026-05-03"_s},
         0},
        {"not JSON", "{", "[", {}, 0},
        {"a job that is a number is skipped", "{}", R"([5,{"pages":2}])", {}, 1},
        {"a broken job ends the reading", "{}", R"([{"pages":1},{"pages":2,"meta":[]},{"pages":3}])", {}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        ASSERT_TRUE(prefs.clearAll());
        // None of the rows has days that add up to a job, so a count of 1 can only be the stored
        // one; rebuilding or resetting would give 0.
        ASSERT_TRUE(prefs.setInt(u"event_jobs_count_v1"_s, 1));
        store(u"event_daily_stats_v1"_s, QString::fromUtf8(row.daily));
        store(u"event_print_history_v1"_s, QString::fromUtf8(row.history));
        const auto statistics = loaded();
        EXPECT_EQ(statistics->dailyStats().keys(), row.days);
        EXPECT_EQ(statistics->history().size(), row.jobs);
        EXPECT_EQ(statistics->jobsCount(), 1) << "a broken text never resets the event";
    }

    // What a job without its fields reads as.
    ASSERT_TRUE(prefs.clearAll());
    store(u"event_print_history_v1"_s, uR"([5,{"pages":2}])"_s);
    const auto statistics = loaded();
    ASSERT_EQ(statistics->history().size(), 1u);
    const PrintHistoryEntry &entry = statistics->history().front();
    // A job without a time takes the clock's, here the fixture's starting moment.
    EXPECT_EQ(entry.ts, local(2026, 5, 10, 15, 30)) << "the load time";
    EXPECT_EQ(entry.pages, 2);
    EXPECT_EQ(entry.cost, 0.0);
    EXPECT_EQ(entry.meta.gridColor, u"darkGray"_s);
    EXPECT_EQ(entry.meta.cutGridWidthMm, 0.1);
    // Missing margins read as four sides at zero, not as an empty map.
    const QMap<QString, double> zeros {{u"top"_s, 0}, {u"right"_s, 0}, {u"bottom"_s, 0}, {u"left"_s, 0}};
    EXPECT_EQ(entry.meta.marginsMm, zeros);
}

TEST_F(StatisticsTest, RecordingCountsTheJobAndWritesAllAtOnce)
{
    const auto statistics = loaded();
    int told = 0;
    QObject::connect(statistics.get(), &PrintStatistics::changed, [&told] { ++told; });
    const QString before = prefs.getString(u"event_daily_stats_v1"_s).value_or(QString());
    // Zero pages make the call do nothing, even with a cost of 5.0: no signal, no count and no
    // write.
    record(*statistics, 0, 5.0);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(statistics->jobsCount(), 0);
    EXPECT_EQ(prefs.getString(u"event_daily_stats_v1"_s), before);

    record(*statistics, 3, 4.5);
    // Still the same date, so both jobs fall into one day's entry.
    clock.advance(std::chrono::hours(2));
    PrintJobMeta meta;
    meta.printerName = u"TV_Photo"_s;
    meta.rows = 2;
    meta.cols = 3;
    meta.marginsMm = {{u"top"_s, 1.4}, {u"right"_s, 1.6}, {u"bottom"_s, 1.1}, {u"left"_s, 1.5}};
    meta.showCutGrid = true;
    meta.cutGridWidthMm = 0.2;
    ASSERT_TRUE(tv::testing::awaitTask(statistics->recordPrint(meta, 2, 3.0))->isSuccess());
    // One signal for each counted job; the job of zero pages sent none.
    EXPECT_EQ(told, 2);
    // 3 + 2 pages, two jobs, 4.5 + 3.0 in cost.
    EXPECT_EQ(statistics->todayStats(), (DailyPrintStats {5, 2, 7.5}));
    EXPECT_EQ(statistics->pagesPrinted(), 5);
    EXPECT_EQ(statistics->jobsCount(), 2);

    // Another store over the same file, right away, reads the whole state.
    Preferences reread(file);
    EXPECT_EQ(reread.getInt(u"event_pages_printed_v1"_s), 5);
    EXPECT_EQ(reread.getInt(u"event_jobs_count_v1"_s), 2);
    EXPECT_EQ(reread.getDouble(u"event_total_cost_v1"_s), 7.5);
    EXPECT_EQ(reread.getString(u"event_daily_stats_v1"_s), uR"({"2026-05-10":{"pages":5,"jobs":2,"cost":7.5}})"_s);
    // Pins the stored form exactly: the field order, a whole cost written as 3.0, and null for the
    // paper fields that were not set.
    const QString secondJob = u"{\"ts\":"_s + QString::number(local(2026, 5, 10, 17, 30).toMSecsSinceEpoch())
        + uR"(,"pages":2,"cost":3.0,"meta":{"printerName":"TV_Photo","paperId":null,)"_s
          uR"("paperName":null,"rows":2,"cols":3,"marginsMm":{"top":1.4,"right":1.6,"bottom":1.1,)"_s
          uR"("left":1.5},"imagesCount":0,"totalDuplicates":0,"showCutGrid":true,)"_s
          uR"("cutGridWidthMm":0.2,"gridColor":"darkGray"}})"_s;
    // The leading comma shows that the new job is appended after the first one, so the history
    // runs from oldest to newest.
    EXPECT_TRUE(reread.getString(u"event_print_history_v1"_s)->endsWith(u',' + secondJob + u']'));

    // And a later start reads the same jobs back.
    Preferences restarted(file);
    PrintStatistics again(&restarted, clock);
    ASSERT_TRUE(tv::testing::awaitTask([&]() -> QCoro::Task<bool> {
        co_await again.load();
        co_return true;
    }()));
    EXPECT_EQ(again.history(), statistics->history());
}

TEST_F(StatisticsTest, HistoryKeepsTheLast500JobsWhileTheCountersKeepCounting)
{
    QStringList entries;
    // imagesCount numbers the jobs 0 to 499, which lets the checks below tell which one was
    // dropped.
    for (int i = 0; i < PrintStatistics::kHistoryLimit; ++i)
        entries << u"{\"pages\":1,\"meta\":{\"imagesCount\":%1}}"_s.arg(i);
    store(u"event_print_history_v1"_s, u'[' + entries.join(u',') + u']');
    ASSERT_TRUE(prefs.setInt(u"event_pages_printed_v1"_s, 500));
    ASSERT_TRUE(prefs.setInt(u"event_jobs_count_v1"_s, 500));
    ASSERT_TRUE(prefs.setInt(u"event_start_ts_v1"_s, 0));
    ASSERT_TRUE(prefs.setDouble(u"event_total_cost_v1"_s, 500.0));
    const auto statistics = loaded();
    ASSERT_EQ(statistics->history().size(), 500u);

    // The 501st job pushes out number 0, so the front is 1 and the back is 500. The counters are
    // not recomputed from the shortened list: 500 + 2 pages, 500 + 1 jobs, 500.0 + 2.0 in cost.
    record(*statistics, 2, 2.0, 500);
    ASSERT_EQ(statistics->history().size(), 500u);
    EXPECT_EQ(statistics->history().front().meta.imagesCount, 1) << "the oldest job went";
    EXPECT_EQ(statistics->history().back().meta.imagesCount, 500);
    EXPECT_EQ(statistics->pagesPrinted(), 502);
    EXPECT_EQ(statistics->jobsCount(), 501);
    EXPECT_DOUBLE_EQ(statistics->totalCost(), 502.0);
}

TEST_F(StatisticsTest, ResetStartsANewEventAndLeavesThePriceAlone)
{
    // The price lives in the same preferences file, so a reset that cleared the whole file would
    // lose it.
    ASSERT_TRUE(savePricePerPage(&prefs, 2.5));
    const auto statistics = loaded();
    record(*statistics, 4, 10.0);
    clock.advance(std::chrono::hours(30));
    ASSERT_TRUE(tv::testing::awaitTask(statistics->resetEvent())->isSuccess());
    // The new event starts at the moment of the reset, not at midnight.
    EXPECT_EQ(statistics->eventStart(), local(2026, 5, 11, 21, 30));
    EXPECT_EQ(statistics->pagesPrinted(), 0);
    EXPECT_TRUE(statistics->history().empty());
    EXPECT_TRUE(statistics->dailyStats().isEmpty());
    EXPECT_EQ(statistics->totalCost(), 0.0);
    const Preferences reread(file);
    EXPECT_EQ(reread.getString(u"event_print_history_v1"_s), u"[]"_s);
    EXPECT_EQ(readPricePerPage(&reread), 2.5);
}

TEST_F(StatisticsTest, LastDaysCountCalendarDaysAcrossClockChanges)
{
    // Israel: summer time from Friday 2026-03-27 02:00, winter time from
    // Sunday 2026-10-25 02:00.
    const struct
    {
        // Counting back in blocks of 24 hours would go wrong here. Six blocks before midnight on
        // 26 October is 01:00 on 20 October, past that day's start. Six blocks before 00:15 on 28
        // March is 23:15 on 21 March, one day too many.
        const char *tag;
        QDateTime now;
    } rows[] = {
        {"just after the autumn change", local(2026, 10, 26, 0, 30)},
        {"on the autumn change", local(2026, 10, 25, 23, 59)},
        {"just after the spring change", local(2026, 3, 28, 0, 15)},
        {"a week into summer time", local(2026, 4, 2, 23, 45)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        ASSERT_TRUE(prefs.clearAll());
        // One page on each of the 40 days before today, today and the
        // day after, and keys that are no date.
        const QDate today = row.now.date();
        QStringList days;
        // -1 is tomorrow, which must stay out of the sums; 0 is today, which counts as the first
        // of the days.
        for (int back = -1; back <= 40; ++back)
            days << u"\"%1\":{\"pages\":1,\"jobs\":1,\"cost\":0.5}"_s.arg(dateKey(today.addDays(-back)));
        // 100 pages each, so counting either key would show at once. 30 February would sort inside
        // the 30 days before 28 March if keys were compared as plain text.
        days << u"\"junk\":{\"pages\":100}"_s << u"\"2026-02-30\":{\"pages\":100}"_s;
        store(u"event_daily_stats_v1"_s, u'{' + days.join(u',') + u'}');
        ASSERT_TRUE(prefs.setInt(u"event_jobs_count_v1"_s, 0));

        FakeClock at(wallAt(row.now));
        PrintStatistics statistics(&prefs, at);
        ASSERT_TRUE(tv::testing::awaitTask([&]() -> QCoro::Task<bool> {
            co_await statistics.load();
            co_return true;
        }()));
        // Today and the six dates before it, at 0.5 each.
        EXPECT_EQ(statistics.last7Days(), (DailyPrintStats {7, 7, 3.5}));
        EXPECT_EQ(statistics.last30Days().pages, 30);
        EXPECT_EQ(statistics.statsForLastDays(1).pages, 1);
        EXPECT_EQ(statistics.statsForLastDays(0), DailyPrintStats {});
    }
}

TEST(DateKeys, ParseBackOnlyRealDates)
{
    // Exactly three numeric parts that form a real date; leading zeros are not required.
    const struct
    {
        const char *key;
        QDate date; // invalid: none
    } rows[] = {
        {"2025-03-01", QDate(2025, 3, 1)},
        {"2025-3-1", QDate(2025, 3, 1)},
        {"2025-03", QDate()},
        {"2025-03-01-1", QDate()},
        {"a-b-c", QDate()},
        {"2025-02-30", QDate()},
        {"", QDate()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        const std::optional<QDate> parsed = parseDateKey(QString::fromLatin1(row.key));
        // Invalid QDates compare equal, so a row without a date passes when nothing was parsed.
        EXPECT_EQ(parsed.value_or(QDate()), row.date);
    }
    // The year is padded to four digits, which keeps keys in date order when they are sorted as
    // text.
    EXPECT_EQ(dateKey(QDate(987, 1, 2)), u"0987-01-02"_s);
}

} // namespace
} // namespace tv
