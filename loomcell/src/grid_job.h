#pragma once

#include "cell_renderer.h"
#include "cell_result.h"
#include "grid_config.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace loomcell {

// Where the slots and cells of a page lie; shared by every page of a job.
struct GridGeometry
{
    int slotWidth = 0;
    int slotHeight = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    int gridWidth = 0;
    int gridHeight = 0;
};

// The geometry of the settings, or nothing (with the reason) when they leave
// no room: a file may hold any numbers, and a zero divisor or a page too
// large to allocate must end the job, not the server.
std::optional<GridGeometry> gridGeometry(const GridSettings &settings, std::string *reason = nullptr);

// Page workers for a machine: its processors, at most 16, and `threads` from
// the file may only lower that.
int pageWorkerCount(int processors, int threadsSetting);
// Threads for one ParallelFor: the processors shared among the pieces of
// work (cells being rendered) that can run at once.
int kernelThreadsFor(int workers, size_t pieces);

// Bytes the cell cache may hold on a machine with this much memory.
uint64_t cellCacheBudgetFor(uint64_t physicalMemory);

// A page whose bands are being drawn and encoded (compose_page.cpp).
struct PageInProgress;

// One job's shared state while its page workers run.
struct GridJob
{
    GridJob(const GridConfig &config, const GridGeometry &geometry);

    const GridConfig &config;
    GridGeometry geometry;
    CellRenderContext context;
    std::vector<std::string> keys; // by image index
    std::unordered_map<std::string, int> useCounts;

    struct PendingCell
    {
        std::shared_future<CellHandle> future;
        int remainingUses = 0;
    };
    std::mutex pendingMutex;
    std::unordered_map<std::string, PendingCell> pending;

    // What the workers take: pages in order, and ahead of them the first
    // slot of every cell in the order the pages first use them. A page of
    // many cells thus has them rendered by every worker at once, where its
    // own worker alone would take them one after the other, and a job of few
    // pages no longer leaves the other processors idle. Only the first slot
    // of a key is fetched ahead: its copies wait for it as they always did.
    std::vector<size_t> cellItems; // the image index of each key's first slot
    std::vector<size_t> firstCellItemOfPage; // by page; cellItems.size() past the last
    std::mutex scheduleMutex;
    size_t nextCellItem = 0; // under scheduleMutex
    int64_t nextPage = 0; // under scheduleMutex
    size_t lookaheadCells = 1;
    // The page whose bands are being handed out, one to each worker that
    // asks while no cell may start; under scheduleMutex.
    std::shared_ptr<PageInProgress> openPage;
    int nextBand = 0;

    // The first slot's fetch, done once, by whichever of the early fetch and
    // the page comes first; the page then takes the cell from here.
    struct EarlyFetch
    {
        bool taken = false;
        bool done = false;
        CellHandle cell;
    };
    std::vector<bool> firstOfKey; // by image index
    std::vector<EarlyFetch> early; // by image index, used for first slots
    std::mutex earlyMutex;
    std::condition_variable earlyDone;

    std::atomic<int> built {0};
    std::atomic<int> copiesReused {0};
    std::atomic<int> fromEarlierJobs {0};
    std::atomic<int> cellsDone {0};
    std::atomic<int> pagesSaved {0};
    std::atomic<int64_t> encodeMs {0};
    // Set by any failure that must reach the host: a photo that could not be
    // loaded, a page that was not written, an error inside a worker.
    std::atomic<bool> failed {false};
};

// The cell of one image slot: from the cache, from the worker already
// building it, or built here.
CellHandle GetOrBuildCell(GridJob &job, size_t index);

// Fetches the first slot of a key ahead of its page (a work item).
void fetchEarly(GridJob &job, size_t index);
// The cell of an image slot as its page draws it: the early fetch's result
// for a first slot that was fetched ahead, else GetOrBuildCell.
CellHandle slotCell(GridJob &job, size_t index);
// The empty cell a slot gets when its rendering could not even start.
const CellHandle &notReadyCell();

// A page is drawn and encoded in bands that any worker may take; the worker
// that finishes the last band completes the file (or, when the bands could
// not make it, saves the page in one piece the way it always was).
std::shared_ptr<PageInProgress> startPage(GridJob &job, int pageIndex);
int bandsOf(const PageInProgress &page);
// Never throws: every band must count as done, or its page never ends.
void composeBand(GridJob &job, PageInProgress &page, int band);

// Composes every page of the job; true only when every page was written and
// every photo was drawn.
bool CreateGridPages(const GridConfig &config);

} // namespace loomcell
