/*
 * Keeps one prepared result ready under the render key of its state. Debounced requests, queued
 * ones and a print's own wait all end in start(), which calls the runner, hands a success to
 * acceptResult() and then starts what was queued. The running, stale and awaited keys decide
 * whether the run in progress may go on, and the invalidated flag stops it and discards its
 * result. waitForResult() looks at this same state in short steps instead of being told when a run
 * ends. Each coroutine that resumes into members first checks the shared alive flag.
 */
#include "app/printprep/background_preparer.h"

#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/printprep/print_service.h"

#include <QTimer>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kDebounce = 600ms;
// Bounds only the wait for a run already in progress; a run the wait then starts itself has no
// limit here.
constexpr auto kWaitLimit = 60s;
constexpr auto kWaitStep = 30ms;

} // namespace

// The lambdas hold the service by reference, so it must outlive the runner and the preparer that
// owns it.
BackgroundPreparer::Runner BackgroundPreparer::runnerFor(PrintService &service)
{
    Runner runner;
    runner.prepare = [&service](std::vector<ImageItem> photos, PrepareProgress progress, PrintPageSettings settings,
                                std::function<bool()> isCancelled) {
        return service.preparePages(std::move(photos), std::move(progress), std::move(settings),
                                    std::move(isCancelled));
    };
    runner.renderKey = [&service](const std::vector<ImageItem> &photos, const PrintPageSettings &settings) {
        return service.renderKey(photos, settings);
    };
    return runner;
}

BackgroundPreparer::BackgroundPreparer(Runner runner, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
    , m_clock(clock)
    , m_debounce(clock.createTimer())
{
}

// Suspended coroutines hold their own copy of this flag. A run still building pages also sees it
// through its cancel check and gives up.
BackgroundPreparer::~BackgroundPreparer()
{
    *m_alive = false;
}

void BackgroundPreparer::scheduleDebounced(std::vector<ImageItem> photos, PrintPageSettings settings)
{
    // Returns before the timer is touched, so a call without photos or paper leaves an earlier
    // pending one in place.
    if (photos.empty() || !settings.paper)
        return;
    m_debounce->stop();
    m_debounce->startSingleShot(kDebounce, [this, photos = std::move(photos), settings = std::move(settings)] {
        // The key is worked out when the timer fires, so changes overtaken within the debounce
        // never cost one.
        const QString key = m_runner.renderKey(photos, settings);
        if (!isReadyFor(key))
            startDetached({photos, key, settings});
    });
}

void BackgroundPreparer::startDetached(Request request)
{
    // Nothing waits for it: the run reports through the ready result.
    QCoro::Task<> run = start(std::move(request.photos), std::move(request.settings), std::move(request.key));
    // Letting go of the task does not end it: a QCoro coroutine runs on to its end by itself.
    Q_UNUSED(run);
}

// The arguments are taken by value because the coroutine outlives the call; references could
// dangle after the first suspension.
QCoro::Task<> BackgroundPreparer::start(std::vector<ImageItem> photos, PrintPageSettings settings, QString key,
                                        PrepareProgress progress)
{
    if (isReadyFor(key))
        co_return;
    // With A running, a request for B queues B and marks A stale. A further request for A replaces
    // B and clears the mark, so A may finish, and the queued A is then dropped as ready.
    if (m_runningKey) {
        m_queued = Request {std::move(photos), key, std::move(settings)};
        supersede(key);
        co_return;
    }
    m_isPreparing = true;
    // Set before the first suspension, so that a call arriving during the run queues instead of
    // starting a second one.
    m_runningKey = key;
    m_staleKey.reset();
    // Left set by an earlier abort, this would cancel the new run at its first check.
    m_invalidated = false;
    emit changed();

    std::shared_ptr<bool> alive = m_alive;
    auto report
        = [this, alive, progress](int done, int total, const QString &label, const std::optional<QString> &detail) {
              if (*alive)
                  onRunProgress(done, total, label, detail, progress);
          };
    // A run that is no longer wanted stops at its next check: superseded by
    // another state, or dropped by the print side.
    auto cancelled = [this, alive, key] { return !*alive || m_staleKey == key || m_invalidated; };
    std::optional<Result<PreparedPrint>> outcome;
    try {
        outcome = co_await m_runner.prepare(std::move(photos), report, std::move(settings), cancelled);
    } catch (...) {
        // Page building reports its failures as values; anything else is
        // dropped like them.
    }
    if (!*alive)
        co_return;
    if (outcome && outcome->isSuccess())
        acceptResult(outcome->value(), key);

    if (m_runningKey == key)
        m_runningKey.reset();
    if (m_staleKey == key)
        m_staleKey.reset();
    m_isPreparing = false;
    emit changed();
    // A moved-from optional still holds a value, so the queue is emptied by hand; otherwise a
    // hollow request would be started after the next run.
    std::optional<Request> next = std::move(m_queued);
    m_queued.reset();
    if (next && !isReadyFor(next->key))
        startDetached(std::move(*next));
}

void BackgroundPreparer::onRunProgress(int done, int total, const QString &label, const std::optional<QString> &detail,
                                       const PrepareProgress &own)
{
    if (m_invalidated)
        return;
    if (own)
        own(done, total, label, detail);
    if (m_waitingProgress)
        m_waitingProgress(done, total, label, detail);
}

void BackgroundPreparer::supersede(const QString &newKey)
{
    // No mark is set when the run already serves the new key or a print awaits it. Clearing also
    // rescues a run marked stale earlier.
    if (!m_runningKey || *m_runningKey == newKey || m_runningKey == m_awaitedKey)
        m_staleKey.reset();
    else
        m_staleKey = m_runningKey;
}

void BackgroundPreparer::acceptResult(PreparedPrint result, const QString &key)
{
    // A run can finish before it notices the abort; its pages must not become the ready result, so
    // only their files are left to remove.
    if (m_invalidated) {
        deleteFilesLater(std::move(result));
        return;
    }
    std::optional<PreparedPrint> previous = std::move(m_ready);
    m_ready = std::move(result);
    m_readyKey = key;
    // The replaced result's own run folder goes even when it showed the
    // same state: nothing else would ever remove it.
    if (previous) {
        // Both results may name the same path, so the new one's files are passed along as those to
        // keep.
        QStringList keep = m_ready->pages;
        keep += m_ready->tempFiles;
        deleteFilesLater(std::move(*previous), keep);
    }
}

bool BackgroundPreparer::isReadyFor(const QString &key) const
{
    // A matching key is not enough: the pages live on disk, and once a file is gone the state has
    // to run again.
    return m_readyKey == key && m_ready && m_ready->filesExist();
}

std::optional<PreparedPrint> BackgroundPreparer::readyResultFor(const QString &key) const
{
    if (isReadyFor(key))
        return m_ready;
    return std::nullopt;
}

void BackgroundPreparer::deleteFilesLater(PreparedPrint result, QStringList keep)
{
    QTimer::singleShot(0, this,
                       [result = std::move(result), keep = std::move(keep)] { deletePreparedFiles(result, keep); });
}

QCoro::Task<> BackgroundPreparer::sleepFor(std::chrono::milliseconds delay)
{
    // Owned by the coroutine's frame, so the timer lasts through the await.
    std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
    Completion<bool> done;
    timer->startSingleShot(delay, [done]() mutable { done.complete(true); });
    co_await done;
}

QCoro::Task<std::optional<PreparedPrint>>
BackgroundPreparer::waitForResult(std::vector<ImageItem> photos, PrepareProgress progress, PrintPageSettings settings)
{
    if (photos.empty() || !settings.paper)
        co_return std::nullopt;
    m_debounce->stop();
    // Lifts an earlier abort, so the check after the loop sees only one made during this wait.
    m_invalidated = false;
    m_queued.reset();
    const QString key = m_runner.renderKey(photos, settings);
    if (isReadyFor(key))
        co_return m_ready;

    m_awaitedKey = key;
    m_waitingProgress
        = [this, key, progress](int done, int total, const QString &label, const std::optional<QString> &detail) {
              // Only the awaited state's progress reaches the print's overlay.
              if (m_runningKey == key && progress)
                  progress(done, total, label, detail);
          };
    std::shared_ptr<bool> alive = m_alive;
    // Called on every way out while the preparer lives. The awaited key is cleared only if it is
    // still this wait's, since a later wait may have set its own.
    auto leave = [this, alive, key] {
        if (!*alive)
            return;
        m_waitingProgress = {};
        if (m_awaitedKey == key)
            m_awaitedKey.reset();
    };

    try {
        const auto started = m_clock.steadyNow();
        const auto deadline = started + kWaitLimit;
        // 60 s in steps of 30 ms makes about 2000 looks at most.
        while (m_runningKey) {
            if (m_clock.steadyNow() >= deadline)
                break;
            // A request queued during the wait would start as soon as the run ends and keep the
            // print waiting behind it.
            m_queued.reset();
            if (m_readyKey == key && m_ready && m_ready->filesExist()) {
                std::optional<PreparedPrint> ready = m_ready;
                leave();
                co_return ready;
            }
            // A run for another state is told to give up, to free the way sooner; a run for this
            // key loses any stale mark it had.
            m_staleKey = (m_runningKey == key || m_runningKey == m_awaitedKey) ? std::nullopt : m_runningKey;
            co_await sleepFor(kWaitStep);
            if (!*alive)
                co_return std::nullopt;
            // The awaited run may have ended during the step: its result
            // counts as found in the wait, not after it.
            if (m_readyKey == key && m_ready && m_ready->filesExist()) {
                std::optional<PreparedPrint> ready = m_ready;
                leave();
                co_return ready;
            }
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.steadyNow() - started);
        logLine(u"[PREP_TIMING] waited "_s + QString::number(waited.count()) + u"ms for the background run"_s);
        if (isReadyFor(key)) {
            std::optional<PreparedPrint> ready = m_ready;
            leave();
            co_return ready;
        }
        // Must come before start(), which clears the flag and would prepare pages for a cancelled
        // print.
        if (m_invalidated) {
            leave();
            co_return std::nullopt;
        }
        // The progress goes to start() as the run's own; left here as well, it would be reported
        // twice.
        m_waitingProgress = {};
        // If the time ran out with a run still going, this only queues the state and returns at
        // once, so the wait ends with no result.
        co_await start(std::move(photos), std::move(settings), key, progress);
        if (!*alive)
            co_return std::nullopt;
        leave();
        co_return readyResultFor(key);
    } catch (...) {
        leave();
        throw;
    }
}

void BackgroundPreparer::invalidate()
{
    m_debounce->stop();
    m_invalidated = true;
    m_queued.reset();
    std::optional<PreparedPrint> dropped = std::move(m_ready);
    // Reset along with the key, since the move alone leaves an engaged, hollow result behind.
    m_ready.reset();
    m_readyKey.reset();
    if (dropped)
        deleteFilesLater(std::move(*dropped));
    emit changed();
}

void BackgroundPreparer::abortRun()
{
    m_debounce->stop();
    // Stays set until the next start or wait. The ready result and its key are untouched, so a
    // later wait for that key returns at once.
    m_invalidated = true;
    m_queued.reset();
}

} // namespace tv
