#pragma once

// The built-in develop model: every sampled table the engine interpolates,
// decoded from two constant texts (a JSON index and a Base64 block of
// zlib-packed 16-bit codes). Read-only once loaded; every table is a slice
// of one float array, never a copy. No Qt, so the model's generator checks
// its own output with this very loader.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::develop {

using FloatSlice = std::span<const float>;

struct HsmDeltaSet
{
    std::optional<FloatSlice> dh;
    std::optional<FloatSlice> ss;
    std::optional<FloatSlice> vs;
};

struct ParametricCurveSample
{
    double first = 0; // the split, or the darks amount
    double second = 0; // the amount, or the lights amount
    FloatSlice curve;
};

// Where a coordinate in 0..1 falls on a cell-centred axis of n samples
// (sample i stands for (i + 0.5) / n): the lower sample and the share of the
// next one. Below the first centre and above the last the end sample holds,
// so every index read stays inside the axis.
struct GridCoordinate
{
    int index = 0;
    double fraction = 0;
};

inline GridCoordinate gridCoordinate(double x, int n)
{
    // Written so that a value that is not a number reads as 0.
    const double u = x > 0 ? (x < 1 ? x : 1) : 0;
    double p = u * n - 0.5;
    p = p > 0 ? (p < n - 1 ? p : n - 1) : 0;
    int index = static_cast<int>(p);
    if (index >= n - 1)
        index = n - 2;
    return {index, p - index};
}

struct ModelGrid
{
    std::vector<int> dims;
    FloatSlice values;

    // A one-dimensional grid at x.
    double sample1(double x) const
    {
        const GridCoordinate c = gridCoordinate(x, dims[0]);
        const auto i = static_cast<std::size_t>(c.index);
        return values[i] * (1 - c.fraction) + values[i + 1] * c.fraction;
    }

    // A three-dimensional grid, last axis fastest, trilinear.
    double sample3(double x0, double x1, double x2) const
    {
        const int m1 = dims[1];
        const int m2 = dims[2];
        const GridCoordinate a = gridCoordinate(x0, dims[0]);
        const GridCoordinate b = gridCoordinate(x1, m1);
        const GridCoordinate c = gridCoordinate(x2, m2);
        const auto e = [&](int i0, int i1) {
            const auto at = static_cast<std::size_t>((i0 * m1 + i1) * m2 + c.index);
            return values[at] * (1 - c.fraction) + values[at + 1] * c.fraction;
        };
        const double lower = e(a.index, b.index) * (1 - b.fraction) + e(a.index, b.index + 1) * b.fraction;
        const double upper = e(a.index + 1, b.index) * (1 - b.fraction) + e(a.index + 1, b.index + 1) * b.fraction;
        return lower * (1 - a.fraction) + upper * a.fraction;
    }
};

struct DevelopModelError
{
    enum class Kind { Format, Type, Range };
    Kind kind = Kind::Format;
    std::string message;
    std::string source; // the offending text, when there is one
};

class DevelopModel
{
public:
    using SampleMap = std::map<double, FloatSlice>;
    using PairKey = std::pair<double, double>;

    // Decodes the two texts; on failure answers null and fills error.
    static std::shared_ptr<const DevelopModel> decode(std::string_view index, std::string_view block,
                                                      DevelopModelError *error);

    DevelopModel(const DevelopModel &) = delete;
    DevelopModel &operator=(const DevelopModel &) = delete;

    // A slice of the values; throws std::out_of_range when it does not lie
    // inside them.
    FloatSlice slice(std::size_t offset, std::size_t length) const;

    std::vector<float> values;
    std::map<std::string, SampleMap> toneCurves;
    std::map<std::string, SampleMap> calibrationMatrices;
    std::map<std::string, std::map<double, HsmDeltaSet>> hsmTables;
    std::map<int, std::vector<ParametricCurveSample>> shadowSplitCurves;
    std::map<int, std::vector<ParametricCurveSample>> highlightSplitCurves;
    std::map<int, std::vector<ParametricCurveSample>> darkLightCurves;
    std::map<std::string, std::map<double, ModelGrid>> localToneTables;
    double localToneRelative = 0.04;
    std::map<PairKey, ModelGrid> localTonePairs;
    int wbLatticeSize = 0;
    std::map<std::string, SampleMap> wbLuts;
    std::map<PairKey, FloatSlice> wbComboLuts;
    std::map<PairKey, FloatSlice> wbQuadLuts;
    std::map<double, double> wbTintLimits;
    std::vector<double> vignetteAmounts;
    std::vector<double> vignetteGrays;
    int vignetteSteps = 0;
    std::optional<FloatSlice> vignetteTable;
    std::optional<FloatSlice> splitDirections;
    std::map<std::string, SampleMap> splitMasks;
    std::map<double, double> splitSaturation;
    int hsmHueCount = 0;
    std::vector<double> hsmSaturations;
    std::vector<double> hsmValues;

    // The "q" ranges as read: start, end, min, max.
    struct Range
    {
        long long start;
        long long end;
        double min;
        double max;
    };
    std::vector<Range> ranges;
    std::size_t inflatedBytes = 0;

private:
    DevelopModel() = default;
    friend class DevelopModelLoader;
};

} // namespace tv::develop
