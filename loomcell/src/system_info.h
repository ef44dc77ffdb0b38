#pragma once

#include <cstdint>
#include <optional>

namespace loomcell {

// Installed memory, lowered to the cgroup's limit when the composer runs in a
// container that grants less: the cache must fit what the process may use.
std::optional<uint64_t> totalPhysicalMemory();

struct MemoryStatus
{
    uint32_t loadPercent = 0; // share of physical memory in use
    uint64_t availableBytes = 0;
};

std::optional<MemoryStatus> memoryStatus();

// Processors this process may run on (the affinity mask, which CI runners and
// containers narrow), at least 1.
int logicalProcessorCount();

} // namespace loomcell
