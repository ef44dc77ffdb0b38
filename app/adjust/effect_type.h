#pragma once

// The sixteen basic effects. The enum's order is each effect's index; its
// name is the JSON key, the suffix of the "effects_default_" preferences and
// the key of saved user presets, so names and order must never change.

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace tv {

enum class EffectType {
    exposure,
    brightness,
    contrast,
    grayscale,
    saturation,
    hue,
    sharpness,
    blur,
    shadow,
    highlight,
    stroke,
    strokeColor,
    strokeExternal,
    vignette,
    temperature,
    wbTint,
};

inline constexpr int kEffectTypeCount = 16;

// Every type in index order.
const std::array<EffectType, kEffectTypeCount> &allEffectTypes();

// "exposure", "strokeColor", ...
QString effectTypeName(EffectType type);
// The type whose name equals the text exactly; none for anything else.
std::optional<EffectType> effectTypeFromName(const QString &name);

// The value that leaves the photo unchanged.
double neutralValue(EffectType type);
// (minimum, maximum): every value set through EffectValues::withValue lies
// inside.
std::pair<double, double> effectRange(EffectType type);

// The UI label in the current language (looked up on every call, so it
// follows the language switch).
QString effectTypeLabel(EffectType type);
// The value as the slider rows and the record's text form show it.
QString effectValueText(EffectType type, double value);

} // namespace tv
