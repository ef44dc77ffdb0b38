#include "cell_cache.h"
#include "composer_state.h"
#include "grid_job.h"
#include "log_stream.h"
#include "system_info.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace loomcell {

namespace {

constexpr uint32_t kPressureLoadPercent = 85;
constexpr uint64_t kPressureAvailableBytes = 805'306'368; // 768 MiB

void updateMemoryPressure()
{
    if (CellCache::budget() == 0)
        return;
    std::optional<MemoryStatus> status = memoryStatus();
    if (!status)
        return;
    bool pressure = status->loadPercent >= kPressureLoadPercent || status->availableBytes < kPressureAvailableBytes;
    composerState().memoryPressure = pressure;
    if (pressure)
        cellCache().evict(0);
}

// The next piece of work, or nothing when the job is done: a cell while one
// may be started, else a band of the page being composed, else the next
// page. Cells are the long work (a photo decoded and resized), bands a few
// milliseconds each: started first, the last cells no longer begin late
// while the other workers wait for them with only bands left, and the bands
// fill in around them. Cells run at most lookaheadCells ahead of the next
// page, so a long job does not hold all its cells at once; a band whose
// cells are still being rendered is handed out only when no cell may start.
struct Work
{
    std::shared_ptr<PageInProgress> page;
    int band = 0;
    size_t cellIndex = SIZE_MAX; // none
};

std::optional<Work> nextWork(GridJob &job)
{
    std::lock_guard lock(job.scheduleMutex);
    const int64_t pages = int64_t(job.config.outputs.size());
    const size_t cells = job.cellItems.size();
    const size_t limit
        = job.nextPage < pages ? job.firstCellItemOfPage[size_t(job.nextPage)] + job.lookaheadCells : cells;
    if (job.nextCellItem < cells && job.nextCellItem < limit)
        return Work {nullptr, 0, job.cellItems[job.nextCellItem++]};
    if (job.openPage && job.nextBand < bandsOf(*job.openPage))
        return Work {job.openPage, job.nextBand++};
    job.openPage.reset();
    if (job.nextPage < pages) {
        const int page = int(job.nextPage++);
        try {
            job.openPage = startPage(job, page);
        } catch (const std::exception &) {
            // Short of memory for its state: the page is not written, and
            // the job says so; the workers go on with the rest.
            job.failed = true;
            logLine("Page " + std::to_string(page + 1) + " failed: out of memory");
            return Work {};
        }
        job.nextBand = 1;
        return Work {job.openPage, 0};
    }
    return std::nullopt;
}

void pageWorker(GridJob &job)
{
    while (std::optional<Work> work = nextWork(job)) {
        if (work->page)
            composeBand(job, *work->page, work->band);
        else if (work->cellIndex < job.config.images.size())
            fetchEarly(job, work->cellIndex);
    }
}

// The first slot of every key, in page order; pages past the last image have
// no cells of their own.
void planWork(GridJob &job, int workers)
{
    const size_t images = job.config.images.size();
    const size_t perPage = size_t(job.config.settings.rows) * size_t(job.config.settings.cols);
    const size_t pages = job.config.outputs.size();
    job.firstOfKey.assign(images, false);
    job.early = std::vector<GridJob::EarlyFetch>(images);
    std::unordered_set<std::string_view> seen;
    for (size_t p = 0; p < pages; ++p) {
        job.firstCellItemOfPage.push_back(job.cellItems.size());
        for (size_t i = p * perPage; i < images && i < (p + 1) * perPage; ++i) {
            if (seen.insert(job.keys[i]).second) {
                job.firstOfKey[i] = true;
                job.cellItems.push_back(i);
            }
        }
    }
    // Enough cells ahead to keep every worker busy while pages encode.
    job.lookaheadCells = size_t(std::max(1, 2 * workers));
}

std::string mb(uint64_t bytes)
{
    return std::to_string(bytes / 1048576);
}

} // namespace

GridJob::GridJob(const GridConfig &cfg, const GridGeometry &g)
    : config(cfg)
    , geometry(g)
    , context(cfg, g.cellWidth, g.cellHeight)
{
}

bool CreateGridPages(const GridConfig &config)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const GridSettings &s = config.settings;

    std::string reason;
    std::optional<GridGeometry> geometry = gridGeometry(s, &reason);
    if (!geometry) {
        logLine("Invalid page layout (" + reason + "): rows=" + std::to_string(s.rows) + " cols="
                + std::to_string(s.cols) + " page=" + std::to_string(s.pageWidth) + "x" + std::to_string(s.pageHeight));
        return false;
    }

    const int workers = pageWorkerCount(logicalProcessorCount(), s.threads);
    updateMemoryPressure();
    logLine(std::to_string(config.images.size()) + " images, " + std::to_string(s.rows) + "x" + std::to_string(s.cols)
            + " grid, cell " + std::to_string(geometry->slotWidth) + "x" + std::to_string(geometry->slotHeight)
            + ", threads=" + std::to_string(workers));

    GridJob job(config, *geometry);
    const std::string sizeKey = std::to_string(geometry->cellWidth) + "x" + std::to_string(geometry->cellHeight);
    job.keys.reserve(config.images.size());
    for (size_t i = 0; i < config.images.size(); ++i) {
        job.keys.push_back(CellCacheKey(config, i, sizeKey));
        ++job.useCounts[job.keys.back()];
    }
    planWork(job, workers);
    // Cells, not pages, are what run at once now: the processors are shared
    // among the distinct cells, so a lone cell on a page still gets them all.
    composerState().kernelThreads = kernelThreadsFor(workers, job.useCounts.size());

    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    try {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(pageWorker, std::ref(job));
    } catch (...) {
        // The workers already running must finish before the job's state
        // goes; they take the schedule's lock for their next item, so it is
        // let go before they are joined.
        {
            std::lock_guard lock(job.scheduleMutex);
            job.nextPage = int64_t(config.outputs.size());
            job.nextCellItem = job.cellItems.size();
        }
        for (std::thread &t : threads)
            t.join();
        throw;
    }
    for (std::thread &t : threads)
        t.join();

    const uint64_t budget = CellCache::budget();
    logLine("cells " + std::to_string(config.images.size()) + " total, " + std::to_string(job.built.load()) + " built, "
            + std::to_string(job.copiesReused.load()) + " copies reused, " + std::to_string(job.fromEarlierJobs.load())
            + " from earlier jobs (cache " + mb(cellCache().totalWeight()) + "/" + mb(budget) + " MB)");
    const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    logLine("Total time: " + std::to_string(totalMs) + "ms (threads=" + std::to_string(workers) + " | sum load="
            + std::to_string(job.context.loadMs.load()) + "ms resize=" + std::to_string(job.context.resizeMs.load())
            + "ms effects=" + std::to_string(job.context.effectsMs.load())
            + "ms encode=" + std::to_string(job.encodeMs.load()) + "ms)");

    const int saved = job.pagesSaved.load();
    if (saved < int64_t(config.outputs.size()))
        logLine("Only " + std::to_string(saved) + " of " + std::to_string(config.outputs.size())
                + " pages were written");
    return !job.failed.load();
}

} // namespace loomcell
