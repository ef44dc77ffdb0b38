#pragma once

// A function over 0..1 stored as float samples and read back by linear
// interpolation, extended linearly beyond both ends; the sRGB transfer
// tables every stage of the engine uses instead of the closed formulas, and
// the engine's one rule for writing a component to a byte.

#include <algorithm>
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

    // The samples as plain values for a per-pixel loop: a loop that writes
    // bytes (which may alias anything) would otherwise read the vector's
    // members again for every pixel.
    struct UnitReader
    {
        const float *samples;
        int steps;

        // eval in single precision for x already in 0..1.
        float operator()(float x) const
        {
            const float p = x * float(steps);
            const int i = std::min(static_cast<int>(p), steps - 1);
            return samples[i] + (samples[i + 1] - samples[i]) * (p - float(i));
        }
    };
    UnitReader unitReader() const { return {m_samples.data(), m_steps}; }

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

// 0..1, and 0 for a value that is not a number.
inline double clampUnit(double v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

// A value that is not a number encodes as 0, so every stage after the
// last encoding sees a component in 0..1 and the colour tables hold only
// such values.
inline double encodeSrgbClamped(double x)
{
    return srgbEncodeTable().eval(clampUnit(x));
}

// v · 255 + 0.5, cut to 0..255; a value that is not a number writes 0.
inline std::uint8_t quantiseByte(double v)
{
    const double t = v * 255 + 0.5;
    if (t >= 255)
        return 255;
    return t > 0 ? static_cast<std::uint8_t>(t) : 0;
}

// The same rule in single precision for the per-pixel loops, cut by
// minimum and maximum rather than by branches.
inline std::uint8_t quantiseByte(float v)
{
    const float t = v * 255 + 0.5f;
    const float cut = t > 0 ? (t < 255 ? t : 255.0f) : 0.0f;
    return static_cast<std::uint8_t>(static_cast<int>(cut));
}

} // namespace tv::develop
