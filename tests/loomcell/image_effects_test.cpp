/*
 * Checks the pixel effects on bitmaps small enough to work out by hand, and the helper that splits
 * loops into slices. The parameterised test runs ApplyImageEffects with a changed setting on a
 * picture of one colour. Further tests look directly at the gamma and exposure tables, at
 * sharpening along edges, and at gamma faded by a frame's alpha. The last one checks how
 * parallelForWithLimit cuts a range and passes on an exception.
 */
#include "image_effects.h"
#include "parallel_for.h"
#include "test_images.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace loomcell {
namespace {

using namespace loomcell::testing;

// Values worked out by hand from the kernels' single-precision formulas.
struct EffectCase
{
    const char *tag;
    // Receives a default record and changes only what the case is about.
    std::function<void(ImageEffects &)> set;
    Rgba in;
    Rgba expected;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside EffectCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const EffectCase &c, std::ostream *os)
{
    *os << c.tag;
}

class EffectValues : public ::testing::TestWithParam<EffectCase>
{
};

TEST_P(EffectValues, OnePixel)
{
    const EffectCase &c = GetParam();
    ImageEffects e;
    c.set(e);
    // A 3 x 3 picture of one colour: sharpening, where asked, sees no edges.
    RgbaBitmap image = solidBitmap(3, 3, c.in);
    ApplyImageEffects(image, e);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixelAt(image, x, y), c.expected) << x << "," << y;
}

// Results are cut off rather than rounded, except in the gamma table, where 64 gives 127.75 and
// becomes 128. Grayscale and zero saturation weigh the channels differently, so the same colour
// ends at 124 and at 126. Alpha comes through unchanged in each case.
INSTANTIATE_TEST_SUITE_P(
    Kernels, EffectValues,
    ::testing::Values(
        EffectCase {"neutral", [](ImageEffects &) {}, {13, 200, 77, 90}, {13, 200, 77, 90}},
        EffectCase {"exposure_up", [](ImageEffects &e) { e.exposure = 1; }, {64, 64, 64, 255}, {127, 127, 127, 255}},
        EffectCase {"exposure_down", [](ImageEffects &e) { e.exposure = 0; }, {200, 200, 200, 255}, {10, 10, 10, 255}},
        EffectCase {
            "brightness_full", [](ImageEffects &e) { e.brightness = 1; }, {0, 10, 20, 255}, {255, 255, 255, 255}},
        EffectCase {"brightness_none", [](ImageEffects &e) { e.brightness = 0; }, {255, 250, 240, 7}, {0, 0, 0, 7}},
        EffectCase {"contrast_up", [](ImageEffects &e) { e.contrast = 1; }, {160, 228, 96, 255}, {177, 255, 78, 255}},
        EffectCase {
            "contrast_down", [](ImageEffects &e) { e.contrast = -1; }, {160, 228, 96, 255}, {142, 173, 113, 255}},
        EffectCase {
            "saturation_zero", [](ImageEffects &e) { e.saturation = 0; }, {200, 100, 50, 255}, {126, 126, 126, 255}},
        EffectCase {
            "grayscale_full", [](ImageEffects &e) { e.grayscale = 1; }, {200, 100, 50, 255}, {124, 124, 124, 255}},
        EffectCase {"grayscale_negative_is_off",
                    [](ImageEffects &e) {
                        e.grayscale = -1;
                        // Leaves a picture of one colour as it is, so any change would come from
                        // the negative grayscale.
                        e.sharpness = 0.2f;
                    },
                    {200, 100, 50, 255},
                    {200, 100, 50, 255}},
        // 1.05 is 1.04999995 in single precision, so 100 becomes 104.99999.
        EffectCase {
            "temperature_warm", [](ImageEffects &e) { e.temperature = 1; }, {100, 100, 100, 255}, {125, 104, 75, 255}},
        EffectCase {"tint", [](ImageEffects &e) { e.wbTint = 1; }, {100, 100, 100, 255}, {115, 80, 110, 255}},
        EffectCase {
            "shadow_lifts_black", [](ImageEffects &e) { e.shadow = 1; }, {0, 255, 0, 255}, {114, 255, 114, 255}},
        EffectCase {"highlight_down", [](ImageEffects &e) { e.highlight = -1; }, {200, 100, 0, 255}, {110, 55, 0, 255}},
        EffectCase {"gamma_two", [](ImageEffects &e) { e.gamma = 2; }, {64, 0, 255, 40}, {128, 0, 255, 40}},
        EffectCase {"gamma_nearly_one", [](ImageEffects &e) { e.gamma = 1.0005f; }, {64, 1, 2, 3}, {64, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<EffectCase> &info) { return std::string(info.param.tag); });

TEST(GammaTable, ExponentIsHeldInRange)
{
    // Exponents below 0.01 or above 10 give the table of the nearest limit.
    EXPECT_EQ(gammaTable(0.001f), gammaTable(0.01f));
    EXPECT_EQ(gammaTable(50), gammaTable(10));
    ByteTable one = gammaTable(1);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(one[size_t(i)], i);
    EXPECT_EQ(gammaTable(2)[64], 128);
}

TEST(ExposureTable, CurveMeetsAtAQuarter)
{
    ImageEffects e;
    e.exposure = 1;
    ColorEffectsParams p = colorEffectsParams(e);
    ASSERT_TRUE(p.useTable);
    // The table keeps fractions; the exposure_up case above sees this entry cut off to 127.
    EXPECT_NEAR(p.toneTable[64], 127.75f, 0.01f);
    EXPECT_FLOAT_EQ(p.toneTable[0], 0.0f);
    EXPECT_NEAR(p.toneTable[255], 255.0f, 0.001f);
    e.exposure = 0;
    // Lowering exposure is a plain factor: 200 * 0.0513 = 10.3, the 10 of the exposure_down case.
    EXPECT_NEAR(colorEffectsParams(e).gain, 0.0513f, 0.0001f);
}

TEST(Sharpen, EdgesOfThePictureStay)
{
    // Centre 100 among neighbours of 50: Laplacian 200, strength 0.05.
    RgbaBitmap image = makeBitmap(3, 3, [](int x, int y) {
        return x == 1 && y == 1 ? Rgba {100, 100, 100, 9} : Rgba {50, 60, 70, 9};
    });
    ImageEffects e;
    e.sharpness = 0.1f;
    ApplyImageEffects(image, e);
    // Each channel adds four times its distance from the neighbours, times 0.05: red 200 * 0.05 =
    // 10, green 160 * 0.05 = 8, blue 120 * 0.05 = 6. Alpha stays.
    EXPECT_EQ(pixelAt(image, 1, 1), (Rgba {110, 108, 106, 9}));
    for (auto [x, y] : {std::pair {0, 0}, {1, 0}, {2, 1}, {1, 2}, {2, 2}})
        EXPECT_EQ(pixelAt(image, x, y), (Rgba {50, 60, 70, 9}));

    // In a picture two rows high no pixel has neighbours on all four sides, so sharpening must
    // leave every byte alone.
    RgbaBitmap twoRows = makeBitmap(4, 2, [](int x, int) { return Rgba {uint8_t(x * 60), 0, 0, 255}; });
    RgbaBitmap before = makeBitmap(4, 2, [](int x, int) { return Rgba {uint8_t(x * 60), 0, 0, 255}; });
    ApplyImageEffects(twoRows, e);
    EXPECT_EQ(std::memcmp(twoRows.pixels(), before.pixels(), before.sizeInBytes()), 0);
}

TEST(AlphaMask, GammaFadesWithTheFramesAlpha)
{
    const ByteTable table = gammaTable(2); // 64 -> 128
    RgbaBitmap image = solidBitmap(5, 1, {64, 64, 64, 200});
    // One column narrower than the image, so column 4 has no frame pixel above it.
    RgbaBitmap frame = makeBitmap(4, 1, [](int x, int) {
        const uint8_t alpha[] = {0, 19, 38, 39};
        return Rgba {0, 0, 0, alpha[x]};
    });
    AlphaMaskKernel(image, table, frame, AlphaMaskRegion {0, 5, 0, 0}, 0, 1);
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgba {128, 128, 128, 200})); // transparent frame: full gamma
    // Alpha 19 is about half way to the limit, so half of the gamma step remains: 64 + 64 / 2 =
    // 96.
    EXPECT_EQ(pixelAt(image, 1, 0), (Rgba {96, 96, 96, 200}));
    EXPECT_EQ(pixelAt(image, 2, 0), (Rgba {64, 64, 64, 200}));
    EXPECT_EQ(pixelAt(image, 3, 0), (Rgba {64, 64, 64, 200})); // alpha 39 and up: untouched
    EXPECT_EQ(pixelAt(image, 4, 0), (Rgba {128, 128, 128, 200})); // outside the frame picture
}

TEST(ParallelFor, SlicesCoverTheRangeOnceAndErrorsArriveAtTheCaller)
{
    std::mutex m;
    std::vector<std::pair<int, int>> slices;
    // Ten grains of 10 would allow ten slices; the limit of 4 makes it four of 25. Slices may run
    // at the same time and finish in any order, hence the lock and the sort.
    parallelForWithLimit(3, 103, 10, 4, [&](int a, int b) {
        std::lock_guard lock(m);
        slices.emplace_back(a, b);
    });
    std::sort(slices.begin(), slices.end());
    EXPECT_EQ(slices, (std::vector<std::pair<int, int>> {{3, 28}, {28, 53}, {53, 78}, {78, 103}}));

    slices.clear();
    parallelForWithLimit(0, 15, 10, 8, [&](int a, int b) { slices.emplace_back(a, b); });
    EXPECT_EQ(slices, (std::vector<std::pair<int, int>> {{0, 15}})); // less than two grains: one slice

    EXPECT_THROW(parallelForWithLimit(0, 100, 1, 4,
                                      [](int a, int) {
                                          // Sparing the slice that starts at 0 makes the error
                                          // come from a later one, which has to be carried back to
                                          // the caller.
                                          if (a > 0)
                                              throw std::runtime_error("slice failed");
                                      }),
                 std::runtime_error);
}

} // namespace
} // namespace loomcell
