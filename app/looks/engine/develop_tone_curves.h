#pragma once

// The tone curves of a look, built once per engine: the model's sampled
// responses of Exposure2012, Contrast2012 and the four luminance tone
// settings, the parametric curve made of the model's region curves, and the
// natural splines through a look's own curve points. Every curve acts on
// sRGB-encoded values and becomes one SampledCurve of 4096 steps.

#include "app/looks/engine/develop_model.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/engine/sampled_curve.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::develop {

// A 257-point curve at x clamped to 0..1.
double curve257(FloatSlice curve, double x);

// The model's tone response of a setting at value s for input x; the input
// itself when the model has no curves for the key. Beyond the sampled range
// the end curve is applied again for each whole end step.
double modelToneValue(const DevelopModel &model, const std::string &key, double s, double x);
SampledCurve modelToneCurve(const DevelopModel &model, const std::string &key, double s);
// The responses of several settings applied one after another, in order.
SampledCurve modelToneChainCurve(const DevelopModel &model,
                                 const std::vector<std::pair<std::string, double>> &settings);

// A value beyond this many end steps takes the response at that many: an
// imported Exposure2012 of 1e9 would otherwise chain the end curve 5 · 10⁸
// times per sample, and one of 1e20 (where s − 2 equals s) for ever. Eight
// steps of the end sample already take every input to its limit.
inline constexpr double kToneChainSteps = 8;

// The points of one point curve over 0..1 with the slopes of the natural
// cubic spline through them.
struct ToneSpline
{
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> slopes;

    void solveSlopes();
    double eval(double x) const;
};

// None for a missing curve, fewer than two points, or points that all lie
// within 0.01 of the diagonal. points are in the XMP's 0..255, x ascending.
std::optional<SampledCurve> pointCurveFor(const std::vector<CurvePoint> *points);

// None when the four amounts are all 0; a1..a3 are the splits over 100.
// Throws std::runtime_error when a darks/lights pair the curve needs is not
// in the model.
std::optional<SampledCurve> parametricCurveFor(const DevelopModel &model, double shadows, double darks, double lights,
                                               double highlights, double a1, double a2, double a3);

} // namespace tv::develop
