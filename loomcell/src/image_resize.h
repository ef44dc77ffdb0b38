#pragma once

#include "rgba_bitmap.h"

namespace loomcell {

// Scales the image to exactly newWidth x newHeight (RGBA, alpha not
// premultiplied, linear 8-bit data, clamped edges; Mitchell where an axis
// shrinks, Catmull-Rom where it grows), pixel for pixel as the first
// generation of stb's resizer does. The image is left unchanged when the size
// is not positive or memory is short; returns whether it was resized.
bool ResizeRgba(RgbaBitmap &image, int newWidth, int newHeight);

// The same pixels as RotateClockwise followed by ResizeRgba (newWidth x
// newHeight is the size of the turned result) without the full-size turned
// copy. The image is left unchanged, unturned, when it returns false.
bool ResizeRgbaTurned(RgbaBitmap &image, int newWidth, int newHeight);

// Only the width x height window at (x0, y0) of what ResizeRgba (or, with
// turn, ResizeRgbaTurned) to fullWidth x fullHeight would give, pixel for
// pixel, without working out the rest. False, and the image unchanged, also
// when the window does not lie inside the full size.
bool ResizeRgbaPart(RgbaBitmap &image, bool turn, int fullWidth, int fullHeight, int x0, int y0, int width, int height);

} // namespace loomcell
