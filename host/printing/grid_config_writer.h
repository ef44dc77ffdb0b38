#pragma once

// The grid configuration file: the one text file through which a grid-page
// job reaches the composer program. The composer's reader takes exactly what
// is written here, so the format (sections, key order, field order of the
// effects lines, "%g" numbers with a full stop) must not drift.

#include "common/image_effects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::host {

using ImageEffects = tv::ImageEffects;

// Everything one grid-page job needs, as read from the channel.
struct GridJobParams
{
    std::vector<std::string> imagePaths;
    std::vector<std::string> outputPaths;
    std::vector<std::string> framePaths;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    int32_t marginLeft = 0;
    int32_t marginRight = 0;
    int32_t marginTop = 0;
    int32_t marginBottom = 0;
    int32_t jpegQuality = 95;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.1;
    std::string cutGridColor = "darkGray";
    std::vector<ImageEffects> effects;
    double magnetAspectRatio = 0;
    int32_t dpi = 450;
    int32_t threads = 0;
};

// True when the record gets no "[effects]" line: the composer then uses the
// defaults, which change nothing. A NaN anywhere counts as a change.
bool isDefaultEffects(const ImageEffects &effects);

// The 22 comma-separated fields of one "[effects]" line, without its LF.
std::string effectsLine(size_t index, const ImageEffects &effects);

// The whole file's bytes (byte-order mark included); effectLines receives
// the number of "[effects]" lines.
std::string gridConfigText(const GridJobParams &params, size_t *effectLines = nullptr);

// A byte below 0x20 or DEL: such a path (a line break above all) would split
// into lines of its own in a line-based file and could name outputs the
// caller never asked for.
bool hasControlCharacter(std::string_view text);

// The text with control characters shown as \n, \r, \t or \xNN, for messages.
std::string printableText(std::string_view text);

struct WrittenGridConfig
{
    std::string path; // empty when nothing was written
    std::string error; // why, when path is empty
};

// Writes the job's configuration into a new file of its own inside folder
// (never a shared name, so jobs running at once cannot read each other's
// pages). A path or colour with a control character is refused; a write or
// close error removes the partial file and is reported.
WrittenGridConfig WriteGridConfig(const GridJobParams &params, const std::string &folder);

} // namespace tv::host
