#pragma once

// Follows the job the host sent last in the print queue: a poll at once and
// then every 2 seconds, for at most one hour. Pages that come out go to the
// print progress and, once per new highest count, to the job-activity
// action; two polls in a row that find the job neither queued nor being
// sent end the watch and report it finished.

#include "app/core/clock.h"
#include "app/printprep/printing_channel_client.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tv {

class PrintProgress;

class PrintQueueMonitor : public QObject
{
    Q_OBJECT
public:
    using JobActivity = std::function<void(bool finished)>;

    static constexpr std::chrono::seconds kPollInterval {2};
    static constexpr std::chrono::hours kWatchLimit {1};

    PrintQueueMonitor(PrintProgress &progress, std::shared_ptr<PrintingChannelClient> client, JobActivity onJobActivity,
                      Clock &clock = systemClock(), QObject *parent = nullptr);
    ~PrintQueueMonitor() override;

    // Starts watching a job of pageCount pages, replacing a running watch.
    void start(int pageCount);
    QCoro::Task<> poll();
    // Ends the watch, and the progress when it is active.
    void stop();

    bool isRunning() const { return m_running; }

private:
    PrintProgress &m_progress;
    std::shared_ptr<PrintingChannelClient> m_client;
    JobActivity m_onJobActivity;
    Clock &m_clock;
    // Made once: a poll may stop the watch from inside the timer's tick.
    std::unique_ptr<ClockTimer> m_timer;
    bool m_running = false;
    std::optional<Clock::SteadyTime> m_deadline;
    int m_reportedPages = 0;
    int m_idlePolls = 0;
    int m_expectedPages = 0;
    // Counts the watches, so that a poll whose host call outlived its watch
    // (stopped, or replaced by a new job) leaves the new state alone.
    quint64 m_watch = 0;
};

} // namespace tv
