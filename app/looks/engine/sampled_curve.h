#pragma once

// A function over 0..1 stored as float samples and read back by linear
// interpolation, extended linearly beyond both ends; the sRGB transfer
// tables every stage of the engine uses instead of the closed formulas, and
// the engine's one rule for writing a component to a byte.

#include <cstdint>
#include <functional>
#include <vector>

namespace tv::develop {

class SampledCurve
{
public:
    static SampledCurve sample(const std::function<double(double)> &fn, int steps = 4096);

    // Never clamped: below 0 the first interval goes on, above 1 the last.
    double eval(double x) const
    {
        const int n = m_steps;
        const float *s = m_samples.data();
        // Written so that a value that is not a number reads no sample.
        if (!(x > 0))
            return s[0] + x * n * (double(s[1]) - s[0]);
        if (x >= 1)
            return s[n] + (x - 1) * n * (double(s[n]) - s[n - 1]);
        const double p = x * n;
        const int i = static_cast<int>(p);
        return s[i] + (double(s[i + 1]) - s[i]) * (p - i);
    }

    int steps() const { return m_steps; }
    const std::vector<float> &samples() const { return m_samples; }

private:
    SampledCurve(std::vector<float> samples, int steps)
        : m_samples(std::move(samples))
        , m_steps(steps)
    {
    }

    std::vector<float> m_samples;
    int m_steps = 0;
};

// sRGB decoding, 4096 steps; built once, shared by every engine.
const SampledCurve &srgbDecodeTable();
// sRGB encoding of the input clamped to 0..1, 16384 steps.
const SampledCurve &srgbEncodeTable();

// The table without clamping, so values outside 0..1 extrapolate.
inline double decodeSrgb(double x)
{
    return srgbDecodeTable().eval(x);
}

inline double encodeSrgbClamped(double x)
{
    return srgbEncodeTable().eval(x < 0 ? 0 : (x > 1 ? 1 : x));
}

// v · 255 + 0.5, cut to 0..255; a value that is not a number writes 0.
inline std::uint8_t quantiseByte(double v)
{
    const double t = v * 255 + 0.5;
    if (t >= 255)
        return 255;
    return t > 0 ? static_cast<std::uint8_t>(t) : 0;
}

} // namespace tv::develop
