/*
 * Keeps finished cells under text keys and drops the least recently used ones once their total
 * weight passes the budget. The key carries a stamp of the photo and of the frame file, so an
 * edited file gives a new key, and the entry under the old one is no longer hit and ages out. One
 * mutex guards the map, the total and the counter that stamps an entry on insert and on every hit.
 */
#include "cell_cache.h"

#include "composer_state.h"

#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace loomcell {

uint64_t CellCache::budget()
{
    return composerState().cellCacheBudget.load(std::memory_order_relaxed);
}

CellHandle CellCache::lookup(const std::string &key)
{
    // With a budget of 0 even stored entries are not handed out; they stay in the map until an
    // eviction removes them.
    if (budget() == 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    it->second.stamp = ++m_accessCounter;
    return it->second.cell;
}

void CellCache::insert(const std::string &key, CellHandle cell, uint64_t weight)
{
    std::lock_guard lock(m_mutex);
    // A repeated key keeps the first cell with its old stamp, and its weight is not added twice.
    if (m_entries.count(key))
        return;
    m_entries.emplace(key, Entry {std::move(cell), weight, ++m_accessCounter});
    m_total += weight;
    // The new entry has the highest stamp, so it is the last to go. With a budget of 100, entries
    // of 40 (oldest) and 50 and a new one of 30 make 120, and dropping the 40 is enough. A cell
    // heavier than the whole budget empties the cache and then goes itself.
    evictLocked(budget());
}

void CellCache::evict(uint64_t target)
{
    std::lock_guard lock(m_mutex);
    evictLocked(target);
}

// The caller must hold m_mutex, which cannot be locked a second time here. Each removal scans all
// entries for the lowest stamp.
void CellCache::evictLocked(uint64_t target)
{
    while (m_total > target && !m_entries.empty()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.stamp < oldest->second.stamp)
                oldest = it;
        m_total -= oldest->second.weight;
        m_entries.erase(oldest);
    }
}

uint64_t CellCache::totalWeight() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

size_t CellCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

CellCache &cellCache()
{
    static CellCache cache;
    return cache;
}

namespace {

void appendNumber(std::string &out, uint64_t value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

uint64_t nanoseconds(const timespec &t)
{
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// Exact and locale-free, so equal floats give equal text and unequal floats
// never do (a decimal form with few digits could merge 0.5 and 0.50000001).
void appendHexFloat(std::string &out, float value)
{
    char buf[48];
    double wide = value;
    // The sign is written by hand because it must stand before the 0x, which to_chars leaves out:
    // -0.5 becomes -0x1p-1. signbit also tells -0 from 0, so those two give different keys.
    if (std::signbit(wide)) {
        out.push_back('-');
        wide = -wide;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, wide, std::chars_format::hex);
    out.append("0x");
    out.append(buf, res.ptr);
}

} // namespace

std::string FileStamp(const std::string &path)
{
    if (path.empty())
        return "-";
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return "?";
    std::string stamp;
    appendNumber(stamp, uint64_t(st.st_size));
    stamp.push_back('.');
    appendNumber(stamp, nanoseconds(st.st_mtim));
    stamp.push_back('.');
    appendNumber(stamp, uint64_t(st.st_ino));
    stamp.push_back('.');
    appendNumber(stamp, nanoseconds(st.st_ctim));
    return stamp;
}

// The index must be below images.size(), while frames and effects may be shorter lists. The
// separators are written even for a slot without a frame, which keeps the fields in their places.
std::string CellCacheKey(const GridConfig &config, size_t index, const std::string &sizeKey)
{
    std::string key = sizeKey;
    key.push_back('\x1e');
    const std::string &image = config.images[index];
    key += image;
    key.push_back('@');
    key += FileStamp(image);
    key.push_back('\x1f');
    if (index < config.frames.size()) {
        const std::string &frame = config.frames[index];
        key += frame;
        key.push_back('@');
        key += FileStamp(frame);
    }
    key.push_back('\x1f');
    if (index < config.effects.size()) {
        const ImageEffects &e = config.effects[index];
        for (float v : {e.brightness, e.contrast, e.saturation, e.exposure, e.grayscale, e.temperature, e.sharpness,
                        e.wbTint, e.shadow, e.highlight, e.scale, e.offsetX, e.offsetY, e.viewportWidth,
                        e.viewportHeight, e.stroke, e.strokeScale, e.gamma}) {
            appendHexFloat(key, v);
            key.push_back(',');
        }
        appendNumber(key, e.strokeColor);
        key.push_back(e.strokeExternal ? 'E' : 'I');
        key.push_back(e.strokeFit ? 'W' : 'B');
    }
    return key;
}

} // namespace loomcell
