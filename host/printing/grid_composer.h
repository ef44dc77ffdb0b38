#pragma once

// The host's own grid composer, for jobs the composer program cannot take
// (missing, unable to start, crashed, timed out). It lays each photo whole
// into its cell on white, turned to the cell's shape, with its frame, and
// applies no effects, borders or cut lines.

#include "grid_config_writer.h"
#include "grid_result.h"
#include "platform/codecs/image_decode.h"

#include <string>

namespace tv::host {

// Uses the paths, the grid, the page size, the margins and the JPEG quality
// of params; the result carries the load and compose times.
GridResult GridComposer(const GridJobParams &params);

// The photo (stored pixels, RGBA) reduced to fit the cell whole, turned a
// quarter clockwise when its shape differs from the cell's; empty (width 0)
// when it cannot be read.
codecs::DecodedImage LoadGridCellImage(const std::string &path, int cellWidth, int cellHeight, bool cellLandscape,
                                       bool cellPortrait, bool *turned);

// The frame (RGBA) turned with its photo and stretched over the whole cell;
// empty when it cannot be read.
codecs::DecodedImage LoadGridFrameImage(const std::string &path, int cellWidth, int cellHeight, bool turned);

} // namespace tv::host
