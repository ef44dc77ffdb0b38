/*
 * Builds the slider descriptions from literal tables and does the arithmetic that rounds and
 * prints their values. Section builders fill specs through two small helpers, lrSliderSpecs()
 * keeps the resulting groups in a function static, and the by-key map is copied out of those
 * groups. Data thus flows one way, from builder to map to neutral value, and a slider added to a
 * builder reaches the lookups by itself.
 */
#include "app/adjust/lr_slider_spec.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

using Colours = std::vector<QRgb>;

constexpr QRgb kGrey = 0xFF9E9E9E;
constexpr QRgb kDark = 0xFF2B2B2B;
constexpr QRgb kLight = 0xFFF2F2F2;

// The default shape: -100..100, neutral 0, whole steps, signed.
LrSliderSpec signedSlider(const QString &key, const QString &label, std::optional<Colours> gradient = std::nullopt)
{
    // Range, step, decimals and sign stay at the struct's own initialisers, so changing those in
    // the header moves every slider made here.
    LrSliderSpec s;
    s.key = key;
    s.label = label;
    s.gradient = std::move(gradient);
    return s;
}

// Nothing is checked here. The step must not be zero, since snap() and divisions() divide by it,
// min must not exceed max, and decimals must be enough to print one step: 0.05 needs 2.
LrSliderSpec slider(const QString &key, const QString &label, double min, double max, double defaultValue, double step,
                    int decimals, bool isSigned, std::optional<Colours> gradient = std::nullopt)
{
    LrSliderSpec s;
    s.key = key;
    s.label = label;
    s.min = min;
    s.max = max;
    s.defaultValue = defaultValue;
    s.step = step;
    s.decimals = decimals;
    s.isSigned = isSigned;
    s.gradient = std::move(gradient);
    return s;
}

LrSliderGroup basicGroup()
{
    return {u"basic"_s,
            u"בסיסי"_s,
            {
                signedSlider(u"IncrementalTemperature"_s, u"טמפרטורה"_s, Colours {0xFF4A90D9, kGrey, 0xFFE0A030}),
                signedSlider(u"IncrementalTint"_s, u"טינט"_s, Colours {0xFF3AA86C, kGrey, 0xFFBF3A9E}),
                slider(u"Exposure2012"_s, u"חשיפה"_s, -5, 5, 0, 0.05, 2, true, Colours {kDark, kLight}),
                signedSlider(u"Contrast2012"_s, u"ניגודיות"_s, Colours {kGrey, kDark}),
                signedSlider(u"Highlights2012"_s, u"הדגשות"_s, Colours {kGrey, kLight}),
                signedSlider(u"Shadows2012"_s, u"צללים"_s, Colours {kDark, kGrey}),
                signedSlider(u"Whites2012"_s, u"לבנים"_s, Colours {kGrey, kLight}),
                signedSlider(u"Blacks2012"_s, u"שחורים"_s, Colours {kDark, kGrey}),
                signedSlider(u"Clarity2012"_s, u"צלילות (Clarity)"_s, Colours {kGrey, kDark}),
                signedSlider(u"Vibrance"_s, u"חיוניות"_s, Colours {kGrey, 0xFFEF6C00}),
                signedSlider(u"Saturation"_s, u"רוויה"_s, Colours {kGrey, 0xFFE53935}),
            },
            std::nullopt};
}

// Pushing the shadow split to 70 moves the others to at least 80 and 90, the tops of their ranges;
// pulling the highlight split to 30 takes them down to 20 and 10, the bottoms.
LrSliderGroup curveGroup()
{
    // The panel keeps the three split points at least 10 apart; the ranges
    // are offset by 10 so pushed values stay inside them.
    return {u"curve"_s,
            u"עקומת טון"_s,
            {
                signedSlider(u"ParametricHighlights"_s, u"הדגשות"_s, Colours {kGrey, kLight}),
                signedSlider(u"ParametricLights"_s, u"בהירים"_s, Colours {kGrey, kLight}),
                signedSlider(u"ParametricDarks"_s, u"כהים"_s, Colours {kDark, kGrey}),
                signedSlider(u"ParametricShadows"_s, u"צללים"_s, Colours {kDark, kGrey}),
                slider(u"ParametricShadowSplit"_s, u"גבול צללים"_s, 10, 70, 25, 1, 0, false),
                slider(u"ParametricMidtoneSplit"_s, u"גבול אמצע"_s, 20, 80, 50, 1, 0, false),
                slider(u"ParametricHighlightSplit"_s, u"גבול הדגשות"_s, 30, 90, 75, 1, 0, false),
            },
            std::nullopt};
}

// One row feeds the three sliders of a colour: suffix completes their keys, and swatch tints the
// saturation and luminance tracks. Plain UTF-16 pointers let the table be constexpr.
struct HslColour
{
    const char16_t *suffix;
    const char16_t *name;
    QRgb swatch;
    QRgb hueFrom;
    QRgb hueTo;
};

// A hue track runs from the previous row's swatch to the next row's, wrapping around, so Red goes
// from Magenta's to Orange's. Yellow is the exception: it ends at 0xFF7CB342, not at Green's
// swatch.
constexpr HslColour kHslColours[] = {
    {u"Red", u"אדום", 0xFFE53935, 0xFFD81B60, 0xFFFB8C00},
    {u"Orange", u"כתום", 0xFFFB8C00, 0xFFE53935, 0xFFFDD835},
    {u"Yellow", u"צהוב", 0xFFFDD835, 0xFFFB8C00, 0xFF7CB342},
    {u"Green", u"ירוק", 0xFF43A047, 0xFFFDD835, 0xFF00ACC1},
    {u"Aqua", u"טורקיז", 0xFF00ACC1, 0xFF43A047, 0xFF1E88E5},
    {u"Blue", u"כחול", 0xFF1E88E5, 0xFF00ACC1, 0xFF8E24AA},
    {u"Purple", u"סגול", 0xFF8E24AA, 0xFF1E88E5, 0xFFD81B60},
    {u"Magenta", u"מג׳נטה", 0xFFD81B60, 0xFF8E24AA, 0xFFE53935},
};

LrSliderGroup hslGroup()
{
    QList<LrSliderSpec> plain, hue, saturation, luminance;
    for (const HslColour &c : kHslColours) {
        const QString suffix = QString::fromUtf16(c.suffix);
        const QString name = QString::fromUtf16(c.name);
        // These keys must match the tabs' keys below letter for letter, or the change marker and
        // reset that use this list would miss a slider the user can move.
        plain << signedSlider(u"HueAdjustment"_s + suffix, QString())
              << signedSlider(u"SaturationAdjustment"_s + suffix, QString())
              << signedSlider(u"LuminanceAdjustment"_s + suffix, QString());
        hue << signedSlider(u"HueAdjustment"_s + suffix, name, Colours {c.hueFrom, c.hueTo});
        saturation << signedSlider(u"SaturationAdjustment"_s + suffix, name, Colours {kGrey, c.swatch});
        luminance << signedSlider(u"LuminanceAdjustment"_s + suffix, name, Colours {kDark, c.swatch, kLight});
    }
    // The plain list serves the section's change marker and reset; the tabs
    // are what the section shows.
    return {u"hsl"_s, u"צבע (HSL)"_s, plain,
            QList<std::pair<QString, QList<LrSliderSpec>>> {
                {u"גוון"_s, hue},
                {u"רוויה"_s, saturation},
                {u"בהירות"_s, luminance},
            }};
}

// The mix of SplitToning and ColorGrade prefixes follows the setting names in XMP, so the keys
// must not be made uniform.
LrSliderGroup gradeGroup()
{
    return {u"grade"_s,
            u"דירוג צבע"_s,
            {
                LrSliderSpec::forHue(u"SplitToningShadowHue"_s, u"צללים — גוון"_s),
                LrSliderSpec::forAmount(u"SplitToningShadowSaturation"_s, u"צללים — רוויה"_s),
                LrSliderSpec::forHue(u"ColorGradeMidtoneHue"_s, u"אמצע — גוון"_s),
                LrSliderSpec::forAmount(u"ColorGradeMidtoneSat"_s, u"אמצע — רוויה"_s),
                LrSliderSpec::forHue(u"SplitToningHighlightHue"_s, u"הדגשות — גוון"_s),
                LrSliderSpec::forAmount(u"SplitToningHighlightSaturation"_s, u"הדגשות — רוויה"_s),
                LrSliderSpec::forHue(u"ColorGradeGlobalHue"_s, u"כללי — גוון"_s),
                LrSliderSpec::forAmount(u"ColorGradeGlobalSat"_s, u"כללי — רוויה"_s),
                signedSlider(u"SplitToningBalance"_s, u"איזון"_s),
            },
            std::nullopt};
}

// Radius and detail rest at 1 and 25, so neutral is not zero here; 0 is even outside the radius
// range.
LrSliderGroup detailGroup()
{
    return {u"detail"_s,
            u"פרטים"_s,
            {
                slider(u"Sharpness"_s, u"חידוד"_s, 0, 150, 0, 1, 0, false),
                slider(u"SharpenRadius"_s, u"רדיוס"_s, 0.5, 3, 1, 0.1, 1, false),
                slider(u"SharpenDetail"_s, u"פירוט"_s, 0, 100, 25, 1, 0, false),
                slider(u"LuminanceSmoothing"_s, u"הפחתת רעש"_s, 0, 100, 0, 1, 0, false),
            },
            std::nullopt};
}

LrSliderGroup effectsGroup()
{
    return {u"effects"_s,
            u"וינייט"_s,
            {
                signedSlider(u"PostCropVignetteAmount"_s, u"עוצמה"_s, Colours {kDark, kGrey, kLight}),
                slider(u"PostCropVignetteMidpoint"_s, u"נקודת אמצע"_s, 0, 100, 50, 1, 0, false),
                signedSlider(u"PostCropVignetteRoundness"_s, u"עיגוליות"_s),
                slider(u"PostCropVignetteFeather"_s, u"ריכוך"_s, 0, 100, 50, 1, 0, false),
            },
            std::nullopt};
}

// The colours repeat the Red, Green and Blue rows of kHslColours by value, so a change there has
// to be copied here to keep the tracks alike.
LrSliderGroup calibrationGroup()
{
    return {u"calibration"_s,
            u"כיול"_s,
            {
                signedSlider(u"RedHue"_s, u"אדום — גוון"_s, Colours {0xFFD81B60, 0xFFFB8C00}),
                signedSlider(u"RedSaturation"_s, u"אדום — רוויה"_s, Colours {kGrey, 0xFFE53935}),
                signedSlider(u"GreenHue"_s, u"ירוק — גוון"_s, Colours {0xFFFDD835, 0xFF00ACC1}),
                signedSlider(u"GreenSaturation"_s, u"ירוק — רוויה"_s, Colours {kGrey, 0xFF43A047}),
                signedSlider(u"BlueHue"_s, u"כחול — גוון"_s, Colours {0xFF00ACC1, 0xFF8E24AA}),
                signedSlider(u"BlueSaturation"_s, u"כחול — רוויה"_s, Colours {kGrey, 0xFF1E88E5}),
            },
            std::nullopt};
}

} // namespace

LrSliderSpec LrSliderSpec::forAmount(const QString &key, const QString &label)
{
    return slider(key, label, 0, 100, 0, 1, 0, false, Colours {kGrey, 0xFFE57373});
}

LrSliderSpec LrSliderSpec::forHue(const QString &key, const QString &label)
{
    // Red stands at both ends because 0 and 360 are the same hue. The values stay distinct:
    // snap(360) returns 360, not 0.
    return slider(key, label, 0, 360, 0, 1, 0, false,
                  Colours {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000});
}

double LrSliderSpec::snap(double value) const
{
    // Steps are counted from zero, not from min, so both ends of a range should be multiples of
    // step. Exposure 1.234 / 0.05 = 24.68 rounds to 25 steps, which is 1.25.
    const double n = std::round(value / step);
    // Clamping after rounding puts an outlying value exactly on the end of the range: exposure -7
    // is -140 steps, then -5.
    const double w = std::clamp(n * step, min, max);
    // Through the fixed-point text, so 0.1 x 3 comes back as 0.3 exactly as
    // it is printed.
    return QString::number(w, 'f', decimals).toDouble();
}

QString LrSliderSpec::formatValue(double value) const
{
    // The value is printed as given, not snapped to a step. Exposure 0.5 reads "+0.50", -0.5 reads
    // "-0.50" and 0 reads "0.00".
    const QString text = QString::number(value, 'f', decimals);
    return isSigned && value > 0 ? u"+"_s + text : text;
}

int LrSliderSpec::divisions() const
{
    // Rounded rather than truncated, because a floating-point quotient can fall just below a whole
    // number and lose a step. The radius gives 2.5 / 0.1 = 25.
    return static_cast<int>(std::lround((max - min) / step));
}

const QList<LrSliderGroup> &lrSliderSpecs()
{
    static const QList<LrSliderGroup> groups
        = {basicGroup(), curveGroup(), hslGroup(), gradeGroup(), detailGroup(), effectsGroup(), calibrationGroup()};
    return groups;
}

const QHash<QString, LrSliderSpec> &lrSliderSpecsByKey()
{
    static const QHash<QString, LrSliderSpec> byKey = [] {
        QHash<QString, LrSliderSpec> out;
        for (const LrSliderGroup &group : lrSliderSpecs()) {
            // Inserting a key again replaces its spec, so walking the plain HSL list after the
            // tabs would overwrite the labelled specs with bare ones.
            if (group.tabs) {
                for (const auto &tab : *group.tabs) {
                    for (const LrSliderSpec &s : tab.second)
                        out.insert(s.key, s);
                }
            } else {
                for (const LrSliderSpec &s : group.sliders)
                    out.insert(s.key, s);
            }
        }
        return out;
    }();
    return byKey;
}

double lrNeutralValue(const QString &key)
{
    const auto &byKey = lrSliderSpecsByKey();
    const auto it = byKey.constFind(key);
    // SharpenRadius gives 1 and ParametricMidtoneSplit 50; comparing those with 0 would make an
    // untouched setting look changed.
    return it == byKey.constEnd() ? 0.0 : it->defaultValue;
}

} // namespace tv
