#pragma once

#include "common/image_effects.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace loomcell {

// Page settings of one job; the defaults are those of a fresh configuration,
// so a file that leaves a key out gets these.
struct GridSettings
{
    int32_t rows = 2;
    int32_t cols = 2;
    int32_t pageWidth = 1854;
    int32_t pageHeight = 2445;
    double dpi = 450.0;
    int32_t marginLeft = 18;
    int32_t marginRight = 18;
    int32_t marginTop = 16;
    int32_t marginBottom = 16;
    int32_t jpegQuality = 95;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.1;
    std::string cutGridColor = "darkGray";
    double magnetAspectRatio = 0;
    int32_t threads = 0;
};

using ImageEffects = tv::ImageEffects;

// Paths are kept as the bytes the file holds (UTF-8 on this platform), so a
// file name that is not valid UTF-8 still reaches the file system unchanged.
struct GridConfig
{
    std::vector<std::string> images;
    std::vector<std::string> frames; // empty entry = no frame
    std::vector<std::string> outputs;
    std::vector<ImageEffects> effects;
    GridSettings settings;
};

// A malformed number in "[settings]": the only error the reader raises. Its
// text is one of the four the host's logs have always shown.
class GridConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Fills config from the file; true when it was read and names at least one
// image and one output. Throws GridConfigError for a malformed setting.
bool ParseGridConfig(const std::string &path, GridConfig &config);

// The same reader over text already in memory (the whole file's bytes).
bool ParseGridConfigText(std::string_view text, GridConfig &config);

// Number readers with the C library's prefix rules (leading blanks, sign,
// stop at the first character that does not belong), without its locale.
int32_t parseSettingInt(std::string_view value);
double parseSettingReal(std::string_view value);

// Scans one "[effects]" line; returns false when the line is to be ignored.
bool parseEffectsLine(std::string_view line, int64_t &index, ImageEffects &effects);

} // namespace loomcell
