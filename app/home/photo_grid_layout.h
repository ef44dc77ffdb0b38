#pragma once

// Where the photo grid puts its cards: how many per row, how wide, where
// each row starts, and which rows are worth building for a scroll position.
// Kept apart from the widgets so that the grid's geometry can be checked
// without a screen.

#include <vector>

namespace tv {

struct RowWindow
{
    int first = 0; // first row to build
    int end = 0; // one past the last row to build

    int count() const { return end - first; }
    friend bool operator==(const RowWindow &, const RowWindow &) = default;
};

struct PhotoGridLayout
{
    static constexpr double kPadding = 16;
    static constexpr double kSpacing = 16;

    int columns = 1;
    double cardWidth = 0;
    int perRow = 1;
    int photoCount = 0;
    int rowCount = 0;

    // zoom: the columns asked for; screenWidth: the window's full width,
    // which caps the card width; availableWidth: the width the grid has.
    static PhotoGridLayout compute(double zoom, double screenWidth, double availableWidth, int photoCount);

    int firstIndexOfRow(int row) const;
    int countInRow(int row) const;
    int rowOfIndex(int index) const;
};

// The vertical extent of every row, from the heights of the cards in photo
// order (a row is as tall as its tallest card).
struct PhotoGridRows
{
    std::vector<double> tops;
    std::vector<double> heights;
    double contentHeight = 0; // padding included

    static PhotoGridRows compute(const PhotoGridLayout &layout, const std::vector<double> &cardHeights);

    int rowCount() const { return static_cast<int>(tops.size()); }

    // The rows that meet the viewport at this scroll offset, and one more on
    // each side so that a short scroll finds its row already built; never
    // more than the visible rows + 2.
    RowWindow visibleWindow(double scrollOffset, double viewportHeight) const;
};

} // namespace tv
