/*
 * Holds one constant table of name, neutral value and range per effect, and turns effects and
 * their values into text. The enum value is the index into that table, and lookups by type go
 * straight to their row, while a lookup by name scans the rows in order. Labels and value texts
 * come from switches over the type instead, so a new effect needs a table row and a case in each
 * switch. Nothing here changes after start-up.
 */
#include "app/adjust/effect_type.h"

#include "app/core/texts.h"

#include <cmath>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

struct EffectInfo
{
    const char *name;
    double neutral;
    double minimum;
    double maximum;
};

// Opaque white with all 32 bits set, the border colour of an unedited photo.
constexpr double kOpaqueWhite = 4294967295.0;

// Rows must stand in enum order, because the position is the only link between the two. The array
// size is fixed, so a forgotten row still compiles and leaves the last entry with a null name and
// a zero range. Neutral is not always zero or the middle: brightness rests at 0.5 in a range of 0
// to 0.6.
constexpr std::array<EffectInfo, kEffectTypeCount> kEffects = {{
    {"exposure", 0, -100, 100},
    {"brightness", 0.5, 0, 0.6},
    {"contrast", 0, -1, 1},
    {"grayscale", 0, 0, 1},
    {"saturation", 0.5, 0, 1},
    {"hue", 0, 0, 1},
    {"sharpness", 0, 0, 1},
    {"blur", 0, 0, 1},
    {"shadow", 0, -1, 1},
    {"highlight", 0, -1, 1},
    {"stroke", 0, 0, 1},
    {"strokeColor", kOpaqueWhite, 0, kOpaqueWhite},
    {"strokeExternal", 1, 0, 1},
    {"vignette", 0, 0, 1},
    {"temperature", 0, -1, 1},
    {"wbTint", 0, -1, 1},
}};

// Does no bounds check, so the type must be one of the enum's values.
const EffectInfo &infoOf(EffectType type)
{
    return kEffects[static_cast<size_t>(type)];
}

// Half away from zero, as the slider texts round; an integer, so a
// negative zero never reaches the text.
long long roundHalfAway(double v)
{
    return std::llround(v);
}

// "+N" from 1 up, "0", and a negative number with its own minus sign.
QString signedText(long long n)
{
    if (n > 0)
        return u"+"_s + QString::number(n);
    return QString::number(n);
}

// Rounds to the nearest half and drops the decimal from whole numbers: 12.3 gives "+12.5", 7 gives
// "+7".
QString exposureText(double value)
{
    const double f = std::round(value * 2) / 2;
    // Also catches negative zero: -0.2 rounds to -0.0, which equals 0 and so reads "0" without a
    // sign.
    if (f == 0)
        return u"0"_s;
    QString text = f > 0 ? u"+"_s : QString();
    if (f == std::floor(f))
        text += QString::number(static_cast<long long>(f));
    else
        text += QString::number(f, 'f', 1);
    return text;
}

QString argbText(double value)
{
    // A double holds every 32-bit colour exactly. Going through a signed 64-bit integer keeps the
    // step to 32 bits defined for a negative value too, where a direct conversion would not be.
    // 4278190080 reads "ARGB(255,0,0,0)".
    const auto c = static_cast<uint32_t>(static_cast<int64_t>(value));
    return u"ARGB(%1,%2,%3,%4)"_s.arg((c >> 24) & 0xff).arg((c >> 16) & 0xff).arg((c >> 8) & 0xff).arg(c & 0xff);
}

} // namespace

const std::array<EffectType, kEffectTypeCount> &allEffectTypes()
{
    // Built once on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<EffectType, kEffectTypeCount> types = [] {
        std::array<EffectType, kEffectTypeCount> out {};
        for (int i = 0; i < kEffectTypeCount; ++i)
            out[i] = static_cast<EffectType>(i);
        return out;
    }();
    return types;
}

QString effectTypeName(EffectType type)
{
    return QString::fromLatin1(infoOf(type).name);
}

// The match is case-sensitive: "Exposure" finds nothing, and the caller has to handle the empty
// result.
std::optional<EffectType> effectTypeFromName(const QString &name)
{
    for (EffectType type : allEffectTypes()) {
        if (name == QLatin1StringView(infoOf(type).name))
            return type;
    }
    return std::nullopt;
}

double neutralValue(EffectType type)
{
    return infoOf(type).neutral;
}

std::pair<double, double> effectRange(EffectType type)
{
    return {infoOf(type).minimum, infoOf(type).maximum};
}

QString effectTypeLabel(EffectType type)
{
    // Without a default case a compiler can warn about an effect that has no label; a value
    // outside the enum falls through to the empty string.
    switch (type) {
    case EffectType::exposure:
        return tv::tr(u"חשיפה"_s);
    case EffectType::brightness:
        return tv::tr(u"בהירות"_s);
    case EffectType::contrast:
        return tv::tr(u"ניגודיות"_s);
    case EffectType::grayscale:
        return tv::tr(u"שחור לבן"_s);
    case EffectType::saturation:
        return tv::tr(u"רוויה"_s);
    case EffectType::hue:
        return tv::tr(u"גוון"_s);
    case EffectType::sharpness:
        return tv::tr(u"חדות"_s);
    case EffectType::blur:
        return tv::tr(u"טשטוש"_s);
    case EffectType::shadow:
        return tv::tr(u"צללים"_s);
    case EffectType::highlight:
        return tv::tr(u"היילייט"_s);
    case EffectType::stroke:
        return tv::tr(u"עובי מסגרת"_s);
    case EffectType::strokeColor:
        return tv::tr(u"צבע מסגרת"_s);
    case EffectType::strokeExternal:
        return tv::tr(u"מסגרת חיצונית"_s);
    case EffectType::vignette:
        return tv::tr(u"וינייט"_s);
    case EffectType::temperature:
        return tv::tr(u"טמפרטורה"_s);
    case EffectType::wbTint:
        return tv::tr(u"גוון WB"_s);
    }
    return QString();
}

QString effectValueText(EffectType type, double value)
{
    switch (type) {
    case EffectType::exposure:
        return exposureText(value);
    case EffectType::brightness:
    case EffectType::saturation:
        // Measured from the neutral 0.5, with 0 as -100. Saturation reaches +100 at 1, while
        // brightness stops at 0.6 and so at +20.
        return signedText(roundHalfAway((value - 0.5) * 200));
    case EffectType::contrast:
    case EffectType::shadow:
    case EffectType::highlight:
    case EffectType::temperature:
    case EffectType::wbTint:
        return signedText(roundHalfAway(value * 100));
    // The range starts at 0, so any other result takes a plus; the slider's first step, 1/19,
    // reads "+5".
    case EffectType::sharpness: {
        const long long n = roundHalfAway(value * 100);
        return n == 0 ? u"0"_s : u"+"_s + QString::number(n);
    }
    case EffectType::grayscale:
    case EffectType::vignette:
        return QString::number(roundHalfAway(value * 100)) + u"%"_s;
    case EffectType::hue:
        return QString::number(roundHalfAway(value * 360)) + u"°"_s;
    case EffectType::blur:
        // The full range reads as 10px. A slider step of 0.02 is only 0.2px, so neighbouring steps
        // can share a text.
        return QString::number(roundHalfAway(value * 10)) + u"px"_s;
    case EffectType::stroke:
        return QString::number(roundHalfAway(value * 20)) + u"px"_s;
    case EffectType::strokeColor:
        return argbText(value);
    case EffectType::strokeExternal:
        // The value serves as a flag stored as a number: 0.5 and above, including the neutral 1,
        // is the external frame.
        return value >= 0.5 ? tv::tr(u"חיצונית"_s) : tv::tr(u"פנימית"_s);
    }
    return QString();
}

} // namespace tv
