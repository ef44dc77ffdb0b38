/*
 * Turns a job's settings and the machine's size into numbers that are fit to divide by and
 * allocate with: slots and cells, worker and thread counts, and a cache budget. The functions keep
 * no state and do not call one another.
 */
#include "common/image_limits.h"
#include "grid_job.h"

#include <algorithm>

namespace loomcell {

std::optional<GridGeometry> gridGeometry(const GridSettings &s, std::string *reason)
{
    auto refuse = [&](const char *why) -> std::optional<GridGeometry> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (s.rows < 1 || s.cols < 1)
        return refuse("rows and columns must be at least 1");
    if (!tv::imageDimensionsAcceptable(s.pageWidth, s.pageHeight))
        return refuse("page size out of range");
    if (s.marginLeft < 0 || s.marginRight < 0 || s.marginTop < 0 || s.marginBottom < 0)
        return refuse("negative margin");
    // Subtracted in 64 bits, because large margins could overflow an int.
    const int64_t gridW = int64_t(s.pageWidth) - s.marginLeft - s.marginRight;
    const int64_t gridH = int64_t(s.pageHeight) - s.marginTop - s.marginBottom;
    // Gives each slot at least one pixel both ways, so the height divided by below is never zero.
    if (gridW < s.cols || gridH < s.rows)
        return refuse("margins leave no room for the cells");

    GridGeometry g;
    g.gridWidth = int(gridW);
    g.gridHeight = int(gridH);
    g.slotWidth = int(gridW / s.cols);
    g.slotHeight = int(gridH / s.rows);
    g.cellWidth = g.slotWidth;
    g.cellHeight = g.slotHeight;
    const double r = s.magnetAspectRatio;
    // The cell is the largest box of ratio r inside the slot: 300x200 with r = 1 gives 200x200. A
    // ratio of zero or less keeps the whole slot.
    if (r > 0) {
        if (double(g.slotWidth) / double(g.slotHeight) > r)
            g.cellWidth = int(double(g.slotHeight) * r);
        else
            g.cellHeight = int(double(g.slotWidth) / r);
    }
    // Truncation can reach zero: a 10x10 slot with r = 0.05 gives width int(0.5).
    if (g.cellWidth < 1 || g.cellHeight < 1)
        return refuse("magnet aspect ratio leaves an empty cell");
    return g;
}

int pageWorkerCount(int processors, int threadsSetting)
{
    int workers = std::clamp(processors, 1, 16);
    if (threadsSetting > 0)
        workers = std::min(threadsSetting, workers);
    return std::max(1, workers);
}

int kernelThreadsFor(int workers, size_t pieces)
{
    // Eight workers and three pieces give 2 threads each; no pieces counts as one, which gets all
    // eight.
    size_t divisor = std::max<size_t>(1, std::min<size_t>(pieces, size_t(workers)));
    return std::max(1, int(size_t(workers) / divisor));
}

uint64_t cellCacheBudgetFor(uint64_t physicalMemory)
{
    constexpr uint64_t floor = 402'653'184; // 384 MiB
    constexpr uint64_t ceiling = 3'221'225'472; // 3 GiB
    if (physicalMemory <= 9'126'805'504ull) // 8.5 GiB
        return floor;
    // A tenth of 16 GiB is 1.6 GiB; the ceiling takes over from 30 GiB.
    return std::clamp<uint64_t>(physicalMemory / 10, floor, ceiling);
}

} // namespace loomcell
