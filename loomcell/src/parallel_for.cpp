/*
 * Splits an index range into contiguous slices, starts one thread for each slice after the first
 * and waits for them all. ParallelFor reads the thread limit from the shared composer state at
 * each call and leaves the rest to parallelForWithLimit.
 */
#include "parallel_for.h"

#include "composer_state.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace loomcell {

void parallelForWithLimit(int32_t begin, int32_t end, int32_t grain, int limit,
                          const std::function<void(int32_t, int32_t)> &body)
{
    if (end <= begin)
        return;
    int64_t span = int64_t(end) - begin;
    if (grain < 1)
        grain = 1;
    int64_t slices = span / grain;
    slices = std::clamp<int64_t>(slices, 1, std::max(1, limit));
    if (slices == 1) {
        body(begin, end);
        return;
    }
    // Rounded up so the slices cover the range: 10 items in 3 slices give 4, 4 and 2. For 5 items
    // in 4 slices it gives 2, 2 and 1, and the loop below stops before an empty fourth.
    int64_t size = (span + slices - 1) / slices;
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(slices));
    try {
        for (int64_t i = 1; i < slices; ++i) {
            int64_t first = begin + i * size;
            int64_t last = std::min<int64_t>(first + size, end);
            if (first >= last)
                break;
            threads.emplace_back([&, i, first, last] {
                try {
                    body(int32_t(first), int32_t(last));
                } catch (...) {
                    errors[size_t(i)] = std::current_exception();
                }
            });
        }
        body(begin, int32_t(std::min<int64_t>(begin + size, end)));
    } catch (...) {
        // Caught here so that the joins below still run: destroying a joinable std::thread
        // terminates the process.
        errors[0] = std::current_exception();
    }
    for (std::thread &t : threads)
        t.join();
    for (std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void ParallelFor(int32_t begin, int32_t end, int32_t grain, const std::function<void(int32_t, int32_t)> &body)
{
    parallelForWithLimit(begin, end, grain, composerState().kernelThreads.load(std::memory_order_relaxed), body);
}

} // namespace loomcell
