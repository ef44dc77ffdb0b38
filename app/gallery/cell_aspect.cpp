#include "app/gallery/cell_aspect.h"

#include "app/printprep/magnet_size_manager.h"

#include <cmath>

namespace tv {

double magnetCellAspect(const MagnetSizeManager &manager, bool landscape)
{
    return magnetCellAspect(manager.cellAspect(), manager.currentSize(), landscape);
}

double magnetCellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize, bool landscape)
{
    if (publishedAspect && std::isfinite(*publishedAspect) && *publishedAspect > 0) {
        const double r = *publishedAspect;
        // A nearly square cell keeps its published shape in both
        // orientations: turning it would only flip a rounding error.
        if (std::abs(r - 1.0) < 0.02)
            return r;
        return (r > 1.0) == landscape ? r : 1.0 / r;
    }
    const MagnetSize oriented
        = currentSize.oriented(landscape ? MagnetOrientation::Landscape : MagnetOrientation::Portrait);
    // A size without area would make every cell infinitely thin or wide;
    // a square cell keeps the grid usable.
    if (!(oriented.widthCm > 0) || !(oriented.heightCm > 0))
        return 1.0;
    const double aspect = oriented.widthCm / oriented.heightCm;
    return std::isfinite(aspect) ? aspect : 1.0;
}

} // namespace tv
