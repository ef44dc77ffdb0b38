#pragma once

// The per-format readers behind openImageReader. Each takes the whole file
// and returns null when its header is damaged or over the size cap.

#include "image_reader.h"

namespace tv::codecs::detail {

std::unique_ptr<ImageReader> openJpegReader(std::vector<uint8_t> bytes);
std::unique_ptr<ImageReader> openPngReader(std::vector<uint8_t> bytes);
std::unique_ptr<ImageReader> openTiffReader(std::vector<uint8_t> bytes);
std::unique_ptr<ImageReader> openBmpReader(std::vector<uint8_t> bytes);
std::unique_ptr<ImageReader> openWebpReader(std::vector<uint8_t> bytes);
std::unique_ptr<ImageReader> openHeifReader(std::vector<uint8_t> bytes);

// Adds the EXIF facts of a block to a frame: orientation, and the colour
// space as one colour context unless an ICC profile already describes the
// frame (the profile is the more precise of the two).
void addExifFacts(FrameInfo &info, const uint8_t *exif, size_t size);

} // namespace tv::codecs::detail
