// The post-crop vignette and the pixel store: gains from hand-made tables on
// small generated images against the closed-form sRGB functions, the gain's
// geometry, and the gain tables the engine remaps from the built-in model.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/sampled_curve.h"
#include "app/looks/engine/srgb_transfer.h"
#include "built_in_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

// A table from a gain over (radius, luminance), both 0..1.
std::vector<float> tableOf(const std::function<double(double, double)> &gain)
{
    std::vector<float> table(VignetteGain::kTableSize);
    for (int i = 0; i <= VignetteGain::kRadiusSteps; ++i)
        for (int j = 0; j <= VignetteGain::kLumSteps; ++j)
            table[i * (VignetteGain::kLumSteps + 1) + j]
                = float(gain(double(i) / VignetteGain::kRadiusSteps, double(j) / VignetteGain::kLumSteps));
    return table;
}

// Bilinear in radius and luminance, so the table reads it back exactly.
double handMadeGain(double rho, double lum)
{
    return 1 - 0.5 * rho * (1 - 0.5 * lum);
}

struct Image
{
    const char *name;
    int width;
    int height;
    std::function<std::array<std::uint8_t, 3>(int x, int y)> pixel;
};

// Works out the radius, luminance and transfer functions independently for each pixel and compares
// the stored bytes. In the 8 x 6 image a corner pixel of 128 has luminance 0.502 and gain 0.625,
// and comes out near 103.
TEST(DevelopPixelStore, VignetteOnGeneratedImages)
{
    const Image images[] = {
        {"flat dark grey, odd", 7, 5,
         [](int, int) {
             return std::array<std::uint8_t, 3> {40, 40, 40};
         }},
        {"flat mid grey, even", 8, 6,
         [](int, int) {
             return std::array<std::uint8_t, 3> {128, 128, 128};
         }},
        {"flat light grey, odd by even", 5, 4,
         [](int, int) {
             return std::array<std::uint8_t, 3> {230, 230, 230};
         }},
        {"colour ramp, even by odd", 16, 3,
         [](int x, int) {
             const auto r = std::uint8_t(x * 17);
             return std::array<std::uint8_t, 3> {r, 128, std::uint8_t(255 - r)};
         }},
        {"one column", 1, 5,
         [](int, int y) {
             return std::array<std::uint8_t, 3> {std::uint8_t(50 * y), 90, 200};
         }},
    };
    for (const Image &image : images) {
        SCOPED_TRACE(image.name);
        const VignetteGain gain(image.width, image.height, 0, tableOf(handMadeGain));
        // Half the distance between the first and last pixel centres. For an even width such as 8
        // it is 3.5, so the centre lies between two pixels.
        const double cx = (image.width - 1) / 2.0;
        const double cy = (image.height - 1) / 2.0;
        std::vector<std::uint8_t> pixels(std::size_t(image.width) * image.height * 4);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::size_t offset = (std::size_t(y) * image.width + x) * 4;
                const auto in = image.pixel(x, y);
                const Rgb e {in[0] / 255.0, in[1] / 255.0, in[2] / 255.0};
                // Alpha is filled in before the call with a value that differs between neighbours,
                // so that a store which overwrites it, or writes to the wrong offset, is noticed.
                pixels[offset + 3] = std::uint8_t(x + 7 * y);
                DevelopEngine::storePixel(pixels.data(), offset, e, &gain, x, y);

                // A one-column image has cx = 0; the test avoids 0 / 0 and leaves the distance to
                // the other axis alone. Dividing by the square root of 2 below makes the corner of
                // a larger image exactly 1.
                const double dx = cx > 0 ? std::abs(x - cx) / cx : 0;
                const double dy = cy > 0 ? std::abs(y - cy) / cy : 0;
                const double rho = std::min(1.0, std::hypot(dx, dy) / std::sqrt(2.0));
                // The luminance that selects the gain is weighed from the encoded values, while
                // the gain itself multiplies the decoded, linear ones. Mixing up the two would
                // shift the result.
                const double g = handMadeGain(rho, 0.2126 * e[0] + 0.7152 * e[1] + 0.0722 * e[2]);
                for (int c = 0; c < 3; ++c) {
                    const double expected = 255 * srgbEncode(std::min(1.0, srgbDecode(e[c]) * g));
                    EXPECT_NEAR(pixels[offset + c], expected, 1.0) << x << "," << y << " channel " << c;
                }
                EXPECT_EQ(pixels[offset + 3], std::uint8_t(x + 7 * y)) << "alpha at " << x << "," << y;
            }
    }
}

TEST(DevelopPixelStore, WithoutAGainPixelsAreOnlyQuantised)
{
    // Values are clamped to 0..1 and rounded to nearest, with halves going up: 0.998 * 255 =
    // 254.49 gives 254, and 100.5 gives 101, where rounding halves to even would give 100.
    const std::pair<double, std::uint8_t> cases[] = {
        {0.999, 255}, {0.998, 254}, {0.001, 0}, {-0.2, 0}, {1.4, 255}, {0.5, 128}, {100.5 / 255, 101},
    };
    const VignetteGain unity(9, 9, 0, tableOf([](double, double) { return 1.0; }));
    for (const auto &[value, byte] : cases) {
        SCOPED_TRACE(value);
        // A table of ones must give the same bytes as no gain at all, even for the halves,
        // although its pixels may take the longer way through linear light.
        for (const VignetteGain *gain : {static_cast<const VignetteGain *>(nullptr), &unity}) {
            std::uint8_t pixel[4] = {1, 2, 3, 99};
            DevelopEngine::storePixel(pixel, 0, {value, value, value}, gain, 0, 0);
            EXPECT_EQ(pixel[0], byte);
            EXPECT_EQ(pixel[2], byte);
            EXPECT_EQ(pixel[3], 99);
        }
    }
}

// The tone and table passes write runs of pixels in single precision; each
// must stay within a level of storePixel, which they replace, and move only
// the rare byte whose exact value lies next to a half. Whole rows of a
// model's gains at three roundnesses (the general exponent's radius takes
// its own loop), over every colour a row of 729 pixels meets.
TEST(DevelopPixelStore, ARunIsWithinALevelOfStorePixel)
{
    // 729 is 9 * 9 * 9, so x written in base nine gives one level per channel: x = 100 is red 1/8,
    // green 2/8, blue 1/8. Eighths are exact in a float, so both paths start from equal colours.
    constexpr int kWidth = 729;
    constexpr int kHeight = 9;
    std::vector<float> red(kWidth), green(kWidth), blue(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        red[x] = float(x % 9) / 8;
        green[x] = float(x / 9 % 9) / 8;
        blue[x] = float(x / 81) / 8;
    }
    for (const double roundness : {0.0, 0.6, -0.4}) {
        SCOPED_TRACE(roundness);
        const VignetteGain gain(kWidth, kHeight, roundness, vignetteGainTable(*builtInModel(), -60, 30, 40));
        int worst = 0;
        std::size_t differing = 0;
        for (int y = 0; y < kHeight; ++y) {
            std::vector<std::uint8_t> run(std::size_t(kWidth) * 4, 77);
            // Both buffers start with the same filler, so the comparison below also covers the
            // alpha bytes, which neither path may touch.
            std::vector<std::uint8_t> pixels = run;
            gain.storeRun(run.data(), red.data(), green.data(), blue.data(), kWidth, 0, y);
            for (int x = 0; x < kWidth; ++x)
                DevelopEngine::storePixel(pixels.data(), std::size_t(x) * 4, {red[x], green[x], blue[x]}, &gain, x, y);
            for (std::size_t i = 0; i < run.size(); ++i) {
                worst = std::max(worst, std::abs(int(run[i]) - int(pixels[i])));
                differing += run[i] != pixels[i];
            }
            EXPECT_EQ(run[3], 77) << "alpha";
        }
        EXPECT_LE(worst, 1);
        // At most one colour byte in 200 may differ. A run of 729 x 9 pixels has 19683 of them,
        // which allows 98. Multiplying the count keeps the test in whole numbers.
        EXPECT_LE(differing * 200, std::size_t(kWidth) * kHeight * 3) << differing;
    }
}

// The radius a pixel reads, recovered from a gain that falls linearly with
// it and ignores luminance.
double radiusAt(int width, int height, double roundness, int x, int y)
{
    const VignetteGain gain(width, height, roundness, tableOf([](double rho, double) { return 1 - 0.5 * rho; }));
    // Inverts gain = 1 - 0.5 * rho. Since that gain is linear, interpolating in the table does not
    // disturb it; the luminance passed here has no effect.
    return 2 * (1 - gain(x, y, 0.5));
}

// At roundness 0 the exponent is 2, at -0.5 it is 7 and at -1 it is 12, which pushes the middle of
// an edge toward 1. At 1 the shape is a circle: in the 7 x 5 image, two pixels from the centre in
// either direction give 2 / (2 * sqrt 2). The last two cases expect other radii than 1 and -1 give
// at the same pixels, so roundness is not simply clamped to that range.
TEST(DevelopPixelStore, VignetteGeometry)
{
    const struct
    {
        const char *name;
        int width, height;
        double roundness;
        int x, y;
        double rho;
    } cases[] = {
        {"centre of an odd image", 7, 5, 0, 3, 2, 0},
        {"corner", 7, 5, 0, 0, 0, 1},
        {"middle of the left edge", 7, 5, 0, 0, 2, 1 / std::sqrt(2.0)},
        {"corner, towards a rectangle", 7, 5, -1, 6, 4, 1},
        {"middle of an edge, exponent 12", 7, 5, -1, 0, 2, 1 / std::pow(2.0, 1 / 12.0)},
        {"corner outside the shrunk ellipse", 7, 5, 1, 0, 0, 1},
        {"top middle, circle", 7, 5, 1, 3, 0, 1 / std::sqrt(2.0)},
        {"half-way to the side, circle", 7, 5, 1, 5, 2, 1 / std::sqrt(2.0)},
        {"one pixel", 1, 1, 0, 0, 0, 0},
        {"one row", 9, 1, -0.5, 0, 0, 1 / std::pow(2.0, 1 / 7.0)},
        {"roundness far above its range", 7, 5, 30, 0, 0, 1 / std::sqrt(2.0)},
        {"roundness far below its range", 7, 5, -1e6, 0, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(radiusAt(c.width, c.height, c.roundness, c.x, c.y), c.rho, 1e-6);
    }
}

TEST(DevelopPixelStore, GainTablesFromTheModel)
{
    const DevelopModel &model = *builtInModel();
    const auto table = [&](double amount, double midpoint = 50, double feather = 50) {
        return vignetteGainTable(model, amount, midpoint, feather);
    };
    const auto minus5 = table(-5);
    const auto minus3 = table(-3);
    for (std::size_t e = 0; e < VignetteGain::kTableSize; ++e)
        ASSERT_NEAR(minus3[e], 0.6 * minus5[e] + 0.4, 1e-6) << e;

    // Amounts beyond the sampled ends use the table of the nearest end.
    EXPECT_EQ(table(150), table(100));
    EXPECT_EQ(table(-1000), table(-100));
    // Imported settings far outside the sliders' ranges (a feather whose
    // fall-off width reaches 0, or turns round) still read the model's
    // table: every gain lies within its gains.
    const struct
    {
        double midpoint, feather;
    } extremes[] = {{50, -300}, {50, -0.15 / 0.85 * 50}, {1e6, 50}, {-1e6, 1e9}};
    const double lowest = *std::min_element(model.vignetteTable->begin(), model.vignetteTable->end());
    for (const auto &x : extremes)
        for (const float g : table(-100, x.midpoint, x.feather))
            ASSERT_TRUE(g >= lowest && g <= 1) << x.midpoint << " " << x.feather << ": " << g;

    // Midpoint and feather at 50 leave the model's own fall-off.
    const std::size_t minus50 = 2;
    ASSERT_EQ(model.vignetteAmounts[minus50], -50);
    const auto own = table(-50);
    // A coarse grid of 17 radii by 9 luminances is enough here. The stride 33 is kLumSteps + 1,
    // and vignetteModelGain takes luminance before radius.
    for (int i = 0; i <= VignetteGain::kRadiusSteps; i += 16)
        for (int j = 0; j <= VignetteGain::kLumSteps; j += 4)
            EXPECT_NEAR(own[i * 33 + j], vignetteModelGain(model, minus50, j / 32.0, i / 256.0), 1e-6) << i << "," << j;
}

// Compares addresses to see when the engine keeps a gain and when it builds a new one: the same
// size returns the same object, and a change of width or of height alone replaces it.
TEST(DevelopPixelStore, GainRebuiltForANewSizeOnly)
{
    DevelopEngine none(DevelopSettings::empty(), builtInModel());
    EXPECT_FALSE(none.hasVignette());
    EXPECT_EQ(none.vignetteFor(8, 6), nullptr);

    DevelopEngine engine(DevelopSettings::empty().withOverrides({{u"PostCropVignetteAmount"_s, -40}}), builtInModel());
    EXPECT_TRUE(engine.hasVignette());
    // A vignette depends on where a pixel lies, so a lookup by colour alone can no longer express
    // the settings.
    EXPECT_FALSE(engine.isPureLut());
    const auto first = engine.vignetteFor(8, 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(engine.vignetteFor(8, 6), first);
    const auto wider = engine.vignetteFor(9, 6);
    EXPECT_NE(wider, first);
    EXPECT_EQ(engine.vignetteFor(9, 6), wider);
    EXPECT_NE(engine.vignetteFor(9, 7), wider);
    // The size affects only the geometry; the table follows from the settings and the model, so
    // both gains hold equal ones. The first gain is still read here after the engine has moved on
    // to other sizes.
    EXPECT_EQ(first->table(), wider->table());
}

} // namespace
} // namespace tv::develop
