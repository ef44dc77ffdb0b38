#pragma once

#include "cell_result.h"
#include "grid_config.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace loomcell {

// Finished cells kept across the jobs of one server, weighed in bytes and
// evicted least recently used first. Cells are shared read-only: eviction
// only drops the cache's handle, pages still drawing a cell keep theirs.
class CellCache
{
public:
    // The budget in force (composerState().cellCacheBudget); 0 = off.
    static uint64_t budget();

    // The cached cell, or null; a hit refreshes the entry's stamp.
    CellHandle lookup(const std::string &key);
    // Adds the cell unless the key is cached already, then evicts down to
    // the budget. Does not check admission rules (the caller does).
    void insert(const std::string &key, CellHandle cell, uint64_t weight);
    // Removes least recently used entries until the total is at most target.
    void evict(uint64_t target);

    uint64_t totalWeight() const;
    size_t size() const;

private:
    struct Entry
    {
        CellHandle cell;
        uint64_t weight = 0;
        uint64_t stamp = 0;
    };
    void evictLocked(uint64_t target);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    uint64_t m_total = 0;
    uint64_t m_accessCounter = 0;
};

CellCache &cellCache();

// A short text that changes when the file's content may have changed: size,
// modification time in nanoseconds, inode and change time (a file replaced
// by rename, or rewritten within one timestamp tick, still gets a new text).
// "-" for an empty path, "?" when the file cannot be examined.
std::string FileStamp(const std::string &path);

// The identity of one image slot's cell: cell size, photo with its stamp,
// frame with its stamp and every effect value. Two slots with equal keys
// render to the same pixels.
std::string CellCacheKey(const GridConfig &config, size_t index, const std::string &sizeKey);

} // namespace loomcell
