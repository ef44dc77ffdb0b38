/*
 * Fills a curve by calling a function at evenly spaced points from 0 to 1, and hands out the two
 * sRGB tables as function statics, built at the first call and constant afterwards.
 */
#include "app/looks/engine/sampled_curve.h"

#include "app/looks/engine/srgb_transfer.h"

#include <algorithm>

namespace tv::develop {

SampledCurve SampledCurve::sample(const std::function<double(double)> &fn, int steps)
{
    // One sample more than there are steps, so that both ends are stored: 4096 steps give 4097
    // floats.
    std::vector<float> samples(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        samples[i] = static_cast<float>(fn(static_cast<double>(i) / steps));
    return SampledCurve(std::move(samples), steps);
}

const SampledCurve &srgbDecodeTable()
{
    static const SampledCurve table = SampledCurve::sample(srgbDecode, 4096);
    return table;
}

const SampledCurve &srgbEncodeTable()
{
    static const SampledCurve table
        = SampledCurve::sample([](double x) { return srgbEncode(std::clamp(x, 0.0, 1.0)); }, 16384);
    return table;
}

} // namespace tv::develop
