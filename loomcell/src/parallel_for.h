#pragma once

#include <cstdint>
#include <functional>

namespace loomcell {

// Runs body(first, last) over [begin, end) split into contiguous slices, on
// up to kernelThreads threads (the calling thread runs the first slice).
// Returns when every slice is done; an exception of any slice is rethrown
// here, after all threads were joined.
void ParallelFor(int32_t begin, int32_t end, int32_t grain, const std::function<void(int32_t, int32_t)> &body);

// The same split with an explicit thread limit (tests use it to see slices).
void parallelForWithLimit(int32_t begin, int32_t end, int32_t grain, int limit,
                          const std::function<void(int32_t, int32_t)> &body);

} // namespace loomcell
