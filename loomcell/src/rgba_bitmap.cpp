#include "rgba_bitmap.h"

#include "common/large_buffer.h"
#include "composer_state.h"

#include <cstring>

namespace loomcell {

namespace {

// A page worker's recycled buffers; they go with the worker at the end of
// its job. Two are enough for a decode and its turn.
class SpareBuffers
{
public:
    ~SpareBuffers()
    {
        for (Spare &s : m_spares)
            std::free(s.pixels);
    }

    // The smallest spare that holds `bytes` without wasting more than a
    // quarter of itself (a cell kept in the cache is weighed by its size);
    // nullptr when there is none.
    uint8_t *take(size_t bytes, size_t &capacity)
    {
        Spare *best = nullptr;
        for (Spare &s : m_spares)
            if (s.pixels && s.capacity >= bytes && s.capacity - bytes <= s.capacity / 4
                && (!best || s.capacity < best->capacity))
                best = &s;
        if (!best)
            return nullptr;
        capacity = best->capacity;
        return std::exchange(best->pixels, nullptr);
    }

    // Keeps the buffer in an empty place, else in place of a smaller spare.
    void give(uint8_t *pixels, size_t capacity)
    {
        Spare *slot = &m_spares[0];
        for (Spare &s : m_spares) {
            if (!s.pixels) {
                slot = &s;
                break;
            }
            if (s.capacity < slot->capacity)
                slot = &s;
        }
        if (slot->pixels && slot->capacity >= capacity) {
            std::free(pixels);
            return;
        }
        std::free(slot->pixels);
        *slot = {pixels, capacity};
    }

    void clear()
    {
        for (Spare &s : m_spares)
            std::free(std::exchange(s.pixels, nullptr));
    }

private:
    struct Spare
    {
        uint8_t *pixels = nullptr;
        size_t capacity = 0;
    };
    Spare m_spares[2];
};

SpareBuffers &spareBuffers()
{
    thread_local SpareBuffers spares;
    return spares;
}

} // namespace

size_t RgbaBitmap::byteSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return size_t(width) * size_t(height) * 4;
}

bool RgbaBitmap::allocate(int width, int height)
{
    size_t bytes = byteSize(width, height);
    if (bytes == 0)
        return false;
    auto *pixels = static_cast<uint8_t *>(tv::allocateLargeBuffer(bytes));
    if (!pixels)
        return false;
    adopt(pixels, width, height, bytes);
    return true;
}

bool RgbaBitmap::allocateScratch(int width, int height)
{
    const size_t bytes = byteSize(width, height);
    if (bytes == 0)
        return false;
    size_t capacity = 0;
    if (uint8_t *pixels = spareBuffers().take(bytes, capacity)) {
        adopt(pixels, width, height, capacity);
        return true;
    }
    return allocate(width, height);
}

void RgbaBitmap::adopt(uint8_t *pixels, int width, int height)
{
    adopt(pixels, width, height, byteSize(width, height));
}

void RgbaBitmap::adopt(uint8_t *pixels, int width, int height, size_t capacity)
{
    std::free(m_pixels);
    m_pixels = pixels;
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
    m_capacity = pixels ? capacity : 0;
}

void RgbaBitmap::recycle()
{
    if (!m_pixels)
        return;
    SpareBuffers &spares = spareBuffers();
    if (composerState().memoryPressure.load(std::memory_order_relaxed)) {
        spares.clear();
        reset();
        return;
    }
    spares.give(std::exchange(m_pixels, nullptr), m_capacity);
    m_width = m_height = 0;
    m_capacity = 0;
}

void RgbaBitmap::reset()
{
    adopt(nullptr, 0, 0);
}

void RgbaBitmap::fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (empty())
        return;
    if (r == g && g == b && b == a) {
        std::memset(m_pixels, r, sizeInBytes());
        return;
    }
    const uint8_t px[4] = {r, g, b, a};
    size_t count = size_t(m_width) * size_t(m_height);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(m_pixels + i * 4, px, 4);
}

} // namespace loomcell
