#pragma once

// Prepares the print pages in the background while the user still chooses,
// so that Print usually finds them ready. Every change of the page state
// restarts a 600 ms debounce; one run goes at a time, and requests that
// arrive meanwhile collapse into one queued request, the latest. A run
// whose state is no longer wanted is told to give up (it stops at its next
// check), except the run a print is waiting for. The last result is kept
// with its render key until a newer one replaces it or the print side drops
// it; files of results that are not kept are deleted.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/model/image_item.h"
#include "app/printprep/page_settings.h"
#include "app/printprep/prepared_print.h"
#include "app/printprep/print_look_sources.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class PrintService;

class BackgroundPreparer : public QObject
{
    Q_OBJECT
public:
    // What a run calls: the page building and the render key of a state.
    struct Runner
    {
        std::function<QCoro::Task<Result<PreparedPrint>>(std::vector<ImageItem>, PrepareProgress, PrintPageSettings,
                                                         std::function<bool()>)>
            prepare;
        std::function<QString(const std::vector<ImageItem> &, const PrintPageSettings &)> renderKey;
    };
    static Runner runnerFor(PrintService &service);

    explicit BackgroundPreparer(Runner runner, Clock &clock = systemClock(), QObject *parent = nullptr);
    ~BackgroundPreparer() override;

    bool isPreparing() const { return m_isPreparing; }
    // The render key its runs give this state.
    QString renderKey(const std::vector<ImageItem> &photos, const PrintPageSettings &settings) const
    {
        return m_runner.renderKey(photos, settings);
    }

    // Starts the state's run after 600 ms without another call, unless its
    // pages are ready. Nothing happens without photos or without paper.
    void scheduleDebounced(std::vector<ImageItem> photos, PrintPageSettings settings);
    // Runs the state now, or queues it behind the run in progress (which is
    // then told to give up unless it is awaited). Ends when its own run
    // has ended; at once when queued or ready.
    QCoro::Task<> start(std::vector<ImageItem> photos, PrintPageSettings settings, QString key,
                        PrepareProgress progress = {});
    void supersede(const QString &newKey);
    void acceptResult(PreparedPrint result, const QString &key);
    // The ready result is for this key and all its files are still there.
    bool isReadyFor(const QString &key) const;

    // The print side: the ready result for the key, or none.
    std::optional<PreparedPrint> readyResultFor(const QString &key) const;
    // The pages of this state: the ready ones, the run in progress for it
    // (up to 60 s), or a run of its own. None without photos or paper, when
    // the wait was cancelled (abortRun) or timed out, or the run failed.
    QCoro::Task<std::optional<PreparedPrint>> waitForResult(std::vector<ImageItem> photos, PrepareProgress progress,
                                                            PrintPageSettings settings);
    // Drops the ready result (deleting its files) and stops the run.
    void invalidate();
    // Stops the run and drops what is pending; keeps the ready result.
    void abortRun();

signals:
    void changed();

private:
    struct Request
    {
        std::vector<ImageItem> photos;
        QString key;
        PrintPageSettings settings;
    };
    void startDetached(Request request);
    void deleteFilesLater(PreparedPrint result, QStringList keep = {});
    void onRunProgress(int done, int total, const QString &label, const std::optional<QString> &detail,
                       const PrepareProgress &own);
    QCoro::Task<> sleepFor(std::chrono::milliseconds delay);

    Runner m_runner;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_debounce;
    bool m_isPreparing = false;
    bool m_invalidated = false;
    std::optional<QString> m_runningKey;
    std::optional<QString> m_staleKey;
    std::optional<QString> m_awaitedKey;
    std::optional<PreparedPrint> m_ready;
    std::optional<QString> m_readyKey;
    std::optional<Request> m_queued;
    PrepareProgress m_waitingProgress;
    // Cleared when the preparer goes, so a late run leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv
