#pragma once

// The size of one photo card in a grid of cards. Both photo grids size their
// cards with it, so a photo takes the same shape in either.

namespace tv {

struct CardSize
{
    double imageWidth = 0;
    double imageHeight = 0;
    double width = 0;
    double height = 0; // the image plus the copies row when it is shown

    // offeredWidth: the width the grid offers one card; aspect: width
    // divided by height of the magnet cell for the photo. The image keeps
    // the cell's shape; very tall or very wide cells are shrunk so that one
    // odd magnet does not stretch its row or leave a sliver.
    static CardSize forCell(double offeredWidth, double aspect, bool showsCopiesRow);

    static constexpr double kCopiesRowHeight = 50;
};

} // namespace tv
