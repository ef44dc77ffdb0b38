#pragma once

// The colour-matrix factors of the basic effects. Print preparation builds
// its own products from these, so each builder is public and takes the
// effect's value as stored.

#include "app/adjust/effect_values.h"

namespace tv {

ColorMatrix identityColorMatrix();

// On a pixel the second matrix acts first, the first on its result.
ColorMatrix multiplyColorMatrices(const ColorMatrix &first, const ColorMatrix &second);

// Exposure slider units to -1..1.
double normalizedExposure(double value);

ColorMatrix exposureMatrix(double value);
ColorMatrix brightnessMatrix(double value);
ColorMatrix contrastMatrix(double value);
ColorMatrix saturationMatrix(double value);
ColorMatrix grayscaleMatrix(double value);
ColorMatrix hueMatrix(double value);
ColorMatrix temperatureMatrix(double value);
ColorMatrix wbTintMatrix(double value);
ColorMatrix shadowMatrix(double value);
ColorMatrix highlightMatrix(double value);

} // namespace tv
