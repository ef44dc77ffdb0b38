#pragma once

// The size of one print cell, and from it the pixel size the photos are
// rendered at and the long edge their print copies need.

#include "app/model/magnet_size.h"
#include "app/model/paper_size.h"
#include "app/printprep/page_settings.h"

#include <optional>

namespace tv {

class MagnetSizeManager;

inline constexpr double kPointsPerMm = 2.834645669;

struct CellGeometry
{
    double cellWidthPt = 0;
    double cellHeightPt = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int sourceEdge = 0;
    bool highResolution = false;
};

// The magnet is the current one (none when it cannot be had): a square one
// makes the cell square, a custom one narrows it to its shape, a built-in
// one leaves the grid cell as it is.
CellGeometry printCellGeometry(int columns, const MarginsMap &marginsMm, const PaperSize &paper, int dpi, int rows,
                               const std::optional<MagnetSize> &magnet);
CellGeometry printCellGeometry(int columns, const MarginsMap &marginsMm, const PaperSize &paper, int dpi, int rows,
                               const MagnetSizeManager *manager);

} // namespace tv
