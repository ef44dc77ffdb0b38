#pragma once

// The host's side of the grid configuration file, written from the file
// format's own rules (not from the reader), so the composer's tests feed it
// what the host really sends.

#include "grid_config.h"

#include <string>
#include <vector>

namespace loomcell::testing {

struct GridJobFixture
{
    std::vector<std::string> imagePaths;
    std::vector<std::string> outputPaths;
    std::vector<std::string> framePaths; // empty entry = no frame
    int rows = 2;
    int columns = 2;
    int pageWidth = 1854;
    int pageHeight = 2445;
    int marginLeft = 18;
    int marginRight = 18;
    int marginTop = 16;
    int marginBottom = 16;
    int jpegQuality = 95;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.1;
    std::string cutGridColor = "darkGray";
    std::vector<ImageEffects> effects; // record i belongs to image i
    double magnetAspectRatio = 0;
    int dpi = 450;
    int threads = 0;
};

// The host's default test: records that pass get no "[effects]" line.
bool effectsAreDefault(const ImageEffects &e);

// The 22-field "[effects]" line of record index.
std::string effectsLine(size_t index, const ImageEffects &e);

// The whole file: byte-order mark, LF line ends, sections in the fixed order.
std::string gridConfigText(const GridJobFixture &fixture);

bool writeGridConfig(const std::string &path, const GridJobFixture &fixture);

} // namespace loomcell::testing
