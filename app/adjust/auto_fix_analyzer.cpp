/*
 * Measures an image from its RGBA bytes and turns the figures into a short list of effect values
 * and a sentence about them. statistics() walks the pixels once, filling four histograms and
 * running sums; percentile() and deviationOf() then work from the histograms alone. suggest()
 * applies a separate rule per effect, and several rules drop a result close to neutral. scaled()
 * weakens such a list and message() words it. Nothing is kept between calls.
 */
#include "app/adjust/auto_fix_analyzer.h"

#include "app/core/texts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Standard deviation in 256 steps instead of one per pixel: half the pixels at 100 and half at
// 200, mean 150, give 50. n must not be zero, which statistics() ensures by returning early.
double deviationOf(const std::array<int64_t, 256> &histogram, double mean, int64_t n)
{
    double sum = 0;
    for (int j = 0; j < 256; ++j)
        sum += double(histogram[j]) * (j - mean) * (j - mean);
    return std::sqrt(sum / double(n));
}

} // namespace

int AutoFixAnalyzer::percentile(const std::array<int64_t, 256> &histogram, int64_t pixelCount, double percent)
{
    // 1000 pixels at 5 % need a running count of 50. With 9 pixels the target rounds to 0, so bin
    // 0 is returned at once.
    const auto target = static_cast<int64_t>(std::llround(double(pixelCount) * percent / 100.0));
    int64_t running = 0;
    for (int j = 0; j < 256; ++j) {
        running += histogram[j];
        if (running >= target)
            return j;
    }
    return 255;
}

ImageStatistics AutoFixAnalyzer::statistics(const QByteArray &rgba) const
{
    std::array<int64_t, 256> red {}, green {}, blue {}, luma {};
    double sumR = 0, sumG = 0, sumB = 0, sumL = 0, sumS = 0;
    // Whole pixels only; up to three trailing bytes are left out.
    const int64_t n = rgba.size() / 4;
    if (n == 0)
        return ImageStatistics {};
    const auto *p = reinterpret_cast<const uint8_t *>(rgba.constData());
    for (int64_t i = 0; i < n; ++i, p += 4) {
        const int r = p[0], g = p[1], b = p[2];
        // The weights add up to 1, so a grey keeps its level; pure red gives 76. The clamp keeps
        // the result a valid histogram index.
        const int l = std::clamp(static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b)), 0, 255);
        ++red[r];
        ++green[g];
        ++blue[b];
        ++luma[l];
        sumR += r;
        sumG += g;
        sumB += b;
        sumL += l;
        const double fr = r / 255.0, fg = g / 255.0, fb = b / 255.0;
        const double mx = std::max({fr, fg, fb});
        const double mn = std::min({fr, fg, fb});
        // Greys add no saturation. Skipping them also avoids 0 / 0 for black and white, where the
        // divisor below is zero. (200, 100, 100) adds 0.476.
        if (mx != mn) {
            const double lightness = (mx + mn) / 2;
            sumS += (mx - mn) / (1 - std::abs(2 * lightness - 1));
        }
    }
    ImageStatistics s;
    s.lowLuma = percentile(luma, n, 5);
    s.highLuma = percentile(luma, n, 95);
    s.medianLuma = percentile(luma, n, 50);
    s.meanLuma = sumL / double(n);
    s.meanRed = sumR / double(n);
    s.meanGreen = sumG / double(n);
    s.meanBlue = sumB / double(n);
    // The deviations need the means, so those are set first.
    s.lumaDeviation = deviationOf(luma, s.meanLuma, n);
    s.redDeviation = deviationOf(red, s.meanRed, n);
    s.greenDeviation = deviationOf(green, s.meanGreen, n);
    s.blueDeviation = deviationOf(blue, s.meanBlue, n);
    s.meanSaturation = sumS / double(n);
    return s;
}

EffectSuggestions AutoFixAnalyzer::suggest(const ImageStatistics &stats) const
{
    EffectSuggestions out;

    // Medians between 0.45 and 0.62 count as well exposed and get a lift that falls from 6 to 0
    // across the band. Darker ones are lifted in full (0.3 gives 15), brighter ones lowered at
    // half the rate (0.8 gives -9).
    const double m = stats.medianLuma / 255;
    double exposure;
    if (m < 0.45)
        exposure = (0.45 - m) * 100;
    else if (m > 0.62)
        exposure = (0.62 - m) * 100 * 0.5;
    else
        exposure = (1 - std::clamp((m - 0.45) / (0.62 - 0.45), 0.0, 1.0)) * 6;
    exposure = std::clamp(exposure, -100.0, 100.0);
    if (std::abs(exposure) > 1)
        out.emplace_back(EffectType::exposure, exposure);

    // The span between the 5 % and 95 % levels: 60 to 140 is 0.314 and asks for contrast 0.082.
    const double range = (stats.highLuma - stats.lowLuma) / 255;
    double contrast = 0;
    if (range < 0.45)
        contrast = (0.45 - range) * 0.6;
    else if (range > 0.92)
        contrast = -(range - 0.92) * 0.5;
    contrast = std::clamp(contrast, -1.0, 1.0);
    if (std::abs(contrast) > 0.04)
        out.emplace_back(EffectType::contrast, contrast);

    // Flat photos get the most sharpening; the rule always yields 0.15..0.25.
    const double a = std::clamp(stats.lumaDeviation / 60, 0.0, 1.0);
    // A deviation of 30 gives a = 0.5 and sharpness 0.2.
    const double sharpness = std::clamp(0.25 - 0.1 * a, 0.0, 0.5);
    if (sharpness > 0.05)
        out.emplace_back(EffectType::sharpness, sharpness);

    // A red cast is cooled, a blue cast warmed.
    const double cast = (stats.meanRed - stats.meanBlue) / 255;
    // Differences up to 0.1, about 25 levels, are left alone. Red 150 against blue 99 is a cast of
    // 0.2 and gives -0.08.
    double temperature = 0;
    if (cast > 0.1)
        temperature = -(cast - 0.1) * 0.8;
    else if (cast < -0.1)
        temperature = (-cast - 0.1) * 0.8;
    temperature = std::clamp(temperature, -0.5, 0.5);
    if (std::abs(temperature) > 0.03)
        out.emplace_back(EffectType::temperature, temperature);

    // A low level of 5 gives 0.15, and 0 gives the most, 0.3.
    if (stats.lowLuma < 10)
        out.emplace_back(EffectType::shadow, std::clamp((10 - stats.lowLuma) / 10 * 0.3, 0.0, 0.5));

    // Level 250 gives -0.175; level 150 gives 0.12.
    if (stats.highLuma > 245)
        out.emplace_back(EffectType::highlight, -std::clamp((stats.highLuma - 245) / 10 * 0.35, 0.0, 0.4));
    else if (stats.highLuma < 180)
        out.emplace_back(EffectType::highlight, std::clamp((180 - stats.highLuma) / 75 * 0.3, 0.0, 0.35));

    if (stats.meanSaturation < 0.6) {
        // 0.5 leaves the colours as they are. A mean of 0.35 gives 0.555.
        const double s = std::clamp(0.5 + (0.6 - stats.meanSaturation) * 0.22, 0.0, 1.0);
        if (std::abs(s - 0.5) > 0.01)
            out.emplace_back(EffectType::saturation, s);
    }
    return out;
}

QString AutoFixAnalyzer::message(const EffectSuggestions &values) const
{
    // The pointer leads into the list itself; null means the effect is absent.
    auto find = [&](EffectType type) -> const double * {
        for (const auto &e : values) {
            if (e.first == type)
                return &e.second;
        }
        return nullptr;
    };
    // Phrases follow the order of these tests, not that of the list. Effects without a test here
    // add nothing, so a list of only such effects reads like an empty one.
    QStringList phrases;
    if (const double *v = find(EffectType::exposure))
        phrases << (*v > 0 ? tv::tr(u"הבהרת חשיפה"_s) : tv::tr(u"הכהיית חשיפה"_s));
    if (const double *v = find(EffectType::contrast))
        phrases << (*v > 0 ? tv::tr(u"הגברת ניגודיות"_s) : tv::tr(u"הפחתת ניגודיות"_s));
    if (find(EffectType::sharpness))
        phrases << tv::tr(u"חידוד תמונה"_s);
    if (const double *v = find(EffectType::temperature))
        phrases << (*v >= 0 ? tv::tr(u"חימום גוון צבע"_s) : tv::tr(u"קירור גוון צבע"_s));
    if (find(EffectType::shadow))
        phrases << tv::tr(u"שחרור צללים"_s);
    if (const double *v = find(EffectType::highlight))
        phrases << (*v >= 0 ? tv::tr(u"הגברת היילייטים"_s) : tv::tr(u"שחזור היילייטים"_s));
    if (find(EffectType::saturation))
        phrases << tv::tr(u"חיזוק צבעים"_s);
    if (phrases.isEmpty())
        return tv::tr(u"התמונה נראית מעולה, לא נדרש תיקון"_s);
    return phrases.join(u" • "_s);
}

EffectSuggestions AutoFixAnalyzer::scaled(const EffectSuggestions &raw, double strength)
{
    const double k = std::clamp(strength, 0.0, 1.0);
    EffectSuggestions out;
    out.reserve(raw.size());
    for (const auto &[type, v] : raw) {
        const double neutral = neutralValue(type);
        // With neutral 0.5 and strength 0.75, 0.555 becomes 0.54125. At strength 0 the entries
        // stay in the list at their neutral values.
        out.emplace_back(type, (v - neutral) * k + neutral);
    }
    return out;
}

} // namespace tv
