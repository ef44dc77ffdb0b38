#include "host/media/white_balance.h"
#include "support/dng_writer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tv::host;
using namespace tv::testing;

namespace {

// LibRaw fills cam_xyz only for cameras in its own table, so the fixtures
// that need a temperature to work name such a camera.
constexpr const char *kTableMake = "Canon";
constexpr const char *kTableModel = "EOS 5D Mark II";

SmallDevelopment varied(int count, unsigned seed = 7)
{
    SmallDevelopment d;
    d.width = count;
    d.height = 1;
    for (int i = 0; i < count * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        d.rgb.push_back(0.1f + 0.5f * float((seed >> 8) % 1000) / 1000.0f);
    }
    return d;
}

SmallDevelopment transformed(const SmallDevelopment &a, const WhiteBalanceMatrix &m)
{
    SmallDevelopment b = a;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            b.rgb[i + k] = float(m[k * 3] * a.rgb[i] + m[k * 3 + 1] * a.rgb[i + 1] + m[k * 3 + 2] * a.rgb[i + 2]);
    return b;
}

void expectMatrixNear(const WhiteBalanceMatrix &actual, const WhiteBalanceMatrix &expected, double tolerance)
{
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

constexpr WhiteBalanceMatrix kIdentity {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

TEST(Robertson, LinesAndClamps)
{
    // 5000 K is 200 mired, exactly line 14.
    UvPoint p = robertsonUv(5000, 0);
    EXPECT_DOUBLE_EQ(p.u, 0.21142);
    EXPECT_DOUBLE_EQ(p.v, 0.32312);
    // 50000 K is 20 mired, line 2; beyond it the temperature is clamped.
    UvPoint top = robertsonUv(50000, 0);
    EXPECT_DOUBLE_EQ(top.u, 0.18133);
    EXPECT_DOUBLE_EQ(top.v, 0.26846);
    UvPoint above = robertsonUv(60000, 0);
    EXPECT_DOUBLE_EQ(above.u, top.u);
    EXPECT_DOUBLE_EQ(above.v, top.v);
    UvPoint low = robertsonUv(1667, 0);
    UvPoint below = robertsonUv(1000, 0);
    EXPECT_DOUBLE_EQ(below.u, low.u);
    EXPECT_DOUBLE_EQ(below.v, low.v);
    // Between lines 14 (200 mired) and 15 (225 mired), a quarter of the way.
    UvPoint mid = robertsonUv(1e6 / 206.25, 0);
    EXPECT_NEAR(mid.u, 0.21142 * 0.75 + 0.21807 * 0.25, 1e-12);
}

TEST(Robertson, TintMovesAlongTheIsotemperatureLine)
{
    // Line 14's slope is -1.0182; a tint of 30 moves the point by 0.01
    // against the line's direction (1, t) / |(1, t)|.
    UvPoint p = robertsonUv(5000, 30);
    double n = std::sqrt(1 + 1.0182 * 1.0182);
    EXPECT_NEAR(p.u, 0.21142 - 0.01 / n, 1e-12);
    EXPECT_NEAR(p.v, 0.32312 + 0.01 * 1.0182 / n, 1e-12);
}

TEST(WhiteBalanceMultipliers, MatchTheBlackBodyChromaticity)
{
    // A camera that sees XYZ itself: the multipliers are Y/X and Y/Z of the
    // white point. The 5000 K black body is at x 0.3451, y 0.3516.
    const float camXyz[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    auto mul = whiteBalanceMultipliers(camXyz, 3, 5000, 0);
    ASSERT_TRUE(mul);
    const double x = 0.3451, y = 0.3516;
    EXPECT_NEAR((*mul)[0], y / x, 2e-3);
    EXPECT_FLOAT_EQ((*mul)[1], 1.0f);
    EXPECT_NEAR((*mul)[2], y / (1 - x - y), 3e-3);
    EXPECT_FLOAT_EQ((*mul)[3], 1.0f);

    // A fourth colour counts only for four-colour cameras.
    const float fourColour[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0.5f, 0}};
    EXPECT_NEAR((*whiteBalanceMultipliers(fourColour, 4, 5000, 0))[3], 2.0f, 1e-6);
    EXPECT_FLOAT_EQ((*whiteBalanceMultipliers(fourColour, 3, 5000, 0))[3], 1.0f);
}

TEST(WhiteBalanceMultipliers, NonPositiveResponseLeavesTheHandleAlone)
{
    auto data = std::make_unique<libraw_data_t>();
    *data = libraw_data_t {};
    data->idata.colors = 3;
    const float greenless[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            data->color.cam_xyz[r][c] = greenless[r][c];
    data->params.use_camera_wb = 1;
    EXPECT_FALSE(SetLibRawWhiteBalance(data.get(), 3200, 0));
    EXPECT_EQ(data->params.use_camera_wb, 1);
    EXPECT_EQ(data->params.user_mul[0], 0.0f);

    data->color.cam_xyz[1][1] = 1;
    data->params.use_auto_wb = 1;
    EXPECT_TRUE(SetLibRawWhiteBalance(data.get(), 3200, 0));
    EXPECT_EQ(data->params.use_camera_wb, 0);
    EXPECT_EQ(data->params.use_auto_wb, 0);
    EXPECT_GT(data->params.user_mul[0], 0.0f);
    EXPECT_EQ(data->params.user_mul[1], 1.0f);
}

TEST(FitWhiteBalanceMatrix, RecoversTheMatrixFromUsablePixels)
{
    SmallDevelopment a = varied(200);
    auto same = fitWhiteBalanceMatrix(a, a);
    ASSERT_TRUE(same);
    expectMatrixNear(*same, kIdentity, 1e-9);

    const WhiteBalanceMatrix warm {1.1, 0.05, -0.02, 0.01, 0.95, 0.02, -0.03, 0.04, 0.8};
    SmallDevelopment b = transformed(a, warm);
    // Clipped pixels whose "after" has nothing to do with the matrix must
    // not take part.
    for (int i = 0; i < 100; ++i) {
        a.rgb.insert(a.rgb.end(), {0.9f, 0.5f, 0.5f});
        b.rgb.insert(b.rgb.end(), {0.1f, 0.1f, 0.1f});
    }
    a.width = b.width = 300;
    auto fitted = fitWhiteBalanceMatrix(a, b);
    ASSERT_TRUE(fitted);
    expectMatrixNear(*fitted, warm, 1e-5);
}

TEST(FitWhiteBalanceMatrix, RefusesTooFewPixelsAndMismatchedSizes)
{
    SmallDevelopment few = varied(49);
    EXPECT_FALSE(fitWhiteBalanceMatrix(few, few));
    SmallDevelopment enough = varied(50);
    EXPECT_TRUE(fitWhiteBalanceMatrix(enough, enough));
    SmallDevelopment other = varied(60);
    EXPECT_FALSE(fitWhiteBalanceMatrix(enough, other));
    // All pixels alike: the normal equations are singular.
    SmallDevelopment flat = enough;
    for (size_t i = 0; i < flat.rgb.size(); ++i)
        flat.rgb[i] = 0.5f;
    EXPECT_FALSE(fitWhiteBalanceMatrix(flat, flat));
}

TEST(ApplyWhiteBalanceMatrix, LinearLightRoundTripAndClamps)
{
    const auto &table = srgbEncodeTable();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[2048], 188); // linear 0.5 is sRGB 187.5
    EXPECT_EQ(table[4096], 255);

    RgbPixels all;
    all.width = 256;
    all.height = 1;
    for (int i = 0; i < 256; ++i)
        all.bytes.insert(all.bytes.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    RgbPixels unchanged = all;
    ApplyWhiteBalanceMatrix(unchanged, kIdentity);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(unchanged.bytes[size_t(i) * 3], i, 1) << "code " << i;

    RgbPixels pixel;
    pixel.width = pixel.height = 1;
    pixel.bytes = {200, 200, 200};
    ApplyWhiteBalanceMatrix(pixel, {2, 0, 0, 0, 1, 0, 0, 0, -1});
    EXPECT_EQ(pixel.bytes[0], 255); // above 1 after the matrix
    EXPECT_EQ(pixel.bytes[1], 200);
    EXPECT_EQ(pixel.bytes[2], 0); // below 0
}

TEST(DevelopToRgb, BlockMeansOnAZeroToOneScale)
{
    std::string path = makeTempDir("small") + "/wide.dng";
    DngFixture recipe;
    recipe.width = 1300;
    recipe.height = 100;
    recipe.solid = true;
    recipe.preview = DngPreview::None;
    ASSERT_TRUE(writeDngFixture(path, recipe));
    SmallDevelopment small;
    ASSERT_TRUE(DevelopToRgb(GetLibRawApi(), path, std::nullopt, small));
    // Half size is 650 x 50; blocks of 650 / 320 = 2 pixels.
    EXPECT_EQ(small.width, 325);
    EXPECT_EQ(small.height, 25);
    size_t centre = (size_t(12) * small.width + 160) * 3;
    EXPECT_NEAR(small.rgb[centre], 0.40, 0.03);
    EXPECT_NEAR(small.rgb[centre + 1], 0.10, 0.03);
    EXPECT_NEAR(small.rgb[centre + 2], 0.10, 0.03);
}

TEST(ComputeWhiteBalanceMatrix, FromRealDevelopments)
{
    const LibRawApi &api = GetLibRawApi();
    std::string dir = makeTempDir("wbm");

    // The camera's white balance set to exactly what 5000 K asks for: the
    // two developments agree and the matrix is the identity.
    DngFixture recipe;
    recipe.make = kTableMake;
    recipe.model = kTableModel;
    // Dim enough that a warmer balance clips nothing.
    for (LinearRgb *q : {&recipe.topLeft, &recipe.topRight, &recipe.bottomLeft, &recipe.bottomRight})
        for (double &c : *q)
            c *= 0.5;
    std::string probe = dir + "/probe.dng";
    ASSERT_TRUE(writeDngFixture(probe, recipe));
    {
        LibRawHandle raw(api, api.init(0));
        ASSERT_EQ(api.open(raw.handle, probe.c_str()), 0);
        auto mul = whiteBalanceMultipliers(raw.handle->color.cam_xyz, raw.handle->idata.colors, 5000, 0);
        ASSERT_TRUE(mul);
        recipe.asShotNeutral = {1.0 / (*mul)[0], 1.0, 1.0 / (*mul)[2]};
    }
    std::string matched = dir + "/matched.dng";
    ASSERT_TRUE(writeDngFixture(matched, recipe));
    auto identity = ComputeWhiteBalanceMatrix(api, matched, 5000, 0);
    ASSERT_TRUE(identity);
    expectMatrixNear(*identity, kIdentity, 0.01);

    // A warmer request than the shot: blue gains against red.
    auto tungsten = ComputeWhiteBalanceMatrix(api, matched, 3200, 0);
    ASSERT_TRUE(tungsten);
    EXPECT_GT((*tungsten)[8], 1.05 * (*tungsten)[0]);

    // Nearly black: fewer than 50 usable pixels.
    DngFixture dark = recipe;
    dark.solid = true;
    dark.topLeft = {0.002, 0.002, 0.002};
    std::string darkPath = dir + "/dark.dng";
    ASSERT_TRUE(writeDngFixture(darkPath, dark));
    EXPECT_FALSE(ComputeWhiteBalanceMatrix(api, darkPath, 3200, 0));

    // A camera LibRaw has no matrix for: no temperature can be applied.
    DngFixture unknown;
    std::string unknownPath = dir + "/unknown.dng";
    ASSERT_TRUE(writeDngFixture(unknownPath, unknown));
    EXPECT_FALSE(ComputeWhiteBalanceMatrix(api, unknownPath, 3200, 0));
}
