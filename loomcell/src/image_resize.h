#pragma once

#include "rgba_bitmap.h"

namespace loomcell {

// Scales the image to exactly newWidth x newHeight (RGBA, alpha not
// premultiplied, linear 8-bit data, clamped edges, the resizer's default
// filters). The image is left unchanged when the size is not positive or
// memory is short; returns whether it was resized.
bool ResizeRgba(RgbaBitmap &image, int newWidth, int newHeight);

} // namespace loomcell
