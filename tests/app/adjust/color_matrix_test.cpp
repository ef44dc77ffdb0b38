/*
 * Checks the colour matrices behind the photo effects and the paint that applies them. A matrix is
 * four rows of five numbers, one row each for red, green, blue and alpha, holding four input
 * weights and an offset in 0 to 255 units. The builders are compared with known numbers first;
 * products and whole records are then checked against those builders, and last the paint is run on
 * tiny images. The later tests therefore rely on the builders being right.
 */
#include "app/adjust/color_matrix.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <map>

using tv::ColorMatrix;
using tv::EffectType;
using tv::EffectValues;

namespace {

constexpr double kTolerance = 1e-9;

// Entry i is row i / 5, column i % 5. An empty map asks for the whole identity matrix, which is
// how "no effect" is checked.
void expectMatrix(const ColorMatrix &actual, const std::map<int, double> &expected, double tolerance = kTolerance)
{
    // Entries not named keep their identity value.
    const ColorMatrix identity = tv::identityColorMatrix();
    for (int i = 0; i < 20; ++i) {
        const auto it = expected.find(i);
        const double want = it == expected.end() ? identity[i] : it->second;
        EXPECT_NEAR(actual[i], want, tolerance) << "entry " << i;
    }
}

// Entries 0, 6 and 12 are each colour's weight on itself, and 4, 9 and 14 the offsets, so a colour
// v becomes gain * v + offset and alpha is left alone.
std::map<int, double> gainOffset(double gain, double offset)
{
    return {{0, gain}, {6, gain}, {12, gain}, {4, offset}, {9, offset}, {14, offset}};
}

std::map<int, double> diagonal(double r, double g, double b)
{
    return {{0, r}, {6, g}, {12, b}};
}

// Only the first three columns of the colour rows are written, so the offsets and the alpha row
// stay at identity.
std::map<int, double> colourRows(const double (&rows)[3][3])
{
    std::map<int, double> out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r * 5 + c] = rows[r][c];
    }
    return out;
}

struct BuilderRow
{
    const char *tag;
    std::function<ColorMatrix(double)> builder;
    double value;
    std::map<int, double> expected;
};

} // namespace

TEST(ColorMatrix, BuildersOnKnownValues)
{
    const double darkest = std::pow(2.0, -18 / 4.2);
    const double s0[3][3] = {{0.3086, 0.6094, 0.082}, {0.3086, 0.6094, 0.082}, {0.3086, 0.6094, 0.082}};
    // Saturation 1 is a factor of 2: each weight is multiplied by 1 - 2, and 2 is added on the
    // diagonal. Each row still sums to 1, as in 1.6914 - 0.6094 - 0.082, so greys keep their
    // value.
    const double s1[3][3]
        = {{-0.3086 + 2, -0.6094, -0.082}, {-0.3086, -0.6094 + 2, -0.082}, {-0.3086, -0.6094, -0.082 + 2}};
    const double g1[3][3] = {{0.299, 0.587, 0.114}, {0.299, 0.587, 0.114}, {0.299, 0.587, 0.114}};
    // Half way between identity and full grey: 0.5 + 0.5 * 0.299 = 0.6495 on the diagonal and 0.5
    // * 0.299 = 0.1495 off it.
    const double gHalf[3][3] = {{0.6495, 0.2935, 0.057}, {0.1495, 0.7935, 0.057}, {0.1495, 0.2935, 0.557}};
    // 180 degrees: c = -1, s = 0.
    const double h180[3][3] = {{0.213 - 0.787, 0.715 + 0.715, 0.072 + 0.072},
                               {0.213 + 0.213, 0.715 - 0.285, 0.072 + 0.072},
                               {0.213 + 0.213, 0.715 + 0.715, 0.072 - 0.928}};
    // 90 degrees: c = 0, s = 1.
    const double h90[3][3] = {{0.213 - 0.213, 0.715 - 0.715, 0.072 + 0.928},
                              {0.213 + 0.143, 0.715 + 0.140, 0.072 - 0.283},
                              {0.213 - 0.787, 0.715 + 0.715, 0.072 + 0.072}};

    // Several rows pin a fixed point. Exposure 100 and shadow 1 keep white, since 0.45 * 255 +
    // 140.25 and 0.55 * 255 + 114.75 are both 255; contrast turns around 128, since 128 * 1.55 -
    // 70.4 = 128. Brightness is a pure offset of 561 * (value - 0.5), so 0.6 adds 56.1. Hue is a
    // share of a full turn, 0.25 being 90 degrees.
    const BuilderRow rows[] = {
        {"exposure 100", tv::exposureMatrix, 100, gainOffset(0.45, 140.25)},
        {"exposure 250 counts as 100", tv::exposureMatrix, 250, gainOffset(0.45, 140.25)},
        {"exposure -100", tv::exposureMatrix, -100, gainOffset(darkest, 0)},
        {"exposure -5", tv::exposureMatrix, -5, gainOffset(std::pow(2.0, -0.05 * 18 / 4.2), 0)},
        {"exposure 0", tv::exposureMatrix, 0, {}},
        {"brightness 0.6", tv::brightnessMatrix, 0.6, gainOffset(1, 56.1)},
        {"brightness 0 is not clamped", tv::brightnessMatrix, 0, gainOffset(1, -280.5)},
        {"contrast 1", tv::contrastMatrix, 1, gainOffset(1.55, -70.4)},
        {"contrast 3 clamped", tv::contrastMatrix, 3, gainOffset(1.55, -70.4)},
        {"contrast -1", tv::contrastMatrix, -1, gainOffset(0.45, 70.4)},
        {"saturation 0", tv::saturationMatrix, 0, colourRows(s0)},
        {"saturation 1", tv::saturationMatrix, 1, colourRows(s1)},
        {"saturation 0.5", tv::saturationMatrix, 0.5, {}},
        {"grayscale 1", tv::grayscaleMatrix, 1, colourRows(g1)},
        {"grayscale 0.5", tv::grayscaleMatrix, 0.5, colourRows(gHalf)},
        {"hue 0.5", tv::hueMatrix, 0.5, colourRows(h180)},
        {"hue 0.25", tv::hueMatrix, 0.25, colourRows(h90)},
        {"temperature -1", tv::temperatureMatrix, -1, diagonal(0.8, 0.95, 1.25)},
        {"temperature 1", tv::temperatureMatrix, 1, diagonal(1.25, 1.05, 0.75)},
        {"temperature -7 clamped", tv::temperatureMatrix, -7, diagonal(0.8, 0.95, 1.25)},
        {"wbTint 1", tv::wbTintMatrix, 1, diagonal(1.15, 0.8, 1.1)},
        {"wbTint -0.5", tv::wbTintMatrix, -0.5, diagonal(0.925, 1.1, 0.95)},
        {"shadow 1", tv::shadowMatrix, 1, gainOffset(0.55, 114.75)},
        {"shadow -1", tv::shadowMatrix, -1, gainOffset(1.45, -114.75)},
        {"highlight 1", tv::highlightMatrix, 1, gainOffset(1.45, 0)},
        {"highlight -2 clamped", tv::highlightMatrix, -2, gainOffset(0.55, 0)},
    };
    for (const BuilderRow &row : rows) {
        SCOPED_TRACE(row.tag);
        expectMatrix(row.builder(row.value), row.expected);
    }
}

TEST(ColorMatrix, ProductAppliesTheSecondFirst)
{
    // For v = 100 the first order gives 145, then 0.45 * 145 + 140.25 = 205.5; the other gives
    // 185.25, then 268.6. Swapping the arguments changes the picture, not just the notation.
    const ColorMatrix highlight = tv::highlightMatrix(1); // gain 1.45
    const ColorMatrix exposure = tv::exposureMatrix(100); // gain 0.45, offset 140.25
    // On a pixel: highlight first, then exposure: 0.45 * 1.45 v + 140.25.
    expectMatrix(tv::multiplyColorMatrices(exposure, highlight), gainOffset(0.45 * 1.45, 140.25));
    // The other way round the offset is scaled by the highlight gain.
    expectMatrix(tv::multiplyColorMatrices(highlight, exposure), gainOffset(0.45 * 1.45, 140.25 * 1.45));
    expectMatrix(tv::multiplyColorMatrices(tv::identityColorMatrix(), exposure), gainOffset(0.45, 140.25));
}

TEST(ColorMatrix, RecordMatrixIsTheOrderedProductOfItsActiveEffects)
{
    // The values are set in a different order from the product below, so a matrix built in
    // insertion order would not match. Sharpness has no factor there because it is not a matrix
    // effect.
    EffectValues v = EffectValues()
                         .withValue(EffectType::highlight, 0.5)
                         .withValue(EffectType::contrast, 0.4)
                         .withValue(EffectType::exposure, 30)
                         .withValue(EffectType::temperature, -0.2)
                         .withValue(EffectType::hue, 0.1)
                         .withValue(EffectType::sharpness, 0.7)
                         .withValue(EffectType::saturation, 0.5); // neutral: skipped
    ColorMatrix want = tv::identityColorMatrix();
    // Each factor is multiplied in on the right, so a pixel meets highlight first and exposure
    // last.
    for (const ColorMatrix &f : {tv::exposureMatrix(30), tv::contrastMatrix(0.4), tv::hueMatrix(0.1),
                                 tv::temperatureMatrix(-0.2), tv::highlightMatrix(0.5)})
        want = tv::multiplyColorMatrices(want, f);
    const ColorMatrix got = EffectValues::colorMatrix(v);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << "entry " << i;
}

TEST(ColorMatrix, SkipPositiveExposureLeavesOnlyDarkening)
{
    const EffectValues up = EffectValues().withValue(EffectType::exposure, 100);
    const EffectValues down = EffectValues().withValue(EffectType::exposure, -100);
    // With the flag set, exposure 100 contributes nothing and the identity remains, while -100
    // keeps its full darkening gain of about 0.051.
    expectMatrix(EffectValues::colorMatrix(up, true), {});
    expectMatrix(EffectValues::colorMatrix(up), gainOffset(0.45, 140.25));
    expectMatrix(EffectValues::colorMatrix(down, true), gainOffset(std::pow(2.0, -18 / 4.2), 0));
}

TEST(EffectPaint, UneditedAndNonMatrixEffectsGiveNoFilters)
{
    // No record, an empty one, one holding just neutral values and one whose effects have neither
    // matrix nor blur must all look the same to the caller.
    const std::optional<EffectValues> cases[] = {
        std::nullopt,
        EffectValues(),
        EffectValues().withValue(EffectType::saturation, 0.5).withValue(EffectType::brightness, 0.5),
        EffectValues()
            .withValue(EffectType::sharpness, 0.5)
            .withValue(EffectType::stroke, 0.3)
            .withValue(EffectType::strokeColor, 0)
            .withValue(EffectType::vignette, 0.6),
    };
    for (const auto &effects : cases) {
        const tv::EffectPaint paint = EffectValues::toPaint(effects, 1000);
        EXPECT_FALSE(paint.hasFilters());
        EXPECT_TRUE(paint.antiAlias);
        EXPECT_TRUE(paint.highFilterQuality);
    }
}

TEST(EffectPaint, BlurSigmaGrowsWithTheScale)
{
    const auto blurred = EffectValues().withValue(EffectType::blur, 0.5);
    const tv::EffectPaint paint = EffectValues::toPaint(blurred, 1000);
    ASSERT_TRUE(paint.blurSigma.has_value());
    EXPECT_NEAR(*paint.blurSigma, 6, 1e-12);
    EXPECT_FALSE(paint.colorFilter.has_value());
    EXPECT_FALSE(EffectValues::toPaint(EffectValues().withValue(EffectType::blur, 0), 1000).hasFilters());
}

TEST(EffectPaint, AppliesTheMatrixToEveryPixel)
{
    // Format_ARGB32 stores straight colour. A premultiplied format would lose the colour of the
    // pixels with alpha 0, and the transparent case could not be checked.
    QImage image(4, 3, QImage::Format_ARGB32);
    const QRgb colours[] = {qRgba(0, 0, 0, 255),     qRgba(255, 255, 255, 255), qRgba(128, 128, 128, 255),
                            qRgba(200, 30, 90, 255), qRgba(10, 250, 120, 128),  qRgba(60, 60, 200, 0)};
    for (int i = 0; i < 12; ++i)
        image.setPixel(i % 4, i / 4, colours[i % 6]);

    const EffectValues v = EffectValues()
                               .withValue(EffectType::exposure, -30)
                               .withValue(EffectType::contrast, 0.5)
                               .withValue(EffectType::saturation, 0.8)
                               .withValue(EffectType::temperature, 0.6);
    const tv::EffectPaint paint = EffectValues::toPaint(v, 500);
    ASSERT_TRUE(paint.colorFilter.has_value());
    const ColorMatrix &m = *paint.colorFilter;
    const QImage out = paint.apply(image);
    ASSERT_EQ(out.size(), image.size());

    // Rounds first, then clamps. The bounds are long because std::lround returns long and
    // std::clamp needs one common type.
    auto channel = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const QRgb in = image.pixel(x, y);
            const double c[4] = {double(qRed(in)), double(qGreen(in)), double(qBlue(in)), double(qAlpha(in))};
            auto row = [&](int r) {
                return channel(m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3]
                               + m[r * 5 + 4]);
            };
            const QRgb got = out.pixel(x, y);
            // Straight colour: even under full transparency the colour is
            // transformed, and alpha passes through the identity row.
            EXPECT_EQ(qRed(got), row(0));
            EXPECT_EQ(qGreen(got), row(1));
            EXPECT_EQ(qBlue(got), row(2));
            EXPECT_EQ(qAlpha(got), row(3));
            EXPECT_EQ(qAlpha(got), qAlpha(in));
        }
    }
}

TEST(EffectPaint, BlurKeepsAFlatImageFlatAndSpreadsAnEdge)
{
    // Pixels 0 to 4 are black and 5 to 8 white. The image is one row high, so a vertical pass that
    // did not repeat the edge row would mix in empty pixels and break the exact colour and alpha
    // checks below.
    QImage image(9, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 9; ++x)
        image.setPixel(x, 0, x < 5 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    tv::EffectPaint paint;
    paint.blurSigma = 1.0;
    const QImage out = paint.apply(image);
    // Edges are clamped: the outermost pixels keep their colour exactly.
    EXPECT_EQ(qRed(out.pixel(0, 0)), 0);
    // Pixel 8 is four sigmas from the nearest black one, so that one's share has to round away to
    // nothing.
    EXPECT_EQ(qRed(out.pixel(8, 0)), 255);
    EXPECT_GT(qRed(out.pixel(4, 0)), 0);
    EXPECT_LT(qRed(out.pixel(5, 0)), 255);
    // The ramp has to rise from left to right without a dip.
    for (int x = 1; x < 9; ++x)
        EXPECT_GE(qRed(out.pixel(x, 0)), qRed(out.pixel(x - 1, 0)));
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(qAlpha(out.pixel(x, 0)), 255);
}
