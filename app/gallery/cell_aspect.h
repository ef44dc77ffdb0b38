#pragma once

// The one rule for the shape of a photo's cell on screen. The home grid
// (as PhotoGrid::cellAspect), the card's aspect box and the editors all ask
// here, so they never disagree about a cell's shape.

#include "app/model/magnet_size.h"

#include <optional>

namespace tv {

class MagnetSizeManager;

// Width divided by height of the print cell for a photo of the given
// orientation, from the aspect the print sidebar published, else from the
// current magnet size.
double magnetCellAspect(const MagnetSizeManager &manager, bool landscape);
double magnetCellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize, bool landscape);

} // namespace tv
