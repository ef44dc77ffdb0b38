#pragma once

// Decodes, encodes, cells and file reads are megabytes written once from
// start to end. In 4 KiB pages that is a page fault per 4 KiB, which on a
// virtual machine costs about 20 µs each: more than a fast decoder spends
// on the pixels. The whole 2 MiB pages inside such a buffer are asked for
// as huge pages; where the system does not give them, the buffer is an
// ordinary one, with the same contents either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>

namespace tv {

inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes).
// Best done before the first write: pages already touched stay small.
inline void adviseHugePages(void *p, size_t bytes)
{
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePageBytes - 1);
    if (p && end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

// A buffer of `bytes` that std::free releases, or nullptr.
inline void *allocateLargeBuffer(size_t bytes)
{
    if (bytes >= kHugePageBytes) {
        // posix_memalign, not aligned_alloc: the size need not be a multiple
        // of the alignment (aligned_alloc's contract, which the sanitizers
        // hold it to). The tail past the last whole huge page keeps ordinary
        // pages.
        void *p = nullptr;
        if (posix_memalign(&p, kHugePageBytes, bytes) == 0) {
            adviseHugePages(p, bytes);
            return p;
        }
    }
    return std::malloc(bytes);
}

// v.resize(bytes), except that when it needs new memory of at least one
// huge page, that memory is advised before resize writes it.
inline void resizeLargeVector(std::vector<uint8_t> &v, size_t bytes)
{
    if (bytes > v.capacity() && bytes >= kHugePageBytes) {
        std::vector<uint8_t> fresh;
        fresh.reserve(bytes);
        adviseHugePages(fresh.data(), bytes);
        fresh.assign(v.begin(), v.end());
        v.swap(fresh);
    }
    v.resize(bytes);
}

} // namespace tv
