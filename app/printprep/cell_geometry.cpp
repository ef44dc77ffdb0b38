/*
 * Divides the paper less its margins into a grid, fits the cell to the magnet's shape, and turns
 * the cell's size in points (72 to the inch) into pixels. The cell's long side picks 600 or 300 px
 * per inch, and that choice then sets the pixel cap and the edge for the source photos. The steps
 * build on each other in this order, since the magnet can shrink the cell below the
 * high-resolution limit. The overload with a manager only looks up the current magnet.
 */
#include "app/printprep/cell_geometry.h"

#include "app/printprep/magnet_size_manager.h"

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// 600 px per inch from a long side of about 97.4 mm up: smaller cells gain
// nothing visible from it and cost four times the pixels.
constexpr double kHighResolutionLongSidePx = 2300;
// 8 inches at 600 px per inch; a longer cell is rendered at less than that density.
constexpr int kHighResolutionCapPx = 4800;
constexpr int kStandardCapPx = 4096;
// Standard cells stay within 1150 px, so this leaves more than twice the pixels they need.
constexpr int kStandardSourceEdgePx = 2560;

// Keeps the result between 1 point and the full length: 100 with margins of 60 and 50 would be -10
// and becomes 1, and negative margins cannot widen the page.
double usable(double length, double marginA, double marginB)
{
    return std::max(1.0, std::min(length - marginA - marginB, length));
}

} // namespace

CellGeometry printCellGeometry(int columns, const MarginsMap &marginsMm, const PaperSize &paper, int dpi, int rows,
                               const std::optional<MagnetSize> &magnet)
{
    // A page without rows or columns still gets a whole-page cell rather
    // than a division by zero and an infinite pixel size.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);

    const double pageWidth = paper.width * kPointsPerMm;
    const double pageHeight = paper.height * kPointsPerMm;
    const double usableWidth = usable(pageWidth, marginOf(marginsMm, u"left"_s) * kPointsPerMm,
                                      marginOf(marginsMm, u"right"_s) * kPointsPerMm);
    const double usableHeight = usable(pageHeight, marginOf(marginsMm, u"top"_s) * kPointsPerMm,
                                       marginOf(marginsMm, u"bottom"_s) * kPointsPerMm);

    double cellWidth = usableWidth / columns;
    double cellHeight = usableHeight / rows;

    // A magnet without two positive sides is ignored; a NaN height fails its comparison too.
    if (magnet && !std::isnan(magnet->widthCm) && magnet->widthCm > 0 && magnet->heightCm > 0) {
        // Sides less than half a millimetre apart count as equal, so 5.0 x 5.04 cm is square,
        // built-in or not.
        if (std::abs(magnet->widthCm - magnet->heightCm) >= 0.05) {
            if (!MagnetSizeManager::isBuiltIn(*magnet)) {
                // Takes the largest cell of the magnet's shape that fits the grid cell: a 5 x 10
                // cm magnet has ratio 0.5, so 200 x 200 pt becomes 100 x 200 pt.
                const double ratio = magnet->widthCm / magnet->heightCm;
                if (cellWidth / cellHeight > ratio)
                    cellWidth = ratio * cellHeight;
                else
                    cellHeight = cellWidth / ratio;
            }
        } else {
            cellWidth = cellHeight = std::min(cellWidth, cellHeight);
        }
    }

    CellGeometry geometry;
    geometry.cellWidthPt = cellWidth;
    geometry.cellHeightPt = cellHeight;

    const double longSide = std::max(cellWidth, cellHeight);
    geometry.highResolution = longSide * 600 / 72 >= kHighResolutionLongSidePx;

    const double pixelsPerPoint = (geometry.highResolution ? 600.0 : 300.0) / 72;
    // Rounded up so the picture never falls short of its cell by a fraction of a pixel.
    double pixelWidth = std::ceil(cellWidth * pixelsPerPoint);
    double pixelHeight = std::ceil(cellHeight * pixelsPerPoint);

    const int cap = geometry.highResolution ? kHighResolutionCapPx : kStandardCapPx;
    const double larger = std::max(pixelWidth, pixelHeight);
    if (larger > cap) {
        // One factor for both sides keeps the shape: a full A4 page of 7016 x 4961 px becomes 4800
        // x 3394.
        const double scale = cap / larger;
        pixelWidth = std::round(pixelWidth * scale);
        pixelHeight = std::round(pixelHeight * scale);
    }
    geometry.pixelWidth = static_cast<int>(pixelWidth);
    geometry.pixelHeight = static_cast<int>(pixelHeight);

    if (!geometry.highResolution) {
        geometry.sourceEdge = kStandardSourceEdgePx;
    } else {
        int edge = std::max(geometry.pixelWidth, geometry.pixelHeight);
        if (dpi < 600) {
            const int atDpi = static_cast<int>(std::ceil(longSide * dpi / 72));
            // A coarser printer needs less source detail, but never less than the standard edge
            // unless the cell itself is smaller. The A4 page above at 300 dpi gives 3508, between
            // 2560 and 4800.
            edge = std::min(edge, std::max(kStandardSourceEdgePx, atDpi));
        }
        geometry.sourceEdge = edge;
    }
    return geometry;
}

CellGeometry printCellGeometry(int columns, const MarginsMap &marginsMm, const PaperSize &paper, int dpi, int rows,
                               const MagnetSizeManager *manager)
{
    std::optional<MagnetSize> magnet;
    if (manager)
        magnet = manager->currentSize();
    return printCellGeometry(columns, marginsMm, paper, dpi, rows, magnet);
}

} // namespace tv
