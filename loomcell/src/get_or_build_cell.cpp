/*
 * Gets the cell for an image index from the cross-job cache, from another worker's build of the
 * same key, or by building it, in that order. fetchEarly does this ahead of the page and slotCell
 * when a slot is needed; the taken flag settles which of them handles a key's first slot.
 * earlyMutex guards those records and pendingMutex the pending map, and neither is held while a
 * cell is built.
 */
#include "cell_cache.h"
#include "composer_state.h"
#include "grid_job.h"
#include "log_stream.h"

namespace loomcell {

namespace {

// Never throws: a waiter on this cell must always get an answer, and an
// exception leaving a page worker would end the whole server.
CellHandle buildCell(GridJob &job, size_t index)
{
    const std::string &path = job.config.images[index];
    try {
        auto cell = std::make_shared<CellResult>();
        // On false the cell is returned as RenderCell left it; only an exception swaps in the
        // shared notReadyCell().
        if (!RenderCell(job.context, index, *cell)) {
            job.failed = true;
            logLine("Failed to load image " + std::to_string(index) + ": " + path);
        }
        return cell;
    } catch (const std::exception &e) {
        job.failed = true;
        logLine("Failed to render image " + std::to_string(index) + ": " + path + " (" + e.what() + ")");
    } catch (...) {
        job.failed = true;
        logLine("Failed to render image " + std::to_string(index) + ": " + path);
    }
    return notReadyCell();
}

void offerToCache(const std::string &key, const CellHandle &cell)
{
    uint64_t budget = CellCache::budget();
    // A cell that is not ready stays out, so a later job tries the image again.
    if (budget == 0 || composerState().memoryPressure.load() || !cell->ready)
        return;
    uint64_t weight = cell->weight();
    // One heavy cell may not push out everything else.
    if (weight > budget / 4)
        return;
    cellCache().insert(key, cell, weight);
}

} // namespace

const CellHandle &notReadyCell()
{
    static const CellHandle notReady = std::make_shared<CellResult>();
    return notReady;
}

CellHandle GetOrBuildCell(GridJob &job, size_t index)
{
    const std::string &key = job.keys[index];
    if (CellHandle hit = cellCache().lookup(key)) {
        job.fromEarlierJobs.fetch_add(1);
        return hit;
    }
    auto uses = job.useCounts.find(key);
    // A key used once has no other slot to wait for it, so it skips the promise and the pending
    // map.
    if (uses == job.useCounts.end() || uses->second <= 1) {
        CellHandle cell = buildCell(job, index);
        job.built.fetch_add(1);
        offerToCache(key, cell);
        return cell;
    }

    std::promise<CellHandle> promise;
    {
        std::unique_lock lock(job.pendingMutex);
        auto it = job.pending.find(key);
        if (it != job.pending.end()) {
            std::shared_future<CellHandle> future = it->second.future;
            // Unlocked before the wait, or the builder's copies of other keys would queue here
            // too.
            lock.unlock();
            job.copiesReused.fetch_add(1);
            return future.get();
        }
        // Registered before the build starts, so a copy arriving meanwhile waits on the future.
        job.pending.emplace(key, GridJob::PendingCell {promise.get_future().share(), uses->second});
    }
    CellHandle cell = buildCell(job, index);
    job.built.fetch_add(1);
    offerToCache(key, cell);
    promise.set_value(cell);
    return cell;
}

void fetchEarly(GridJob &job, size_t index)
{
    GridJob::EarlyFetch &fetch = job.early[index];
    {
        std::lock_guard lock(job.earlyMutex);
        // The page got here first and fetches the cell itself.
        if (fetch.taken)
            return;
        fetch.taken = true;
    }
    CellHandle cell;
    try {
        cell = GetOrBuildCell(job, index);
    } catch (const std::exception &e) {
        job.failed = true;
        logLine("Failed to render image " + std::to_string(index) + ": " + job.config.images[index] + " (" + e.what()
                + ")");
    } catch (...) {
        job.failed = true;
        logLine("Failed to render image " + std::to_string(index) + ": " + job.config.images[index]);
    }
    {
        // The page must get an answer whatever happened above.
        std::lock_guard lock(job.earlyMutex);
        fetch.cell = cell ? std::move(cell) : notReadyCell();
        fetch.done = true;
    }
    job.earlyDone.notify_all();
}

CellHandle slotCell(GridJob &job, size_t index)
{
    // Later copies of a key have no early fetch; GetOrBuildCell finds them the first one's result.
    if (job.firstOfKey[index]) {
        GridJob::EarlyFetch &fetch = job.early[index];
        std::unique_lock lock(job.earlyMutex);
        if (fetch.taken) {
            // The handle is moved out below, so a slot may be asked for once.
            job.earlyDone.wait(lock, [&] { return fetch.done; });
            // The page's handle is the only one this fetch keeps.
            return std::move(fetch.cell);
        }
        // Claimed under the lock, so a fetchEarly that comes later returns at once.
        fetch.taken = true;
    }
    return GetOrBuildCell(job, index);
}

} // namespace loomcell
