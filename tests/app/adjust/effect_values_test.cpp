/*
 * These tests pin down the record of photo effects: an immutable-style value that maps effect
 * types to numbers and changes only by returning a new copy. Values enter either through
 * withValue, which clamps them to the effect's range, or through fromJson, which takes them as
 * they are. They leave as JSON, as display text or through valueOf, which fills in the neutral
 * value for an effect that was not set. Insertion order shows in the JSON and text forms but plays
 * no part in equality or hashing. Display texts depend on a global language flag, which has to be
 * back on Hebrew when a test ends.
 */
#include "app/adjust/effect_values.h"

#include "app/core/texts.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using tv::EffectType;
using tv::EffectValues;

namespace {

// Builds a record by feeding the entries one by one through withValue, so they are clamped and
// their order becomes the record's order. The result must be assigned back each time, because
// withValue leaves its own object unchanged.
EffectValues record(std::initializer_list<std::pair<EffectType, double>> entries)
{
    EffectValues v;
    for (const auto &[type, value] : entries)
        v = v.withValue(type, value);
    return v;
}

} // namespace

TEST(EffectType, NamesRoundTripInIndexOrder)
{
    // The position in this table is the enum's numeric value, so a new effect needs its name here
    // at the same index. The loop runs to kEffectTypeCount and would read past the end of a
    // shorter table.
    const char *names[]
        = {"exposure", "brightness", "contrast", "grayscale",   "saturation",     "hue",      "sharpness",   "blur",
           "shadow",   "highlight",  "stroke",   "strokeColor", "strokeExternal", "vignette", "temperature", "wbTint"};
    for (int i = 0; i < tv::kEffectTypeCount; ++i) {
        const EffectType type = tv::allEffectTypes()[i];
        EXPECT_EQ(int(type), i);
        EXPECT_EQ(tv::effectTypeName(type), QString::fromLatin1(names[i]));
        EXPECT_EQ(tv::effectTypeFromName(QString::fromLatin1(names[i])), type);
    }
    // Lookup is an exact match: a capital letter or a trailing space yields no type.
    EXPECT_FALSE(tv::effectTypeFromName(u"Exposure"_s).has_value());
    EXPECT_FALSE(tv::effectTypeFromName(u"exposure "_s).has_value());
}

TEST(EffectValues, WithValueClampsToTheRangeAndKeepsNeutralEntries)
{
    struct Row
    {
        EffectType type;
        double given;
        double stored;
    };
    // Covers both ends of a range and one value inside it. Brightness stops at 0.6 although its
    // neutral is 0.5, and strokeColor stops at 4294967295, the largest 32-bit number, so an ARGB
    // colour always fits.
    const Row rows[] = {
        {EffectType::exposure, 250, 100},   {EffectType::exposure, -250, -100},
        {EffectType::brightness, 0.8, 0.6}, {EffectType::contrast, -3, -1},
        {EffectType::stroke, 1.5, 1},       {EffectType::strokeColor, 5e9, 4294967295.0},
        {EffectType::hue, -0.2, 0},         {EffectType::temperature, 0.25, 0.25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(tv::effectTypeName(row.type).toStdString() + " " + std::to_string(row.given));
        EXPECT_EQ(EffectValues().withValue(row.type, row.given).storedValue(row.type), row.stored);
    }

    // A neutral value is stored, counts as no effect, and is still part of
    // the record's identity and its JSON form.
    const EffectValues neutral = EffectValues().withValue(EffectType::saturation, 0.5);
    EXPECT_FALSE(neutral.hasEffects());
    EXPECT_FALSE(neutral.isNonNeutral(EffectType::saturation));
    EXPECT_EQ(neutral.toJson().dump(), R"({"saturation":0.5})");
    EXPECT_FALSE(neutral == EffectValues());
}

TEST(EffectValues, SettingAgainReplacesInPlaceAndLeavesTheOriginalAlone)
{
    const EffectValues a = record({{EffectType::contrast, 0.2}, {EffectType::hue, 0.1}});
    const EffectValues b = a.withValue(EffectType::contrast, -0.4);
    EXPECT_EQ(a.storedValue(EffectType::contrast), 0.2);
    // Contrast was set last but still comes first, because replacing a value keeps its original
    // place.
    EXPECT_EQ(b.toJson().dump(), R"({"contrast":-0.4,"hue":0.1})");
}

TEST(EffectValues, ValueOfFallsBackToNeutralAndAlwaysDrawsTheBorderOutside)
{
    EXPECT_EQ(EffectValues().valueOf(EffectType::brightness), 0.5);
    // 4294967295 is 0xFFFFFFFF, opaque white.
    EXPECT_EQ(EffectValues().valueOf(EffectType::strokeColor), 4294967295.0);
    EXPECT_EQ(EffectValues().valueOf(EffectType::strokeExternal), 1);
    const EffectValues inside = EffectValues().withValue(EffectType::strokeExternal, 0);
    EXPECT_EQ(inside.valueOf(EffectType::strokeExternal), 1);
    // Stored 0 differs from neutral 1, so it counts as an effect although
    // valueOf reports 1.
    EXPECT_TRUE(inside.hasEffects());
}

TEST(EffectValues, JsonRoundTripKeepsOrderValuesAndNeutralEntries)
{
    const EffectValues v = record({{EffectType::wbTint, -0.3},
                                   {EffectType::exposure, 40},
                                   {EffectType::saturation, 0.5},
                                   {EffectType::strokeColor, 4278190335.0}});
    const nlohmann::ordered_json json = v.toJson();
    // The order is that of insertion, not of the enum, where exposure precedes wbTint. Whole
    // numbers print as 40.0 because the values are doubles.
    EXPECT_EQ(json.dump(), R"({"wbTint":-0.3,"exposure":40.0,"saturation":0.5,"strokeColor":4278190335.0})");
    // Plain nlohmann::json sorts its keys, so the record read back starts with exposure and ends
    // with wbTint. It equals the original only because comparison and hash ignore order.
    const EffectValues back = EffectValues::fromJson(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.hash(), v.hash());
    EXPECT_EQ(EffectValues().toJson().dump(), "{}");
}

TEST(EffectValues, FromJsonSkipsBadEntriesAndDoesNotClamp)
{
    // A bad entry is dropped on its own without spoiling the rest. Text, null, a boolean and an
    // unknown name all go; contrast stays, and its JSON integer 1 is accepted as a number.
    const auto parsed = EffectValues::fromJson(
        nlohmann::json::parse(R"({"exposure": "5", "unknown": 1, "contrast": 1, "hue": null, "blur": true})"));
    EXPECT_EQ(parsed, EffectValues().withValue(EffectType::contrast, 1));

    // withValue would have stored 100 and 1 here.
    const auto wide = EffectValues::fromJson(nlohmann::json::parse(R"({"exposure": 250, "stroke": 3})"));
    EXPECT_EQ(wide.storedValue(EffectType::exposure), 250);
    EXPECT_EQ(wide.storedValue(EffectType::stroke), 3);

    EXPECT_TRUE(EffectValues::fromJson(nlohmann::json::parse("[1, 2]")).isEmpty());
    EXPECT_TRUE(EffectValues::fromJson(nlohmann::json::parse(R"({"Exposure": 3})")).isEmpty());
}

TEST(EffectValues, EqualityAndHashIgnoreOrderButNotValues)
{
    const EffectValues ab = record({{EffectType::contrast, 0.2}, {EffectType::hue, 0.1}});
    const EffectValues ba = record({{EffectType::hue, 0.1}, {EffectType::contrast, 0.2}});
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(qHash(ab), qHash(ba));
    // Three ways to differ: another value for the same effect, a missing entry, and the same
    // number of entries with blur in place of hue.
    EXPECT_FALSE(ab == record({{EffectType::contrast, 0.2}, {EffectType::hue, 0.2}}));
    EXPECT_FALSE(ab == record({{EffectType::contrast, 0.2}}));
    EXPECT_FALSE(record({{EffectType::contrast, 0.2}, {EffectType::blur, 0.1}}) == ab);

    QSet<EffectValues> set {ab, ba, EffectValues()};
    // ab and ba collapse into one element; the empty record is the other.
    EXPECT_EQ(set.size(), 2);
}

TEST(EffectValues, DisplayTexts)
{
    struct Row
    {
        EffectType type;
        double value;
        const char16_t *text;
    };
    // Exposure is shown to the nearest half: 2.25 gives +2.5, 2.2 gives +2, and -0.2 becomes a
    // plain 0 without a minus sign. Brightness and saturation count from their neutral 0.5, so 0.6
    // is (0.6 - 0.5) * 200 = +20. Hue is a share of 360 degrees. 4278255360 is 0xFF00FF00, read as
    // alpha, red, green, blue. The border text switches at 0.5 and follows the number passed in,
    // unlike valueOf, which reports 1 regardless.
    const Row rows[] = {
        {EffectType::exposure, 2.25, u"+2.5"},
        {EffectType::exposure, 2.2, u"+2"},
        {EffectType::exposure, -0.2, u"0"},
        {EffectType::exposure, -7.5, u"-7.5"},
        {EffectType::exposure, -3, u"-3"},
        {EffectType::exposure, 0, u"0"},
        {EffectType::brightness, 0.6, u"+20"},
        {EffectType::brightness, 0, u"-100"},
        {EffectType::brightness, 0.5, u"0"},
        {EffectType::saturation, 0.75, u"+50"},
        {EffectType::contrast, -0.004, u"0"},
        {EffectType::contrast, -0.25, u"-25"},
        {EffectType::temperature, 0.005, u"+1"},
        {EffectType::sharpness, 0, u"0"},
        {EffectType::sharpness, 0.4, u"+40"},
        {EffectType::grayscale, 0, u"0%"},
        {EffectType::vignette, 0.333, u"33%"},
        {EffectType::hue, 0.5, u"180°"},
        {EffectType::blur, 0.25, u"3px"},
        {EffectType::stroke, 0.05, u"1px"},
        {EffectType::strokeColor, 4294967295.0, u"ARGB(255,255,255,255)"},
        {EffectType::strokeColor, 4278255360.0, u"ARGB(255,0,255,0)"},
        {EffectType::strokeExternal, 0.5, u"חיצונית"},
        {EffectType::strokeExternal, 0.4, u"פנימית"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(tv::effectTypeName(row.type).toStdString() + " " + std::to_string(row.value));
        EXPECT_EQ(tv::effectValueText(row.type, row.value), QString::fromUtf16(row.text));
    }
}

TEST(EffectValues, TextFormFollowsTheLanguage)
{
    EXPECT_EQ(EffectValues().toString(), u"ImageEffectsModel(no effects)"_s);
    const EffectValues v = record({{EffectType::exposure, 5}, {EffectType::hue, 0.25}});
    EXPECT_EQ(v.toString(), u"ImageEffectsModel(חשיפה: +5, גוון: 90°)"_s);
    // The text is made at the time of the call, so the same record reads differently once the flag
    // changes.
    tv::isEnglishNotifier().setValue(true);
    EXPECT_EQ(v.toString(), u"ImageEffectsModel(Exposure: +5, Hue: 90°)"_s);
    EXPECT_EQ(tv::effectValueText(EffectType::strokeExternal, 1), u"Outside"_s);
    // The flag is global to the process; left on English, it would break tests that expect Hebrew
    // texts.
    tv::isEnglishNotifier().setValue(false);
}
