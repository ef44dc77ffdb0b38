#pragma once

// How an image is cut into horizontal strips for the workers: whole block
// rows of the local-tone grid per strip, so no block row is split, at most
// one strip per 48 rows, up to three strips per worker for bakes and one
// for interactive renders.

#include <vector>

namespace tv {

struct LrStrip
{
    int start = 0;
    int rows = 0;
    friend bool operator==(const LrStrip &, const LrStrip &) = default;
};

struct LrStripPlan
{
    int blockSize = 1; // v: the local-tone block size of the image
    int maxStrips = 1; // n
    int rowsPerStrip = 0; // R: a multiple of v
    std::vector<LrStrip> strips;
};

LrStripPlan lrStripPlan(int width, int height, int workerCount, bool interactive);

} // namespace tv
