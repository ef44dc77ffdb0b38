#pragma once

// Follows the job the host sent last in the print queue: a poll at once and
// then every 2 seconds, for at most one hour. Pages that come out go to the
// print progress and, once per new highest count, to the job-activity
// action. The job's end is the queue's word on it (completed, cancelled,
// aborted, gone from the queue); with a host that does not tell it, two
// polls in a row that find the job neither queued nor being sent end the
// watch and report it finished. A poll the print service could not answer
// is "not known yet": asked again later, at growing intervals, never an
// end.
//
// A job counted in the statistics when the host accepted it stays followed
// until its end, also when a newer job replaced its watch and across a
// restart of the program (its record lives in the preferences); when it
// ends with fewer pages out than were counted, the statistics are
// corrected to the pages the printer reported.

#include "app/core/clock.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_progress.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class Preferences;
class PrintStatistics;

inline constexpr const char *kFollowedJobsKey = "print_followed_jobs_v1";

struct PrintJobEnd
{
    enum class Kind { completed, cancelled, aborted, removed };
    Kind kind = Kind::completed;
    int pagesOut = 0;
    int totalPages = 0;
    QString printerName;
    QString reason; // the queue's own words; may be empty
};

// A job of this program that waits in a queue or is held there.
struct PrintJobWaiting
{
    PrintJobCondition condition = PrintJobCondition::waiting;
    QString reason;
};

// How a waiting, held or unanswered job reads in the user's language, with
// the queue's reason when it gave one; empty for a job that prints.
QString jobConditionText(PrintJobCondition condition, const QString &reason);
// How a job that did not print reads at its end; empty for one that did.
QString jobEndText(const PrintJobEnd &end);

class PrintQueueMonitor : public QObject
{
    Q_OBJECT
public:
    using JobActivity = std::function<void(bool finished)>;

    static constexpr std::chrono::seconds kPollInterval {2};
    static constexpr std::chrono::hours kWatchLimit {1};
    // The longest pause, in poll intervals, while the print service does
    // not answer.
    static constexpr int kMaxBackOffTicks = 8;

    PrintQueueMonitor(PrintProgress &progress, std::shared_ptr<PrintingChannelClient> client, JobActivity onJobActivity,
                      Clock &clock = systemClock(), QObject *parent = nullptr);
    ~PrintQueueMonitor() override;

    // Where counted jobs are corrected and their records kept; none: jobs
    // are watched, not counted.
    void setLedger(PrintStatistics *statistics, Preferences *prefs);
    // Follows the counted jobs an earlier run left unfinished.
    void resumeRemembered();

    // Starts watching a job of pageCount pages sent to printerName,
    // replacing a running watch (a counted job it watched stays followed).
    void start(int pageCount, const QString &printerName = {});
    // The watched job was counted in the statistics as recordedAt, with
    // pages pages.
    void counted(const QDateTime &recordedAt, qint64 pages);
    QCoro::Task<> poll();
    // Ends the watch, and the progress when it is active.
    void stop();

    bool isRunning() const { return m_running; }
    // A job of this program waiting or held on the queue, with the
    // queue's reason; none when there is none.
    std::optional<PrintJobWaiting> waitingOn(const QString &printerName) const;
    // The counted jobs still followed, the watched one among them.
    int followedCount() const;

signals:
    void jobEnded(const PrintJobEnd &end);
    // A job started or stopped waiting, or its reason changed.
    void waitingChanged();

private:
    struct Followed
    {
        int jobId = 0;
        QString documentName;
        QString printerName;
        int totalPages = 0;
        std::optional<QDateTime> countedAt;
        qint64 countedPages = 0;
        int pagesSeen = 0; // the most the queue reported
        std::optional<PrintJobWaiting> waiting;
    };
    // What one status answer says of a job.
    struct Reading
    {
        bool known = true;
        bool told = false; // the host names the job's state
        std::optional<PrintJobEnd::Kind> end;
        std::optional<PrintJobWaiting> waiting;
        int pagesOut = 0;
        QString reason; // the queue's own words
    };

    void tick();
    QCoro::Task<> pollFollowed();
    Reading read(const channels::EncodableMap &reply, Followed &job) const;
    void learnIdentity(const channels::EncodableMap &reply);
    void endWatch(const Reading &reading);
    void settle(const Followed &job, PrintJobEnd::Kind kind, int pagesOut);
    void setWaiting(Followed &job, const std::optional<PrintJobWaiting> &waiting);
    bool dropsCurrentWaiting() const;
    void noteAnswered(bool known);
    void keepTimer();
    void save() const;

    PrintProgress &m_progress;
    std::shared_ptr<PrintingChannelClient> m_client;
    JobActivity m_onJobActivity;
    Clock &m_clock;
    QPointer<PrintStatistics> m_statistics;
    QPointer<Preferences> m_prefs;
    // Made once: a poll may stop the watch from inside the timer's tick.
    std::unique_ptr<ClockTimer> m_timer;
    bool m_timerRunning = false;
    bool m_running = false;
    std::optional<Clock::SteadyTime> m_deadline;
    int m_reportedPages = 0;
    int m_idlePolls = 0;
    int m_expectedPages = 0;
    // The watched job; its end, when it came before its count.
    Followed m_current;
    bool m_currentCounted = false;
    std::optional<int> m_endedWithPages;
    // The documents of earlier watches: the first polls of a watch may still
    // be answered about the job before it.
    std::vector<QString> m_pastDocuments;
    // Counted jobs whose watch is over but whose end is not known yet.
    std::vector<Followed> m_followed;
    bool m_followedPollRunning = false;
    int m_awayStreak = 0;
    int m_skipTicks = 0;
    // Counts the watches, so that a poll whose host call outlived its watch
    // (stopped, or replaced by a new job) leaves the new state alone.
    quint64 m_watch = 0;
};

} // namespace tv
