/*
 * Draws solid rectangles and frames into an RGBA page, and works out their colour and line width.
 * A frame is four filled strips, and every pixel goes through one fill routine that clips to the
 * bitmap, so callers may pass coordinates beyond its edges.
 */
#include "page_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace loomcell {

Rgb ParseColorName(const std::string &name)
{
    if (name == "black")
        return {0, 0, 0};
    if (name == "white")
        return {255, 255, 255};
    if (name == "gray" || name == "grey")
        return {145, 145, 145};
    if (name == "lightGray" || name == "lightGrey")
        return {191, 191, 191};
    return {98, 98, 98};
}

void fillRect(RgbaBitmap &image, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Rgb colour)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, image.width());
    y1 = std::min<int64_t>(y1, image.height());
    // A rectangle wholly outside the image, or an empty one, ends up with its start at or past its
    // end after clipping.
    if (x0 >= x1 || y0 >= y1)
        return;
    const uint8_t px[4] = {colour[0], colour[1], colour[2], 255};
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t *row = image.pixel(int(x0), int(y));
        for (int64_t x = x0; x < x1; ++x, row += 4)
            std::memcpy(row, px, 4);
    }
}

void DrawBorder(RgbaBitmap &image, int left, int top, int width, int height, int thickness, Rgb colour, bool outside)
{
    if (thickness <= 0)
        return;
    // 64-bit sums keep left + width + thickness from overflowing int.
    int64_t t = thickness;
    int64_t l = left, tp = top;
    int64_t r = l + width, b = tp + height;
    if (outside) {
        l -= t;
        tp -= t;
        r += t;
        b += t;
    }
    // The top and bottom strips span the full width and the side strips the full height, so
    // corners are painted twice in the same opaque colour.
    fillRect(image, l, tp, r, tp + t, colour);
    fillRect(image, l, b - t, r, b, colour);
    fillRect(image, l, tp, l + t, b, colour);
    fillRect(image, r - t, tp, r, b, colour);
}

int cutLineWidth(double dpi, int pageHeight, double widthMm)
{
    // Without a resolution the page height picks one: at height 3000, 0.5 mm gives 450 * 0.5 *
    // 0.03937 = 8.86, cut to 8 pixels.
    double dots = dpi > 0 ? dpi : (pageHeight > 2400 ? 450.0 : 300.0);
    double px = dots * widthMm * 0.03937007874015748;
    // A width from the file may be anything; a negative, huge or non-finite
    // one is held in range so that the conversion to int stays defined.
    if (!(px >= 0))
        px = 0;
    if (px > 1e6)
        px = 1e6;
    return std::max(3, int(px));
}

} // namespace loomcell
