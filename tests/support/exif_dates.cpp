/*
 * Writes up to three date texts into the EXIF block of an image that already exists, and holds a
 * table of date combinations with the text that decides in each. A row's dates can go straight to
 * writeExifDates, and what a reader then finds is compared with the row's decides text.
 */
#include "exif_dates.h"

#include <exiv2/exiv2.hpp>

namespace tv::testing {

bool writeExifDates(const std::string &path, const ExifDates &dates)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        // The existing tags are loaded first, so an absent date leaves a tag that the file already
        // has; a row that counts on a missing tag needs a file without it.
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        auto put = [&](const char *key, const std::optional<std::string> &text) {
            // An empty ASCII value would be dropped on writing; a lone NUL is
            // how a camera's empty field looks.
            if (text)
                exif[key] = text->empty() ? std::string(1, '\0') : *text;
        };
        put("Exif.Photo.DateTimeOriginal", dates.original);
        put("Exif.Image.DateTime", dates.changed);
        put("Exif.Photo.DateTimeDigitized", dates.digitized);
        image->writeMetadata();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

const std::vector<CaptureDateRow> &captureDateRows()
{
    const std::string original = "2023:07:14 18:30:05";
    const std::string changed = "2024:01:01 00:00:00";
    const std::string digitized = "2022:03:04 05:06:07";
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CaptureDateRow> rows = {
        {"the capture time wins", {original, changed, digitized}, original},
        {"the change time comes next", {std::nullopt, changed, digitized}, changed},
        {"the digitising time comes last", {std::nullopt, std::nullopt, digitized}, digitized},
        {"no dates", {}, std::nullopt},
        {"an empty capture time gives no date", {"", changed, digitized}, std::nullopt},
        {"an empty change time gives no date", {std::nullopt, "", digitized}, std::nullopt},
        {"an empty digitising time gives no date", {std::nullopt, std::nullopt, ""}, std::nullopt},
        {"an unset camera clock decides too", {"0000:00:00 00:00:00", changed, digitized}, std::nullopt},
    };
    return rows;
}

} // namespace tv::testing
