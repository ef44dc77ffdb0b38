#include "large_buffer.h"

#include <cstdlib>

#include <sys/mman.h>

namespace loomcell {

void *allocateLargeBuffer(size_t bytes)
{
    constexpr size_t kHugePage = size_t(2) << 20;
    constexpr size_t kPage = 4096;
    if (bytes >= kHugePage) {
        // aligned_alloc wants a multiple of the alignment only in C11's
        // letter; glibc takes any size, and the tail past the last whole
        // huge page keeps ordinary pages, so nothing is allocated in vain.
        if (void *p = std::aligned_alloc(kHugePage, (bytes + kPage - 1) & ~(kPage - 1))) {
            madvise(p, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
            return p;
        }
    }
    return std::malloc(bytes);
}

} // namespace loomcell
