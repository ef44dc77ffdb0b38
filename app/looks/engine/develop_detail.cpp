// The detail stage: clarity, luminance smoothing and sharpening on the
// encoded luma of a strip. The three effects add into one delta plane,
// which then moves the three channels of a pixel by one common amount, so
// hue stays nearly as it was.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/gaussian_blur.h"
#include "app/looks/engine/pixel_loop_clones.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tv::develop {

using namespace Qt::StringLiterals;

namespace {

// The SharpenRadius slider's maximum. An imported file may hold any radius;
// a huge one would make box radii and a halo beyond any image, so the blur
// uses at most this, and a negative one (whose square is as large) none.
constexpr double kMaxSharpenRadius = 3;

// The per-pixel steps of the detail pass, each a loop of its own without
// branches, built into vector code (pixel_loop_clones.h). Each term goes
// into the delta plane as float(delta + term), or as float(term) when it is
// the pass's only effect and delta is its own blurred plane.

TV_PIXEL_CLONES void lumaOf(const std::uint8_t *__restrict pixels, std::size_t count, float *__restrict luma)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = pixels + i * 4;
        luma[i] = static_cast<float>((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255);
    }
}

TV_PIXEL_CLONES void addClarity(const float *__restrict luma, const float *blurred, std::size_t count, double gain,
                                bool several, float *delta)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double y = luma[i];
        const double m = std::abs(2 * y - 1);
        const double term = gain * (y - blurred[i]) * (1 - m * m);
        delta[i] = static_cast<float>((several ? double(delta[i]) : 0.0) + term);
    }
}

// The smoothing's fall-off exp(-d² / range) by the difference d from the
// blurred luma, sampled: the exponential is a call per pixel, which keeps
// the loop from vector code and took a tenth of the detail pass. Linear
// between samples 2^-16 apart, it is off by less than 4e-7 of the term,
// which moves the float delta of a pixel by at most one unit in its last
// place; beyond ten widths of the fall-off, where no sample is kept, the
// term is below the smallest float.
struct SmoothingFalloff
{
    static constexpr double kStepsPerUnit = 65536;
    double limit;
    std::vector<double> samples;

    explicit SmoothingFalloff(double range)
        : limit(std::min(1.0, 10 * std::sqrt(range)))
        , samples(static_cast<std::size_t>(2 * limit * kStepsPerUnit) + 2)
    {
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const double d = double(j) / kStepsPerUnit - limit;
            samples[j] = std::exp(-d * d / range);
        }
    }
};

TV_PIXEL_CLONES void addSmoothing(const float *__restrict luma, const float *blurred, std::size_t count, double k,
                                  const SmoothingFalloff &falloff, bool several, float *delta)
{
    const double *samples = falloff.samples.data();
    const double last = double(falloff.samples.size() - 2);
    const double limit = falloff.limit;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = double(blurred[i]) - luma[i];
        const double p = (d + limit) * SmoothingFalloff::kStepsPerUnit;
        const bool inside = (p >= 0) & (p < last);
        const double at = inside ? p : 0.0;
        const int j = static_cast<int>(at);
        const double share = samples[j] + (samples[j + 1] - samples[j]) * (at - j);
        // Weighed by 0 or 1 rather than chosen: a choice moves the reads
        // into a branch.
        const double term = d * k * (share * double(inside));
        const double before = delta[i];
        delta[i] = static_cast<float>((several ? before : 0.0) + term);
    }
}

TV_PIXEL_CLONES void addSharpening(const float *__restrict luma, const float *blurred, std::size_t count, double gain,
                                   double threshold, bool several, float *delta)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double d = double(luma[i]) - blurred[i];
        const double cut = std::max(0.0, std::abs(d) - threshold);
        const double term = (d < 0 ? -cut : (d > 0 ? cut : 0.0)) * gain;
        delta[i] = static_cast<float>((several ? double(delta[i]) : 0.0) + term);
    }
}

// The three channels of a pixel moved by its delta, rounded half away from
// zero and cut to a byte. A delta that is not a number (settings far beyond
// any slider) leaves the pixel as it was, like no delta at all.
TV_PIXEL_CLONES void moveByDelta(const float *__restrict delta, std::size_t count, std::uint8_t *__restrict pixels)
{
    // The bytes into planes of ints first: a loop that reads and writes
    // bytes in place is not built into AVX2 code.
    constexpr std::size_t kRun = 256;
    int bytes[3][kRun];
    for (std::size_t first = 0; first < count; first += kRun) {
        const std::size_t n = std::min(kRun, count - first);
        std::uint8_t *run = pixels + first * 4;
        for (std::size_t i = 0; i < n; ++i) {
            const double raw = double(delta[first + i]) * 255;
            const double e = raw == raw ? raw : 0.0;
            for (int c = 0; c < 3; ++c) {
                // Cut before rounding, which changes no byte and keeps a
                // huge delta in range.
                const double x = std::clamp(run[4 * i + c] + e, -1.0, 256.0);
                const double v = std::round(x);
                bytes[c][i] = static_cast<int>(v >= 255 ? 255 : (v > 0 ? v : 0));
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                run[4 * i + c] = static_cast<std::uint8_t>(bytes[c][i]);
    }
}

} // namespace

double DevelopEngine::sharpenRadius() const
{
    return std::clamp(number(u"SharpenRadius"_s), 0.0, kMaxSharpenRadius);
}

int DevelopEngine::haloRows(int width, int height) const
{
    if (!needsDetail())
        return 0;
    const DevelopEngineConfig &config = *m_config;
    double r = 0;
    if (number(u"Clarity2012"_s) != 0)
        r = std::max(2.0, config.clarityRadiusFactor * std::min(width, height));
    if (number(u"LuminanceSmoothing"_s) > 0)
        r = std::max(r, config.smoothingRadius);
    if (number(u"Sharpness"_s) > 0)
        r = std::max(r, sharpenRadius());
    return static_cast<int>(std::ceil(3 * r)) + 3;
}

void DevelopEngine::applyDetail(std::uint8_t *strip, int width, int rows, int shortSide, int keepTop,
                                int keepRows) const
{
    if (!needsDetail() || width <= 0 || rows <= 0)
        return;
    keepTop = std::clamp(keepTop, 0, rows);
    keepRows = keepRows < 0 ? rows - keepTop : std::min(keepRows, rows - keepTop);
    if (keepRows == 0)
        return;
    const DevelopEngineConfig &config = *m_config;
    const std::size_t n = static_cast<std::size_t>(width) * rows;
    // The blurs read the whole strip; every term after them only the kept
    // rows, which in a strip of a bake are a fraction of its halo.
    const std::size_t first = static_cast<std::size_t>(width) * keepTop;
    const std::size_t end = first + static_cast<std::size_t>(width) * keepRows;
    // Planes of a whole strip, left uninitialised where every value is
    // written before it is read: fresh memory costs a page fault per page
    // on first touch, so each plane is touched once.
    const auto plane = [n] { return std::unique_ptr<float[]>(new float[n]); };
    const std::unique_ptr<float[]> luma = plane();
    lumaOf(strip, n, luma.get());
    const std::unique_ptr<float[]> blurred = plane();
    const auto blur = [&](double sigma) { gaussianBlur3BoxInto(luma.get(), blurred.get(), width, rows, sigma); };

    const double c = number(u"Clarity2012"_s);
    const double s = number(u"LuminanceSmoothing"_s);
    const double a = number(u"Sharpness"_s);
    // With a single effect its terms go straight into its blurred plane,
    // each read at its index just before, and no delta plane is needed.
    const bool several = (c != 0) + (s > 0) + (a > 0) > 1;
    std::unique_ptr<float[]> deltaPlane(several ? new float[end - first]() : nullptr);
    const auto delta = [&](std::size_t i) -> float & { return several ? deltaPlane[i - first] : blurred[i]; };

    if (c != 0) {
        blur(std::max(2.0, shortSide * config.clarityRadiusFactor));
        addClarity(luma.get() + first, blurred.get() + first, end - first, c / 100 * config.clarityStrength, several,
                   &delta(first));
    }
    if (s > 0) {
        blur(config.smoothingRadius);
        const double k = std::clamp(s / 100 * config.smoothingStrength, 0.0, 1.0);
        const double range = 2 * config.smoothingRange * config.smoothingRange;
        addSmoothing(luma.get() + first, blurred.get() + first, end - first, k, SmoothingFalloff(range), several,
                     &delta(first));
    }
    if (a > 0) {
        blur(sharpenRadius());
        const double gain = a / 100 * config.sharpenStrength;
        const double threshold = (1 - number(u"SharpenDetail"_s) / 100) * config.sharpenThresholdScale;
        addSharpening(luma.get() + first, blurred.get() + first, end - first, gain, threshold, several, &delta(first));
    }
    moveByDelta(&delta(first), end - first, strip + first * 4);
}

} // namespace tv::develop
