// The tone and colour stages on the built-in model: what its tables were
// made to do, checked through the engine's own functions. Tone curves are
// monotone in their input and in their setting, contrast turns about a
// fixed pivot, the parametric curve stays monotone for any amounts and
// splits, the hsm grids leave greys alone and never fold the hue circle,
// and each setting pushes the way its name says.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/develop_tone_curves.h"
#include "app/looks/engine/srgb_transfer.h"
#include "built_in_model.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

constexpr double kPivot = 0.4613561295; // sRGB-encoded 0.18

std::vector<double> inputs(int count = 257)
{
    std::vector<double> xs;
    for (int i = 0; i < count; ++i)
        xs.push_back(double(i) / (count - 1));
    return xs;
}

std::vector<double> toneResponse(const char *key, double s, const std::vector<double> &xs)
{
    std::vector<double> ys;
    for (double x : xs)
        ys.push_back(modelToneValue(*builtInModel(), key, s, x));
    return ys;
}

// ---------------------------------------------------------------- tone

TEST(DevelopToneModel, ExposureIsMonotoneInItsInputAndItsSetting)
{
    const std::vector<double> xs = inputs();
    std::vector<double> previous;
    // Blends between samples, the samples, and chains beyond them.
    for (int step = -40; step <= 40; ++step) {
        const double e = step / 10.0;
        SCOPED_TRACE(e);
        const std::vector<double> ys = toneResponse("Exposure2012", e, xs);
        EXPECT_NEAR(ys[0], 0, 1e-6);
        for (std::size_t i = 1; i < ys.size(); ++i)
            ASSERT_GE(ys[i], ys[i - 1] - 1e-6) << xs[i];
        if (!previous.empty()) {
            for (std::size_t i = 0; i < ys.size(); ++i)
                ASSERT_GE(ys[i], previous[i] - 1e-6) << xs[i];
        }
        previous = ys;
    }
    // The signs: +1 lifts mid grey, -1 lowers it.
    EXPECT_GT(modelToneValue(*builtInModel(), "Exposure2012", 1, kPivot), kPivot + 0.1);
    EXPECT_LT(modelToneValue(*builtInModel(), "Exposure2012", -1, kPivot), kPivot - 0.1);
}

TEST(DevelopToneModel, ContrastTurnsAboutAFixedPivot)
{
    const std::vector<double> xs = inputs();
    for (const auto &[from, to] : {std::pair(0, 150), std::pair(-150, 0)}) {
        std::vector<double> previous;
        for (int c = from; c <= to; c += 10) {
            SCOPED_TRACE(c);
            const std::vector<double> ys = toneResponse("Contrast2012", c, xs);
            EXPECT_NEAR(ys.front(), 0, 1e-4);
            EXPECT_NEAR(ys.back(), 1, 1e-4);
            EXPECT_NEAR(modelToneValue(*builtInModel(), "Contrast2012", c, kPivot), kPivot, 1e-4);
            for (std::size_t i = 1; i < ys.size(); ++i)
                ASSERT_GE(ys[i], ys[i - 1] - 1e-6) << xs[i];
            // More contrast: darker below the pivot, brighter above it.
            if (!previous.empty())
                for (std::size_t i = 0; i < ys.size(); ++i) {
                    if (xs[i] < kPivot - 0.01) {
                        ASSERT_LE(ys[i], previous[i] + 1e-6) << xs[i];
                    } else if (xs[i] > kPivot + 0.01) {
                        ASSERT_GE(ys[i], previous[i] - 1e-6) << xs[i];
                    }
                }
            previous = ys;
        }
    }
    EXPECT_LT(modelToneValue(*builtInModel(), "Contrast2012", 100, 0.2), 0.15);
    EXPECT_GT(modelToneValue(*builtInModel(), "Contrast2012", 100, 0.8), 0.85);
}

// ---------------------------------------------------------------- parametric

double parametricAt(double s, double d, double l, double h, double x, double a1 = 0.25, double a2 = 0.5,
                    double a3 = 0.75)
{
    return parametricCurveFor(*builtInModel(), s, d, l, h, a1, a2, a3)->eval(x);
}

TEST(DevelopToneModel, ParametricCurveStaysMonotone)
{
    const double splits[][3] = {{25, 50, 75}, {10, 20, 30}, {60, 40, 75}, {5, 90, 99}, {40, 55, 90}};
    for (double s : {-100, -45, 0, 100})
        for (double d : {-100, 0, 45})
            for (double l : {-100, 0, 100})
                for (double h : {-100, 0, 70}) {
                    if (s == 0 && d == 0 && l == 0 && h == 0)
                        continue;
                    for (const auto &split : splits) {
                        SCOPED_TRACE(::testing::Message() << s << " " << d << " " << l << " " << h << " at " << split[0]
                                                          << "/" << split[1] << "/" << split[2]);
                        const auto curve = parametricCurveFor(*builtInModel(), s, d, l, h, split[0] / 100,
                                                              split[1] / 100, split[2] / 100);
                        ASSERT_TRUE(curve);
                        const auto &samples = curve->samples();
                        for (std::size_t i = 1; i < samples.size(); ++i)
                            ASSERT_GE(samples[i], samples[i - 1] - 1e-6f) << i;
                    }
                }
}

TEST(DevelopToneModel, ParametricAmountsAndSplitsPushTheirWay)
{
    const std::vector<double> xs = inputs(129);
    // Non-decreasing in each amount, within one 16-bit step of the model's
    // curves.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        std::vector<double> previous;
        for (int a = -150; a <= 150; a += 10) {
            if (a == 0)
                continue;
            double amounts[4] = {0, 0, 0, 0};
            amounts[which] = a;
            const auto curve
                = parametricCurveFor(*builtInModel(), amounts[0], amounts[1], amounts[2], amounts[3], 0.25, 0.5, 0.75);
            std::vector<double> ys;
            for (double x : xs)
                ys.push_back(curve->eval(x));
            if (!previous.empty()) {
                for (std::size_t i = 0; i < ys.size(); ++i)
                    ASSERT_GE(ys[i], previous[i] - 1e-5) << a << " at " << xs[i];
            }
            previous = ys;
        }
    }
    // The signs, each in its own region.
    EXPECT_GT(parametricAt(100, 0, 0, 0, 0.125), 0.2);
    EXPECT_GT(parametricAt(0, 0, 0, 100, 0.875), 0.92);
    EXPECT_GT(parametricAt(0, 60, 0, 0, 0.375), 0.42);
    EXPECT_LT(parametricAt(0, 0, -100, 0, 0.625), 0.55);
    // A higher shadow split moves the shadows' lift upward.
    double previous = 0;
    for (int split = 5; split < 50; split += 5) {
        const double v = parametricAt(60, 0, 0, 0, 0.2, split / 100.0);
        EXPECT_GT(v, previous) << split;
        previous = v;
    }
}

// ---------------------------------------------------------------- hsm

// The hsm entry of one model key at a value, as the engine builds them.
DevelopEngine::HsmEntry entryFor(const std::string &key, double value)
{
    const auto &samples = builtInModel()->hsmTables.at(key);
    std::set<double> positions {0};
    for (const auto &entry : samples)
        positions.insert(entry.first);
    return {&samples, value, {positions.begin(), positions.end()}};
}

struct Hsv
{
    double h, s, v;
};

Hsv hsvOf(const Rgb &c)
{
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (mx == c[0])
            h = std::fmod((c[1] - c[2]) / d + 6, 6.0);
        else if (mx == c[1])
            h = (c[2] - c[0]) / d + 2;
        else
            h = (c[0] - c[1]) / d + 4;
    }
    return {h, mx > 0 ? d / mx : 0, mx};
}

Rgb fromHsv(double h, double s, double v)
{
    const int i = int(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    const Rgb sectors[6] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return sectors[i];
}

std::vector<std::string> hsmKeys()
{
    std::vector<std::string> keys;
    for (const auto &entry : builtInModel()->hsmTables)
        keys.push_back(entry.first);
    return keys;
}

TEST(DevelopColourModel, GreysStayUnchangedByEveryKey)
{
    DevelopEngine engine(DevelopSettings::empty(), builtInModel());
    for (const std::string &key : hsmKeys())
        for (double value : {-100.0, -37.0, 50.0, 100.0, 150.0}) {
            const std::vector<DevelopEngine::HsmEntry> entries {entryFor(key, value)};
            for (double grey : {0.01, 0.05, 0.2, 0.5, 0.9, 1.0, 1.3}) {
                engine.applyHsm(entries, grey, grey, grey);
                for (double c : engine.scratchRgb())
                    ASSERT_NEAR(c / grey, 1, 2e-5) << key << " " << value << " grey " << grey;
            }
        }
}

TEST(DevelopColourModel, NoKeyFoldsTheHueCircle)
{
    // Around a ring of hues half a degree apart the output hue may never
    // step back by more than 0.2 degrees where the output has colour.
    DevelopEngine engine(DevelopSettings::empty(), builtInModel());
    const double tolerance = 0.2 / 60;
    for (const std::string &key : hsmKeys())
        for (double value : {-100.0, -50.0, 50.0, 100.0}) {
            const std::vector<DevelopEngine::HsmEntry> entries {entryFor(key, value)};
            for (double s : {0.05, 0.3, 0.7, 1.0})
                for (double v : {0.05, 0.4, 1.0}) {
                    Hsv last {};
                    for (int i = 0; i <= 720; ++i) {
                        const Rgb in = fromHsv(std::fmod(i / 120.0, 6.0), s, v);
                        engine.applyHsm(entries, in[0], in[1], in[2]);
                        const Hsv out = hsvOf(engine.scratchRgb());
                        if (i > 0 && out.s >= 0.05 && last.s >= 0.05) {
                            const double step = std::remainder(out.h - last.h, 6.0);
                            ASSERT_GE(step, -tolerance)
                                << key << " " << value << " s " << s << " v " << v << " at " << i / 2.0 << " degrees";
                        }
                        last = out;
                    }
                }
        }
}

TEST(DevelopColourModel, SaturationMinus100IsGrey)
{
    DevelopEngine engine(lookWith({{u"Saturation"_s, -100}}), builtInModel());
    for (const Rgb &c : {Rgb {0.9, 0.1, 0.2}, Rgb {0.1, 0.6, 0.3}, Rgb {0.05, 0.1, 0.8}, Rgb {1.2, 0.7, 0.0}}) {
        engine.applyHsm(engine.hsmAdjustments(), c[0], c[1], c[2]);
        // Within the 16-bit steps of the grid's saturation scales.
        const Rgb &out = engine.scratchRgb();
        EXPECT_NEAR(out[0], out[1], 1e-5 * out[0]);
        EXPECT_NEAR(out[1], out[2], 1e-5 * out[0]);
    }
}

// Oklab of a working-space colour (Ottosson's matrices for linear sRGB),
// as lightness, chroma and hue in degrees: the space the model's colour
// operators were written in.
struct Lch
{
    double l, c, h;
};

Lch oklch(const Rgb &working)
{
    const Rgb s = outputMatrix().apply(working);
    const double l = std::cbrt(0.4122214708 * s[0] + 0.5363325363 * s[1] + 0.0514459929 * s[2]);
    const double m = std::cbrt(0.2119034982 * s[0] + 0.6806995451 * s[1] + 0.1073969566 * s[2]);
    const double n = std::cbrt(0.0883024619 * s[0] + 0.2817188376 * s[1] + 0.6299787005 * s[2]);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * n;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * n;
    const double b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * n;
    return {L, std::hypot(a, b), std::atan2(b, a) * 180 / M_PI};
}

Rgb workingOf(const Rgb &srgb)
{
    return srgbToWorking().apply({srgbDecode(srgb[0]), srgbDecode(srgb[1]), srgbDecode(srgb[2])});
}

double luminance(const Rgb &v)
{
    return kWorkingLuminance[0] * v[0] + kWorkingLuminance[1] * v[1] + kWorkingLuminance[2] * v[2];
}

const char *const kColours[] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};
const Rgb kReferences[] = {{1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}};

Rgb muted(const Rgb &c, double amount)
{
    return {0.5 + amount * (c[0] - 0.5), 0.5 + amount * (c[1] - 0.5), 0.5 + amount * (c[2] - 0.5)};
}

TEST(DevelopColourModel, EachColourSliderPushesItsWay)
{
    DevelopEngine engine(DevelopSettings::empty(), builtInModel());
    const auto through = [&](const std::string &key, double value, const Rgb &working) {
        engine.applyHsm({entryFor(key, value)}, working[0], working[1], working[2]);
        return engine.scratchRgb();
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(kColours[i]);
        const Rgb w = workingOf(muted(kReferences[i], 0.35));
        const Lch in = oklch(w);
        const std::string colour = kColours[i];
        // Positive hue goes toward the next colour (Red toward Orange).
        EXPECT_GT(std::remainder(oklch(through("HueAdjustment" + colour, 100, w)).h - in.h, 360), 3);
        EXPECT_LT(std::remainder(oklch(through("HueAdjustment" + colour, -100, w)).h - in.h, 360), -3);
        EXPECT_GT(oklch(through("SaturationAdjustment" + colour, 100, w)).c, 1.1 * in.c);
        EXPECT_LT(oklch(through("SaturationAdjustment" + colour, -100, w)).c, 0.6 * in.c);
        EXPECT_GT(luminance(through("LuminanceAdjustment" + colour, 100, w)), 1.2 * luminance(w));
        EXPECT_LT(luminance(through("LuminanceAdjustment" + colour, -100, w)), 0.8 * luminance(w));
    }
    const Rgb greyBlue = workingOf({0.5, 0.55, 0.62});
    EXPECT_GT(oklch(through("Vibrance", 100, greyBlue)).c, 1.5 * oklch(greyBlue).c);
    EXPECT_LT(oklch(through("Vibrance", -100, greyBlue)).c, 0.7 * oklch(greyBlue).c);
    EXPECT_NEAR(oklch(through("Saturation", 50, greyBlue)).c, 1.5 * oklch(greyBlue).c, 0.02 * oklch(greyBlue).c);
}

TEST(DevelopColourModel, ColourSlidersLeaveTheirNeighboursAlone)
{
    // A neighbour's reference colour, full and at 60 %, moves at most
    // 2.2 degrees and 8 % in chroma under another colour's ±100. Blue under
    // Purple's sliders is exempt: sRGB blue and purple lie only 7 degrees
    // apart in the grid's hue (the HSV hue of linear working-space RGB),
    // 1.4 of its 5-degree bins, so no table of this layout can tell them
    // apart. So is purple at 60 % under Magenta's: muted, it sits between
    // the two centres in the grid's hue. Both still stay within 7.5 degrees
    // and 40 %.
    DevelopEngine engine(DevelopSettings::empty(), builtInModel());
    for (int i = 0; i < 8; ++i)
        for (int j : {(i + 1) % 8, (i + 7) % 8})
            for (double amount : {1.0, 0.6}) {
                const std::string slider = kColours[i];
                const std::string neighbour = kColours[j];
                const bool exempt = (slider == "Purple" && neighbour == "Blue")
                    || (slider == "Magenta" && neighbour == "Purple" && amount < 1);
                const double hueLimit = exempt ? 7.5 : 2.2;
                const double chromaLimit = exempt ? 0.4 : 0.08;
                const Rgb w = workingOf(muted(kReferences[j], amount));
                const Lch in = oklch(w);
                for (const char *kind : {"HueAdjustment", "SaturationAdjustment", "LuminanceAdjustment"})
                    for (double value : {-100.0, 100.0}) {
                        SCOPED_TRACE(::testing::Message() << kind << kColours[i] << " " << value << " on "
                                                          << kColours[j] << " at " << amount);
                        engine.applyHsm({entryFor(kind + std::string(kColours[i]), value)}, w[0], w[1], w[2]);
                        const Lch out = oklch(engine.scratchRgb());
                        EXPECT_LE(std::abs(std::remainder(out.h - in.h, 360)), hueLimit);
                        EXPECT_LE(std::abs(out.c / in.c - 1), chromaLimit);
                    }
            }
}

// ---------------------------------------------------------------- grading

TEST(DevelopColourModel, GradingMasksShareTheRange)
{
    const DevelopModel &model = *builtInModel();
    for (const char *region : {"S", "H", "M", "G"})
        for (const auto &[balance, mask] : model.splitMasks.at(region))
            for (float m : mask) {
                ASSERT_GE(m, -1e-6f) << region << " " << balance;
                ASSERT_LE(m, 1 + 1e-6f) << region << " " << balance;
            }
    std::optional<GradingMask> previousS;
    std::optional<GradingMask> previousH;
    for (int balance = -100; balance <= 100; balance += 10) {
        SCOPED_TRACE(balance);
        const GradingMask s = *gradingMask(model, "S", balance);
        const GradingMask h = *gradingMask(model, "H", balance);
        const GradingMask m = *gradingMask(model, "M", balance);
        // Past the toe and below the shoulder shadows and highlights share
        // every level, shadows fading as highlights grow.
        // (The toe and the shoulder are 0.06 wide: bytes 16 and 240.)
        for (int i = 16; i <= 240; ++i) {
            ASSERT_NEAR(s[i] + h[i], 1, 1e-4) << i;
            if (i > 16) {
                ASSERT_LE(s[i], s[i - 1] + 1e-5f) << i;
                ASSERT_GE(h[i], h[i - 1] - 1e-5f) << i;
            }
        }
        // Pure black and white stay neutral.
        EXPECT_NEAR(s[0], 0, 1e-4);
        EXPECT_NEAR(h[256], 0, 1e-4);
        // The midtones peak at the crossover.
        const int peak = int(std::max_element(m.begin(), m.end()) - m.begin());
        EXPECT_NEAR(peak / 256.0, 0.5 - 0.2 * balance / 100, 2.0 / 256);
        // A higher balance gives the highlights more of every level.
        if (previousS) {
            for (int i = 0; i <= 256; ++i) {
                ASSERT_LE(s[i], (*previousS)[i] + 1e-5f) << i;
                ASSERT_GE(h[i], (*previousH)[i] - 1e-5f) << i;
            }
        }
        previousS = s;
        previousH = h;
    }
}

TEST(DevelopColourModel, GradingTintsTowardItsHue)
{
    const struct
    {
        double hue;
        int strongest;
    } rows[] = {{0, 0}, {120, 1}, {240, 2}, {360, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hue);
        DevelopEngine engine(lookWith({{u"SplitToningShadowHue"_s, row.hue}, {u"SplitToningShadowSaturation"_s, 60}}),
                             builtInModel());
        Rgb v {0.3, 0.3, 0.3};
        engine.fullLutColour(v);
        for (int c = 0; c < 3; ++c)
            if (c != row.strongest) {
                EXPECT_GT(v[row.strongest], v[c] + 0.02) << c;
            }
    }
    EXPECT_EQ(gradingDirection(*builtInModel(), 375), gradingDirection(*builtInModel(), 15));
}

} // namespace
} // namespace tv::develop
