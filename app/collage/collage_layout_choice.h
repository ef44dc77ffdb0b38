#pragma once

// Layouts the editor chooses or builds for the collage's photos: a
// catalogue layout for the number of photos, a random mosaic for any
// number, rows fitted to the photos' shapes and balanced columns. Pure
// functions; the controller puts their trees on the project.

#include "app/collage/collage_layouts.h"
#include "app/collage/layout_tree.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

// One seed always gives the same draws, whatever the standard library
// (std::uniform_*_distribution differ between them): SplitMix64.
class CollageRandom
{
public:
    explicit CollageRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }
    // Seeded from the system.
    static CollageRandom fromSystem();

    // Uniform in [0, bound); 0 for a bound below 1.
    int nextInt(int bound);
    // Uniform in [0, 1).
    double nextDouble();
    template<typename T> void shuffle(std::vector<T> &items)
    {
        for (int i = int(items.size()) - 1; i >= 1; --i)
            std::swap(items[size_t(i)], items[size_t(nextInt(i + 1))]);
    }

private:
    std::uint64_t next();
    std::uint64_t m_state;
};

struct ChosenLayout
{
    std::optional<QString> id;
    LayoutNode tree;
};

struct GridShape
{
    int rows = 0;
    int columns = 0;
    friend bool operator==(const GridShape &, const GridShape &) = default;
};

struct SmartColumns
{
    LayoutNode tree;
    // Cell i shows photo order[i].
    std::vector<int> order;
};

namespace CollageLayouts {

// The catalogue layout for n photos that suits the page, or a mosaic
// seeded with n x 7919 when no layout has n cells.
ChosenLayout defaultFor(int n, double aspect);
LayoutNode randomMosaic(int n, CollageRandom &random, double aspect);
// Rows x columns of an evenly weighted grid, row or column of cells.
std::optional<GridShape> gridShape(const LayoutNode &tree);
// Consecutive groups of indices that make the largest group sum smallest.
std::vector<std::vector<int>> linearPartition(const std::vector<double> &values, int k);
// Photo i in cell i.
LayoutNode fittedRows(const std::vector<double> &aspects, double targetAspect);
SmartColumns smartColumns(const std::vector<double> &aspects, double targetAspect);
// Every split of the tree with equal weights; directions and shape kept.
LayoutNode withEqualWeights(const LayoutNode &tree);

} // namespace CollageLayouts

} // namespace tv
