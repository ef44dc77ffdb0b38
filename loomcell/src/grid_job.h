#pragma once

#include "cell_renderer.h"
#include "cell_result.h"
#include "grid_config.h"

#include <atomic>
#include <cstdint>
#include <future>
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
// Threads for one ParallelFor: the processors shared among the pages that run
// at once.
int kernelThreadsFor(int workers, size_t outputs);

// Bytes the cell cache may hold on a machine with this much memory.
uint64_t cellCacheBudgetFor(uint64_t physicalMemory);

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

    std::atomic<int> built {0};
    std::atomic<int> copiesReused {0};
    std::atomic<int> fromEarlierJobs {0};
    std::atomic<int> cellsDone {0};
    std::atomic<int> pagesSaved {0};
    std::atomic<int64_t> encodeMs {0};
    std::atomic<int64_t> nextPage {0};
    // Set by any failure that must reach the host: a photo that could not be
    // loaded, a page that was not written, an error inside a worker.
    std::atomic<bool> failed {false};
};

// The cell of one image slot: from the cache, from the worker already
// building it, or built here.
CellHandle GetOrBuildCell(GridJob &job, size_t index);

// Draws and saves one page; false when the page was not written.
bool ComposePage(GridJob &job, int pageIndex);

// Composes every page of the job; true only when every page was written and
// every photo was drawn.
bool CreateGridPages(const GridConfig &config);

} // namespace loomcell
