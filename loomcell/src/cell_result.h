#pragma once

#include "rgba_bitmap.h"

#include <cstdint>
#include <memory>

namespace loomcell {

// One finished cell: the photo rendered into the magnet's shape and, beside
// it, the frame picture fitted to the cell (laid over it only on the page).
struct CellResult
{
    RgbaBitmap image;
    RgbaBitmap frame;
    bool hasFrame = false;
    bool ready = false;

    uint64_t weight() const
    {
        return (uint64_t(frame.width()) * uint64_t(frame.height()) + uint64_t(image.width()) * uint64_t(image.height()))
            * 4;
    }
};

// Pages, the job's pending map and the cross-job cache may all hold a cell at
// once; it is never changed after it is finished.
using CellHandle = std::shared_ptr<const CellResult>;

} // namespace loomcell
