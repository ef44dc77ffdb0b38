#pragma once

#include "cell_result.h"
#include "grid_config.h"

#include <atomic>
#include <cstdint>

namespace loomcell {

// What every cell of a job shares: the configuration, the cell size and the
// time totals the job summary reports.
struct CellRenderContext
{
    const GridConfig &config;
    int cellWidth = 0;
    int cellHeight = 0;
    bool cellLandscape = false;
    bool cellPortrait = false;
    std::atomic<int64_t> loadMs {0};
    std::atomic<int64_t> resizeMs {0};
    std::atomic<int64_t> effectsMs {0};

    CellRenderContext(const GridConfig &cfg, int width, int height)
        : config(cfg)
        , cellWidth(width)
        , cellHeight(height)
        , cellLandscape(width > height)
        , cellPortrait(width < height)
    {
    }
};

// Stroke widths of a cell and where the photo goes inside it.
struct StrokeGeometry
{
    int base = 0; // b
    int horizontal = 0; // hS
    int vertical = 0; // vS
    bool outside = false;
    int targetWidth = 0;
    int targetHeight = 0;
};

StrokeGeometry strokeGeometry(const ImageEffects *effects, int cellWidth, int cellHeight);

// A picture is turned a quarter to match the cell's orientation; squares,
// either way, are never turned.
bool shouldTurnToCell(int width, int height, bool cellLandscape, bool cellPortrait);

// Renders one image slot into cell; false when the photo could not be loaded
// (the cell then stays not ready).
bool RenderCell(CellRenderContext &context, size_t index, CellResult &cell);

// Replaces the image (already scaled to cover the target) by the window the
// user chose: zoom by scale, shift by the offsets in viewport units.
void CellTransform(RgbaBitmap &image, const ImageEffects &effects, int targetWidth, int targetHeight, bool wasRotated);

// The centre tW x tH of a width x height image (or less, where the image is
// smaller).
struct CropWindow
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
CropWindow centreWindow(int width, int height, int targetWidth, int targetHeight);
void centreCrop(RgbaBitmap &image, int targetWidth, int targetHeight);

} // namespace loomcell
