// The engine's working space, its configurations, the white-balance stage on
// a hand-made model whose lattices are affine maps of the lattice axes (on
// which trilinear interpolation is exact, so every expected colour is worked
// out here from the map itself), and the pixel store.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/sampled_curve.h"
#include "app/looks/engine/srgb_transfer.h"
#include "app/looks/model_gen/develop_model_build.h"
#include "hand_made_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Keys that are not listed stay absent, so the engine reads them as their defaults.
DevelopSettings settingsWith(const DevelopSettings::Overrides &overrides)
{
    return DevelopSettings::empty().withOverrides(overrides);
}

// ---------------------------------------------------------------- matrices

TEST(DevelopWorkingSpace, StaticMatricesMatchTheirPublishedRows)
{
    // The rows are written with ten decimals, which is why the comparison below allows 1e-9 and
    // not exact equality.
    const struct
    {
        const char *name;
        const Matrix3 &m;
        std::array<double, 9> rows;
    } cases[] = {
        {"srgbToWorking",
         srgbToWorking(),
         {0.5292804060, 0.3301529857, 0.1405666083, 0.0983662220, 0.8734639545, 0.0281698235, 0.0168753409,
          0.1176594143, 0.8654652448}},
        {"outputMatrix",
         outputMatrix(),
         {2.0343675435, -0.7276344742, -0.3067330693, -0.2288267982, 1.2317533962, -0.0029265980, -0.0085584243,
          -0.1532682035, 1.1618266279}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(c.m.m[i], c.rows[i], 1e-9) << i;
    }
    // A row sum of 1 keeps neutral colours neutral: white (1, 1, 1) comes out as (1, 1, 1). The
    // white test further down relies on this.
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(srgbToWorking()(row, 0) + srgbToWorking()(row, 1) + srgbToWorking()(row, 2), 1.0, 1e-12);

    const DevelopEngine engine(DevelopSettings::empty(), HandMadeModel().load());
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(engine.inputMatrix().m[i], srgbToWorking().m[i]);
}

TEST(DevelopWorkingSpace, EmptyLookMapsEveryGridPointToItself)
{
    DevelopEngine engine(DevelopSettings::empty(), HandMadeModel().load());
    EXPECT_TRUE(engine.isPureLut());
    // 33 points per axis, so index 16 stands for 16 / 32 = 0.5 and the last index for exactly 1.
    const int n = DevelopEngineConfig::full().lutSize;
    double worst = 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const Rgb in {double(i) / (n - 1), double(j) / (n - 1), double(k) / (n - 1)};
                Rgb v = in;
                // The colour is changed in place, so the input is kept apart in `in` for the
                // comparison.
                engine.fullLutColour(v);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(v[c] - in[c]));
            }
    // The decode table's 4096 steps are the coarsest part of the road.
    EXPECT_LT(worst, 2e-4);
}

TEST(DevelopWorkingSpace, BrightWorkingValuesPassUnclampedUntilTheOutput)
{
    // The transfer tables extend their end intervals.
    EXPECT_GT(srgbEncodeTable().eval(1.3), 1.1);
    EXPECT_GT(decodeSrgb(1.2), 1.4);
    EXPECT_LT(decodeSrgb(-0.1), 0);

    // A lattice that doubles every component takes white far above 1.
    HandMadeModel hand;
    // Three nodes per axis hold 0, 1 and 2 after doubling. Red runs fastest and blue slowest, with
    // three output values per node; a different loop order would swap channels.
    const int n = 3;
    std::vector<double> doubling;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (int axis : {r, g, b})
                    doubling.push_back(2.0 * axis / (n - 1));
    // The setting is 100 and the one sample is keyed 100.0, so the lattice applies at full weight
    // without blending.
    hand.index["wb"] = {{"n", n}, {"luts", {{"IncrementalTemperature", {{"100.0", hand.add(doubling)}}}}}};
    DevelopEngine engine(settingsWith({{u"IncrementalTemperature"_s, 100}}), hand.load());
    // White stays at 1 through the input matrix, enters the lattice at its last node and leaves as
    // 2. A clamp anywhere before the output would show here as 1.
    Rgb v {1, 1, 1};
    engine.preToneStages(v);
    for (double c : v)
        EXPECT_NEAR(c, 2.0, 1e-3);
    // The output stage is where the clamp belongs: 2 is cut to 1 before encoding, so the result
    // equals encoded white exactly.
    engine.postToneStages(v);
    for (double c : v)
        EXPECT_DOUBLE_EQ(c, encodeSrgbClamped(1.0));
}

// ---------------------------------------------------------------- configurations and defaults

TEST(DevelopEngineConfigs, FastAndFullSizes)
{
    // The small sizes need the signature to end in exactly "#fast"; "#fastish" contains those
    // letters and still gets the full ones.
    const struct
    {
        const char *signature;
        int lutSize, lumSteps, baseSteps;
    } cases[] = {
        {"1234|Exposure2012=0.5#fast", 13, 97, 25},
        {"1234|Exposure2012=0.5", 33, 257, 65},
        {"1234#fastish", 33, 257, 65},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signature);
        const auto &config = DevelopEngineConfig::forSignature(QString::fromUtf8(c.signature));
        EXPECT_EQ(config.lutSize, c.lutSize);
        EXPECT_EQ(config.lumSteps, c.lumSteps);
        EXPECT_EQ(config.baseSteps, c.baseSteps);
    }
    const DevelopEngine engine(DevelopSettings::empty(), HandMadeModel().load());
    // Comparing addresses shows that an engine built without a configuration refers to the shared
    // full one and not to a copy.
    EXPECT_EQ(&engine.config(), &DevelopEngineConfig::full());
}

TEST(DevelopEngineConfigs, MissingSettingsReadAsTheirDefaults)
{
    // SharpenRadius is set to 2 because its default is 1, so the table below can tell a stored
    // value from a default.
    const DevelopEngine engine(settingsWith({{u"Exposure2012"_s, 0.5}, {u"SharpenRadius"_s, 2}}),
                               HandMadeModel().load());
    const std::pair<const char *, double> cases[] = {
        {"Exposure2012", 0.5},
        {"SharpenRadius", 2},
        {"Contrast2012", 0},
        {"ParametricShadowSplit", 25},
        {"ParametricMidtoneSplit", 50},
        {"ParametricHighlightSplit", 75},
        {"PostCropVignetteMidpoint", 50},
        {"PostCropVignetteFeather", 50},
        {"PostCropVignetteAmount", 0},
        {"SharpenDetail", 25},
        {"IncrementalTint", 0},
    };
    for (const auto &[key, value] : cases)
        EXPECT_EQ(engine.number(QString::fromUtf8(key)), value) << key;
    EXPECT_EQ(developSettingDefault(u"SharpenRadius"), 1);
}

// ---------------------------------------------------------------- white balance

constexpr int kLatticeSide = 5;

// Each lattice is the identity of the encoded axes plus an offset of its own.
Rgb offsetOf(int id)
{
    // Neighbouring ids differ by at least 0.005 in each channel, far above the 1e-4 tolerance, so
    // picking a wrong lattice fails. The three factors differ, so swapped channels show too. Id 3
    // gives (0.033, -0.021, 0.015).
    return {0.011 * id, -0.007 * id, 0.005 * id};
}

std::vector<double> affineLattice(int id)
{
    const int n = kLatticeSide;
    const Rgb d = offsetOf(id);
    std::vector<double> out;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const int axes[3] = {r, g, b};
                // Channel c depends on its own axis alone. For id 1 the node r = 2, g = 0, b = 4
                // holds (0.511, -0.007, 1.005); values outside 0..1 are stored as they are.
                for (int c = 0; c < 3; ++c)
                    out.push_back(double(axes[c]) / (n - 1) + d[c]);
            }
    return out;
}

double encodedAxis(double c)
{
    if (c <= 0)
        return 0;
    if (c >= 1)
        return 1;
    return c < std::ldexp(1.0, -13) ? 16 * c : std::pow(c, 1 / 1.8);
}

// The lattice output is taken as it is, with no decoding afterwards. For id 7 a red of 0.18 gives
// about 0.386 + 0.077 = 0.463.
Rgb throughLattice(int id, const Rgb &c)
{
    const Rgb d = offsetOf(id);
    return {encodedAxis(c[0]) + d[0], encodedAxis(c[1]) + d[1], encodedAxis(c[2]) + d[2]};
}

// Lattice ids: temperature samples 1..10, tint samples 11..20, then the
// combined and quad pairs.
const double kSamples[] = {-100, -75, -50, -25, -10, 10, 25, 50, 75, 100};
// The position in kSamples plus one: -100 gives 1, 25 gives 7, 100 gives 10. Pass listed samples
// only, since any other value gives 11, which is already the first tint id.
int temperatureId(double t)
{
    return int(std::find(std::begin(kSamples), std::end(kSamples), t) - std::begin(kSamples)) + 1;
}
// Tint uses the same sample positions, shifted by ten: -75 gives 12 and 50 gives 18.
int tintId(double n)
{
    return temperatureId(n) + 10;
}
constexpr int kCombo50Minus25 = 21;
constexpr int kComboMinus25Minus25 = 22;
constexpr int kQuadMinus100Full = 23;
constexpr int kQuadMinus10Half = 24;
constexpr int kQuadMinus100Half = 25;
constexpr int kQuadMinus10Full = 26;

std::shared_ptr<const DevelopModel> whiteBalanceModel()
{
    // Built once on first use and shared by the tests; the model is const, so they cannot disturb
    // one another.
    static const auto model = [] {
        HandMadeModel hand;
        ordered_json luts;
        for (double t : kSamples)
            luts["IncrementalTemperature"][gen::sampleKey(t)] = hand.add(affineLattice(temperatureId(t)));
        for (double n : kSamples)
            luts["IncrementalTint"][gen::sampleKey(n)] = hand.add(affineLattice(tintId(n)));
        ordered_json combo;
        // Combined keys are temperature, underscore, tint. The quad keys below have the fraction
        // in second place.
        combo["50.0_-25.0"] = hand.add(affineLattice(kCombo50Minus25));
        combo["-25.0_-25.0"] = hand.add(affineLattice(kComboMinus25Minus25));
        ordered_json quad;
        quad["-100.0_1.0"] = hand.add(affineLattice(kQuadMinus100Full));
        quad["-10.0_0.5"] = hand.add(affineLattice(kQuadMinus10Half));
        quad["-100.0_0.5"] = hand.add(affineLattice(kQuadMinus100Half));
        quad["-10.0_1.0"] = hand.add(affineLattice(kQuadMinus10Full));
        hand.index["wb"] = {{"n", kLatticeSide},
                            {"luts", luts},
                            {"combo", combo},
                            {"quad", quad},
                            {"edge", {{"-100.0", 13}, {"-20.0", 98}, {"0.0", 98}}}};
        return hand.load();
    }();
    return model;
}

// The weights are not normalised, so a caller that wants a blend must pass weights that add up to
// 1.
Rgb mix(std::initializer_list<std::pair<double, Rgb>> parts)
{
    Rgb out {0, 0, 0};
    for (const auto &[w, v] : parts)
        for (int c = 0; c < 3; ++c)
            out[c] += w * v[c];
    return out;
}

TEST(DevelopWhiteBalance, SampledSettingsCornersAndSeams)
{
    const Rgb c {0.18, 0.4, 0.05};
    // Its red shows the difference in the last row: 0.5 * 1.3 from the input itself plus 0.5 * (1
    // + 0.066) from lattice 6, which clamps its axis, makes 1.183.
    const Rgb bright {1.3, 0.4, 0.05};
    // Weights follow the distance between neighbouring samples. Temperature 30 lies (30 - 25) /
    // (50 - 25) = 0.2 of the way from 25 to 50. At 5 the lower neighbour is 0, which has no
    // lattice, so the input colour itself takes that half.
    const struct
    {
        const char *name;
        double temperature, tint;
        Rgb input;
        // With a negative temperature and a positive tint, the fraction tint / limit picks the
        // lattice. At -100 the limit is 13, so 40 is cut to 13 and the fraction is 1. At -5 the
        // limit is 98 and 49 / 98 = 0.5; halfway between -10 and 0 the quad lattice for 0.5 meets
        // the plain tint lattice 50, since the limit at 0 is 100.
        Rgb expected;
    } cases[] = {
        {"temperature on a sample", 25, 0, c, throughLattice(temperatureId(25), c)},
        {"between two samples", 30, 0, c,
         mix({{0.8, throughLattice(temperatureId(25), c)}, {0.2, throughLattice(temperatureId(50), c)}})},
        {"between 0 and the first sample", 5, 0, c, mix({{0.5, c}, {0.5, throughLattice(temperatureId(10), c)}})},
        {"beyond the last sample", 150, 0, c, throughLattice(temperatureId(100), c)},
        {"a negative temperature alone", -50, 0, c, throughLattice(temperatureId(-50), c)},
        {"tint on a sample", 0, -75, c, throughLattice(tintId(-75), c)},
        {"tint cut to the limit 13, fraction 1", -100, 40, c, throughLattice(kQuadMinus100Full, c)},
        {"limit 98, fraction 0.5, temperatures -10 and 0", -5, 49, c,
         mix({{0.5, throughLattice(kQuadMinus10Half, c)}, {0.5, throughLattice(tintId(50), c)}})},
        {"combined lattice", 50, -25, c, throughLattice(kCombo50Minus25, c)},
        {"combined, a corner on the temperature axis", 50, -12.5, c,
         mix({{0.5, throughLattice(temperatureId(50), c)}, {0.5, throughLattice(kCombo50Minus25, c)}})},
        {"1.3 enters a lattice as 1.0 but passes a missing corner as it is", 5, 0, bright,
         mix({{0.5, bright}, {0.5, throughLattice(temperatureId(10), bright)}})},
    };
    DevelopEngine engine(DevelopSettings::empty(), whiteBalanceModel());
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The stage reads its input from the scratch colour and leaves its result there, so the
        // input has to be written again for each row.
        engine.scratchRgb() = row.input;
        engine.applyWhiteBalance(row.temperature, row.tint);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(engine.scratchRgb()[ch], row.expected[ch], 1e-4) << ch;
    }
}

TEST(DevelopWhiteBalance, LatticeAxesAndTintLimit)
{
    const DevelopModel &model = *whiteBalanceModel();
    EXPECT_DOUBLE_EQ(wbTintLimit(model, -100), 13);
    EXPECT_DOUBLE_EQ(wbTintLimit(model, -250), 13);
    // -60 is halfway between the edge entries -100 and -20, which gives 13 + 85 * 0.5 = 55.5.
    // Below -100 the first entry holds.
    EXPECT_DOUBLE_EQ(wbTintLimit(model, -60), 13 + (98 - 13) * 0.5);
    EXPECT_DOUBLE_EQ(wbTintLimit(model, -0.001), 98);
    // Zero does not use the edge table, so the limit steps from 98 just below it to 100.
    EXPECT_DOUBLE_EQ(wbTintLimit(model, 0), 100);

    // The toe is linear below 2^-13 and a power above; the offset of
    // lattice 0 is nothing, so the lookup gives the encoded input.
    HandMadeModel hand;
    hand.index["wb"] = {{"n", kLatticeSide}, {"luts", {{"IncrementalTint", {{"10.0", hand.add(affineLattice(0))}}}}}};
    DevelopEngine engine(DevelopSettings::empty(), hand.load());
    const FloatSlice identity = engine.model().wbLuts.at("IncrementalTint").at(10.0);
    const Rgb &out = engine.latticeLookup(identity, 0.0001, 0.001, -0.2);
    // 16 * 0.0001 = 0.0016 on the linear part, 0.001 to the power 1 / 1.8 is about 0.0215, and the
    // negative input is cut to 0.
    EXPECT_NEAR(out[0], 0.0016, 1e-5);
    EXPECT_NEAR(out[1], 0.0216, 1e-4);
    EXPECT_NEAR(out[2], 0, 1e-5);
}

TEST(DevelopWhiteBalance, StageRunsOnlyForIncrementalSettings)
{
    // On a model whose every lattice moves colours, a look without the two
    // settings keeps the working colour of the input matrix.
    DevelopEngine neutral(settingsWith({{u"Temperature"_s, 3000}, {u"Tint"_s, 20}}), whiteBalanceModel());
    Rgb v {0.5, 0.25, 0.75};
    neutral.preToneStages(v);
    const Rgb expected = srgbToWorking().apply({srgbDecode(0.5), srgbDecode(0.25), srgbDecode(0.75)});
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(v[c], expected[c], 2e-5);

    DevelopEngine warm(settingsWith({{u"IncrementalTemperature"_s, 25}}), whiteBalanceModel());
    Rgb w {0.5, 0.25, 0.75};
    warm.preToneStages(w);
    // The lattice is fed the colour after decoding and the input matrix, which fixes the order of
    // the steps inside preToneStages.
    const Rgb lattice = throughLattice(temperatureId(25), expected);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(w[c], lattice[c], 1e-4);
}

} // namespace
} // namespace tv::develop
