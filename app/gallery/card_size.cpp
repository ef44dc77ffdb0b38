#include "app/gallery/card_size.h"

#include <cmath>

namespace tv {

CardSize CardSize::forCell(double offeredWidth, double aspect, bool showsCopiesRow)
{
    // A grid squeezed below its margins offers a negative width, and a cell
    // without a usable aspect would divide by zero: both give a square card
    // of what is there rather than a negative or infinite one.
    const double offered = std::isfinite(offeredWidth) && offeredWidth > 0 ? offeredWidth : 0.0;
    const double a = std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;

    double w = offered;
    double h = offered / a;
    if (h > 2 * offered) {
        h = 2 * offered;
        w = h * a;
    }
    if (w > 2 * h) {
        w = 2 * h;
        h = w / a;
    }

    CardSize size;
    size.imageWidth = w;
    size.imageHeight = h;
    size.width = w;
    size.height = showsCopiesRow ? h + kCopiesRowHeight : h;
    return size;
}

} // namespace tv
