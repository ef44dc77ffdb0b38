#pragma once

// The sRGB transfer functions in closed form (no Qt), shared by the engine's
// sampled tables and the model generator.

#include <cmath>

namespace tv::develop {

inline double srgbDecode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

inline double srgbEncode(double x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

} // namespace tv::develop
