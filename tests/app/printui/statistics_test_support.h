#pragma once

// A statistics store filled the way the print road fills it: recordPrint at
// fixed local times of a fake clock (the tests run in Asia/Jerusalem).

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/printui/print_statistics.h"

#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::testing {

inline QDateTime localTime(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

inline Clock::WallTime wallAt(const QDateTime &t)
{
    return Clock::WallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

inline PrintJobMeta jobMeta(std::optional<QString> printer, std::optional<QString> paper, int rows = 2, int cols = 3)
{
    PrintJobMeta meta;
    meta.printerName = std::move(printer);
    meta.paperName = std::move(paper);
    meta.rows = rows;
    meta.cols = cols;
    meta.imagesCount = 4;
    meta.totalDuplicates = 6;
    return meta;
}

class StatisticsStore
{
public:
    // The clock starts at start; recordings move it forward only.
    explicit StatisticsStore(const QDateTime &start)
        : clock(wallAt(start))
    {
        const auto load = [this]() -> QCoro::Task<bool> {
            co_await statistics->load();
            co_return true;
        };
        EXPECT_TRUE(awaitTask(load()));
    }

    // Moves the clock to at (never back) and records a job there.
    void recordAt(const QDateTime &at, qint64 pages, double cost, const PrintJobMeta &meta = {})
    {
        moveTo(at);
        const std::optional<Result<>> done = awaitTask(statistics->recordPrint(meta, pages, cost));
        ASSERT_TRUE(done && done->isSuccess());
    }

    void moveTo(const QDateTime &at)
    {
        const auto now = clock.wallNow();
        const auto target = wallAt(at);
        ASSERT_GE(target, now) << "the fake clock only moves forward";
        clock.advance(target - now);
    }

    const QString file = QString::fromStdString(makeTempDir("stats") + "/prefs.json");
    Preferences prefs {file};
    FakeClock clock;
    std::unique_ptr<PrintStatistics> statistics = std::make_unique<PrintStatistics>(&prefs, clock);
};

} // namespace tv::testing
