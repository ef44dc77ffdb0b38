#include "cell_cache.h"
#include "composer_state.h"
#include "grid_job.h"
#include "log_stream.h"
#include "system_info.h"

#include <chrono>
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

void composeGuarded(GridJob &job, int page)
{
    try {
        ComposePage(job, page);
    } catch (const std::exception &e) {
        job.failed = true;
        logLine("Page " + std::to_string(page + 1) + " failed: " + e.what());
    } catch (...) {
        job.failed = true;
        logLine("Page " + std::to_string(page + 1) + " failed");
    }
}

void pageWorker(GridJob &job)
{
    const int64_t items = int64_t(job.work.size());
    for (;;) {
        int64_t i = job.nextWork.fetch_add(1);
        if (i >= items)
            return;
        const GridJob::WorkItem &item = job.work[size_t(i)];
        if (item.firstSlot >= 0)
            fetchEarly(job, size_t(item.firstSlot));
        else
            composeGuarded(job, item.page);
    }
}

// Pages in order, each after the first slots of the keys that first appear
// on it; pages past the last image have no cells of their own.
void planWork(GridJob &job)
{
    const size_t images = job.config.images.size();
    const size_t perPage = size_t(job.config.settings.rows) * size_t(job.config.settings.cols);
    job.firstOfKey.assign(images, false);
    job.early = std::vector<GridJob::EarlyFetch>(images);
    std::unordered_set<std::string_view> seen;
    const size_t pages = job.config.outputs.size();
    job.work.reserve(pages + images);
    for (size_t p = 0; p < pages; ++p) {
        for (size_t i = p * perPage; i < images && i < (p + 1) * perPage; ++i) {
            if (seen.insert(job.keys[i]).second) {
                job.firstOfKey[i] = true;
                job.work.push_back({int(p), int64_t(i)});
            }
        }
        job.work.push_back({int(p), -1});
    }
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
    planWork(job);
    // Cells, not pages, are what run at once now: the processors are shared
    // among the distinct cells, so a lone cell on a page still gets them all.
    composerState().kernelThreads = kernelThreadsFor(workers, job.useCounts.size());

    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    try {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(pageWorker, std::ref(job));
    } catch (...) {
        // The workers already running must finish before the job's state goes.
        job.nextWork = int64_t(job.work.size());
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
