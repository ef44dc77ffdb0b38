// The colour stages on hand-made models: hsm grids of constant deltas,
// whose effect on a colour is known exactly, and one that varies linearly
// along saturation and value; how a setting is bracketed among the samples;
// the hue circle's wrap; greys; grayscale; and colour grading's masks,
// strengths and hue directions.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/sampled_curve.h"
#include "app/looks/engine/srgb_transfer.h"
#include "hand_made_model.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Hue runs from 0 to 6 in these tests, so six bins put one grid point at each whole hue, 60
// degrees apart.
constexpr int kHues = 6;
const std::vector<double> kSats {0, 0.5, 1};
// The value axis starts at 0.03 rather than 0, which leaves room below the first point to test
// clamping.
const std::vector<double> kVals {0.03, 0.5, 1};
constexpr std::size_t kGridSize = kHues * 3 * 3;

// With one number in every cell, interpolation gives that number at any colour, so an expected
// result depends just on how the samples are weighted.
std::vector<double> constantGrid(double v)
{
    return std::vector<double>(kGridSize, v);
}

// Linear in saturation and value inside each hue bin, different per bin.
double linearGridValue(int bin, double s, double v)
{
    // Linear terms make interpolation between axis points exact: bin 2 at saturation 0.3 and value
    // 0.7 gives 1 + 0.02 + 0.03 + 0.035 = 1.085.
    return 1 + 0.01 * bin + 0.1 * s + 0.05 * v;
}

// One set of deltas: dh is added to the hue in degrees, while ss and vs multiply saturation and
// value, so 0, 1, 1 changes nothing.
struct HsmSample
{
    double dh, ss, vs;
};

// HueAdjustmentRed has every delta constant at four samples; a few other
// keys carry one kind of delta each.
std::shared_ptr<const DevelopModel> hsmModel()
{
    // Kept for the whole program. Tests compare addresses of tables inside the model, which holds
    // just because each call returns the same instance.
    static const auto model = [] {
        HandMadeModel hand;
        // At 100 the red tables hold 30 degrees, 1.5 and 1.25; at -50 they hold -15, 0.75 and
        // 0.875. There is no sample at 0, so the engine has to supply the neutral one itself.
        ordered_json tables;
        for (double a : {-100.0, -50.0, 50.0, 100.0})
            tables["HueAdjustmentRed"][gen::sampleKey(a)] = {{"dh", hand.add(constantGrid(0.3 * a))},
                                                             {"ss", hand.add(constantGrid(1 + a / 200))},
                                                             {"vs", hand.add(constantGrid(1 + a / 400))}};
        tables["HueAdjustmentBlue"]["100.0"] = {{"dh", hand.add(constantGrid(120))}};
        // A full turn, which must leave colours as they were.
        tables["HueAdjustmentOrange"]["100.0"] = {{"dh", hand.add(constantGrid(360))}};
        tables["Saturation"]["50.0"] = {{"ss", hand.add(constantGrid(1.5))}};
        tables["Vibrance"]["50.0"] = {{"ss", hand.add(constantGrid(1.5))}};
        // The setting that reaches this table is called RedHue, without the prefix.
        tables["CalibRedHue"]["100.0"] = {{"vs", hand.add(constantGrid(0.5))}};
        // Hue is the outermost index and value the fastest. Another nesting would still have the
        // right size but put the numbers at the wrong grid points.
        std::vector<double> linear;
        for (int bin = 0; bin < kHues; ++bin)
            for (double s : kSats)
                for (double v : kVals)
                    linear.push_back(linearGridValue(bin, s, v));
        tables["LuminanceAdjustmentGreen"]["100.0"] = {{"vs", hand.add(linear)}};
        hand.index["hsm"] = {{"hues", kHues}, {"sats", kSats}, {"vals", kVals}, {"tables", tables}};

        // 24 triples, one for each 15 degrees of hue. Neighbours differ in all three components,
        // so picking the wrong entry shows in the result.
        std::vector<double> dirs;
        for (int j = 0; j < 24; ++j)
            dirs.insert(dirs.end(), {0.01 * j - 0.1, -0.003 * j, 0.05 - 0.002 * j * j / 10});
        // A mask has 257 entries, for 0 to 256. It rises all the way and ends at half the scale,
        // so different scales tell the balance samples apart.
        const auto mask = [&](double scale) {
            std::vector<double> m;
            for (int i = 0; i <= 256; ++i)
                m.push_back(scale * (i / 256.0) * (1 - i / 512.0));
            return hand.add(m);
        };
        // Masks exist for S and G alone, which lets the tests ask for a region that has none. The
        // strengths start at 5, so smaller saturations must be interpolated from an implied 0.
        hand.index["split"] = {{"dirs", hand.add(dirs)},
                               {"masks",
                                {{"S", {{"-100.0", mask(0.2)}, {"0.0", mask(0.6)}, {"100.0", mask(1.0)}}},
                                 {"G", {{"-100.0", mask(0.1)}, {"0.0", mask(0.5)}, {"100.0", mask(0.9)}}}}},
                               {"sat", {{"5.0", 0.1}, {"50.0", 1.0}, {"100.0", 1.8495}}}};
        return hand.load();
    }();
    return model;
}

// Hue is counted in sectors and must not be negative, or the sector index would be too. Moving it
// by a whole number keeps the fraction and permutes the channels: hsv(0.7, 0.6, 0.8) is (0.8,
// 0.656, 0.32) and hsv(2.7, 0.6, 0.8) is (0.32, 0.8, 0.656).
Rgb hsv(double h, double s, double v)
{
    const int i = int(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    const Rgb sectors[6] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return sectors[i];
}

void expectNear(const Rgb &a, const Rgb &b, double tolerance)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], tolerance) << c;
}

// Works on linear working colours directly, with no table or byte rounding between, hence the
// tight tolerance. Hue shifts in degrees are divided by 60 to become sectors: 120 degrees take hue
// 5.5 to 7.5, which wraps to 1.5. A setting of 25 lies halfway from 0 to the sample at 50, giving
// 7.5 degrees and factors 1.125 and 1.0625. Stacked scales multiply before the cut at 1: 0.6 times
// 2.25 is 1.35, so 1.
TEST(DevelopColourStages, HsmOnWorkingVectors)
{
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        Rgb in;
        Rgb expected;
    } rows[] = {
        {"black is left alone", {{u"HueAdjustmentRed"_s, 100}}, {0, 0, 0}, {0, 0, 0}},
        {"so is a colour whose largest component is negative",
         {{u"HueAdjustmentRed"_s, 100}},
         {-0.1, -0.3, -0.2},
         {-0.1, -0.3, -0.2}},
        {"grey stays grey; only the value scale moves it",
         {{u"HueAdjustmentRed"_s, 100}},
         {0.4, 0.4, 0.4},
         {0.5, 0.5, 0.5}},
        {"a constant hue shift of 120 degrees turns the sectors",
         {{u"HueAdjustmentBlue"_s, 100}},
         hsv(0.7, 0.6, 0.8),
         hsv(2.7, 0.6, 0.8)},
        {"past 6 the hue wraps", {{u"HueAdjustmentBlue"_s, 100}}, hsv(5.5, 0.6, 0.8), hsv(1.5, 0.6, 0.8)},
        {"(1, 1, 0) has hue 1, the yellow boundary", {{u"HueAdjustmentBlue"_s, 100}}, {1, 1, 0}, hsv(3, 1, 1)},
        {"a constant saturation scale", {{u"Saturation"_s, 50}}, hsv(4.2, 0.4, 0.7), hsv(4.2, 0.6, 0.7)},
        {"two entries of 1.5 give 2.25",
         {{u"Saturation"_s, 50}, {u"Vibrance"_s, 50}},
         hsv(1.3, 0.4, 0.7),
         hsv(1.3, 0.9, 0.7)},
        {"cut at 1", {{u"Saturation"_s, 50}, {u"Vibrance"_s, 50}}, hsv(1.3, 0.6, 0.7), hsv(1.3, 1, 0.7)},
        {"between 0 and the first sample: half of it",
         {{u"HueAdjustmentRed"_s, 25}},
         hsv(0.5, 0.5, 0.5),
         hsv(0.5 + 7.5 / 60, 0.5 * 1.125, 0.5 * 1.0625)},
        {"beyond the last sample: the last alone",
         {{u"HueAdjustmentRed"_s, 150}},
         hsv(0.5, 0.5, 0.5),
         hsv(1, 0.75, 0.625)},
        {"a value beyond 1 passes through", {{u"HueAdjustmentBlue"_s, 100}}, hsv(0.2, 0.5, 1.6), hsv(2.2, 0.5, 1.6)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DevelopEngine engine(lookWith(row.look), hsmModel());
        // The result is left in the engine's scratch colour, not returned.
        engine.applyHsm(engine.hsmAdjustments(), row.in[0], row.in[1], row.in[2]);
        expectNear(engine.scratchRgb(), row.expected, 1e-12);
    }
}

TEST(DevelopColourStages, HsmOnAHueRamp)
{
    // Every hue at full and half saturation, bright and dark. A value scale
    // of one half halves the linear colour whatever its hue, and a full
    // turn of the hue circle is no change: both known in sRGB terms, and
    // per channel, so the table reproduces them within a level.
    std::vector<std::uint8_t> ramp;
    // Two values, two saturations and 96 hues give 384 pixels. A hue step is 1/16 of a sector, so
    // the sector boundaries are among them.
    for (double v : {1.0, 0.35})
        for (double s : {1.0, 0.5})
            for (int i = 0; i < 96; ++i)
                for (double c : hsv(6.0 * i / 96, s, v)) {
                    ramp.push_back(std::uint8_t(std::lround(255 * c)));
                    // Three colour bytes have just been completed, so the alpha byte follows. Its
                    // value of 200 is checked again after the table is applied.
                    if (ramp.size() % 4 == 3)
                        ramp.push_back(200);
                }
    const std::size_t count = ramp.size() / 4;
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        // Works on one encoded channel at a time. That is possible for halving because scaling all
        // working components alike also scales linear sRGB alike: a byte of 255 becomes 0.5 in
        // linear light, about 187.5 once encoded.
        double (*expected)(double);
    } rows[] = {
        {"calibration halves the value", {{u"RedHue"_s, 100}}, [](double c) { return srgbEncode(srgbDecode(c) / 2); }},
        {"a hue shift of 360 degrees", {{u"HueAdjustmentOrange"_s, 100}}, [](double c) { return c; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DevelopEngine engine(lookWith(row.look), hsmModel());
        // The table is applied in place, so a copy is changed and the ramp stays as the reference.
        std::vector<std::uint8_t> pixels = ramp;
        engine.applyLut(pixels.data(), int(count), 1, 0, 1);
        for (std::size_t p = 0; p < count; ++p) {
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(pixels[p * 4 + c], 255 * row.expected(ramp[p * 4 + c] / 255.0), 1) << p << "," << c;
            ASSERT_EQ(pixels[p * 4 + 3], 200);
        }
    }
}

TEST(DevelopColourStages, EntryDeltasAreBracketedAmongTheSamples)
{
    const HsmSample at50 {15, 1.25, 1.125};
    const HsmSample at100 {30, 1.5, 1.25};
    const HsmSample atMinus50 {-15, 0.75, 0.875};
    const HsmSample atMinus100 {-30, 0.5, 0.75};
    // Weights the distance from neutral, not the factor itself. The weights may add up to less
    // than 1, and the rest then counts as no change: 0.5 of the sample at 50 gives 7.5 degrees,
    // 1.125 and 1.0625.
    const auto mix = [](const HsmSample &a, double wa, const HsmSample &b, double wb) {
        return HsmSample {wa * a.dh + wb * b.dh, 1 + wa * (a.ss - 1) + wb * (b.ss - 1),
                          1 + wa * (a.vs - 1) + wb * (b.vs - 1)};
    };
    // Takes the second place with weight 0 where a setting lies between 0 and the nearest sample.
    // For -10 that leaves 0.2 of the sample at -50: -3 degrees, 0.95 and 0.975.
    const HsmSample none {0, 1, 1};
    const struct
    {
        double value;
        HsmSample expected;
    } rows[] = {
        {25, mix(at50, 0.5, none, 0)},
        {50, at50},
        {75, mix(at50, 0.5, at100, 0.5)},
        {100, at100},
        {150, at100},
        {-75, mix(atMinus50, 0.5, atMinus100, 0.5)},
        {-10, mix(atMinus50, 0.2, none, 0)},
        {-1000, atMinus100},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        DevelopEngine engine(lookWith({{u"HueAdjustmentRed"_s, row.value}}), hsmModel());
        ASSERT_EQ(engine.hsmAdjustments().size(), 1u);
        // The colour position is arbitrary, since these grids hold the same delta everywhere.
        const Rgb delta = engine.hsmEntryDelta(engine.hsmAdjustments()[0], 3.3, 0.4, 0.2);
        expectNear(delta, {row.expected.dh, row.expected.ss, row.expected.vs}, 1e-12);
    }
}

TEST(DevelopColourStages, GridValueInterpolation)
{
    const DevelopModel &model = *hsmModel();
    const FloatSlice grid = *model.hsmTables.at("LuminanceAdjustmentGreen").at(100).vs;
    // bin0 and bin1 are the neighbouring hue bins and fh the share of the second. sAxis and vAxis
    // are the coordinates after clamping, so a value of 0.01 is expected to read as 0.03 and 1.7
    // as 1.
    const struct
    {
        const char *name;
        double h, s, v;
        int bin0, bin1;
        double fh, sAxis, vAxis;
    } rows[] = {
        {"inside a bin", 2.25, 0.3, 0.7, 2, 3, 0.25, 0.3, 0.7},
        {"on a bin", 4, 0.5, 0.5, 4, 5, 0, 0.5, 0.5},
        {"the last bin wraps to the first", 5.5, 0.8, 0.2, 5, 0, 0.5, 0.8, 0.2},
        {"value below the first point", 1.5, 0.2, 0.01, 1, 2, 0.5, 0.2, 0.03},
        {"value above the last", 1.5, 0.2, 1.7, 1, 2, 0.5, 0.2, 1},
        {"saturation 0", 0.5, 0, 0.4, 0, 1, 0.5, 0, 0.4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Across the wrap, hue 5.5 at saturation 0.8 and value 0.2 mixes 1.14 from bin 5 with 1.09
        // from bin 0 and gives 1.115.
        const double expected = (1 - row.fh) * linearGridValue(row.bin0, row.sAxis, row.vAxis)
            + row.fh * linearGridValue(row.bin1, row.sAxis, row.vAxis);
        // One 16-bit step of the table's range is 4e-6.
        EXPECT_NEAR(hsmGridValue(model, grid, row.h, row.s, row.v), expected, 1e-5);
    }
}

TEST(DevelopColourStages, EntryListsAndWhereTheyAct)
{
    DevelopEngine engine(lookWith({{u"RedHue"_s, 100},
                                   {u"Saturation"_s, 50},
                                   {u"HueAdjustmentRed"_s, 10},
                                   {u"GreenHue"_s, 40},
                                   {u"Vibrance"_s, 0}}),
                         hsmModel());
    // GreenHue has no table, Vibrance is 0; the order is the colours', then
    // Saturation.
    ASSERT_EQ(engine.calibrationAdjustments().size(), 1u);
    // Calibration entries are kept in a list of their own because they act at another stage, so
    // RedHue is not counted here.
    ASSERT_EQ(engine.hsmAdjustments().size(), 2u);
    EXPECT_EQ(engine.hsmAdjustments()[0].samples, &hsmModel()->hsmTables.at("HueAdjustmentRed"));
    EXPECT_EQ(engine.hsmAdjustments()[1].samples, &hsmModel()->hsmTables.at("Saturation"));
    // The model has a single Saturation sample, at 50; the 0 is the neutral position added for
    // interpolation.
    EXPECT_EQ(engine.hsmAdjustments()[1].positions, (std::vector<double> {0, 50}));

    // Calibration halves the value before the tone curves.
    DevelopEngine calibration(lookWith({{u"RedHue"_s, 100}}), hsmModel());
    // Starts as encoded sRGB. The stage decodes it and converts it to the working space before
    // calibration, so the expected colour is built by the same two steps and then halved.
    Rgb v {0.6, 0.3, 0.2};
    const Rgb working = srgbToWorking().apply({decodeSrgb(0.6), decodeSrgb(0.3), decodeSrgb(0.2)});
    calibration.preToneStages(v);
    expectNear(v, {working[0] / 2, working[1] / 2, working[2] / 2}, 1e-9);
}

TEST(DevelopColourStages, Grayscale)
{
    // The text counts as true when it is "true" in any of these spellings or "1". Other words,
    // such as "yes", and a missing setting leave the colour alone.
    const struct
    {
        const char *text;
        bool grey;
    } rows[] = {{"True", true},   {"true", true}, {"TRUE", true}, {"1", true},
                {"False", false}, {"0", false},   {"yes", false}, {nullptr, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text ? row.text : "absent");
        std::vector<TextSetting> texts;
        // A null text stands for a look without the setting, which is not the same input as an
        // empty string.
        if (row.text)
            texts.emplace_back(u"ConvertToGrayscale"_s, QString::fromUtf8(row.text));
        DevelopEngine engine(lookWith({}, {}, texts), HandMadeModel().load());
        EXPECT_EQ(engine.settings().isGrayscale(), row.grey);
        Rgb v {0.8, 0.4, 0.1};
        engine.fullLutColour(v);
        if (row.grey) {
            // The working-space luminance, the same in every channel.
            const Rgb w = srgbToWorking().apply({decodeSrgb(0.8), decodeSrgb(0.4), decodeSrgb(0.1)});
            // The weights apply to linear working components, so the sum is taken after decoding
            // and encoded once at the end. Weighting the encoded channels would give a different
            // grey.
            const double y = kWorkingLuminance[0] * w[0] + kWorkingLuminance[1] * w[1] + kWorkingLuminance[2] * w[2];
            expectNear(v, {srgbEncode(y), srgbEncode(y), srgbEncode(y)}, 2e-4);
        } else {
            expectNear(v, {0.8, 0.4, 0.1}, 2e-4);
        }
    }
}

Rgb direction(int j)
{
    const FloatSlice d = *hsmModel()->splitDirections;
    return {d[3 * j], d[3 * j + 1], d[3 * j + 2]};
}

TEST(DevelopColourStages, GradingDirectionsStrengthsAndMasks)
{
    const DevelopModel &model = *hsmModel();
    // The second direction of the table, from any turn of the circle.
    for (double hue : {15.0, 375.0, -345.0, 735.0})
        EXPECT_EQ(gradingDirection(model, hue), direction(1)) << hue;
    // Entry 23 stands at 345 degrees and entry 0 also serves as 360, so 352.5 is halfway across
    // the wrap.
    const Rgb half = gradingDirection(model, 352.5);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(half[c], (direction(23)[c] + direction(0)[c]) / 2, 1e-12);

    // Below the first sample the strength falls linearly to 0, so 2.5 gives half of 0.1. The sign
    // is dropped, as -50 shows, 75 gives 1.42475, and beyond 100 the last strength is held.
    const std::pair<double, double> strengths[]
        = {{0, 0}, {2.5, 0.05}, {5, 0.1}, {-50, 1.0}, {75, (1.0 + 1.8495) / 2}, {100, 1.8495}, {150, 1.8495}};
    for (const auto &[saturation, k] : strengths)
        EXPECT_NEAR(gradingStrength(model, saturation), k, 1e-12) << saturation;

    // A region without masks gives an empty result rather than a mask of zeros, which is what lets
    // the engine skip its term.
    EXPECT_FALSE(gradingMask(model, "M", 0));
    // Balance 50 lies midway between the samples at 0 and 100, whose scales are 0.6 and 1.0, so
    // this mask has a scale of 0.8.
    const auto s50 = gradingMask(model, "S", 50);
    ASSERT_TRUE(s50);
    const FloatSlice s0 = model.splitMasks.at("S").at(0);
    const FloatSlice s100 = model.splitMasks.at("S").at(100);
    for (int i : {0, 100, 256})
        EXPECT_FLOAT_EQ((*s50)[i], float(0.5 * s0[i] + 0.5 * s100[i]));
}

TEST(DevelopColourStages, GradingTerms)
{
    // A term needs both a saturation other than 0 and masks for its region. A hue alone adds none,
    // and neither does a midtone saturation in this model.
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        std::size_t terms;
    } rows[] = {
        {"no saturation, no term", {{u"SplitToningShadowHue"_s, 40}, {u"ColorGradeGlobalHue"_s, 200}}, 0},
        {"a region without masks is skipped", {{u"ColorGradeMidtoneHue"_s, 40}, {u"ColorGradeMidtoneSat"_s, 30}}, 0},
        {"shadows and global", {{u"SplitToningShadowSaturation"_s, 30}, {u"ColorGradeGlobalSat"_s, 30}}, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const DevelopEngine engine(lookWith(row.look), hsmModel());
        EXPECT_EQ(engine.colorGradingTerms().size(), row.terms);
    }

    // The global term ignores the balance: its mask is the one at 0.
    DevelopEngine global(
        lookWith({{u"ColorGradeGlobalHue"_s, 30}, {u"ColorGradeGlobalSat"_s, 50}, {u"SplitToningBalance"_s, 100}}),
        hsmModel());
    ASSERT_EQ(global.colorGradingTerms().size(), 1u);
    const auto &term = global.colorGradingTerms()[0];
    // The look asks for balance 100, where the G mask has scale 0.9; the global term must still
    // carry the one with scale 0.5.
    EXPECT_EQ(term.mask, *gradingMask(*hsmModel(), "G", 0));
    expectNear(term.direction, direction(2), 1e-12);

    // White reads the mask's last entry.
    Rgb white {1, 1, 1};
    // Saturation 50 has strength 1, so the term adds direction times mask with no further factor.
    // Hue 30 picks about (-0.08, -0.006, 0.0492) and the last mask entry is about 0.25, so white
    // becomes roughly (0.98, 0.9985, 1), the last channel being cut at 1.
    global.applyColorGrading(white);
    const double m = term.mask[256];
    // The last two entries are very close. If they were equal, the check below could not tell
    // whether white reads entry 256 or stops at 255.
    ASSERT_NE(m, term.mask[255]);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(white[c], std::clamp(1 + direction(2)[c] * m, 0.0, 1.0), 1e-12) << c;
}

} // namespace
} // namespace tv::develop
