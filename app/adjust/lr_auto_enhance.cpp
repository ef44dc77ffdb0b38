/*
 * Turns the pixels of a photo into camera-raw slider values. A file is decoded to a small upright
 * copy, one pass over its bytes gathers a brightness histogram, saturation and near-neutral colour
 * sums, and formulas map percentiles and averages to settings. Exposure is settled first, because
 * highlights, shadows, whites and blacks are judged on tones already moved by a raise. Strength
 * must enter each value once, at one of two places, and snapping to the slider's steps comes last.
 */
#include "app/adjust/lr_auto_enhance.h"

#include "app/adjust/lr_slider_spec.h"

#include "common/image_limits.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_reader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// sRGB decoding to linear light, both on 0..1. Exposure gains are multiplications, which hold in
// linear light only; lin(0.5) is about 0.214.
double lin(double t)
{
    return t <= 0.04045 ? t / 12.92 : std::pow((t + 0.055) / 1.055, 2.4);
}

// The inverse of lin, back to the encoded scale on which the percentiles and thresholds are
// written.
double enc(double t)
{
    return t <= 0.0031308 ? t * 12.92 : 1.055 * std::pow(t, 0.4166666666666667) - 0.055;
}

struct Statistics
{
    std::array<qint64, 256> histogram {};
    qint64 pixels = 0;
    double saturationSum = 0;
    qint64 neutral = 0;
    double sumR = 0;
    double sumG = 0;
    double sumB = 0;
};

Statistics measure(const QByteArray &rgba)
{
    // The transfer function of each byte value once, not per pixel.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table {};
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = lin(i / 255.0);
        return table;
    }();
    Statistics s;
    s.pixels = rgba.size() / 4;
    const auto *p = reinterpret_cast<const uchar *>(rgba.constData());
    for (qint64 i = 0; i < s.pixels; ++i, p += 4) {
        const double r = p[0] / 255.0;
        const double g = p[1] / 255.0;
        const double b = p[2] / 255.0;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        // Brightness is weighted on the encoded bytes, so the bins share the scale of the
        // thresholds used later.
        const int bin = std::clamp(int(std::lround(y * 255.0)), 0, 255);
        ++s.histogram[size_t(bin)];
        const double mx = std::max({r, g, b});
        const double mn = std::min({r, g, b});
        const double q = mx > 0 ? (mx - mn) / mx : 0.0;
        s.saturationSum += q;
        // Near-grey mid-tones show which way grey leans. A pixel of (120, 110, 100) has y about
        // 0.44 and q about 0.17, so it counts.
        if (y > 0.2 && y < 0.85 && q < 0.3) {
            ++s.neutral;
            s.sumR += linear[p[0]];
            s.sumG += linear[p[1]];
            s.sumB += linear[p[2]];
        }
    }
    return s;
}

// Walks up the histogram until the running count reaches the share p: of 1000 pixels, 0.005 asks
// for 5. With no pixels the target is 0 and bin 0 answers at once.
double percentile(const Statistics &s, double p)
{
    const double target = p * double(s.pixels);
    qint64 running = 0;
    for (int k = 0; k < 256; ++k) {
        running += s.histogram[size_t(k)];
        if (double(running) >= target)
            return k / 255.0;
    }
    return 1.0;
}

} // namespace

LrEnhanceValues autoEnhanceValues(const QByteArray &rgba, double strength)
{
    const Statistics st = measure(rgba);
    const double d = double(st.pixels);
    // p05 is the 0.5 % point and p5 the 5 % point. p95m keeps the unmoved 95 % value for the
    // contrast rule, since p95 may be remapped.
    double p05 = percentile(st, 0.005);
    const double p5 = percentile(st, 0.05);
    double p10 = percentile(st, 0.1);
    const double p50 = percentile(st, 0.5);
    const double p95m = percentile(st, 0.95);
    const double p98 = percentile(st, 0.98);
    double p995 = percentile(st, 0.995);
    double p95 = p95m;
    const double s = std::clamp(strength, 0.0, 1.0);

    // Damped stops towards a median of 0.46 or 0.56; medians from 0.4 to 0.62 are left alone. A
    // median of 0.3 gives 0.7 * log2(0.179 / 0.073), about 0.9, and strength 0.75 makes that 0.68.
    double u = 0;
    if (p50 < 0.4)
        u = 0.7 * std::log2(lin(0.46) / std::max(lin(p50), 0.002));
    else if (p50 > 0.62)
        u = 0.6 * std::log2(lin(0.56) / lin(p50));
    double e = std::clamp(u * s, -1.5, 1.8);
    // A raise stops where the 98 % point would reach 0.9; if it is there already, the raise falls
    // to 0.
    if (e > 0)
        e = std::min(e, std::max(0.0, std::log2(lin(0.9) / std::max(lin(p98), 0.002))));

    // A brighter photo moves its tonal points: the rules below judge the
    // photo as it will look.
    const double gain = std::pow(2.0, e);
    auto remap = [gain](double x) { return enc(std::min(lin(x) * gain, 1.0)); };
    if (e > 0) {
        p05 = remap(p05);
        p10 = remap(p10);
        p95 = remap(p95);
        p995 = remap(p995);
    }
    qint64 nearWhite = 0;
    for (int i = 0; i < 256; ++i) {
        const double value = e > 0 ? remap(i / 255.0) : i / 255.0;
        if (value >= 0.97)
            nearWhite += st.histogram[size_t(i)];
    }
    const double h = d > 0 ? double(nearWhite) / d : 0.0;

    LrEnhanceValues out;
    out.emplace_back(u"Exposure2012"_s, e);
    // One percent of near-white pixels gives 25 and a p95 of 0.95 adds 12: 37 before strength,
    // negated to pull highlights down.
    out.emplace_back(u"Highlights2012"_s, -std::clamp(h * 2500 + std::max(p95 - 0.85, 0.0) * 120, 0.0, 70.0) * s);
    out.emplace_back(u"Shadows2012"_s, std::clamp(std::max(0.16 - p10, 0.0) * 280, 0.0, 40.0) * s);
    out.emplace_back(u"Whites2012"_s, std::clamp((0.95 - p995) * 160, -35.0, 25.0) * s);
    out.emplace_back(u"Blacks2012"_s, std::clamp((0.025 - p05) * 320, -35.0, 20.0) * s);
    const double spread = p95m - p5;
    out.emplace_back(u"Contrast2012"_s, spread < 0.65 ? std::clamp((0.65 - spread) * 70, 0.0, 25.0) : 0.0);
    const double m = d > 0 ? st.saturationSum / d : 0.0;
    out.emplace_back(u"Vibrance"_s, m < 0.32 ? std::clamp((0.32 - m) * 110, 0.0, 30.0) : 0.0);
    out.emplace_back(u"Saturation"_s, m < 0.2 ? std::clamp((0.2 - m) * 25, 0.0, 5.0) : 0.0);
    if (double(st.neutral) > 0.03 * d) {
        const double n = double(st.neutral);
        const double mR = st.sumR / n;
        const double mG = st.sumG / n;
        const double mB = st.sumB / n;
        // More blue than red gives a positive value: a ratio of 1.2 yields about 10. Results
        // closer to zero than 3 become 0, but the entry is still written.
        double temperature = std::clamp(std::log(mB / mR) * 55, -25.0, 25.0);
        if (std::abs(temperature) < 3 || !std::isfinite(temperature))
            temperature = 0;
        double tint = std::clamp(std::log(mG / std::sqrt(mR * mB)) * 70, -20.0, 20.0);
        if (std::abs(tint) < 3 || !std::isfinite(tint))
            tint = 0;
        out.emplace_back(u"IncrementalTemperature"_s, temperature);
        out.emplace_back(u"IncrementalTint"_s, tint);
    }

    const QHash<QString, LrSliderSpec> &specs = lrSliderSpecsByKey();
    // Five values took strength above, exposure through e; the others take it here. Scaling those
    // five again would square it, turning 0.75 into about 0.56.
    for (auto &[key, value] : out) {
        const bool carriesStrength = key == u"Exposure2012"_s || key == u"Highlights2012"_s || key == u"Shadows2012"_s
            || key == u"Whites2012"_s || key == u"Blacks2012"_s;
        if (!carriesStrength)
            value *= s;
        if (const auto spec = specs.constFind(key); spec != specs.constEnd())
            value = spec->snap(value);
    }
    return out;
}

QByteArray decodeForEnhancement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    std::unique_ptr<codecs::ImageReader> reader
        = codecs::openImageReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!reader)
        return {};
    // The size comes from the header, before any pixel buffer: a crafted
    // header never gets an allocation of its claimed size.
    const codecs::FrameInfo &info = reader->info();
    if (!imageDimensionsAcceptable(info.width, info.height))
        return {};
    // Orientations 5 to 8 swap the axes. A 4000x3000 frame with orientation 6 is 3000x4000
    // upright, so it is scaled to 256x341, and the decoder is asked for 341x256 in the frame's own
    // axes.
    const bool turned = info.orientation >= 5 && info.orientation <= 8;
    const double uprightWidth = turned ? info.height : info.width;
    const double uprightHeight = turned ? info.width : info.height;
    // The statistics are shares of pixels, so a photo narrower than the
    // analysis width is read at its own size rather than enlarged.
    const double scale = std::min(1.0, kAutoEnhanceWidth / uprightWidth);
    const auto width = uint32_t(std::max(1L, std::lround(uprightWidth * scale)));
    const auto height = uint32_t(std::max(1L, std::lround(uprightHeight * scale)));
    codecs::DecodedImage image;
    if (!codecs::decodeScaledUpright(*reader, turned ? height : width, turned ? width : height, image))
        return {};
    reader.reset();
    if (image.pixels.empty())
        return {};
    return QByteArray(reinterpret_cast<const char *>(image.pixels.data()), qsizetype(image.pixels.size()));
}

std::optional<LrEnhanceValues> autoEnhanceFile(const QString &path, double strength)
{
    const QByteArray pixels = decodeForEnhancement(path);
    // Fewer than 4 bytes hold no whole pixel, so a failed decode ends as no result and not as
    // values computed from nothing.
    if (pixels.size() < 4)
        return std::nullopt;
    return autoEnhanceValues(pixels, strength);
}

} // namespace tv
