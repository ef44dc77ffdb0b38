#pragma once

#include "rgba_bitmap.h"

#include <array>
#include <cstdint>
#include <string>

namespace loomcell {

using Rgb = std::array<uint8_t, 3>;

// The cut-grid colour by name; anything unknown (the default "darkGray"
// included) is dark grey. Exact, case-sensitive names only.
Rgb ParseColorName(const std::string &name);

// A rectangular band of thickness t around (outside) or just inside the
// rectangle; only the parts inside the image are drawn, opaque.
void DrawBorder(RgbaBitmap &image, int left, int top, int width, int height, int thickness, Rgb colour, bool outside);

// Fills the part of [x0, x1) x [y0, y1) that lies inside the image.
void fillRect(RgbaBitmap &image, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Rgb colour);

// The cut line width in pixels: no line is thinner than 3 pixels, or a
// guillotine's operator could not see it.
int cutLineWidth(double dpi, int pageHeight, double widthMm);

} // namespace loomcell
