// The engine's white balance and vignette on the built-in model: what the
// model's tables were made to do, checked through the engine's own
// functions, and the directions of the settings pinned one by one.

#include "app/looks/engine/develop_engine.h"
#include "built_in_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

double luminance(const Rgb &v)
{
    return kWorkingLuminance[0] * v[0] + kWorkingLuminance[1] * v[1] + kWorkingLuminance[2] * v[2];
}

struct Balanced
{
    DevelopEngine engine {DevelopSettings::empty(), builtInModel()};

    Rgb operator()(double temperature, double tint, const Rgb &working)
    {
        engine.scratchRgb() = working;
        engine.applyWhiteBalance(temperature, tint);
        return engine.scratchRgb();
    }
};

const double kSettings[] = {-100, -80, -60, -37, -25, -10, -5, 0, 5, 10, 30, 50, 75, 100};

TEST(DevelopWhiteBalanceModel, GreyKeepsItsLuminance)
{
    Balanced balanced;
    for (double grey : {0.05, 0.18, 0.5, 0.9})
        for (double t : kSettings)
            for (double n : kSettings) {
                const Rgb out = balanced(t, n, {grey, grey, grey});
                EXPECT_NEAR(luminance(out) / grey, 1, 0.005) << "grey " << grey << " at " << t << ", " << n;
            }
}

TEST(DevelopWhiteBalanceModel, WarmthFollowsTemperatureAndMagentaFollowsTint)
{
    Balanced balanced;
    const Rgb grey {0.18, 0.18, 0.18};
    for (double n : {0.0, -30.0, 30.0}) {
        double previous = -1;
        for (double t = -100; t <= 100; t += 5) {
            const Rgb out = balanced(t, n, grey);
            const double redOverBlue = out[0] / out[2];
            EXPECT_GT(redOverBlue, previous) << "temperature " << t << " at tint " << n;
            previous = redOverBlue;
        }
    }
    for (double t : {0.0, 40.0, -40.0}) {
        double previous = 1e9;
        // Above the largest tint at a temperature the tint is cut, so the
        // colour stays.
        for (double n = -100; n <= std::min(100.0, wbTintLimit(*builtInModel(), t)); n += 5) {
            const Rgb out = balanced(t, n, grey);
            const double green = out[1] / (out[0] + out[2]);
            EXPECT_LT(green, previous) << "tint " << n << " at temperature " << t;
            previous = green;
        }
    }
}

TEST(DevelopWhiteBalanceModel, SeamsBetweenTheLatticeFamiliesAreContinuous)
{
    Balanced balanced;
    const struct
    {
        const char *name;
        double t0, n0, t1, n1;
    } seams[] = {
        {"tint sign at a cool temperature: quad against combined", -60, -0.001, -60, 0.001},
        {"temperature sign at a magenta tint", -0.001, 50, 0.001, 50},
        {"temperature sign at a green tint", -0.001, -50, 0.001, -50},
        {"leaving the single axis", 25, 0, 25, 0.001},
    };
    // Grey crosses every seam within 1e-3. Saturated colours carry a little
    // more: the two sides interpolate over different samples (the combined
    // lattices have no temperature -75, and a tint at a cool temperature is
    // a share of a limit of 98 that becomes 100 only at 0).
    const struct
    {
        Rgb colour;
        double absolute, relative;
    } colours[] = {{{0.18, 0.18, 0.18}, 1e-3, 0}, {{0.6, 0.3, 0.1}, 1e-3, 5e-3}, {{0.05, 0.2, 0.7}, 1e-3, 5e-3}};
    for (const auto &s : seams) {
        SCOPED_TRACE(s.name);
        for (const auto &c : colours) {
            const Rgb a = balanced(s.t0, s.n0, c.colour);
            const Rgb b = balanced(s.t1, s.n1, c.colour);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(a[ch], b[ch], c.absolute + c.relative * std::abs(a[ch])) << ch;
        }
    }
}

// The look's colour of an sRGB grey, end to end.
Rgb greyThrough(const DevelopSettings::Overrides &settings)
{
    DevelopEngine engine(DevelopSettings::empty().withOverrides(settings), builtInModel());
    Rgb v {0.5, 0.5, 0.5};
    engine.fullLutColour(v);
    return v;
}

TEST(DevelopWhiteBalanceModel, PositiveTemperatureIsWarmer)
{
    const Rgb warm = greyThrough({{u"IncrementalTemperature"_s, 50}});
    const Rgb cool = greyThrough({{u"IncrementalTemperature"_s, -50}});
    EXPECT_GT(warm[0], warm[2] + 0.05);
    EXPECT_GT(cool[2], cool[0] + 0.05);
}

TEST(DevelopWhiteBalanceModel, PositiveTintIsMagenta)
{
    const Rgb magenta = greyThrough({{u"IncrementalTint"_s, 50}});
    const Rgb green = greyThrough({{u"IncrementalTint"_s, -50}});
    EXPECT_LT(magenta[1], std::min(magenta[0], magenta[2]) - 0.02);
    EXPECT_GT(green[1], std::max(green[0], green[2]) + 0.02);
}

TEST(DevelopVignetteModel, GainsMonotoneAlongTheRadiusAndOrderedByAmount)
{
    const DevelopModel &model = *builtInModel();
    std::vector<double> amounts = model.vignetteAmounts;
    amounts.insert(std::upper_bound(amounts.begin(), amounts.end(), 0.0), 0.0);
    amounts.insert(amounts.end(), {-3, 42, 100});
    std::sort(amounts.begin(), amounts.end());
    std::vector<float> previous;
    for (double amount : amounts) {
        SCOPED_TRACE(amount);
        const auto table = vignetteGainTable(model, amount, 50, 50);
        for (int j = 0; j <= VignetteGain::kLumSteps; ++j)
            for (int i = 1; i <= VignetteGain::kRadiusSteps; ++i) {
                const float inner = table[(i - 1) * 33 + j];
                const float outer = table[i * 33 + j];
                if (amount < 0)
                    ASSERT_LE(outer, inner) << i << "," << j;
                else
                    ASSERT_GE(outer, inner) << i << "," << j;
            }
        // Within one code of the model's vignette range, whose 16 bits span
        // gains from 0.006 to 254: near the centre a small positive amount
        // may read 0.998 where no vignette reads 1.
        if (!previous.empty()) {
            for (std::size_t e = 0; e < table.size(); ++e)
                ASSERT_GE(table[e], previous[e] - 0.004) << e;
        }
        previous = table;
    }
}

TEST(DevelopVignetteModel, NegativeAmountDarkensTheCorners)
{
    DevelopEngine engine(DevelopSettings::empty().withOverrides({{u"PostCropVignetteAmount"_s, -60}}), builtInModel());
    const auto gain = engine.vignetteFor(9, 7);
    ASSERT_NE(gain, nullptr);
    std::uint8_t centre[4] {};
    std::uint8_t corner[4] {};
    DevelopEngine::storePixel(centre, 0, {0.5, 0.5, 0.5}, gain.get(), 4, 3);
    DevelopEngine::storePixel(corner, 0, {0.5, 0.5, 0.5}, gain.get(), 0, 0);
    EXPECT_NEAR(centre[0], 128, 1);
    EXPECT_LT(corner[0], 100);
}

} // namespace
} // namespace tv::develop
