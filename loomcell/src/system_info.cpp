/*
 * Answers how much memory and how many processors there are, from sysconf, the cgroup and proc
 * files and the scheduler's affinity mask. Each call reads the system afresh and keeps nothing for
 * the next. The memory queries return nullopt when a needed figure cannot be read, while the
 * processor count falls back to 1.
 */
#include "system_info.h"

#include <charconv>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace loomcell {

namespace {

std::optional<uint64_t> cgroupMemoryLimit()
{
    std::ifstream in("/sys/fs/cgroup/memory.max");
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    uint64_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return std::nullopt; // "max": no limit
    return value;
}

// A /proc/meminfo value ("MemAvailable:   123456 kB") in bytes.
std::optional<uint64_t> meminfoField(const std::string &text, std::string_view name)
{
    size_t at = text.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    at += name.size();
    // from_chars skips no blanks, so the colon and the padding must be passed first or the parse
    // would fail.
    while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '\t'))
        ++at;
    uint64_t kib = 0;
    auto res = std::from_chars(text.data() + at, text.data() + text.size(), kib);
    if (res.ec != std::errc())
        return std::nullopt;
    return kib * 1024;
}

} // namespace

std::optional<uint64_t> totalPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::nullopt;
    uint64_t total = uint64_t(pages) * uint64_t(pageSize);
    // The limit can only lower the total; without a readable one the installed size stands.
    if (auto limit = cgroupMemoryLimit(); limit && *limit < total)
        total = *limit;
    return total;
}

std::optional<MemoryStatus> memoryStatus()
{
    std::ifstream in("/proc/meminfo");
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto total = meminfoField(text, "MemTotal");
    auto available = meminfoField(text, "MemAvailable");
    if (!total || !available || *total == 0)
        return std::nullopt;
    MemoryStatus status;
    status.availableBytes = *available;
    // The test keeps the unsigned subtraction from wrapping. The percentage is rounded down: 10
    // GiB used of 16 gives 62.
    uint64_t used = *total > *available ? *total - *available : 0;
    status.loadPercent = uint32_t(used * 100 / *total);
    return status;
}

int logicalProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    // Reached when the mask cannot be read; hardware_concurrency may itself return 0 for unknown,
    // hence the floor of 1.
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

} // namespace loomcell
