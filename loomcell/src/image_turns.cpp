/*
 * Turns and mirrors an RGBA bitmap by moving whole four-byte pixels, so no colour value is ever
 * recalculated. Mirroring and the half turn swap pixels in place, while quarter turns fill a
 * second bitmap with width and height exchanged and then move it over the original. The
 * orientation switch builds its cases from these operations, and in the two-step cases the order
 * matters.
 */
#include "rgba_bitmap.h"

#include <cstring>

namespace loomcell {

namespace {

using Pixel = uint32_t; // one RGBA pixel moved as a whole

// Copying through memcpy avoids alignment and aliasing trouble, and byte order is irrelevant
// because the value is stored back unchanged.
inline Pixel load(const uint8_t *p)
{
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store(uint8_t *p, Pixel v)
{
    std::memcpy(p, &v, 4);
}

// Source (x, y) goes to (height - 1 - y, x) when clockwise, to
// (y, width - 1 - x) otherwise; the new image is height x width.
void rotateQuarter(RgbaBitmap &image, bool clockwise)
{
    if (image.empty())
        return;
    const int w = image.width();
    const int h = image.height();
    RgbaBitmap turned;
    // Failure here leaves the image unturned, with its old dimensions.
    if (!turned.allocateScratch(h, w))
        return;
    // Walking the source in tiles keeps both the reads and the scattered
    // writes inside the cache; a 24-megapixel photo turns several times faster.
    constexpr int tile = 64;
    for (int ty = 0; ty < h; ty += tile) {
        for (int tx = 0; tx < w; tx += tile) {
            // The last tile is cut at the edge: a width of 100 gives columns 0 to 63, then 64 to
            // 99.
            int yEnd = ty + tile < h ? ty + tile : h;
            int xEnd = tx + tile < w ? tx + tile : w;
            for (int y = ty; y < yEnd; ++y) {
                const uint8_t *src = image.pixel(0, y);
                for (int x = tx; x < xEnd; ++x) {
                    // In a 3 x 2 image, source (0, 0) lands at (1, 0) clockwise and at (0, 2)
                    // counterclockwise.
                    int nx = clockwise ? h - 1 - y : y;
                    int ny = clockwise ? x : w - 1 - x;
                    store(turned.pixel(nx, ny), load(src + size_t(x) * 4));
                }
            }
        }
    }
    image.recycle();
    image = std::move(turned);
}

} // namespace

void MirrorHorizontal(RgbaBitmap &image)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uint8_t *row = image.pixel(0, y);
        // Stopping at half the width keeps pairs from being swapped back; the middle pixel of an
        // odd row stays put.
        for (int j = 0; j < w / 2; ++j) {
            Pixel a = load(row + size_t(j) * 4);
            Pixel b = load(row + size_t(w - 1 - j) * 4);
            store(row + size_t(j) * 4, b);
            store(row + size_t(w - 1 - j) * 4, a);
        }
    }
}

void Rotate180(RgbaBitmap &image)
{
    if (image.empty())
        return;
    // Reversing the pixels as one sequence turns rows and columns together, which relies on rows
    // following each other without padding.
    size_t count = size_t(image.width()) * size_t(image.height());
    uint8_t *p = image.pixels();
    for (size_t i = 0; i < count / 2; ++i) {
        Pixel a = load(p + i * 4);
        Pixel b = load(p + (count - 1 - i) * 4);
        store(p + i * 4, b);
        store(p + (count - 1 - i) * 4, a);
    }
}

void RotateClockwise(RgbaBitmap &image)
{
    rotateQuarter(image, true);
}

void RotateCounterClockwise(RgbaBitmap &image)
{
    rotateQuarter(image, false);
}

void applyOrientation(RgbaBitmap &image, int orientation)
{
    switch (orientation) {
    case 2:
        MirrorHorizontal(image);
        break;
    case 3:
        Rotate180(image);
        break;
    // The two steps amount to a vertical flip: (x, y) becomes (w - 1 - x, y), then (x, h - 1 - y).
    case 4:
        MirrorHorizontal(image);
        Rotate180(image);
        break;
    // Together these transpose the image, sending (x, y) to (y, x).
    case 5:
        RotateClockwise(image);
        MirrorHorizontal(image);
        break;
    case 6:
        RotateClockwise(image);
        break;
    case 7:
        RotateCounterClockwise(image);
        MirrorHorizontal(image);
        break;
    case 8:
        RotateCounterClockwise(image);
        break;
    default:
        break;
    }
}

} // namespace loomcell
