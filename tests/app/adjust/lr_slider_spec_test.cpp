#include "app/adjust/lr_slider_spec.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using tv::LrSliderSpec;

namespace {

const LrSliderSpec &sliderOf(const QString &key)
{
    const auto &byKey = tv::lrSliderSpecsByKey();
    static const LrSliderSpec missing;
    const auto it = byKey.constFind(key);
    EXPECT_NE(it, byKey.constEnd()) << key.toStdString();
    return it == byKey.constEnd() ? missing : *it;
}

struct Shape
{
    const char *key;
    double min, max, defaultValue, step;
    int decimals;
    bool isSigned;
    int divisions;
};

} // namespace

TEST(LrSliderSpecs, SectionsAndKeysInPanelOrder)
{
    const auto &groups = tv::lrSliderSpecs();
    QStringList keys, labels;
    for (const auto &g : groups) {
        keys << g.key;
        labels << g.label;
    }
    EXPECT_EQ(
        keys,
        (QStringList {u"basic"_s, u"curve"_s, u"hsl"_s, u"grade"_s, u"detail"_s, u"effects"_s, u"calibration"_s}));
    EXPECT_EQ(
        labels,
        (QStringList {u"בסיסי"_s, u"עקומת טון"_s, u"צבע (HSL)"_s, u"דירוג צבע"_s, u"פרטים"_s, u"וינייט"_s, u"כיול"_s}));

    QStringList basic;
    for (const auto &s : groups[0].sliders)
        basic << s.key;
    EXPECT_EQ(basic,
              (QStringList {u"IncrementalTemperature"_s, u"IncrementalTint"_s, u"Exposure2012"_s, u"Contrast2012"_s,
                            u"Highlights2012"_s, u"Shadows2012"_s, u"Whites2012"_s, u"Blacks2012"_s, u"Clarity2012"_s,
                            u"Vibrance"_s, u"Saturation"_s}));

    // Only the HSL section has tabs; its plain list holds the same 24 keys,
    // unlabelled and without colours.
    const auto &hsl = groups[2];
    ASSERT_TRUE(hsl.tabs.has_value());
    ASSERT_EQ(hsl.tabs->size(), 3);
    EXPECT_EQ((*hsl.tabs)[0].first, u"גוון"_s);
    EXPECT_EQ((*hsl.tabs)[1].first, u"רוויה"_s);
    EXPECT_EQ((*hsl.tabs)[2].first, u"בהירות"_s);
    ASSERT_EQ(hsl.sliders.size(), 24);
    EXPECT_EQ(hsl.sliders[0].key, u"HueAdjustmentRed"_s);
    EXPECT_EQ(hsl.sliders[1].key, u"SaturationAdjustmentRed"_s);
    EXPECT_EQ(hsl.sliders[2].key, u"LuminanceAdjustmentRed"_s);
    EXPECT_EQ(hsl.sliders[23].key, u"LuminanceAdjustmentMagenta"_s);
    QSet<QString> tabKeys;
    for (const auto &tab : *hsl.tabs) {
        EXPECT_EQ(tab.second.size(), 8);
        for (const auto &s : tab.second)
            tabKeys.insert(s.key);
    }
    for (const auto &s : hsl.sliders) {
        EXPECT_TRUE(s.label.isEmpty());
        EXPECT_FALSE(s.gradient.has_value());
        EXPECT_TRUE(tabKeys.contains(s.key)) << s.key.toStdString();
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (i != 2) {
            EXPECT_FALSE(groups[i].tabs.has_value()) << groups[i].key.toStdString();
        }
    }
}

TEST(LrSliderSpecs, ByKeyHoldsEveryKeyOnceWithTheTabSpecs)
{
    const auto &byKey = tv::lrSliderSpecsByKey();
    EXPECT_EQ(byKey.size(), 65);
    const LrSliderSpec &red = sliderOf(u"HueAdjustmentRed"_s);
    EXPECT_EQ(red.label, u"אדום"_s);
    EXPECT_EQ(red.gradient, (std::vector<QRgb> {0xFFD81B60, 0xFFFB8C00}));
    EXPECT_EQ(sliderOf(u"SaturationAdjustmentAqua"_s).gradient, (std::vector<QRgb> {0xFF9E9E9E, 0xFF00ACC1}));
    EXPECT_EQ(sliderOf(u"LuminanceAdjustmentMagenta"_s).label, u"מג׳נטה"_s);
    EXPECT_EQ(sliderOf(u"LuminanceAdjustmentMagenta"_s).gradient,
              (std::vector<QRgb> {0xFF2B2B2B, 0xFFD81B60, 0xFFF2F2F2}));
    EXPECT_EQ(sliderOf(u"SplitToningShadowHue"_s).label, u"צללים — גוון"_s);
    EXPECT_EQ(sliderOf(u"SplitToningShadowHue"_s).gradient->size(), 7u);
    EXPECT_EQ(sliderOf(u"ColorGradeGlobalSat"_s).gradient, (std::vector<QRgb> {0xFF9E9E9E, 0xFFE57373}));
    EXPECT_FALSE(sliderOf(u"ParametricShadowSplit"_s).gradient.has_value());
    EXPECT_EQ(sliderOf(u"IncrementalTemperature"_s).gradient, (std::vector<QRgb> {0xFF4A90D9, 0xFF9E9E9E, 0xFFE0A030}));

    EXPECT_FALSE(byKey.contains(u"ConvertToGrayscale"_s));
    EXPECT_EQ(tv::lrNeutralValue(u"ConvertToGrayscale"_s), 0);
    EXPECT_EQ(tv::lrNeutralValue(u"PostCropVignetteFeather"_s), 50);
    EXPECT_EQ(tv::lrNeutralValue(u"ParametricShadowSplit"_s), 25);
    EXPECT_EQ(tv::lrNeutralValue(u"SharpenDetail"_s), 25);
}

TEST(LrSliderSpecs, EveryKeyHasItsShape)
{
    std::vector<Shape> shapes = {
        {"Exposure2012", -5, 5, 0, 0.05, 2, true, 200},
        {"ParametricShadowSplit", 10, 70, 25, 1, 0, false, 60},
        {"ParametricMidtoneSplit", 20, 80, 50, 1, 0, false, 60},
        {"ParametricHighlightSplit", 30, 90, 75, 1, 0, false, 60},
        {"Sharpness", 0, 150, 0, 1, 0, false, 150},
        {"SharpenRadius", 0.5, 3, 1, 0.1, 1, false, 25},
        {"SharpenDetail", 0, 100, 25, 1, 0, false, 100},
        {"LuminanceSmoothing", 0, 100, 0, 1, 0, false, 100},
        {"PostCropVignetteMidpoint", 0, 100, 50, 1, 0, false, 100},
        {"PostCropVignetteFeather", 0, 100, 50, 1, 0, false, 100},
    };
    for (const char *key :
         {"SplitToningShadowHue", "ColorGradeMidtoneHue", "SplitToningHighlightHue", "ColorGradeGlobalHue"})
        shapes.push_back({key, 0, 360, 0, 1, 0, false, 360});
    for (const char *key : {"SplitToningShadowSaturation", "ColorGradeMidtoneSat", "SplitToningHighlightSaturation",
                            "ColorGradeGlobalSat"})
        shapes.push_back({key, 0, 100, 0, 1, 0, false, 100});
    // Everything else is the common signed -100..100 slider.
    const Shape common {nullptr, -100, 100, 0, 1, 0, true, 200};
    size_t commonCount = 0;
    for (const QString &key : tv::lrSliderSpecsByKey().keys()) {
        const Shape *want = &common;
        for (const Shape &shape : shapes) {
            if (key == QLatin1StringView(shape.key))
                want = &shape;
        }
        commonCount += want == &common;
        SCOPED_TRACE(key.toStdString());
        const LrSliderSpec &s = sliderOf(key);
        EXPECT_EQ(s.min, want->min);
        EXPECT_EQ(s.max, want->max);
        EXPECT_EQ(s.defaultValue, want->defaultValue);
        EXPECT_EQ(s.step, want->step);
        EXPECT_EQ(s.decimals, want->decimals);
        EXPECT_EQ(s.isSigned, want->isSigned);
        EXPECT_EQ(s.divisions(), want->divisions);
        EXPECT_FALSE(s.label.isEmpty());
    }
    // 10 basic + 4 curve + 24 HSL + balance + 2 vignette + 6 calibration.
    EXPECT_EQ(commonCount, 47u);
}

TEST(LrSliderSpecs, SnapAndValueText)
{
    struct Row
    {
        const char *key;
        double value;
        double snapped;
        const char16_t *text; // of the snapped value
    };
    const Row rows[] = {
        {"Exposure2012", 0.033, 0.05, u"+0.05"},
        {"Exposure2012", -0.025, -0.05, u"-0.05"},
        {"Exposure2012", 7.3, 5, u"+5.00"},
        {"Exposure2012", 0.5, 0.5, u"+0.50"},
        {"Exposure2012", 0, 0, u"0.00"},
        {"Exposure2012", 0.15, 0.15, u"+0.15"},
        {"SharpenRadius", 1.04, 1.0, u"1.0"},
        {"SharpenRadius", 0.2, 0.5, u"0.5"},
        {"SharpenRadius", 0.3 * 3 + 1, 1.9, u"1.9"},
        {"Sharpness", 140.4, 140, u"140"},
        {"Sharpness", 40, 40, u"40"},
        {"ParametricShadowSplit", 5, 10, u"10"},
        {"ParametricShadowSplit", 71, 70, u"70"},
        {"Contrast2012", -12.5, -13, u"-13"},
        {"Contrast2012", 12.5, 13, u"+13"},
        {"SplitToningShadowHue", 359.6, 360, u"360"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        const LrSliderSpec &s = sliderOf(QString::fromLatin1(row.key));
        const double snapped = s.snap(row.value);
        // Exactly the number the text shows, not a near neighbour.
        EXPECT_EQ(snapped, row.snapped);
        EXPECT_EQ(s.formatValue(snapped), QString::fromUtf16(row.text));
    }
    EXPECT_EQ(sliderOf(u"Exposure2012"_s).formatValue(-0.5), u"-0.50"_s);
}
