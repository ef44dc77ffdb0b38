#pragma once

// The closed forms the built-in develop model is sampled from, one function
// per family, evaluated at one point of a table. The generator samples them
// in the model's layout; the model tests evaluate them at coordinates of
// their own to check that the decoded tables lie where the engine reads them.

#include "app/looks/engine/matrix3.h"

#include <array>
#include <string>
#include <utility>

namespace tv::develop::gen {

// "tone": 257-point curves over sRGB-encoded input x in 0..1.
double exposureCurve(double ev, double x);
double contrastCurve(double amount, double x);
// Highlights2012, Shadows2012, Whites2012, Blacks2012: the flat-image
// equivalent of the local tone.
double globalToneCurve(const std::string &key, double amount, double x);
// ParametricShadows, ParametricDarks, ParametricLights, ParametricHighlights
// at the default splits 25/50/75.
double parametricToneCurve(const std::string &key, double amount, double x);

// "calib": primary 0..2 (red, green, blue), hue or saturation.
Matrix3 calibrationMatrix(int primary, bool hue, double amount);

// "hsm": the HSV delta of the colour operator of a table key at one grid
// point (hue index 0..71, saturation and value indices into the axes).
struct HsmDelta
{
    double dh = 0; // degrees
    double ss = 1;
    double vs = 1;
};
HsmDelta hsmDelta(const std::string &key, double amount, int hueIndex, int satIndex, int valIndex);
inline constexpr std::array<double, 10> kHsmSaturations {0.0, 0.05, 0.12, 0.22, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0};
inline constexpr std::array<double, 8> kHsmValues {0.03, 0.08, 0.16, 0.28, 0.45, 0.65, 0.85, 1.0};
inline constexpr int kHsmHues = 72;

// "param": split is the sample's split over 0..100; the region curves are the
// identity outside the part the engine reads.
double shadowSplitCurve(int midtone, double split, double amount, double x);
double highlightSplitCurve(int midtone, double split, double amount, double x);
double darkLightCurve(int midtone, double darks, double lights, double x);

// "split": direction component 0..71 (24 hues x RGB), masks S, H, M, G.
double gradingDirection(int component);
double gradingMask(char region, double balance, double y);

// "toneLearned": deltas of encoded luminance q at base b and key k.
double localToneHighlightsShadows(double q, double base, double key, double highlights, double shadows);
double whitesDelta(double q, double amount);
double blacksDelta(double q, double amount);

// "vignette": gain at one amount, grey and radius step q in 0..1.
double vignetteGain(double amount, double gray, double q);

// "wb": the adaptation for a temperature and tint, and the lattice knots.
Matrix3 whiteBalanceMatrix(double temperature, double tint);
double latticeKnot(int index);
// The largest tint at a negative temperature (above the last point, 100).
inline constexpr std::array<std::pair<double, double>, 21> kTintLimits {
    {{-100, 13}, {-95, 17}, {-90, 21}, {-85, 26}, {-80, 30}, {-75, 35}, {-70, 40},
     {-65, 46},  {-60, 51}, {-55, 56}, {-50, 62}, {-45, 68}, {-40, 75}, {-35, 82},
     {-30, 89},  {-25, 97}, {-20, 98}, {-15, 98}, {-10, 98}, {-5, 98},  {0, 98}}};
double tintLimit(double temperature);

} // namespace tv::develop::gen
