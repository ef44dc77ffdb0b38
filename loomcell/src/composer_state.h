#pragma once

#include <atomic>
#include <cstdint>

namespace loomcell {

// Process-wide switches. Each is set on the main thread between jobs and read
// by page workers during one, hence atomics rather than plain globals.
struct ComposerState
{
    // Bytes the cross-job cell cache may hold; 0 switches the cache off (a
    // single run has no later job to serve).
    std::atomic<uint64_t> cellCacheBudget {0};
    // The per-image trace lines; a server would flood the host's console.
    std::atomic<bool> imageTrace {true};
    // Threads one ParallelFor may use; set per job so that the pages running
    // at once share the processors among their kernels.
    std::atomic<int> kernelThreads {1};
    // While set, no cell enters the cache (the machine is short of memory).
    std::atomic<bool> memoryPressure {false};
    // Decode JPEGs at 1/2, 1/4 or 1/8 scale when that still covers the cell:
    // the decoder does the first, cheapest part of the downscale.
    std::atomic<bool> scaledDecode {true};
};

ComposerState &composerState();

} // namespace loomcell
