#include "rgba_bitmap.h"

#include "common/large_buffer.h"

#include <cstring>

namespace loomcell {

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
    adopt(pixels, width, height);
    return true;
}

void RgbaBitmap::adopt(uint8_t *pixels, int width, int height)
{
    std::free(m_pixels);
    m_pixels = pixels;
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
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
