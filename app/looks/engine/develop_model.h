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

struct ModelGrid
{
    std::vector<int> dims;
    FloatSlice values;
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
