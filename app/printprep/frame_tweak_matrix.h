#pragma once

// The colour matrix that a frame's tweaks (brightness, saturation and
// temperature, each -1..1) put on the frame image, the same on screen and
// in print. Offsets are in 0..255 units; the alpha row is the identity.

#include "app/adjust/effect_values.h"

namespace tv {

ColorMatrix frameTweakMatrix(double brightness, double saturation, double temperature);

} // namespace tv
