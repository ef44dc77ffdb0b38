#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace loomcell {

// 8-bit R, G, B, A, rows top to bottom, stride width * 4. The buffer comes
// from the C allocator so that a failed allocation is a value to test, not an
// exception in the middle of a page worker.
class RgbaBitmap
{
public:
    RgbaBitmap() = default;
    ~RgbaBitmap() { std::free(m_pixels); }
    RgbaBitmap(const RgbaBitmap &) = delete;
    RgbaBitmap &operator=(const RgbaBitmap &) = delete;
    RgbaBitmap(RgbaBitmap &&other) noexcept { swap(other); }
    RgbaBitmap &operator=(RgbaBitmap &&other) noexcept
    {
        if (this != &other) {
            RgbaBitmap gone(std::move(other));
            swap(gone);
        }
        return *this;
    }

    // Allocates width x height pixels (contents undefined); false, and the
    // bitmap unchanged, when the size is not positive or memory is short.
    bool allocate(int width, int height);
    // As allocate, but taken first from the buffers this thread recycled.
    // A job decodes and turns photo after photo of one size, and memory new
    // to the process is zeroed by the kernel before the decoder may write
    // it: a sixth of a cold job's processor time went to that.
    bool allocateScratch(int width, int height);
    // Takes ownership of a malloc'd buffer of width * height * 4 bytes.
    void adopt(uint8_t *pixels, int width, int height);
    void reset();
    // Empties the bitmap, keeping its buffer among this thread's spares for
    // allocateScratch (or freeing it when they are full or memory is short).
    void recycle();

    // width * height * 4 in size_t; 0 for an empty bitmap.
    static size_t byteSize(int width, int height);

    bool empty() const { return m_pixels == nullptr; }
    uint8_t *pixels() { return m_pixels; }
    const uint8_t *pixels() const { return m_pixels; }
    uint8_t *pixel(int x, int y) { return m_pixels + (size_t(y) * size_t(m_width) + size_t(x)) * 4; }
    const uint8_t *pixel(int x, int y) const { return m_pixels + (size_t(y) * size_t(m_width) + size_t(x)) * 4; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t sizeInBytes() const { return byteSize(m_width, m_height); }
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    void swap(RgbaBitmap &other) noexcept
    {
        std::swap(m_pixels, other.m_pixels);
        std::swap(m_width, other.m_width);
        std::swap(m_height, other.m_height);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void adopt(uint8_t *pixels, int width, int height, size_t capacity);

    uint8_t *m_pixels = nullptr;
    size_t m_capacity = 0; // bytes the buffer holds, at least width * height * 4
    int m_width = 0;
    int m_height = 0;
};

// The turns of the orientation table; each changes the bitmap in place and
// leaves it as it was when it cannot allocate.
void MirrorHorizontal(RgbaBitmap &image);
void Rotate180(RgbaBitmap &image);
void RotateClockwise(RgbaBitmap &image);
void RotateCounterClockwise(RgbaBitmap &image);

// Applies the EXIF orientation (1..8) so the pixels end upright.
void applyOrientation(RgbaBitmap &image, int orientation);

} // namespace loomcell
