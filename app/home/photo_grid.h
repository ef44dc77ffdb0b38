#pragma once

// The rule for the shape of a photo's cell on screen. Every view that shows
// a photo in its magnet cell asks here, so the grid, the card's aspect box
// and the editors never disagree about a cell's shape.

#include "app/printprep/magnet_size.h"

#include <optional>

namespace tv {

class MagnetSizeManager;

class PhotoGrid
{
public:
    // Width divided by height of the print cell for a photo of the given
    // orientation, from the aspect the print sidebar published, else from
    // the current magnet size.
    static double cellAspect(const MagnetSizeManager &manager, bool landscape);
    static double cellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize,
                             bool landscape);
};

} // namespace tv
