#include "app/printprep/frame_tweak_matrix.h"

namespace tv {

ColorMatrix frameTweakMatrix(double brightness, double saturation, double temperature)
{
    // The luminance weights keep grey grey at every saturation; temperature
    // warms red and cools blue, with a little green so the tint stays warm.
    const double s = 1 + 0.65 * saturation;
    const double k = 0.65 * 255 * brightness;
    const double t = 0.65 * temperature;
    const double r = 0.2126;
    const double g = 0.7152;
    const double b = 0.0722;
    return ColorMatrix {
        r + (1 - r) * s,
        g * (1 - s),
        b * (1 - s),
        0,
        k + 40 * t, //
        r * (1 - s),
        g + (1 - g) * s,
        b * (1 - s),
        0,
        k + 10 * t, //
        r * (1 - s),
        g * (1 - s),
        b + (1 - b) * s,
        0,
        k - 50 * t, //
        0,
        0,
        0,
        1,
        0,
    };
}

} // namespace tv
