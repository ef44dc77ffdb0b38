/*
 * Builds one colour matrix from the stored effect values and paints images with it, followed by an
 * optional Gaussian blur. A matrix is 4 rows (red, green, blue, alpha) of 5 numbers: four channel
 * factors and an offset in 0..255 units. colorMatrix() multiplies the builders' results for the
 * effects that are not neutral, toPaint() adds the blur width, and apply() runs both over the
 * pixels. Intermediate products are not clamped; values are cut to bytes only when a pixel is
 * written.
 */
#include "app/adjust/color_matrix.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tv {

namespace {

// Each colour becomes gain * level + offset. Indices 0, 6 and 12 are the channels' own factors, 4,
// 9 and 14 their offsets; the alpha row stays as it is.
ColorMatrix gainOffset(double gain, double offset)
{
    ColorMatrix m = identityColorMatrix();
    m[0] = m[6] = m[12] = gain;
    m[4] = m[9] = m[14] = offset;
    return m;
}

// Without offsets black stays black whatever the factors are.
ColorMatrix diagonal(double red, double green, double blue)
{
    ColorMatrix m = identityColorMatrix();
    m[0] = red;
    m[6] = green;
    m[12] = blue;
    return m;
}

// Fills the 3 x 3 colour part only, so colours take nothing from alpha and get no offset.
ColorMatrix colourRows(const double (&rows)[3][3])
{
    ColorMatrix m = identityColorMatrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r * 5 + c] = rows[r][c];
    }
    return m;
}

double clampUnit(double v)
{
    return std::clamp(v, -1.0, 1.0);
}

} // namespace

ColorMatrix identityColorMatrix()
{
    return {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
}

ColorMatrix multiplyColorMatrices(const ColorMatrix &first, const ColorMatrix &second)
{
    ColorMatrix out {};
    for (int j = 0; j < 4; ++j) {
        for (int l = 0; l < 5; ++l) {
            double sum = 0;
            for (int a = 0; a < 4; ++a)
                sum += first[j * 5 + a] * second[a * 5 + l];
            // Acts as if both matrices had a fifth row 0 0 0 0 1. With first = gain 2, offset 10
            // and second = gain 1, offset 5, the offset is 2 * 5 + 10 = 20: level 100 becomes 220,
            // the same as 2 * (100 + 5) + 10.
            if (l == 4)
                sum += first[j * 5 + 4];
            out[j * 5 + l] = sum;
        }
    }
    return out;
}

double normalizedExposure(double value)
{
    return std::clamp(value / 100.0, -1.0, 1.0);
}

ColorMatrix exposureMatrix(double value)
{
    const double n = normalizedExposure(value);
    if (n == 0)
        return identityColorMatrix();
    if (n > 0) {
        // Lifts the darks towards white and keeps white where it is.
        const double g = 1 - 0.55 * n;
        // Value 50 gives gain 0.725 and offset 70.1: black rises to 70 and 255 stays 255.
        return gainOffset(g, (1 - g) * 255);
    }
    // Darkening is a pure gain on a power curve: about -23.3 halves the levels, -100 leaves some 5
    // % of them.
    return gainOffset(std::pow(2.0, n * 18 / 4.2), 0);
}

ColorMatrix brightnessMatrix(double value)
{
    // 0.5 is neutral; 0.6 adds 56.1 to each colour. The value is not clamped here.
    return gainOffset(1, (value - 0.5) * 2.2 * 255);
}

ColorMatrix contrastMatrix(double value)
{
    // Mid-grey 128 stays fixed.
    const double g = 1 + 0.55 * clampUnit(value);
    // Value 1 gives gain 1.55 and offset -70.4, so level 200 becomes 239.6.
    return gainOffset(g, (1 - g) * 128);
}

// Moves each colour away from or towards its weighted grey. 0.5 gives s = 1 and the identity, 0
// gives full grey, 1 doubles the distance from grey. The weights add up to 1, so each row does too
// and greys do not change.
ColorMatrix saturationMatrix(double value)
{
    const double s = 2 * value;
    const double wr = 0.3086, wg = 0.6094, wb = 0.082;
    const double k = 1 - s;
    const double rows[3][3]
        = {{wr * k + s, wg * k, wb * k}, {wr * k, wg * k + s, wb * k}, {wr * k, wg * k, wb * k + s}};
    return colourRows(rows);
}

// Blends from the picture at 0 to its luma at 1, with the luma weights AutoFixAnalyzer uses. The
// value is taken as it comes, so 0..1 is up to the caller.
ColorMatrix grayscaleMatrix(double value)
{
    const double g = value;
    const double k = 1 - g;
    const double rows[3][3] = {{0.299 * g + k, 0.587 * g, 0.114 * g},
                               {0.299 * g, 0.587 * g + k, 0.114 * g},
                               {0.299 * g, 0.587 * g, 0.114 * g + k}};
    return colourRows(rows);
}

// The value is a share of a full turn: 0.5 rotates by 180 degrees. Each row adds up to 1 at any
// angle, so greys keep their level.
ColorMatrix hueMatrix(double value)
{
    // The hue rotation of CSS filter effects (feColorMatrix hueRotate).
    const double theta = value * 360 * 0.017453292519944444;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double rows[3][3] = {
        {0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s},
        {0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s},
        {0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s},
    };
    return colourRows(rows);
}

ColorMatrix temperatureMatrix(double value)
{
    // Red never drops below 0.8 while blue spans 0.75..1.25: cooling is
    // gentler on skin than warming is.
    const double v = clampUnit(value);
    // At 1 the factors are 1.25, 1.05 and 0.75; at -1 they are 0.8, 0.95 and 1.25.
    return diagonal(std::clamp(1 + 0.25 * v, 0.8, 1.25), std::clamp(1 + 0.05 * v, 0.9, 1.1),
                    std::clamp(1 - 0.25 * v, 0.75, 1.25));
}

// Positive values raise red and blue and lower green, towards magenta: 1 gives 1.15, 0.8 and 1.1.
// Negative values go towards green: -1 gives 0.85, 1.2 and 0.9.
ColorMatrix wbTintMatrix(double value)
{
    const double v = clampUnit(value);
    return diagonal(std::clamp(1 + 0.15 * v, 0.85, 1.15), std::clamp(1 - 0.2 * v, 0.8, 1.2),
                    std::clamp(1 + 0.1 * v, 0.9, 1.1));
}

ColorMatrix shadowMatrix(double value)
{
    // Same shape as positive exposure: white stays white.
    const double g = 1 - 0.45 * clampUnit(value);
    // Value 0.3 gives gain 0.865 and offset 34.4. A negative value gives a gain above 1 with a
    // negative offset, which deepens the darks.
    return gainOffset(g, (1 - g) * 255);
}

ColorMatrix highlightMatrix(double value)
{
    return gainOffset(1 + 0.45 * clampUnit(value), 0);
}

// Each new factor is multiplied in from the right, so it acts on the pixel before the ones already
// taken: highlight works first and exposure last. Gains and offsets do not commute, so changing
// the order of the calls changes the picture.
ColorMatrix EffectValues::colorMatrix(const EffectValues &effects, bool skipPositiveExposure)
{
    ColorMatrix m = identityColorMatrix();
    auto take = [&](EffectType type, bool when, ColorMatrix (*builder)(double)) {
        if (when)
            m = multiplyColorMatrices(m, builder(effects.valueOf(type)));
    };
    const double exposure = effects.valueOf(EffectType::exposure);
    // skipPositiveExposure leaves out only the lift; a negative exposure is still applied.
    take(EffectType::exposure, exposure != 0 && !(skipPositiveExposure && normalizedExposure(exposure) > 0),
         exposureMatrix);
    // Brightness and saturation rest at 0.5, the other effects here at 0. Each test must match the
    // value at which its builder gives the identity.
    take(EffectType::brightness, effects.valueOf(EffectType::brightness) != 0.5, brightnessMatrix);
    take(EffectType::contrast, effects.valueOf(EffectType::contrast) != 0, contrastMatrix);
    take(EffectType::saturation, effects.valueOf(EffectType::saturation) != 0.5, saturationMatrix);
    take(EffectType::grayscale, effects.valueOf(EffectType::grayscale) > 0, grayscaleMatrix);
    take(EffectType::hue, effects.valueOf(EffectType::hue) != 0, hueMatrix);
    take(EffectType::temperature, effects.valueOf(EffectType::temperature) != 0, temperatureMatrix);
    take(EffectType::wbTint, effects.valueOf(EffectType::wbTint) != 0, wbTintMatrix);
    take(EffectType::shadow, effects.valueOf(EffectType::shadow) != 0, shadowMatrix);
    take(EffectType::highlight, effects.valueOf(EffectType::highlight) != 0, highlightMatrix);
    return m;
}

EffectPaint EffectValues::toPaint(const std::optional<EffectValues> &effects, double scale)
{
    EffectPaint paint;
    // An empty paint sets neither filter nor blur, and apply() then only converts the format.
    if (!effects || !effects->hasEffects())
        return paint;
    const ColorMatrix m = colorMatrix(*effects);
    const ColorMatrix identity = identityColorMatrix();
    for (size_t i = 0; i < m.size(); ++i) {
        // One entry that differs is enough. If none does, the filter stays unset and apply() skips
        // its pixel loop.
        if (std::abs(m[i] - identity[i]) > 1e-4) {
            paint.colorFilter = m;
            break;
        }
    }
    const double blur = effects->valueOf(EffectType::blur);
    if (blur > 0)
        paint.blurSigma = blur * scale * 0.012;
    return paint;
}

namespace {

uchar toByte(double v)
{
    // Matrix results may fall outside 0..255; without the clamp the cast would wrap them round to
    // unrelated levels.
    return static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
}

// Gaussian weights out to three sigmas, which holds all but 0.3 % of the
// curve.
std::vector<double> gaussianKernel(double sigma)
{
    // Sigma must be above 0, which apply() checks. Sigma 0.6 gives radius 2 and five weights.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> k(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        k[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += k[i + radius];
    }
    // The weights are made to add up to 1, so an even area keeps its level despite the cut-off
    // tails.
    for (double &w : k)
        w /= sum;
    return k;
}

// acc[i] += weight * from[i]: kept apart, with nothing aliased, so that the
// compiler runs it on vector registers.
template<typename T> void addWeighted(double *__restrict acc, const T *__restrict from, double weight, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        acc[i] += weight * double(from[i]);
}

// One pass along rows (horizontal) or columns on premultiplied pixels, so
// transparent neighbours do not bleed their hidden colour in; edge pixels
// are repeated beyond the border. Every output pixel sums its taps in the
// same order whichever way the pass runs, and whole rows are added at once:
// wide blurs (a contain-fitted photo's backdrop) took seconds when each tap
// fetched its pixel on its own.
QImage blurPass(const QImage &src, const std::vector<double> &k, bool horizontal)
{
    const int w = src.width(), h = src.height();
    const int radius = static_cast<int>(k.size() / 2);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (w <= 0 || h <= 0)
        return out;
    const size_t rowValues = size_t(w) * 4;
    // The channels as numbers; floats hold 0..255 exactly in half the room.
    const auto channels = [](const QRgb *line, int count, auto *to) {
        for (int x = 0; x < count; ++x) {
            to[4 * x] = qRed(line[x]);
            to[4 * x + 1] = qGreen(line[x]);
            to[4 * x + 2] = qBlue(line[x]);
            to[4 * x + 3] = qAlpha(line[x]);
        }
    };
    // Sums are rounded only once, after the last tap of the pass.
    const auto store = [](const double *acc, int count, QRgb *dst) {
        for (int x = 0; x < count; ++x)
            dst[x] = qRgba(toByte(acc[4 * x]), toByte(acc[4 * x + 1]), toByte(acc[4 * x + 2]), toByte(acc[4 * x + 3]));
    };
    // Taken once: scanLine() on the threads below would detach each time.
    uchar *const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    const auto outLine = [outBits, outStride](int y) { return reinterpret_cast<QRgb *>(outBits + outStride * y); };
    // Output rows depend on the source alone, so bands of them run on
    // threads of their own when the pass is long enough to be worth it.
    const auto inBands = [h, taps = k.size(), w](const std::function<void(int, int)> &rowsFromTo) {
        // One band for each 40 million pixel-taps, at most 8 and no more than the machine's
        // threads. 1000 x 1000 pixels with 5 taps stay on the calling thread; 4000 x 3000 with 61
        // taps reach the limit.
        const double work = double(w) * h * double(taps);
        const int bands = std::clamp(int(work / 4e7), 1, std::max(1, std::min(8, QThread::idealThreadCount())));
        if (bands == 1) {
            rowsFromTo(0, h);
            return;
        }
        // Each band ends where the next begins: 10 rows in 3 bands are 0-3, 3-6 and 6-10. The
        // product is taken in 64 bits so that it cannot overflow. The calling thread does the
        // first band itself.
        std::vector<std::thread> threads;
        for (int b = 1; b < bands; ++b)
            threads.emplace_back(rowsFromTo, int(int64_t(h) * b / bands), int(int64_t(h) * (b + 1) / bands));
        rowsFromTo(0, int(int64_t(h) / bands));
        // The bands work on this call's buffers by reference, so all must finish before it
        // returns.
        for (std::thread &thread : threads)
            thread.join();
    };
    if (horizontal) {
        inBands([&](int from, int to) {
            // The row with its edge pixels repeated radius times either side.
            std::vector<float> padded(size_t(w + 2 * radius) * 4);
            // Each band has buffers of its own; only the source is shared, and it is just read.
            std::vector<double> acc(rowValues);
            for (int y = from; y < to; ++y) {
                channels(reinterpret_cast<const QRgb *>(src.constScanLine(y)), w, padded.data() + size_t(radius) * 4);
                // With three pixels a b c and radius 2 the row becomes a a a b c c c, so the sums
                // below need no border test.
                for (int i = 0; i < radius; ++i) {
                    std::copy_n(padded.data() + size_t(radius) * 4, 4, padded.data() + size_t(i) * 4);
                    std::copy_n(padded.data() + size_t(radius + w - 1) * 4, 4,
                                padded.data() + size_t(radius + w + i) * 4);
                }
                std::fill(acc.begin(), acc.end(), 0.0);
                // Tap i adds the row shifted by i pixels: output pixel 0 starts from padded pixel
                // 0, which stands for source pixel -radius.
                for (int i = 0; i <= 2 * radius; ++i)
                    addWeighted(acc.data(), padded.data() + size_t(i) * 4, k[size_t(i)], rowValues);
                store(acc.data(), w, outLine(y));
            }
        });
        return out;
    }
    // Columns: every source row once as numbers, then each output row adds
    // its taps' rows in order.
    std::vector<float> rows(rowValues * size_t(h));
    for (int y = 0; y < h; ++y)
        channels(reinterpret_cast<const QRgb *>(src.constScanLine(y)), w, rows.data() + rowValues * size_t(y));
    inBands([&](int from, int to) {
        std::vector<double> acc(rowValues);
        for (int y = from; y < to; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0);
            // The clamp repeats the border rows: row 0 with radius 2 sums rows 0, 0, 0, 1 and 2.
            for (int i = -radius; i <= radius; ++i)
                addWeighted(acc.data(), rows.data() + rowValues * size_t(std::clamp(y + i, 0, h - 1)),
                            k[size_t(i + radius)], rowValues);
            store(acc.data(), w, outLine(y));
        }
    });
    return out;
}

} // namespace

// The colour matrix comes before the blur and works on straight, not premultiplied, colours. The
// image passed in is not changed, since scanLine() detaches shared pixels.
QImage EffectPaint::apply(const QImage &image) const
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (colorFilter) {
        const ColorMatrix &m = *colorFilter;
        for (int y = 0; y < out.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                // All four channels are read before the pixel is overwritten, as each result may
                // depend on each of them.
                const double in[4]
                    = {double(qRed(line[x])), double(qGreen(line[x])), double(qBlue(line[x])), double(qAlpha(line[x]))};
                double o[4];
                for (int r = 0; r < 4; ++r)
                    o[r] = m[r * 5] * in[0] + m[r * 5 + 1] * in[1] + m[r * 5 + 2] * in[2] + m[r * 5 + 3] * in[3]
                        + m[r * 5 + 4];
                line[x] = qRgba(toByte(o[0]), toByte(o[1]), toByte(o[2]), toByte(o[3]));
            }
        }
    }
    if (blurSigma && *blurSigma > 0 && !out.isNull()) {
        const std::vector<double> k = gaussianKernel(*blurSigma);
        QImage pre = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A Gaussian splits into a row pass and a column pass: with radius 6 that is 26 taps a
        // pixel instead of 169.
        pre = blurPass(blurPass(pre, k, true), k, false);
        out = pre.convertToFormat(QImage::Format_ARGB32);
    }
    return out;
}

} // namespace tv
