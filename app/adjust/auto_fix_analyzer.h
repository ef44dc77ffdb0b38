#pragma once

// The measurements behind the automatic edit and the fixed rules that turn
// them into suggested basic effects. Stateless; the edit store runs it on a
// small decoded copy of each photo.

#include "app/adjust/effect_type.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tv {

// Luma values and channel means in 0..255, saturation in 0..1.
struct ImageStatistics
{
    double meanLuma = 128;
    double medianLuma = 128;
    double lowLuma = 10;
    double highLuma = 240;
    double lumaDeviation = 50;
    double meanRed = 128;
    double meanGreen = 128;
    double meanBlue = 128;
    double redDeviation = 50;
    double greenDeviation = 50;
    double blueDeviation = 50;
    double meanSaturation = 0.35;
};

// Effect -> value, in the order the rules add them.
using EffectSuggestions = std::vector<std::pair<EffectType, double>>;

struct AutoFixSuggestion
{
    EffectSuggestions values; // already scaled by the strength
    QString message;
};

class AutoFixAnalyzer
{
public:
    // Over RGBA bytes (alpha ignored). An image without pixels gives the
    // default record, which stands for an ordinary photo.
    ImageStatistics statistics(const QByteArray &rgba) const;
    EffectSuggestions suggest(const ImageStatistics &stats) const;
    // What the values do, one phrase each, in the current language.
    QString message(const EffectSuggestions &values) const;

    // The first bin at which the running count reaches round(n * p / 100);
    // 255 when it never does.
    static int percentile(const std::array<int64_t, 256> &histogram, int64_t pixelCount, double percent);

    // Each value moved from the neutral value towards itself by the
    // strength (clamped to 0..1), order kept.
    static EffectSuggestions scaled(const EffectSuggestions &raw, double strength);
};

} // namespace tv
