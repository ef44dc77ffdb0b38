// The local stages and the whole-image render with the built-in model: the
// tone table its local grids make stays monotone and keeps black and white
// where Highlights2012 and Shadows2012 alone act, each one-slider look moves
// a test chart the way its name says, and settings far beyond any slider,
// at the ends of the double range or not numbers at all, and random looks
// over damaged presets still render with defined tables.

#include "app/looks/engine/develop_engine.h"
#include "built_in_model.h"
#include "fuzz_mutations.h"
#include "looks_test_support.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- tone table

TEST(DevelopLocalToneModel, ToneTableIsMonotoneAlongLuminanceInEveryBaseColumn)
{
    // The small tables, 97 luminance rows by 25 base columns, keep this affordable: 6 * 6 * 4 * 4
    // = 576 looks at five keys each make 2880 tables.
    const int lumSteps = DevelopEngineConfig::fast().lumSteps;
    const int baseSteps = DevelopEngineConfig::fast().baseSteps;
    const double keys[] = {1.0 / 12, 0.3, 0.45, 0.7, 11.0 / 12};
    // Failures are all counted but just the first five are printed, so one broken curve does not
    // flood the log.
    int failures = 0;
    for (double h : {-150, -100, -45, 0, 60, 150})
        for (double s : {-150, -100, -45, 0, 60, 150})
            for (double w : {-150, 0, 20, 150})
                for (double b : {-150, 0, 35, 150}) {
                    const DevelopEngine engine(lookWith({{u"Highlights2012"_s, h},
                                                         {u"Shadows2012"_s, s},
                                                         {u"Whites2012"_s, w},
                                                         {u"Blacks2012"_s, b}}),
                                               builtInModel(), DevelopEngineConfig::fast());
                    for (double key : keys) {
                        // Row-major layout: the row is the luminance step and the column the base
                        // step, so neighbours along luminance lie baseSteps apart.
                        const std::vector<float> t = engine.buildToneTable(lumSteps, baseSteps, key);
                        for (int i = 0; i + 1 < lumSteps; ++i)
                            for (int j = 0; j < baseSteps; ++j) {
                                const float lower = t[i * baseSteps + j];
                                const float upper = t[(i + 1) * baseSteps + j];
                                // Written as a negated >= so that a NaN on either side counts as a
                                // failure; a plain < would let it pass. The counter is raised only
                                // after the comparison has failed.
                                if (!(upper >= lower - 1e-6f) && ++failures <= 5)
                                    ADD_FAILURE()
                                        << "H " << h << " S " << s << " W " << w << " B " << b << " key " << key
                                        << " row " << i << " column " << j << ": " << lower << " then " << upper;
                            }
                        // With the four sliders at 0 the first column must be the straight line to
                        // the last bit: row 48 of 97 holds exactly 0.5.
                        if (h == 0 && s == 0 && w == 0 && b == 0) {
                            for (int i = 0; i < lumSteps; ++i)
                                ASSERT_EQ(t[i * baseSteps], float(double(i) / (lumSteps - 1)));
                        }
                    }
                }
    EXPECT_EQ(failures, 0);
}

TEST(DevelopLocalToneModel, HighlightsAndShadowsKeepBlackAndWhite)
{
    // The same sizes as the full configuration, which this engine uses by default.
    const int lumSteps = 257;
    const int baseSteps = 65;
    for (double h : {-150, -100, -30, 0, 45, 100, 150})
        for (double s : {-150, -100, -30, 0, 45, 100, 150}) {
            SCOPED_TRACE(testing::Message() << "H " << h << " S " << s);
            // Whites2012 and Blacks2012 are left out because they are meant to move the ends that
            // this test holds still.
            const DevelopEngine engine(lookWith({{u"Highlights2012"_s, h}, {u"Shadows2012"_s, s}}), builtInModel());
            for (double key : {1.0 / 12, 0.45, 11.0 / 12}) {
                const std::vector<float> t = engine.buildToneTable(lumSteps, baseSteps, key);
                // The first row is black and the last row white; both are checked in each base
                // column.
                for (int j = 0; j < baseSteps; ++j) {
                    // Within the grids' 16-bit steps.
                    ASSERT_NEAR(t[j], 0, 1e-5) << key << " " << j;
                    ASSERT_NEAR(t[(lumSteps - 1) * baseSteps + j], 1, 1e-5) << key << " " << j;
                }
            }
        }
}

TEST(DevelopLocalToneModel, Signs)
{
    // One value of the tone curve for a pixel of brightness lum in surroundings of brightness
    // base, with the key held at 0.45. A new engine is built for each call, so the looks cannot
    // mix.
    const auto tone = [](const DevelopSettings::Overrides &look, double lum, double base) {
        return DevelopEngine(lookWith(look), builtInModel()).toneSample(lum, base, 0.45);
    };
    // Shadows lift dark surroundings more than bright ones.
    const DevelopSettings::Overrides shadows {{u"Shadows2012"_s, 100}};
    // Both sides are lifts above the untouched 0.25, at the same luminance, so the surroundings
    // alone make the difference.
    EXPECT_GT(tone(shadows, 0.25, 0.1) - 0.25, tone(shadows, 0.25, 0.8) - 0.25);
    // The margin of 0.02 is about five levels of 255, well clear of table rounding.
    EXPECT_GT(tone(shadows, 0.25, 0.1), 0.25 + 0.02);
    EXPECT_LT(tone({{u"Shadows2012"_s, -100}}, 0.25, 0.1), 0.25 - 0.02);
    // Highlights -100 lowers bright surroundings more than dark ones.
    const DevelopSettings::Overrides highlights {{u"Highlights2012"_s, -100}};
    EXPECT_LT(tone(highlights, 0.75, 0.9), 0.75 - 0.02);
    // The changes are signed, so the smaller number is the stronger drop.
    EXPECT_LT(tone(highlights, 0.75, 0.9) - 0.75, tone(highlights, 0.75, 0.2) - 0.75);
    EXPECT_GT(tone({{u"Highlights2012"_s, 100}}, 0.75, 0.9), 0.75 + 0.02);
    // Whites and Blacks move the ends.
    EXPECT_GT(tone({{u"Whites2012"_s, 100}}, 0.9, 0.5), 0.9 + 0.02);
    // Blacks +100 is seen at luminance 0 itself, which must rise. The lowering in the next line is
    // sampled a little above black, at 0.1.
    EXPECT_GT(tone({{u"Blacks2012"_s, 100}}, 0.0, 0.5), 0.02);
    EXPECT_LT(tone({{u"Blacks2012"_s, -100}}, 0.1, 0.5), 0.1 - 0.02);
}

// ---------------------------------------------------------------- the chart

constexpr int kWidth = 64;
// chart() starts the grey ramp at row 40, so eight of these rows are grey. The ramp's 63 is kWidth
// - 1 and the 40 is written out there, so changing either size means changing chart() too.
constexpr int kHeight = 48;

// Hues along x, from saturated and dark at the top to pale and light
// further down, a grey ramp in the last rows, and ±3 levels of noise for
// the detail stage to find.
std::vector<std::uint8_t> chart()
{
    std::vector<std::uint8_t> pixels;
    // A fixed start value gives the same chart on every run. The arithmetic is unsigned, so its
    // overflow wraps by definition.
    unsigned seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::array<double, 3> rgb;
            if (y >= 40) {
                // 63 is the last column, so the ramp covers 0 to 1 inclusive.
                rgb.fill(x / 63.0);
            } else {
                // Hue counted in sixths of the circle: column 0 is red and column 32 gives 3,
                // which is cyan.
                const double h = x * 6.0 / kWidth;
                // The factor 1.6 holds full strength, 0.85, down to row 15, where 1.6 * (1 - 15 /
                // 40) is exactly 1. From there it falls to 0.034 in row 39.
                const double s = 0.85 * std::clamp(1.6 * (1 - y / 40.0), 0.0, 1.0);
                // Brightness starts at 0.9 * (0.25 + 0.75 * 0.15), about 0.33, and reaches its
                // ceiling of 0.9 at row 36.
                const double v = 0.9 * (0.25 + 0.75 * std::min(1.0, 0.15 + 0.95 * y / 40.0));
                for (int c = 0; c < 3; ++c) {
                    // HSV to RGB without a case for each sextant. For h = 0 the red k is 5, the
                    // clamp gives 0 and red stays at v; green (k = 3) and blue (k = 1) clamp to 1
                    // and drop to v - v * s. The argument is at least 1, so fmod cannot return a
                    // negative value.
                    const double k = std::fmod(5 - 2 * c + h, 6.0);
                    rgb[c] = v - v * s * std::clamp(std::min(k, 4 - k), 0.0, 1.0);
                }
            }
            seed = seed * 1103515245u + 12345u;
            // The upper bits are taken because the low bits of such a generator repeat quickly.
            // The remainder 0..6 less 3 gives -3..3. One value serves the three channels, so apart
            // from clipping the noise moves brightness and not hue.
            const int noise = int(seed >> 16) % 7 - 3;
            // The noise is added after rounding, so the clamp must come last: 255 + 3 has to stay
            // 255 and not wrap round in the byte.
            for (double c : rgb)
                pixels.push_back(std::uint8_t(std::clamp(int(std::lround(c * 255)) + noise, 0, 255)));
            // Opaque alpha makes four bytes per pixel, the layout renderWhole works on and the
            // index in measure() assumes.
            pixels.push_back(255);
        }
    return pixels;
}

double lumaOf(const std::uint8_t *p)
{
    // The weights add up to 1, so a white pixel gives 1. They are applied to the encoded bytes
    // without decoding, which is enough for comparing two images.
    return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
}

// LumaSpread is a standard deviation; the others are means over the pixels that measure() lets
// through.
enum class Measure { MeanLuma, LumaSpread, DarkLuma, BrightLuma, Chroma, RedMinusBlue, Detail };

// One figure of an image; the dark and bright ones over the pixels that were
// dark or bright in the chart.
double measure(Measure m, const std::vector<std::uint8_t> &image, const std::vector<std::uint8_t> &input)
{
    double sum = 0;
    // Needed for LumaSpread alone, but summed for each measure to keep the loop simple.
    double squares = 0;
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = (std::size_t(y) * kWidth + x) * 4;
            const std::uint8_t *p = &image[i];
            const double luma = lumaOf(p);
            const double inLuma = lumaOf(&input[i]);
            double v = 0;
            switch (m) {
            case Measure::MeanLuma:
            case Measure::LumaSpread:
                v = luma;
                break;
            case Measure::DarkLuma:
                // The chart's luma decides, not the rendered one, so the same pixels are averaged
                // before and after a look. If the rendered value decided, brightening would push
                // pixels out of the group and hide the change. The continue leaves the switch and
                // goes to the next x, so neither sum nor count is touched.
                if (inLuma >= 0.3)
                    continue;
                v = luma;
                break;
            case Measure::BrightLuma:
                if (inLuma <= 0.6)
                    continue;
                v = luma;
                break;
            case Measure::Chroma:
                v = (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})) / 255.0;
                break;
            case Measure::RedMinusBlue:
                v = (p[0] - p[2]) / 255.0;
                break;
            case Measure::Detail:
                // Border pixels lack one of the four neighbours read below; without this test the
                // reads would leave the image or wrap to another row.
                if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1)
                    continue;
                // The size of a pixel's difference from its four neighbours. Flat areas and even
                // slopes give 0; a pixel of 0.5 among neighbours of 0.4 gives 2.0 - 1.6 = 0.4.
                v = std::abs(4 * luma - lumaOf(p - 4) - lumaOf(p + 4) - lumaOf(p - kWidth * 4)
                             - lumaOf(p + kWidth * 4));
                break;
            }
            sum += v;
            squares += v * v;
            ++count;
        }
    const double mean = sum / count;
    // The spread comes from the mean of the squares less the square of the mean. The division
    // relies on at least one pixel having been counted, which the grey ramp ensures for both the
    // dark and the bright group.
    return m == Measure::LumaSpread ? std::sqrt(squares / count - mean * mean) : mean;
}

bool allFinite(const std::vector<float> &values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool allInUnit(const std::vector<float> &values)
{
    // NaN fails both comparisons, so this also rules out undefined values, not just those out of
    // range.
    return std::all_of(values.begin(), values.end(), [](float v) { return v >= 0 && v <= 1; });
}

// The tables a render reads: the colour tables' outputs are encoded
// components in 0..1 (what the host's table baking takes), the pre-tone
// table's working-space values and the tone table are finite.
void expectDefinedTables(DevelopEngine &engine)
{
    // A look with local tone goes through three tables: colours before the tone step, the tone
    // table, and colours after it. Any other look is covered by the one full table, so the set to
    // check depends on the route.
    if (engine.usesLocalTone()) {
        EXPECT_TRUE(allFinite(engine.toneTable()));
        EXPECT_TRUE(allFinite(engine.preToneLut().values()));
        EXPECT_TRUE(allInUnit(engine.postToneLut().values()));
    } else {
        // The full table already ends in encoded output, so the range 0..1 applies to it directly.
        EXPECT_TRUE(allInUnit(engine.fullLut().values()));
    }
}

TEST(DevelopRenderWholeModel, TheZeroLookIsTheIdentity)
{
    const std::vector<std::uint8_t> input = chart();
    std::vector<std::uint8_t> image = input;
    DevelopEngine(lookWith({}), builtInModel()).renderWhole(image.data(), kWidth, kHeight);
    // Each byte may be off by one level for table interpolation and rounding. Alpha bytes are part
    // of the loop as well.
    for (std::size_t i = 0; i < image.size(); ++i)
        ASSERT_NEAR(image[i], input[i], 1) << i;
}

TEST(DevelopRenderWholeModel, EachSliderMovesTheChartItsWay)
{
    const struct
    {
        const char *tag;
        DevelopSettings::Overrides look;
        Measure measure;
        // The expected direction, +1 for a rise and -1 for a fall; it is multiplied into the
        // change so that one comparison serves both.
        int sign;
    } rows[] = {
        {"Exposure +1", {{u"Exposure2012"_s, 1}}, Measure::MeanLuma, +1},
        {"Exposure -1", {{u"Exposure2012"_s, -1}}, Measure::MeanLuma, -1},
        {"Contrast +60", {{u"Contrast2012"_s, 60}}, Measure::LumaSpread, +1},
        {"Contrast -60", {{u"Contrast2012"_s, -60}}, Measure::LumaSpread, -1},
        {"Highlights -100", {{u"Highlights2012"_s, -100}}, Measure::BrightLuma, -1},
        {"Highlights +100", {{u"Highlights2012"_s, 100}}, Measure::BrightLuma, +1},
        {"Shadows +100", {{u"Shadows2012"_s, 100}}, Measure::DarkLuma, +1},
        {"Shadows -100", {{u"Shadows2012"_s, -100}}, Measure::DarkLuma, -1},
        {"Whites +60", {{u"Whites2012"_s, 60}}, Measure::BrightLuma, +1},
        {"Blacks -60", {{u"Blacks2012"_s, -60}}, Measure::DarkLuma, -1},
        {"Vibrance +80", {{u"Vibrance"_s, 80}}, Measure::Chroma, +1},
        {"Saturation -100", {{u"Saturation"_s, -100}}, Measure::Chroma, -1},
        {"Saturation +100", {{u"Saturation"_s, 100}}, Measure::Chroma, +1},
        {"Temperature +60", {{u"IncrementalTemperature"_s, 60}}, Measure::RedMinusBlue, +1},
        {"Temperature -60", {{u"IncrementalTemperature"_s, -60}}, Measure::RedMinusBlue, -1},
        {"Parametric shadows +60", {{u"ParametricShadows"_s, 60}}, Measure::DarkLuma, +1},
        {"Vignette -50", {{u"PostCropVignetteAmount"_s, -50}}, Measure::MeanLuma, -1},
        {"Vignette +50", {{u"PostCropVignetteAmount"_s, 50}}, Measure::MeanLuma, +1},
        {"Clarity +100", {{u"Clarity2012"_s, 100}}, Measure::Detail, +1},
        {"Sharpness 150", {{u"Sharpness"_s, 150}}, Measure::Detail, +1},
    };
    const std::vector<std::uint8_t> input = chart();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new engine for each row, so tables from the previous look cannot leak into this one.
        DevelopEngine engine(lookWith(row.look), builtInModel());
        std::vector<std::uint8_t> image = input;
        engine.renderWhole(image.data(), kWidth, kHeight);
        // The chart is the second image in both calls, so both figures come from the same group of
        // pixels.
        const double change = measure(row.measure, image, input) - measure(row.measure, input, input);
        // At least half a level the expected way.
        EXPECT_GT(change * row.sign, 0.5 / 255) << change;
        expectDefinedTables(engine);
    }
}

// Every numeric setting the engine reads, at one value; imported files can
// hold anything.
DevelopSettings::Overrides everySettingAt(double value)
{
    // Also used with 0 as a plain list of setting names, where callers read just the first of each
    // pair. A numeric setting added to the engine should be added here, or the extreme-value and
    // random tests will not reach it.
    DevelopSettings::Overrides look;
    for (const char *key : {"Exposure2012",
                            "Contrast2012",
                            "Highlights2012",
                            "Shadows2012",
                            "Whites2012",
                            "Blacks2012",
                            "Clarity2012",
                            "LuminanceSmoothing",
                            "Sharpness",
                            "SharpenRadius",
                            "SharpenDetail",
                            "IncrementalTemperature",
                            "IncrementalTint",
                            "ParametricShadows",
                            "ParametricDarks",
                            "ParametricLights",
                            "ParametricHighlights",
                            "ParametricShadowSplit",
                            "ParametricMidtoneSplit",
                            "ParametricHighlightSplit",
                            "Saturation",
                            "Vibrance",
                            "RedHue",
                            "RedSaturation",
                            "GreenHue",
                            "GreenSaturation",
                            "BlueHue",
                            "BlueSaturation",
                            "SplitToningShadowHue",
                            "SplitToningShadowSaturation",
                            "SplitToningHighlightHue",
                            "SplitToningHighlightSaturation",
                            "SplitToningBalance",
                            "ColorGradeMidtoneHue",
                            "ColorGradeMidtoneSat",
                            "ColorGradeGlobalHue",
                            "ColorGradeGlobalSat",
                            "PostCropVignetteAmount",
                            "PostCropVignetteMidpoint",
                            "PostCropVignetteFeather",
                            "PostCropVignetteRoundness"})
        look.emplace_back(QString::fromLatin1(key), value);
    // The eight colours and three kinds make 24 more settings, with the kind first in the name, as
    // in HueAdjustmentRed.
    for (const char *colour : {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"})
        for (const char *kind : {"HueAdjustment", "SaturationAdjustment", "LuminanceAdjustment"})
            look.emplace_back(QString::fromLatin1(kind) + QString::fromLatin1(colour), value);
    return look;
}

TEST(DevelopRenderWholeModel, SettingsFarBeyondTheSlidersStillRender)
{
    // These are finite, so they pass a check for infinity, but 1e308 overflows as soon as it is
    // multiplied by 10.
    for (double value : {1e9, -1e9, 1e308, -1e308}) {
        SCOPED_TRACE(value);
        DevelopEngine engine(lookWith(everySettingAt(value)), builtInModel());
        EXPECT_TRUE(engine.needsLocalTone());
        // A quarter of the chart's 48 rows. The halo must stay bounded by the image however large
        // the settings are.
        EXPECT_LE(engine.haloRows(kWidth, kHeight), 12);
        std::vector<std::uint8_t> image = chart();
        engine.renderWhole(image.data(), kWidth, kHeight);
        expectDefinedTables(engine);
        // Every fourth byte from offset 3 is alpha, which the render must leave at the chart's
        // 255.
        for (std::size_t i = 3; i < image.size(); i += 4)
            ASSERT_EQ(image[i], 255);
    }
}

// One setting at a time at the ends of what a file can hold, and at values
// no file holds but an override might, which read as the setting's default.
TEST(DevelopRenderWholeModel, EachSettingAtTheEndsOfTheDoubleRangeRenders)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::uint8_t> input = chart();
    // Rendering works in place, so each call starts from a copy of the chart and returns that.
    const auto render = [&input](DevelopEngine &engine) {
        std::vector<std::uint8_t> image = input;
        engine.renderWhole(image.data(), kWidth, kHeight);
        return image;
    };
    // Built with the same fast configuration as the engines below; the images are compared byte
    // for byte, and other table sizes could round differently.
    DevelopEngine neutral(lookWith({}), builtInModel(), DevelopEngineConfig::fast());
    const std::vector<std::uint8_t> plain = render(neutral);
    // The zeros are unused; the loop takes the key and puts its own five values in turn, one
    // setting per look.
    for (const auto &entry : everySettingAt(0))
        for (double value : {1e308, -1e308, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
            const QString &key = entry.first;
            SCOPED_TRACE(key.toStdString() + " at " + std::to_string(value));
            DevelopEngine engine(lookWith({{key, value}}), builtInModel(), DevelopEngineConfig::fast());
            const std::vector<std::uint8_t> image = render(engine);
            expectDefinedTables(engine);
            // The finite extremes are real settings and may change the picture, so they just have
            // to give defined tables. The others must leave no trace at all.
            if (!std::isfinite(value)) {
                EXPECT_EQ(image, plain);
            }
        }
}

// Midtone grading over a tone curve with points of 1e20 and ±1e308: the
// curve's spline overflows, and what it gives once indexed the grading
// masks with the int of NaN.
TEST(DevelopRenderWholeModel, ColourGradingOverAnOverflowingCurveStaysInsideItsMasks)
{
    const auto settings = DevelopSettings::fromXmp(fixtureText("colour_grading_nan_curve.xmp"));
    ASSERT_TRUE(settings.isSuccess());
    DevelopEngine engine(settings.value(), builtInModel());
    // Fatal, because the next line dereferences the curve.
    ASSERT_TRUE(engine.pointCurve());
    // The overflow has to be dealt with in the curve's samples, before they are used to index
    // anything.
    EXPECT_TRUE(allInUnit(engine.pointCurve()->samples()));
    // Exactly one grading term must be present; with none the masks would not be reached and the
    // render below would prove nothing.
    ASSERT_EQ(engine.colorGradingTerms().size(), 1u);
    std::vector<std::uint8_t> image = chart();
    engine.renderWhole(image.data(), kWidth, kHeight);
    expectDefinedTables(engine);
    // No local stage is active in this look, so it can be given as one cube, and its values must
    // be in range too.
    const LutInfoAnswer answer = engine.lutInfo();
    EXPECT_TRUE(answer.pure);
    EXPECT_TRUE(allInUnit(answer.cube));
}

// Random looks over damaged presets: the fixtures' and the damaged
// reproducers' settings, a few numbers set to anything from slider values
// to the ends of the double range, and tone curves with points anywhere.
// Always the same looks; each renders with defined tables.
TEST(DevelopEngineFuzz, RandomLooksOverDamagedPresetsRenderDefinedTables)
{
    const std::vector<QByteArray> seeds = presetFilesIn(QStringLiteral(TV_LOOKS_FIXTURES));
    // A wrong or empty folder stops the test here, before a seed is picked by index.
    ASSERT_GE(seeds.size(), 10u);
    const DevelopSettings::Overrides settings = everySettingAt(0);
    const double inf = std::numeric_limits<double>::infinity();
    // Ordinary slider values stand beside ones that overflow, a number so small that it is almost
    // zero, and values that are not finite.
    const double values[]
        = {0,    1,    -1,    25,    -50,    100,      -100, 150,  1e9,
           -1e9, 1e20, -1e20, 1e308, -1e308, 4.9e-324, inf,  -inf, std::numeric_limits<double>::quiet_NaN()};
    // Curve points normally lie in 0..255, so this mixes the ends and the middle with points just
    // outside and far outside.
    const double coordinates[] = {0, 255, 128, -1, 256, 1e20, -1e20, 1e308, -1e308};
    const QString curveKeys[]
        = {u"ToneCurvePV2012"_s, u"ToneCurvePV2012Red"_s, u"ToneCurvePV2012Green"_s, u"ToneCurvePV2012Blue"_s};
    // The fixed seed makes a failing round repeatable. The distributions below draw from this
    // generator too, so adding or removing a draw changes the looks that follow it.
    PresetMutator mutator(20261218);
    std::uniform_real_distribution<double> slider(-200, 200);
    std::uniform_real_distribution<double> level(0, 255);
    const std::vector<std::uint8_t> input = chart();
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        DevelopSettings::Overrides overrides;
        // One to six overrides; the same setting can be drawn more than once.
        for (std::size_t n = 1 + mutator.below(6); n > 0; --n) {
            // One slot more than the list has: that last slot means a random slider value, here
            // one draw in 19.
            const std::size_t pick = mutator.below(std::size(values) + 1);
            overrides.emplace_back(settings[mutator.below(settings.size())].first,
                                   pick < std::size(values) ? values[pick] : slider(mutator.random()));
        }
        DevelopSettings look = DevelopSettings::empty();
        // About half of the looks are built from nothing with random curves, the rest start from a
        // damaged preset.
        if (mutator.below(2) == 0) {
            std::vector<CurveSetting> curves;
            for (std::size_t n = mutator.below(3); n > 0; --n) {
                std::vector<CurvePoint> points;
                // Two to five points, neither sorted nor distinct, so curves that run backwards or
                // repeat an x do occur.
                for (std::size_t k = 2 + mutator.below(4); k > 0; --k) {
                    const auto coordinate = [&] {
                        // Two spare slots beyond the nine listed coordinates, so about two in
                        // eleven are ordinary levels within 0..255.
                        const std::size_t pick = mutator.below(std::size(coordinates) + 2);
                        return pick < std::size(coordinates) ? coordinates[pick] : level(mutator.random());
                    };
                    points.push_back({coordinate(), coordinate()});
                }
                // Two curves may be given the same key, which the look has to cope with. The
                // points are made anew in each round, so moving them out is fine.
                curves.emplace_back(curveKeys[mutator.below(std::size(curveKeys))], std::move(points));
            }
            look = lookWith(overrides, curves);
        } else {
            const QByteArray &seed = seeds[mutator.below(seeds.size())];
            auto read = DevelopSettings::fromXmp(QString::fromUtf8(mutator.mutate(seed)));
            // Damage can make a preset unreadable. The intact seed then takes its place, so the
            // round still tests its overrides, and the assertion below can demand success in
            // either case.
            if (read.isFailure())
                read = DevelopSettings::fromXmp(QString::fromUtf8(seed));
            ASSERT_TRUE(read.isSuccess());
            // The overrides are laid over the preset's own settings, so extreme numbers meet real
            // combinations.
            look = read.value().withOverrides(overrides);
        }
        DevelopEngine engine(look, builtInModel(), DevelopEngineConfig::fast());
        std::vector<std::uint8_t> image = input;
        engine.renderWhole(image.data(), kWidth, kHeight);
        expectDefinedTables(engine);
        // A single cube can describe a look just when no local stage is involved, so the cube is
        // checked for those looks alone.
        if (engine.isPureLut()) {
            EXPECT_TRUE(allInUnit(engine.lutInfo().cube));
        }
        // Stops at the first bad look; the trace above names its round, and later rounds would
        // only add noise.
        if (HasFailure())
            break;
    }
}

// The engine's public pieces with inputs that are not finite or lie far
// beyond any turn of the hue circle.
TEST(DevelopColourModel, HueAndTemperatureFunctionsTakeAnyValue)
{
    const DevelopModel &model = *builtInModel();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Any saturation grid will do, so the first one found is kept; the test on grid prevents later
    // ones from replacing it.
    std::optional<FloatSlice> grid;
    for (const auto &[key, samples] : model.hsmTables)
        for (const auto &[position, set] : samples)
            if (!grid && set.ss)
                grid = set.ss;
    ASSERT_TRUE(grid);
    // 6e9 is an ordinary double but too large for a 32-bit int, so it catches a hue that is
    // converted before it is brought back into one turn.
    for (double h : {nan, inf, -inf, 1e300, -1e300, 6e9}) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(std::isfinite(hsmGridValue(model, *grid, h, 0.5, 0.5)));
        const Rgb direction = gradingDirection(model, h);
        for (double c : direction)
            EXPECT_TRUE(std::isfinite(c));
        // A hue that is not finite counts as hue 0, compared exactly. The huge finite ones have a
        // direction of their own, which just has to be finite.
        if (!std::isfinite(h)) {
            EXPECT_EQ(direction, gradingDirection(model, 0));
        }
    }
    // A NaN temperature gets the same limit as temperature 0.
    EXPECT_EQ(wbTintLimit(model, nan), 100);

    // A saturation of 50 gives the stage an adjustment to apply, so passing the colours through
    // unchanged is a decision and not an idle stage.
    DevelopEngine engine(lookWith({{u"Saturation"_s, 50}}), builtInModel());
    for (const Rgb &colour : {Rgb {inf, 0.5, 0.2}, Rgb {0.5, nan, 0.2}, Rgb {inf, inf, -inf}}) {
        // The result is read from the engine's scratch colour, not from the arguments.
        engine.applyHsm(engine.hsmAdjustments(), colour[0], colour[1], colour[2]);
        // Passed on unchanged, NaN as NaN.
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isnan(colour[c]) ? std::isnan(engine.scratchRgb()[c])
                                              : engine.scratchRgb()[c] == colour[c]);
    }
}

} // namespace
} // namespace tv::develop
