#pragma once

#include "grid_config.h"
#include "rgba_bitmap.h"

#include <array>
#include <cstdint>

namespace loomcell {

// The parameters of one colour pass, worked out once per image.
struct ColorEffectsParams
{
    bool useTable = false;
    std::array<float, 256> toneTable {};
    float gain = 1;
    float offset = 0;
    float brightnessOffset = 0;
    float contrastFactor = 1;
    bool saturationOn = false;
    float saturationFactor = 1;
    bool grayscaleOn = false;
    float grayscaleKeep = 1;
    float grayscaleAmount = 0;
    bool temperatureOn = false;
    float tR = 1, tG = 1, tB = 1;
    bool tintOn = false;
    float wR = 1, wG = 1, wB = 1;
    bool shadowOn = false;
    float shadowGain = 1, shadowOffset = 0;
    bool highlightOn = false;
    float highlightGain = 1;
};

using ByteTable = std::array<uint8_t, 256>;

// True when the record changes no pixel, so the cell skips every pass.
bool effectsAreNeutral(const ImageEffects &effects);
bool gammaIsNeutral(float gamma);

ColorEffectsParams colorEffectsParams(const ImageEffects &effects);
// table[i] = i^(1/gamma) on 0..255, gamma limited to [0.01, 10].
ByteTable gammaTable(float gamma);

// Changes the image in place: colour pass, gamma, then sharpening.
void ApplyImageEffects(RgbaBitmap &image, const ImageEffects &effects);

// The kernels; each changes R, G and B of its own range and never alpha.
void ColorEffectsKernel(RgbaBitmap &image, const ColorEffectsParams &params, int64_t first, int64_t last);
void LutKernel(RgbaBitmap &image, const ByteTable &table, int64_t first, int64_t last);
void SharpenKernel(RgbaBitmap &image, const RgbaBitmap &copy, float strength, int first, int last);

// Gamma under a frame: full where the frame is transparent, fading out as its
// alpha rises, none from alpha 39 up. Rows [first, last) and columns
// [colFirst, colLast) of the image; the frame pixel of (x, y) is (x+dx, y+dy).
struct AlphaMaskRegion
{
    int colFirst = 0;
    int colLast = 0;
    int dx = 0;
    int dy = 0;
};
void AlphaMaskKernel(RgbaBitmap &image, const ByteTable &table, const RgbaBitmap &frame, const AlphaMaskRegion &region,
                     int first, int last);

} // namespace loomcell
