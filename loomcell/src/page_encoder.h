#pragma once

#include "rgba_bitmap.h"

#include <string>

namespace loomcell {

// The chroma subsampling a page gets at a quality: full chroma above 90,
// where print buyers look at fine colour edges; 4:2:0 below.
bool pageUsesFullChroma(int quality);

// Writes a page as a JPEG file: libjpeg-turbo first, stb_image_write when
// turbo fails. False when neither could write the file.
bool SavePageJpeg(const RgbaBitmap &page, const std::string &path, int quality);

// libjpeg-turbo's encode straight from RGBA; true when the file was written.
bool TurboEncodeJpeg(const std::string &path, const uint8_t *rgba, int width, int height, int quality);

} // namespace loomcell
