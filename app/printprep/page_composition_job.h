#pragma once

// The last stage of page building: once every cell has its image, frame and
// effects, copy what the page cache already holds, have the host compose
// the rest in one job (createGridImagesFastAsync, then checkGridJobStatus
// until done), keep the new pages in the cache, and trim the caches now
// and then.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/printprep/page_cache.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class PrintingChannelClient;
struct GridJobStatus;

inline constexpr const char *kGridErrorCode = "GRID_ERROR";
inline constexpr const char *kPrepareSupersededCode = "PREPARE_SUPERSEDED";

// The host's variable that shortens its composer time limits (tests set it
// to keep hung fake composers short); the poll limit follows it.
inline constexpr const char *kComposerTimeoutVariable = "TESSAVORA_COMPOSER_TIMEOUT_MS";

// How long the status poll waits for one job before giving up: three of
// the host's own limits for a job of that size, since the host may spend
// one on its composer server, one on a single run of the composer and then
// compose the pages itself.
std::chrono::milliseconds pagePollLimit(size_t pages, size_t cells);

struct PageJobInput
{
    PageJobSetup setup;
    std::vector<PageCell> cells; // page by page, cells in page order
    QStringList outputPaths; // one per page, in the run folder
    // (done, total, label); labels "Creating print pages..." and "Complete".
    std::function<void(int, int, const QString &)> progress;
    std::function<bool()> isCancelled;
    // The page building's timing log ("page cache check").
    std::function<void(const QString &)> milestone;
    bool preRenderCacheUsable = false;
    bool frameCacheUsable = false;
    // The direct path composes every page itself and sends the host no
    // thread count.
    bool usePageCache = true;
    bool sendThreads = true;
};

struct PageJobOutcome
{
    int pageCount = 0;
    int reused = 0; // copied from the cache or from an identical page
    int composed = 0; // sent to the host
    // The host's built-in composer made the pages: they lack effects,
    // borders and cut lines, are not cached, and warnings says so.
    bool degraded = false;
    QStringList warnings; // "WARNING: " lines for the result
};

class PageComposer
{
public:
    using TrimStarter = std::function<void(std::vector<PrintCacheTrimEntry>)>;

    // The client must outlive the composer. publicTempRoot: where
    // page_cache and the other cache folders live.
    // startTrim: the trim's runner, a one-off worker unless given.
    PageComposer(const PrintingChannelClient &client, QString publicTempRoot, Clock &clock = systemClock(),
                 TrimStarter startTrim = {});
    ~PageComposer();
    PageComposer(const PageComposer &) = delete;
    PageComposer &operator=(const PageComposer &) = delete;

    // Every page of the input ends up at its output path, or the run fails:
    // GRID_ERROR (message for the user) when the host could not compose or
    // a page could not be placed, PREPARE_SUPERSEDED when isCancelled held
    // before the job or the composer went while it ran (the caller then
    // drops its run folder).
    QCoro::Task<Result<PageJobOutcome>> composePages(PageJobInput input);

    QString pageCacheFolder() const;

private:
    // One job for the pages to compose, polled until the host says it is
    // done; its status when it succeeded, else GRID_ERROR.
    QCoro::Task<Result<GridJobStatus>> composeOnHost(const PageJobInput &input, const std::vector<int> &toCompose);
    void maybeStartTrim(const PageJobInput &input);

    const PrintingChannelClient &m_client;
    QString m_root;
    Clock &m_clock;
    TrimStarter m_startTrim;
    // Set when a trim starts, not when it ends: at most one every ten
    // minutes however long each takes.
    std::optional<Clock::SteadyTime> m_lastTrim;
    // False once the composer is gone: a job still waiting on the host or
    // on a poll's pause then ends without touching it or its client.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv
