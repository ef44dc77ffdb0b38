// The detail stage: clarity, luminance smoothing and sharpening on the
// encoded luma of a strip. The three effects add into one delta plane,
// which then moves the three channels of a pixel by one common amount, so
// hue stays nearly as it was.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tv::develop {

using namespace Qt::StringLiterals;

namespace {

// The SharpenRadius slider's maximum. An imported file may hold any radius;
// a huge one would make box radii and a halo beyond any image, so the blur
// uses at most this, and a negative one (whose square is as large) none.
constexpr double kMaxSharpenRadius = 3;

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
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *p = strip + i * 4;
        luma[i] = static_cast<float>((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255);
    }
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
    const auto add
        = [&](std::size_t i, double term) { delta(i) = static_cast<float>((several ? double(delta(i)) : 0.0) + term); };

    if (c != 0) {
        blur(std::max(2.0, shortSide * config.clarityRadiusFactor));
        const double gain = c / 100 * config.clarityStrength;
        for (std::size_t i = first; i < end; ++i) {
            const double y = luma[i];
            const double m = std::abs(2 * y - 1);
            add(i, gain * (y - blurred[i]) * (1 - m * m));
        }
    }
    if (s > 0) {
        blur(config.smoothingRadius);
        const double k = std::clamp(s / 100 * config.smoothingStrength, 0.0, 1.0);
        const double range = 2 * config.smoothingRange * config.smoothingRange;
        for (std::size_t i = first; i < end; ++i) {
            const double d = double(blurred[i]) - luma[i];
            add(i, d * k * std::exp(-d * d / range));
        }
    }
    if (a > 0) {
        blur(sharpenRadius());
        const double gain = a / 100 * config.sharpenStrength;
        const double threshold = (1 - number(u"SharpenDetail"_s) / 100) * config.sharpenThresholdScale;
        for (std::size_t i = first; i < end; ++i) {
            const double d = double(luma[i]) - blurred[i];
            const double cut = std::max(0.0, std::abs(d) - threshold);
            add(i, (d < 0 ? -cut : (d > 0 ? cut : 0.0)) * gain);
        }
    }

    for (std::size_t i = first; i < end; ++i) {
        const double e = double(delta(i)) * 255;
        // A delta that is not a number (settings far beyond any slider)
        // leaves the pixel as it was, like no delta at all.
        if (e == 0 || std::isnan(e))
            continue;
        std::uint8_t *p = strip + i * 4;
        for (int c = 0; c < 3; ++c) {
            const double v = std::round(p[c] + e);
            p[c] = v >= 255 ? 255 : (v > 0 ? static_cast<std::uint8_t>(v) : 0);
        }
    }
}

} // namespace tv::develop
