#pragma once

// One photo's stored values of the basic effects: an immutable record that
// every screen, print preparation, the collage and saved presets share. A
// type that is not stored is neutral; a stored entry may hold the neutral
// value (setting a slider back to neutral keeps its entry), so "is the photo
// edited" is hasEffects(), never "is the record empty".

#include "app/adjust/effect_type.h"

#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

// 4 x 5 colour matrix in row order: rows give red, green, blue and alpha
// out, the first four columns multiply red, green, blue and alpha in, the
// fifth is an offset in colour units of 0..255.
using ColorMatrix = std::array<double, 20>;

// How a photo is drawn with its effects: a colour matrix and a Gaussian
// blur, each optional.
struct EffectPaint
{
    bool antiAlias = true;
    bool highFilterQuality = true;
    std::optional<ColorMatrix> colorFilter;
    std::optional<double> blurSigma; // in pixels, both directions, edges clamped

    bool hasFilters() const { return colorFilter.has_value() || blurSigma.has_value(); }
    // The image as this paint draws it: the colour matrix on straight
    // (not premultiplied) colour first, then the blur. Same size, ARGB32.
    QImage apply(const QImage &image) const;
};

class EffectValues
{
public:
    using Entry = std::pair<EffectType, double>;

    EffectValues() = default;

    // Stored entries in the order they were first set.
    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    std::optional<double> storedValue(EffectType type) const;

    // The stored value, else the neutral one. The border side always reads
    // 1: borders are drawn outside the photo whatever was stored.
    double valueOf(EffectType type) const;
    // A copy with the type set to the value clamped to its range; the entry
    // is kept even when it equals the neutral value.
    EffectValues withValue(EffectType type, double value) const;
    // A copy without the type's entry: the effect is back at its neutral
    // value and no longer stored.
    EffectValues without(EffectType type) const;
    // True when at least one stored entry differs from its neutral value.
    bool hasEffects() const;
    // True when the type is stored with a value other than its neutral one.
    bool isNonNeutral(EffectType type) const;

    // Every stored entry under its name, in order, neutral entries included.
    nlohmann::ordered_json toJson() const;
    // Unknown names and values that are not numbers are skipped silently;
    // values are kept as given (no clamping).
    static EffectValues fromJson(const nlohmann::json &json);

    // "ImageEffectsModel(...)" with each entry's label and value text.
    QString toString() const;

    // Compares stored entries, not effective values, in any order.
    friend bool operator==(const EffectValues &a, const EffectValues &b);
    size_t hash() const;

    // The matrix of the colour effects, the identity for an unedited photo.
    // The on-screen cell view draws positive exposure its own way and asks
    // for it to be left out.
    static ColorMatrix colorMatrix(const EffectValues &effects, bool skipPositiveExposure = false);
    // Scale is a length in pixels chosen by the caller (the collage passes
    // its canvas's shorter side); the blur's sigma grows with it.
    static EffectPaint toPaint(const std::optional<EffectValues> &effects, double scale);

private:
    std::vector<Entry> m_entries;
};

inline size_t qHash(const EffectValues &values, size_t seed = 0)
{
    return values.hash() ^ seed;
}

} // namespace tv
