// The tone stages on hand-made models, on working-space vectors and on
// small generated images: how a setting between, on and beyond the model's
// samples is built from its curves, the hue-preserving rule, the point
// curves' splines, the parametric curve's darks/lights road, and grey ramps
// through a whole colour table.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/develop_tone_curves.h"
#include "app/looks/engine/srgb_transfer.h"
#include "hand_made_model.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

std::vector<double> curveOf(const std::function<double(double)> &f)
{
    std::vector<double> c;
    for (int i = 0; i <= 256; ++i)
        c.push_back(f(i / 256.0));
    return c;
}

// Monotone curves of 0..1 that differ from sample to sample, so a mix-up of
// samples shows.
std::shared_ptr<const DevelopModel> toneModel()
{
    static const auto model = [] {
        HandMadeModel hand;
        for (double e : {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0})
            hand.index["tone"]["Exposure2012"][gen::sampleKey(e)]
                = hand.add(curveOf([e](double x) { return std::pow(x, std::pow(2.0, -e / 2)); }));
        for (double c : {-100.0, -50.0, 50.0, 100.0})
            hand.index["tone"]["Contrast2012"][gen::sampleKey(c)] = hand.add(
                curveOf([c](double x) { return x - c / 100 * 0.12 * std::sin(2 * M_PI * x) * (1 - x / 2); }));
        for (double h : {-100.0, 100.0})
            hand.index["tone"]["Highlights2012"][gen::sampleKey(h)]
                = hand.add(curveOf([h](double x) { return x - h / 100 * 0.2 * x * x * (1 - x); }));
        return hand.load();
    }();
    return model;
}

double curveAt(const char *key, double sample, double x)
{
    return curve257(toneModel()->toneCurves.at(key).at(sample), x);
}

double repeated(const char *key, double sample, int times, double x)
{
    for (int i = 0; i < times; ++i)
        x = curveAt(key, sample, x);
    return x;
}

TEST(DevelopToneCurves, SettingsBetweenOnAndBeyondTheSamples)
{
    const struct
    {
        const char *name;
        const char *key;
        double value;
        std::function<double(double)> expected;
    } rows[] = {
        {"between 0 and the first sample: the mean of the input and that curve", "Exposure2012", 0.25,
         [](double x) { return (x + curveAt("Exposure2012", 0.5, x)) / 2; }},
        {"the same below 0", "Exposure2012", -0.25,
         [](double x) { return (x + curveAt("Exposure2012", -0.5, x)) / 2; }},
        {"between two samples", "Exposure2012", 0.75,
         [](double x) { return (curveAt("Exposure2012", 0.5, x) + curveAt("Exposure2012", 1, x)) / 2; }},
        {"on the last sample", "Exposure2012", 2, [](double x) { return curveAt("Exposure2012", 2, x); }},
        {"beyond: the end curve, then the rest", "Exposure2012", 3,
         [](double x) { return curveAt("Exposure2012", 1, curveAt("Exposure2012", 2, x)); }},
        {"beyond below", "Exposure2012", -3,
         [](double x) { return curveAt("Exposure2012", -1, curveAt("Exposure2012", -2, x)); }},
        {"eight end steps", "Exposure2012", 16, [](double x) { return repeated("Exposure2012", 2, 8, x); }},
        {"an imported 1e9 takes eight end steps", "Exposure2012", 1e9,
         [](double x) { return repeated("Exposure2012", 2, 8, x); }},
        {"1e20, where s − 2 equals s", "Exposure2012", 1e20,
         [](double x) { return repeated("Exposure2012", 2, 8, x); }},
        {"-1e20", "Exposure2012", -1e20, [](double x) { return repeated("Exposure2012", -2, 8, x); }},
        {"contrast 150: the 100 curve, then the 50 curve", "Contrast2012", 150,
         [](double x) { return curveAt("Contrast2012", 50, curveAt("Contrast2012", 100, x)); }},
        {"contrast -100: exactly its curve", "Contrast2012", -100,
         [](double x) { return curveAt("Contrast2012", -100, x); }},
        {"contrast -40", "Contrast2012", -40, [](double x) { return 0.8 * curveAt("Contrast2012", -50, x) + 0.2 * x; }},
        {"a key without curves", "Blacks2012", 30, [](double x) { return x; }},
    };
    const DevelopModel &model = *toneModel();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (double x = 0; x <= 1; x += 1.0 / 64)
            EXPECT_NEAR(modelToneValue(model, row.key, row.value, x), row.expected(x), 1e-12) << x;
    }
}

TEST(DevelopToneCurves, AnImportedHugeExposureBuildsItsEngine)
{
    // The engine's curve is the response sampled over 4096 steps.
    for (double exposure : {1e9, 1e20, -1e20}) {
        SCOPED_TRACE(exposure);
        const DevelopEngine engine(lookWith({{u"Exposure2012"_s, exposure}}), toneModel());
        ASSERT_TRUE(engine.exposureCurve());
        const double end = exposure > 0 ? 2 : -2;
        for (int i = 0; i <= 4096; i += 256)
            EXPECT_NEAR(engine.exposureCurve()->eval(i / 4096.0), repeated("Exposure2012", end, 8, i / 4096.0), 1e-6);
    }
}

TEST(DevelopToneCurves, HuePreservingRuleOnWorkingVectors)
{
    DevelopEngine engine(lookWith({{u"Exposure2012"_s, 1}}), toneModel());
    const SampledCurve &curve = *engine.exposureCurve();
    const auto phi = [&](double z) { return srgbDecodeTable().eval(curve.eval(srgbEncodeTable().eval(z))); };
    const Rgb rows[] = {
        {0.5, 0.2, 0.1}, {0.5, 0.1, 0.2}, {0.2, 0.5, 0.1}, {0.1, 0.5, 0.2}, {0.2, 0.1, 0.5},
        {0.1, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.5, 0.5, 0.1}, {0.5, 0.1, 0.5}, {0.1, 0.5, 0.5},
        {0.5, 0.1, 0.1}, {0.1, 0.1, 0.5}, {1.4, 0.6, 0.0}, // beyond 1 the tables extrapolate
    };
    for (const Rgb &in : rows) {
        SCOPED_TRACE(::testing::Message() << in[0] << "," << in[1] << "," << in[2]);
        engine.applyRgbToneCurve(curve, in[0], in[1], in[2]);
        const Rgb out = engine.scratchRgb();
        const double hi = std::max({in[0], in[1], in[2]});
        const double lo = std::min({in[0], in[1], in[2]});
        for (int c = 0; c < 3; ++c) {
            if (in[c] == hi)
                EXPECT_EQ(out[c], phi(hi)) << c;
            else if (in[c] == lo)
                EXPECT_EQ(out[c], phi(lo)) << c;
            else // the middle keeps its share of the span: (0.5, 0.2, 0.1) keeps 0.1 : 0.4
                EXPECT_NEAR((out[c] - phi(lo)) / (phi(hi) - phi(lo)), (in[c] - lo) / (hi - lo), 1e-12) << c;
        }
    }
}

TEST(DevelopToneCurves, LuminanceToneCurveScalesTheColour)
{
    // Without local grids in the model the four tone settings form one
    // curve on encoded luminance; the colour is scaled, so its ratios stay.
    DevelopEngine engine(lookWith({{u"Highlights2012"_s, -50}}), toneModel());
    ASSERT_FALSE(engine.usesLocalTone());
    ASSERT_TRUE(engine.luminanceToneCurve());
    Rgb v {0.4, 0.2, 0.1};
    const Rgb in = v;
    engine.luminanceTone(v);
    const auto y = [](const Rgb &c) {
        return kWorkingLuminance[0] * c[0] + kWorkingLuminance[1] * c[1] + kWorkingLuminance[2] * c[2];
    };
    const double q = srgbEncodeTable().eval(y(in));
    const double expected = 0.5 * q + 0.5 * curveAt("Highlights2012", -100, q);
    EXPECT_NEAR(srgbEncodeTable().eval(y(v)), expected, 1e-5);
    EXPECT_NEAR(v[1] / v[0], in[1] / in[0], 1e-12);
    EXPECT_NEAR(v[2] / v[0], in[2] / in[0], 1e-12);

    Rgb black {0, 0, 0};
    engine.luminanceTone(black);
    EXPECT_EQ(black, (Rgb {0, 0, 0}));
}

// The natural cubic spline through three points from its second
// derivatives (zero at both ends), a form independent of the slopes the
// engine solves for.
double naturalSpline3(const double xs[3], const double ys[3], double x)
{
    const double h1 = xs[1] - xs[0];
    const double h2 = xs[2] - xs[1];
    const double m1 = 3 * ((ys[2] - ys[1]) / h2 - (ys[1] - ys[0]) / h1) / (h1 + h2);
    const int i = x < xs[1] ? 0 : 1;
    const double h = i == 0 ? h1 : h2;
    const double ma = i == 0 ? 0 : m1;
    const double mb = i == 0 ? m1 : 0;
    const double a = (xs[i + 1] - x) / h;
    const double b = (x - xs[i]) / h;
    return a * ys[i] + b * ys[i + 1] + ((a * a * a - a) * ma + (b * b * b - b) * mb) * h * h / 6;
}

TEST(DevelopToneCurves, PointCurves)
{
    const std::vector<CurvePoint> threePoints {{0, 0}, {128, 140}, {255, 255}};
    const double xs[3] = {0, 128 / 255.0, 1};
    const double ys[3] = {0, 140 / 255.0, 1};
    const struct
    {
        const char *name;
        std::optional<std::vector<CurvePoint>> points;
        std::function<double(double)> expected; // none: no curve
    } rows[] = {
        {"absent", std::nullopt, nullptr},
        {"one point", std::vector<CurvePoint> {{0, 30}}, nullptr},
        {"the diagonal", std::vector<CurvePoint> {{0, 0}, {255, 255}}, nullptr},
        {"within 0.01 of the diagonal", std::vector<CurvePoint> {{0, 0.009}, {128, 127.991}, {255, 255}}, nullptr},
        {"two points: a straight line", std::vector<CurvePoint> {{0, 51}, {255, 204}},
         [](double x) { return 0.2 + 0.6 * x; }},
        {"three points: the natural spline", threePoints, [&](double x) { return naturalSpline3(xs, ys, x); }},
        {"flat beyond the end points", std::vector<CurvePoint> {{64, 32}, {192, 224}},
         [](double x) { return std::clamp(32 / 255.0 + (x - 64 / 255.0) * 1.5, 32 / 255.0, 224 / 255.0); }},
        {"points sharing an x: the one read last stands",
         std::vector<CurvePoint> {{0, 0}, {128, 20}, {128, 140}, {255, 255}},
         [&](double x) { return naturalSpline3(xs, ys, x); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto curve = pointCurveFor(row.points ? &*row.points : nullptr);
        ASSERT_EQ(curve.has_value(), bool(row.expected));
        if (!curve)
            continue;
        for (int i = 0; i <= 255; ++i)
            // Linear interpolation between 4096 samples rounds a kink off
            // by less than 1e-4; a level is 4e-3.
            EXPECT_NEAR(curve->eval(i / 255.0), std::clamp(row.expected(i / 255.0), 0.0, 1.0), 1e-4) << i;
    }
    EXPECT_NEAR(pointCurveFor(&threePoints)->eval(128 / 255.0), 140 / 255.0, 1e-6);

    // A spline that overshoots both ways is cut to 0..1.
    const std::vector<CurvePoint> wild {{0, 0}, {60, 250}, {100, 5}, {255, 255}};
    ToneSpline spline;
    for (const auto &p : wild) {
        spline.xs.push_back(p.x / 255);
        spline.ys.push_back(p.y / 255);
    }
    spline.solveSlopes();
    double lowest = 1;
    double highest = 0;
    for (int i = 0; i <= 1000; ++i) {
        lowest = std::min(lowest, spline.eval(i / 1000.0));
        highest = std::max(highest, spline.eval(i / 1000.0));
    }
    ASSERT_LT(lowest, -0.01);
    ASSERT_GT(highest, 1.01);
    const auto cut = pointCurveFor(&wild);
    ASSERT_TRUE(cut);
    for (float s : cut->samples()) {
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
    }
}

// Darks/lights curves at midtones 40 and 50 for every pair of -30, 0, 30 but
// (0, 0); region curves are left out.
std::shared_ptr<const DevelopModel> darkLightModel(bool withEveryPair)
{
    HandMadeModel hand;
    ordered_json param = ordered_json::array();
    for (int m : {40, 50})
        for (double dk : {-30.0, 0.0, 30.0})
            for (double lt : {-30.0, 0.0, 30.0}) {
                if ((dk == 0 && lt == 0) || (!withEveryPair && dk == 30 && lt == 0))
                    continue;
                const auto curve = curveOf([=](double x) {
                    return x + (dk / 100) * 0.3 * x * (1 - x) * (1 - x) + (lt / 100) * 0.3 * x * x * (1 - x) + m * 1e-4;
                });
                param.push_back({{"k", "DL"}, {"m", m}, {"dk", dk}, {"lt", lt}, {"o", hand.add(curve)}});
            }
    hand.index["param"] = param;
    return hand.load();
}

TEST(DevelopToneCurves, ParametricDarksAlone)
{
    // Darks 30 at the midtone split 50: γ = 1, the midtone bracket (40, 50)
    // puts all weight on 50, the darks bracket (0, 30) on 30 and the lights
    // bracket (-30, 0) on 0, so the curve is the model's (50, 30, 0) curve,
    // held within 1e-9..1.
    const auto model = darkLightModel(true);
    const FloatSlice *curve = nullptr;
    for (const auto &sample : model->darkLightCurves.at(50))
        if (sample.first == 30 && sample.second == 0)
            curve = &sample.curve;
    ASSERT_NE(curve, nullptr);
    const auto p = parametricCurveFor(*model, 0, 30, 0, 0, 0.25, 0.5, 0.75);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->eval(0), 0);
    for (int i = 1; i <= 4096; i += 15)
        EXPECT_NEAR(p->eval(i / 4096.0), std::clamp(curve257(*curve, i / 4096.0), 1e-9, 1.0), 1e-6) << i;

    // No amount, no curve, whatever the splits.
    EXPECT_FALSE(parametricCurveFor(*model, 0, 0, 0, 0, 0.6, 0.4, 0.1));
    // A pair the curve needs and the model lacks is an error.
    EXPECT_THROW(parametricCurveFor(*darkLightModel(false), 0, 30, 0, 0, 0.25, 0.5, 0.75), std::runtime_error);
}

TEST(DevelopToneCurves, MaxMinRuleKeepsGreysGrey)
{
    // Equal encoded components all get P of their value.
    DevelopEngine engine(lookWith({{u"ParametricDarks"_s, 30}}), darkLightModel(true));
    ASSERT_TRUE(engine.parametricCurve());
    for (double grey : {0.05, 0.2, 0.6}) {
        Rgb v {grey, grey, grey};
        engine.postToneStages(v);
        EXPECT_NEAR(v[0], v[1], 1e-9);
        EXPECT_NEAR(v[1], v[2], 1e-9);
        const double p = engine.parametricCurve()->eval(srgbEncodeTable().eval(grey));
        EXPECT_NEAR(v[0], p, 2e-4) << grey;
    }
}

// A grey ramp of every byte, one pixel each.
std::vector<std::uint8_t> greyRamp()
{
    std::vector<std::uint8_t> pixels;
    for (int b = 0; b < 256; ++b)
        pixels.insert(pixels.end(), {std::uint8_t(b), std::uint8_t(b), std::uint8_t(b), std::uint8_t(255 - b)});
    return pixels;
}

TEST(DevelopToneCurves, PointCurvesOnAGreyRamp)
{
    // Greys stay grey through the working space, and along its diagonal a
    // table of a straight line is exact, so every byte lands on its level.
    DevelopEngine line(lookWith({}, {{u"ToneCurvePV2012"_s, {{0, 51}, {255, 204}}}}), HandMadeModel().load());
    std::vector<std::uint8_t> pixels = greyRamp();
    line.applyLut(pixels.data(), 256, 1, 0, 1);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const int expected = int(std::lround(51 + 0.6 * b));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pixels[b * 4 + c], expected) << c;
        EXPECT_EQ(pixels[b * 4 + 3], 255 - b);
    }

    DevelopEngine spline(lookWith({}, {{u"ToneCurvePV2012"_s, {{0, 0}, {128, 140}, {255, 255}}}}),
                         HandMadeModel().load());
    pixels = greyRamp();
    spline.applyLut(pixels.data(), 256, 1, 0, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixels[128 * 4 + c], 140, 1);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[255 * 4], 255);
}

} // namespace
} // namespace tv::develop
