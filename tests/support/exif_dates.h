#pragma once

// The three EXIF date tags a capture date is read from, written onto an
// existing image file, and the table of which one decides. Every reader of
// capture dates (the host's quick read, the app's own read, the image-info
// worker) runs the same table.

#include <optional>
#include <string>
#include <vector>

namespace tv::testing {

struct ExifDates
{
    // nullopt writes no tag; "" writes the tag present but empty.
    std::optional<std::string> original; // Exif.Photo.DateTimeOriginal
    std::optional<std::string> changed; // Exif.Image.DateTime
    std::optional<std::string> digitized; // Exif.Photo.DateTimeDigitized
};

bool writeExifDates(const std::string &path, const ExifDates &dates);

struct CaptureDateRow
{
    const char *tag;
    ExifDates dates;
    std::optional<std::string> decides; // the text that gives the date; nullopt: no EXIF date
};

// The first of DateTimeOriginal, DateTime and DateTimeDigitized that the file
// has decides; a tag that is there but empty gives no date rather than
// deferring to the next.
const std::vector<CaptureDateRow> &captureDateRows();

} // namespace tv::testing
