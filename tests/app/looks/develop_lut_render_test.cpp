// Looks on pixels with the built-in model: a pure look's cube as the host's
// native baking applies it and as ffmpeg's tetrahedral lut3d filter does,
// both against the engine's own mapping; which looks are pure; and a
// contact sheet of one-slider looks kept for a person to look at.

#include "app/looks/engine/develop_engine.h"
#include "built_in_model.h"
#include "hand_made_model.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/lut3d.h"
#include "support/test_env.h"
#include "test_looks.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

// The chart is square and its areas are fractions of this side, so 64 splits without rounding: the
// grey ramp starts at row 64 * 13 / 16 = 52 and the skin patch takes 8 rows by 16 columns. The
// contact sheet uses the same number as its tile size.
constexpr int kChartSide = 64;

// Hue across, value and saturation down, a grey ramp along the bottom and
// a skin patch in a corner: every kind of colour the stages treat apart.
std::vector<std::uint8_t> chart()
{
    std::vector<std::uint8_t> pixels;
    const int n = kChartSide;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double r, g, b;
            if (y >= n * 13 / 16) {
                // Dividing by n - 1 rather than n lets the ramp reach both ends: column 0 is black
                // and column 63 is exactly white.
                r = g = b = double(x) / (n - 1);
            } else if (y < n / 8 && x < n / 4) {
                r = 0.87, g = 0.68, b = 0.55;
            } else {
                // x ends at 63, so h stays below 6 (5.9 at most) and int(h) is a valid row of the
                // six sectors.
                const double h = 6.0 * x / n;
                // The factor 1.6 keeps saturation at its top of 0.85 down to row 24, where 1.6 *
                // (1 - 24 / 64) is 1. Below that it falls, to about 0.28 in row 51, the last one
                // above the ramp.
                const double s = std::clamp(1.6 * (1 - double(y) / n), 0.0, 1.0) * 0.85;
                const double v = 0.25 + 0.75 * std::clamp(0.15 + 0.95 * y / n, 0.0, 1.0);
                const int i = int(h);
                const double f = h - i;
                const double p = 1 - s, q = 1 - f * s, t = 1 - (1 - f) * s;
                // The usual HSV sectors with the value factored out: one channel is 1, one is p,
                // and the third moves between them. For x = 16, h is 1.5, so sector 1 gives red q
                // = 1 - 0.5 * s, green 1 and blue p. The value and the factor 0.9 are multiplied
                // in afterwards.
                const double sectors[6][3] = {{1, t, p}, {q, 1, p}, {p, 1, t}, {p, q, 1}, {t, p, 1}, {1, p, q}};
                r = 0.9 * v * sectors[i][0], g = 0.9 * v * sectors[i][1], b = 0.9 * v * sectors[i][2];
            }
            for (double c : {r, g, b})
                pixels.push_back(std::uint8_t(std::lround(c * 255)));
            pixels.push_back(255);
        }
    return pixels;
}

// A path that cannot be opened leaves the stream failed, and the result is then false. The file is
// closed on return, so a command started afterwards can read it.
bool writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The command goes through the shell, and success means exit status 0. For a pipeline that is the
// status of its last command, and the redirection applies to that command only.
bool run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The largest difference over all bytes, alpha included. The loop runs over a, so b must be at
// least as long; two empty images differ by 0.
int worstDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST(DevelopLutRender, PureCubeMatchesTheHostAndFfmpeg)
{
    // The status here is grep's, so a missing ffmpeg and an ffmpeg without the filter both stop
    // the test at this line.
    ASSERT_TRUE(run("ffmpeg -hide_banner -filters | grep -q lut3d")) << "ffmpeg with lut3d is not installed";
    DevelopEngine engine(lookWith({{u"Exposure2012"_s, 0.6},
                                   {u"Contrast2012"_s, 35},
                                   {u"IncrementalTemperature"_s, 20},
                                   {u"Saturation"_s, 15},
                                   {u"HueAdjustmentRed"_s, 40},
                                   {u"ParametricShadows"_s, 30},
                                   {u"SplitToningHighlightHue"_s, 50},
                                   {u"SplitToningHighlightSaturation"_s, 25}},
                                  {{u"ToneCurvePV2012"_s, {{0, 0}, {64, 54}, {192, 205}, {255, 255}}}}),
                         builtInModel());
    const LutInfoAnswer info = engine.lutInfo();
    ASSERT_TRUE(info.pure);
    ASSERT_EQ(info.size, 33);
    // 33 * 33 * 33 lattice points with three channels each are 107811 numbers.
    ASSERT_EQ(info.cube.size(), 107'811u);

    const std::vector<std::uint8_t> source = chart();
    const std::size_t count = source.size() / 4;
    std::vector<std::uint8_t> ours = source;
    engine.applyLut(ours.data(), kChartSide, kChartSide, 0, kChartSide);
    // Without this, an engine that changed nothing and an identity cube would agree with each
    // other and pass the comparisons below.
    ASSERT_NE(ours, source);

    std::vector<std::uint8_t> host = source;
    // The count is in pixels, not bytes: 64 * 64 = 4096.
    codecs::ApplyLut3D(host.data(), count, info.cube.data(), std::uint32_t(info.size));
    EXPECT_LE(worstDifference(ours, host), 1);

    const std::string dir = tv::testing::makeTempDir("lut");
    std::ostringstream cube;
    // Nine significant digits carry any 32-bit float through text and back unchanged; the stream's
    // default of six would not.
    cube.precision(9);
    cube << "LUT_3D_SIZE " << info.size << "\n";
    // The .cube format has one colour per line with red changing fastest. Writing the triples
    // straight through relies on info.cube having that same order.
    for (std::size_t i = 0; i < info.cube.size(); i += 3)
        cube << info.cube[i] << " " << info.cube[i + 1] << " " << info.cube[i + 2] << "\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(dir + "/look.cube") << cube.str();
    ASSERT_TRUE(
        writeBytes(dir + "/in.png", codecs::EncodeImageToMemory(source.data(), kChartSide, kChartSide, true, 1, true)));
    // The interpolation is named so that the result does not hang on the filter's default, and
    // rgba output keeps four channels per pixel for the byte by byte comparison.
    ASSERT_TRUE(run("ffmpeg -y -i " + dir + "/in.png -vf lut3d=file=" + dir
                    + "/look.cube:interp=tetrahedral -pix_fmt rgba " + dir + "/out.png"));
    codecs::DecodedImage ffmpeg;
    ASSERT_TRUE(codecs::DecodeImageRgba(dir + "/out.png", 0, ffmpeg));
    ASSERT_EQ(ffmpeg.width, std::uint32_t(kChartSide));
    // worstDifference reads the second image by the length of the first, so the sizes have to
    // agree before it is called.
    ASSERT_EQ(ffmpeg.pixels.size(), ours.size());
    EXPECT_LE(worstDifference(ours, ffmpeg.pixels), 1);
}

TEST(DevelopLutRender, PureAndNotPureLooks)
{
    const DevelopSettings::Overrides global {{u"Exposure2012"_s, 0.5}, {u"SaturationAdjustmentRed"_s, -30}};
    // Each call copies the pure look and adds one setting, so a row that turns out not to be pure
    // owes it to that setting alone.
    const auto with = [&](std::pair<QString, double> extra) {
        DevelopSettings::Overrides look = global;
        look.push_back(std::move(extra));
        return look;
    };
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        bool pure;
        // Rows that leave this out use the built-in model. Only the last row sets it to false, and
        // there the same Highlights2012 setting that is not pure above becomes pure.
        bool builtIn = true;
    } rows[] = {
        {"no settings", {}, true},
        {"exposure and HSL", global, true},
        {"contrast", with({u"Contrast2012"_s, -20}), true},
        {"parametric, calibration, grading and white balance",
         {{u"ParametricDarks"_s, 40},
          {u"RedHue"_s, 30},
          {u"ColorGradeGlobalSat"_s, 20},
          {u"IncrementalTint"_s, -15},
          {u"Vibrance"_s, 50}},
         true},
        {"Sharpness 0 or below does nothing", with({u"Sharpness"_s, -10}), true},
        {"Highlights2012", with({u"Highlights2012"_s, -30}), false},
        {"Shadows2012", with({u"Shadows2012"_s, 10}), false},
        {"Whites2012 has a learned table", with({u"Whites2012"_s, 20}), false},
        {"Blacks2012 likewise", with({u"Blacks2012"_s, -5}), false},
        {"Clarity2012, negative too", with({u"Clarity2012"_s, -15}), false},
        {"Sharpness", with({u"Sharpness"_s, 40}), false},
        {"LuminanceSmoothing", with({u"LuminanceSmoothing"_s, 10}), false},
        {"a post-crop vignette", with({u"PostCropVignetteAmount"_s, -20}), false},
        {"Highlights2012 with a model without local tables", with({u"Highlights2012"_s, -30}), true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DevelopEngine engine(lookWith(row.look), row.builtIn ? builtInModel() : HandMadeModel().load());
        EXPECT_EQ(engine.isPureLut(), row.pure);
        // lutInfo has to agree with isPureLut. A look that is not pure gets size 0 and an empty
        // cube, while a look without settings still gets a full one.
        const LutInfoAnswer info = engine.lutInfo();
        EXPECT_EQ(info.pure, row.pure);
        EXPECT_EQ(info.size, row.pure ? 33 : 0);
        EXPECT_EQ(info.cube.size(), row.pure ? 107'811u : 0u);
    }
}

TEST(DevelopLutRender, ContactSheetOfOneSliderLooks)
{
    // Highlights, Shadows, Whites and Blacks take the local-tone road,
    // which renders through its own passes, so they are not on this sheet.
    const struct
    {
        const char *name;
        DevelopSettings::Overrides look;
        // The defaults let a row stop after its sliders. A row with texts but no curves still has
        // to write the empty curve list, as the grayscale one does.
        std::vector<CurveSetting> curves = {};
        std::vector<TextSetting> texts = {};
    } looks[] = {
        {"neutral", {}},
        {"Exposure +1", {{u"Exposure2012"_s, 1}}},
        {"Exposure -1", {{u"Exposure2012"_s, -1}}},
        {"Contrast +60", {{u"Contrast2012"_s, 60}}},
        {"Contrast -60", {{u"Contrast2012"_s, -60}}},
        {"Vibrance +80", {{u"Vibrance"_s, 80}}},
        {"Saturation -100", {{u"Saturation"_s, -100}}},
        {"Saturation +100", {{u"Saturation"_s, 100}}},
        {"red hue +100, blue saturation -100", {{u"HueAdjustmentRed"_s, 100}, {u"SaturationAdjustmentBlue"_s, -100}}},
        {"green luminance +100, orange -100",
         {{u"LuminanceAdjustmentGreen"_s, 100}, {u"LuminanceAdjustmentOrange"_s, -100}}},
        {"temperature +60", {{u"IncrementalTemperature"_s, 60}}},
        {"temperature -50, tint +40", {{u"IncrementalTemperature"_s, -50}, {u"IncrementalTint"_s, 40}}},
        {"parametric shadows +60, lights -40", {{u"ParametricShadows"_s, 60}, {u"ParametricLights"_s, -40}}},
        {"split toning teal and orange",
         {{u"SplitToningShadowHue"_s, 200},
          {u"SplitToningShadowSaturation"_s, 40},
          {u"SplitToningHighlightHue"_s, 40},
          {u"SplitToningHighlightSaturation"_s, 40}}},
        {"calibration red hue -100, blue saturation +100", {{u"RedHue"_s, -100}, {u"BlueSaturation"_s, 100}}},
        {"vignette -50", {{u"PostCropVignetteAmount"_s, -50}}},
        {"vignette +50", {{u"PostCropVignetteAmount"_s, 50}}},
        {"point curve S", {}, {{u"ToneCurvePV2012"_s, {{0, 0}, {64, 44}, {192, 215}, {255, 255}}}}},
        {"grayscale", {}, {}, {{u"ConvertToGrayscale"_s, u"True"_s}}},
        {"global grading, hue 220", {{u"ColorGradeGlobalHue"_s, 220}, {u"ColorGradeGlobalSat"_s, 50}}},
    };
    constexpr int kColumns = 4;
    const int count = int(std::size(looks));
    // Rounded up, so a last row that is only partly filled still gets its space: 20 looks take (20
    // + 3) / 4 = 5 rows, and 21 would take 6.
    const int rows = (count + kColumns - 1) / kColumns;
    const int width = kColumns * kChartSide;
    const int height = rows * kChartSide;
    std::vector<std::uint8_t> sheet(std::size_t(width) * height * 4, 0);
    const std::vector<std::uint8_t> source = chart();
    for (int t = 0; t < count; ++t) {
        SCOPED_TRACE(looks[t].name);
        DevelopEngine engine(lookWith(looks[t].look, looks[t].curves, looks[t].texts), builtInModel());
        // applyLut writes in place, so every look starts from a fresh copy of the chart.
        std::vector<std::uint8_t> tile = source;
        engine.applyLut(tile.data(), kChartSide, kChartSide, 0, kChartSide);
        // Only the neutral tile has a known result, so it must stay first in the list.
        if (t == 0) {
            EXPECT_LE(worstDifference(tile, source), 1) << "a look without settings changes nothing";
        }
        // Rows are copied one at a time because a sheet row is four tiles wide. Tile 5 sits in the
        // second row and second column, so its first pixel lands at row 64, column 64, which is
        // byte (64 * 256 + 64) * 4 = 65792.
        for (int y = 0; y < kChartSide; ++y) {
            const int row = (t / kColumns) * kChartSide + y;
            const int column = (t % kColumns) * kChartSide;
            std::copy_n(tile.begin() + std::ptrdiff_t(y) * kChartSide * 4, kChartSide * 4,
                        sheet.begin() + (std::ptrdiff_t(row) * width + column) * 4);
        }
    }
    // The sheet starts as zeros, so cells without a look would be transparent; with alpha set they
    // show as black.
    for (std::size_t i = 3; i < sheet.size(); i += 4)
        sheet[i] = 255;
    // Kept in the build tree; each tile is one look of the list above, row
    // by row.
    const std::filesystem::path folder = std::filesystem::path(TV_TEST_BIN_DIR) / "artifacts";
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> png = codecs::EncodeImageToMemory(sheet.data(), width, height, true, 1, true);
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(writeBytes((folder / "looks_contact_sheet.png").string(), png));
}

} // namespace
} // namespace tv::develop
