#pragma once

// The statistics of the current event: when it began, the pages and jobs
// printed, the totals of every calendar day, the last 500 jobs with their
// page set-up, and the summed cost. Loaded once at start-up; every change
// is written back at once, all keys in one write, so a crash leaves either
// the state before it or the one after it.

#include "app/core/clock.h"
#include "app/core/result.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace tv {

class Preferences;

inline constexpr const char *kEventStartKey = "event_start_ts_v1";
inline constexpr const char *kEventPagesKey = "event_pages_printed_v1";
inline constexpr const char *kEventJobsKey = "event_jobs_count_v1";
inline constexpr const char *kEventDailyKey = "event_daily_stats_v1";
inline constexpr const char *kEventHistoryKey = "event_print_history_v1";
inline constexpr const char *kEventCostKey = "event_total_cost_v1";

// One day's totals, or the sum over several days.
struct DailyPrintStats
{
    qint64 pages = 0;
    qint64 jobs = 0;
    double cost = 0;

    friend bool operator==(const DailyPrintStats &, const DailyPrintStats &) = default;
};

// The page set-up of one printed job, as the print road fills it.
struct PrintJobMeta
{
    std::optional<QString> printerName;
    std::optional<QString> paperId;
    std::optional<QString> paperName;
    int rows = 0;
    int cols = 0;
    QMap<QString, double> marginsMm; // top, right, bottom, left
    int imagesCount = 0;
    int totalDuplicates = 0;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.1;
    QString gridColor = QStringLiteral("darkGray");

    friend bool operator==(const PrintJobMeta &, const PrintJobMeta &) = default;
};

struct PrintHistoryEntry
{
    QDateTime ts; // local time of the recording
    qint64 pages = 0;
    double cost = 0;
    PrintJobMeta meta;

    friend bool operator==(const PrintHistoryEntry &, const PrintHistoryEntry &) = default;
};

struct EventCounters
{
    QDateTime startTs;
    qint64 pagesPrinted = 0;
    qint64 jobsCount = 0;
};

// The local calendar date as "2025-03-01".
QString dateKey(const QDate &date);
// The date of such a key; none for anything else (also for a date that
// does not exist, such as 2025-02-30).
std::optional<QDate> parseDateKey(const QString &key);

class PrintStatistics : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 500;

    explicit PrintStatistics(Preferences *prefs, Clock &clock = systemClock(), QObject *parent = nullptr);

    // Reads every key on its own. Nothing stored at all starts a new event;
    // a missing counter is rebuilt from the daily totals and a missing start
    // from the oldest day or job, so a lost key never wipes the event.
    QCoro::Task<> load();
    // Nothing happens for pages of 0 or less.
    QCoro::Task<Result<>> recordPrint(const PrintJobMeta &meta, qint64 pages, double cost);
    // A job counted when the print server accepted it, of which fewer
    // pages came out (cancelled, aborted, removed): its history entry (by
    // its time), its day and the event's totals go down to pagesOut, the
    // cost with them; a job of which nothing came out is no job. Nothing
    // happens when pagesOut is not below the count or the entry is no
    // longer held (the event was reset, or the history dropped it).
    QCoro::Task<Result<>> correctPrint(const QDateTime &recordedAt, qint64 pagesOut);
    // A new event: counters, days, history and cost cleared, now the start.
    QCoro::Task<Result<>> resetEvent();

    bool isLoaded() const { return m_loaded; }
    EventCounters counters() const { return {m_eventStart, m_pagesPrinted, m_jobsCount}; }
    const QDateTime &eventStart() const { return m_eventStart; }
    qint64 pagesPrinted() const { return m_pagesPrinted; }
    qint64 jobsCount() const { return m_jobsCount; }
    double totalCost() const { return m_totalCost; }
    // Oldest first.
    const std::vector<PrintHistoryEntry> &history() const { return m_history; }
    const QMap<QString, DailyPrintStats> &dailyStats() const { return m_daily; }

    DailyPrintStats todayStats() const;
    // Today and the n − 1 calendar days before it.
    DailyPrintStats statsForLastDays(int n) const;
    DailyPrintStats last7Days() const { return statsForLastDays(7); }
    DailyPrintStats last30Days() const { return statsForLastDays(30); }

signals:
    void changed();

private:
    QDateTime now() const;
    Result<> persist();

    QPointer<Preferences> m_prefs;
    Clock &m_clock;
    QDateTime m_eventStart;
    qint64 m_pagesPrinted = 0;
    qint64 m_jobsCount = 0;
    QMap<QString, DailyPrintStats> m_daily;
    std::vector<PrintHistoryEntry> m_history;
    double m_totalCost = 0;
    bool m_loaded = false;
};

} // namespace tv
