#pragma once

// The header facts of an image file: stored pixel size, EXIF orientation and
// the EXIF capture date. Read with exiv2 (libheif for HEIF, whose stored size
// is already upright). No pixels are decoded.

#include "codecs_export.h"

#include <optional>
#include <string>

namespace tv::codecs {

struct ImageMetadata
{
    // 0 x 0 when the header gives none or a size over the decoders' cap
    // (common/image_limits.h): every decoder refuses such a file.
    int width = 0;
    int height = 0;
    int orientation = 1; // EXIF 1..8; 1 when absent or out of range
    bool sizeIsUpright = false; // HEIF: never swap for the orientation
    // As stored: the first of Exif.Photo.DateTimeOriginal, Exif.Image.DateTime
    // and Exif.Photo.DateTimeDigitized that the file has. A tag that is there
    // but empty decides as well (no date); it does not defer to the next.
    std::string captureDate;
};

// Once per process, before any worker thread reads metadata.
CODECS_EXPORT void initializeMetadataLibrary();

// Null when the path is not a readable regular file in a known format.
CODECS_EXPORT std::optional<ImageMetadata> readImageMetadata(const std::string &path);

// True when the file is a regular file we may open (no FIFO, device or
// folder: opening one of those would block or read nonsense).
CODECS_EXPORT bool isReadableRegularFile(const std::string &path);

} // namespace tv::codecs
