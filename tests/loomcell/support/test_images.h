#pragma once

// Small synthetic pictures whose expected output can be computed by hand.

#include "rgba_bitmap.h"

#include <array>
#include <functional>
#include <string>

namespace loomcell::testing {

using Rgba = std::array<uint8_t, 4>;

RgbaBitmap makeBitmap(int width, int height, const std::function<Rgba(int x, int y)> &colourAt);
RgbaBitmap solidBitmap(int width, int height, Rgba colour);
Rgba pixelAt(const RgbaBitmap &image, int x, int y);

bool writePng(const std::string &path, const RgbaBitmap &image);
// A JPEG with no EXIF block, 4:4:4 at quality 100, so colours stay close.
bool writeJpeg(const std::string &path, const RgbaBitmap &image, int quality = 100);

// A written page decoded back (libjpeg-turbo, full size).
RgbaBitmap readJpeg(const std::string &path);
// TJSAMP_* of a JPEG file, -1 when it cannot be read.
int jpegSubsampling(const std::string &path);

// Largest per-channel difference of R, G and B.
int channelDistance(Rgba a, Rgba b);

// Sets a file's modification time forward by the given seconds.
void touchForward(const std::string &path, int seconds);

} // namespace loomcell::testing
