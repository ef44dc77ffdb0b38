#pragma once

// The clean-up of a person matte at model size: levels, then blobs of the
// 4 x 4 cell grid that look like wall or furniture taken away (flat ones
// beside a textured person, ones far from any face), gaps closed and
// enclosed dark holes filled. Pure functions, safe on any worker.

#include <cstdint>
#include <vector>

namespace tv {

// A face box in the photo's pixels.
struct CompositeFaceBox
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

namespace matting {

using Mask = std::vector<uint8_t>;

int alignTo32(int v);
void applyLevels(Mask &mask);
// Separable minimum and maximum over a square of side 2r + 1, the window
// cut at the edges.
Mask erode(const Mask &mask, int width, int height, int radius);
Mask dilate(const Mask &mask, int width, int height, int radius);
// rgba is the photo (photoWidth x photoHeight); the mask is W x H.
void removeFlatRegions(Mask &mask, int w, int h, const uint8_t *rgba, int photoWidth, int photoHeight);
void keepFaceRegions(Mask &mask, int w, int h, const std::vector<CompositeFaceBox> &faces, int photoWidth,
                     int photoHeight);
void closeGaps(Mask &mask, int w, int h);
void fillHoles(Mask &mask, int w, int h);
void mergeCoverage(Mask &mask, const Mask &coverage, int w, int h);
void refineMask(Mask &mask, int w, int h, const uint8_t *rgba, int photoWidth, int photoHeight,
                const std::vector<CompositeFaceBox> &faces);
// Bilinear with pixel centres at half steps.
Mask upscaleMask(const Mask &mask, int w, int h, int width, int height);

} // namespace matting

} // namespace tv
