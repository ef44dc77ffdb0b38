#include "app/home/photo_grid_layout.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

double widthPerCard(double width, int columns)
{
    return (width - 2 * PhotoGridLayout::kPadding - (columns - 1) * PhotoGridLayout::kSpacing) / columns;
}

int columnsForZoom(double zoom)
{
    // The zoom stays within 2..6 on the home screen; anything else must
    // still give a grid, not a division by zero or an overflowing cast.
    if (!std::isfinite(zoom) || zoom < 1)
        return 1;
    return static_cast<int>(std::min(zoom, 1000.0));
}

} // namespace

PhotoGridLayout PhotoGridLayout::compute(double zoom, double screenWidth, double availableWidth, int photoCount)
{
    PhotoGridLayout layout;
    layout.columns = columnsForZoom(zoom);
    layout.photoCount = std::max(photoCount, 0);

    const double firstWidth = widthPerCard(std::isfinite(screenWidth) ? screenWidth : 0, layout.columns);
    const double given = std::isfinite(availableWidth) ? availableWidth : 0;
    // A window narrower than its margins leaves no room: cards of width 0
    // rather than negative ones, which would also break the division below.
    layout.cardWidth = std::max(0.0, std::min(firstWidth, widthPerCard(given, layout.columns)));

    // When the available width sets the card width, the quotient is the
    // column count exactly, but rounding can land it just below: the
    // tolerance keeps floor() from dropping a card from every row.
    const double fit = std::floor((given - 2 * kPadding + kSpacing) / (layout.cardWidth + kSpacing) + 1e-9);
    layout.perRow = static_cast<int>(std::clamp(std::isfinite(fit) ? fit : 1.0, 1.0, double(layout.columns)));

    layout.rowCount = (layout.photoCount + layout.perRow - 1) / layout.perRow;
    return layout;
}

int PhotoGridLayout::firstIndexOfRow(int row) const
{
    return row * perRow;
}

int PhotoGridLayout::countInRow(int row) const
{
    if (row < 0 || row >= rowCount)
        return 0;
    return std::min(perRow, photoCount - row * perRow);
}

int PhotoGridLayout::rowOfIndex(int index) const
{
    return index / perRow;
}

PhotoGridRows PhotoGridRows::compute(const PhotoGridLayout &layout, const std::vector<double> &cardHeights)
{
    PhotoGridRows rows;
    const int photoCount = std::min<int>(layout.photoCount, static_cast<int>(cardHeights.size()));
    const int rowCount = (photoCount + layout.perRow - 1) / layout.perRow;
    rows.tops.reserve(rowCount);
    rows.heights.reserve(rowCount);

    double y = PhotoGridLayout::kPadding;
    for (int row = 0; row < rowCount; ++row) {
        const int first = layout.firstIndexOfRow(row);
        const int last = std::min(first + layout.perRow, photoCount);
        double height = 0;
        for (int i = first; i < last; ++i)
            height = std::max(height, cardHeights[i]);
        rows.tops.push_back(y);
        rows.heights.push_back(height);
        y += height;
        if (row + 1 < rowCount)
            y += PhotoGridLayout::kSpacing;
    }
    rows.contentHeight = y + PhotoGridLayout::kPadding;
    return rows;
}

RowWindow PhotoGridRows::visibleWindow(double scrollOffset, double viewportHeight) const
{
    const int n = rowCount();
    if (n == 0 || !(viewportHeight > 0) || !std::isfinite(scrollOffset) || !std::isfinite(viewportHeight))
        return {};
    const double top = scrollOffset;
    const double bottom = scrollOffset + viewportHeight;

    // First row whose bottom edge lies below the viewport's top.
    int first = 0;
    {
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (tops[mid] + heights[mid] <= top)
                lo = mid + 1;
            else
                hi = mid;
        }
        first = lo;
    }
    // One past the last row whose top edge lies above the viewport's bottom.
    const int end = static_cast<int>(std::lower_bound(tops.begin(), tops.end(), bottom) - tops.begin());

    RowWindow window;
    window.first = std::max(0, std::min(first, end) - 1);
    window.end = std::min(n, std::max(first, end) + 1);
    return window;
}

} // namespace tv
