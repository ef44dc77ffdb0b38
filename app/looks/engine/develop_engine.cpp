/*
 * Turns a look's settings into tone curves, hue/saturation entries and grading terms once, at
 * construction, then runs the colour stages at the grid points of lookup tables instead of at
 * pixels. A colour enters a stage chain as sRGB-encoded components, is worked on in linear working
 * space and leaves encoded again. Without local tone one table covers the whole chain; preToneLut
 * and postToneLut cut it in two around the tone step. Several stages hand back their result in
 * m_scratchRgb, so a caller copies it out before the next stage runs. Tables are sampled on first
 * request and kept.
 */
#include "app/looks/engine/develop_engine.h"

#include "app/looks/engine/develop_tone_curves.h"
#include "app/looks/engine/sampled_curve.h"

#include <algorithm>
#include <cmath>

namespace tv::develop {

using namespace Qt::StringLiterals;

// Keys outside the table default to 0, which the builders below take as "no change" and skip.
double developSettingDefault(QStringView key)
{
    static const std::pair<QStringView, double> defaults[] = {
        {u"ParametricShadowSplit", 25},
        {u"ParametricMidtoneSplit", 50},
        {u"ParametricHighlightSplit", 75},
        {u"SharpenRadius", 1},
        {u"SharpenDetail", 25},
        {u"PostCropVignetteMidpoint", 50},
        {u"PostCropVignetteFeather", 50},
    };
    for (const auto &[name, value] : defaults)
        if (name == key)
            return value;
    return 0;
}

// The config is held by pointer, not copied, and lutSize is read from it as late as the first
// table request, so the caller's object must outlive the engine. The model is dereferenced while
// the pipeline is built and must not be null.
DevelopEngine::DevelopEngine(DevelopSettings settings, std::shared_ptr<const DevelopModel> model,
                             const DevelopEngineConfig &config)
    : m_settings(std::move(settings))
    , m_model(std::move(model))
    , m_config(&config)
{
    buildPipeline();
}

// A value that is not finite (no file holds one; an override might) reads
// as the setting's default, so no stage has to bracket, clamp or index by it.
double DevelopEngine::number(const QString &key) const
{
    const std::optional<double> value = m_settings.number(key);
    return value && std::isfinite(*value) ? *value : developSettingDefault(key);
}

// Everything a look's settings turn into, in a fixed order; after this only
// the colour tables and the caches change.
void DevelopEngine::buildPipeline()
{
    m_inputMatrix = Matrix3::multiply(Matrix3::identity(), srgbToWorking());
    m_temperature = number(u"IncrementalTemperature"_s);
    m_tint = number(u"IncrementalTint"_s);
    buildToneCurves();
    // Appends to the adjustment lists, as buildColorGrading does to the grading terms: running the
    // pipeline build twice on one engine would apply those adjustments twice.
    buildHsmEntries();
    buildColorGrading();
    m_grayscale = m_settings.isGrayscale();
    // Read for every sample of a tone table, so settled once.
    m_needsLocalTone
        = !m_model->localTonePairs.empty() && (number(u"Highlights2012"_s) != 0 || number(u"Shadows2012"_s) != 0);
    buildLearnedToneEntries();
}

// A slider at 0 leaves its curve unset, and the stages test for that and skip the step, so a
// neutral look pays for no evaluation here.
void DevelopEngine::buildToneCurves()
{
    const DevelopModel &model = *m_model;
    if (const double e = number(u"Exposure2012"_s); e != 0)
        m_exposureCurve = modelToneCurve(model, "Exposure2012", e);
    if (const double c = number(u"Contrast2012"_s); c != 0)
        m_contrastCurve = modelToneCurve(model, "Contrast2012", c);

    std::vector<std::pair<std::string, double>> tone;
    for (const char *key : {"Highlights2012", "Shadows2012", "Whites2012", "Blacks2012"})
        if (const double v = number(QString::fromLatin1(key)); v != 0)
            tone.emplace_back(key, v);
    // The non-zero sliders of the four become one curve, which luminanceTone applies as a single
    // gain.
    if (!tone.empty())
        m_luminanceToneCurve = modelToneChainCurve(model, tone);

    // The splits are stored as percentages and passed as fractions: the default 25 becomes 0.25.
    m_parametricCurve = parametricCurveFor(
        model, number(u"ParametricShadows"_s), number(u"ParametricDarks"_s), number(u"ParametricLights"_s),
        number(u"ParametricHighlights"_s), number(u"ParametricShadowSplit"_s) / 100,
        number(u"ParametricMidtoneSplit"_s) / 100, number(u"ParametricHighlightSplit"_s) / 100);
    const auto &curves = m_settings.curves();
    m_pointCurve = pointCurveFor(curves.find(u"ToneCurvePV2012"_s));
    m_redCurve = pointCurveFor(curves.find(u"ToneCurvePV2012Red"_s));
    m_greenCurve = pointCurveFor(curves.find(u"ToneCurvePV2012Green"_s));
    m_blueCurve = pointCurveFor(curves.find(u"ToneCurvePV2012Blue"_s));
}

// Clarity counts in both directions, the other two only above zero. haloRows and applyDetail test
// the same signs per effect, so a change here has to be made there too.
bool DevelopEngine::needsDetail() const
{
    return number(u"Sharpness"_s) > 0 || number(u"LuminanceSmoothing"_s) > 0 || number(u"Clarity2012"_s) != 0;
}

void DevelopEngine::preToneStages(Rgb &v)
{
    for (double &c : v)
        c = decodeSrgb(c);
    v = m_inputMatrix.apply(v);
    // Only negatives are cut: bright working values go on to the tone
    // curves, which extrapolate them.
    for (double &c : v)
        c = std::max(c, 0.0);
    // White balance works on m_scratchRgb in place, hence the copy in and the copy out.
    if (m_temperature != 0 || m_tint != 0) {
        m_scratchRgb = v;
        applyWhiteBalance(m_temperature, m_tint);
        v = m_scratchRgb;
    }
    if (!m_calibrationAdjustments.empty()) {
        applyHsm(m_calibrationAdjustments, v[0], v[1], v[2]);
        v = m_scratchRgb;
    }
    // Exposure before contrast: the contrast curve sees the colour already exposed.
    for (const auto *curve : {&m_exposureCurve, &m_contrastCurve})
        if (*curve) {
            applyRgbToneCurve(**curve, v[0], v[1], v[2]);
            v = m_scratchRgb;
        }
}

void DevelopEngine::luminanceTone(Rgb &v)
{
    // With local tone in use the table stays without this curve, because renderWhole then goes
    // through applyTone.
    if (!m_luminanceToneCurve || usesLocalTone())
        return;
    const double y = kWorkingLuminance[0] * v[0] + kWorkingLuminance[1] * v[1] + kWorkingLuminance[2] * v[2];
    // Keeps the division below away from zero; written negated so that a luminance that is not a
    // number also returns unchanged.
    if (!(y > 1e-7))
        return;
    // The curve works on encoded luminance, the gain on linear components, so their ratios
    // survive. If 0.2 is taken to 0.3, the gain is 1.5 and (0.4, 0.2, 0.1) becomes (0.6, 0.3,
    // 0.15).
    const double gain = srgbDecodeTable().eval(m_luminanceToneCurve->eval(srgbEncodeTable().eval(y))) / y;
    for (double &c : v)
        c *= gain;
}

// The curve moves the largest and smallest component, and the middle one keeps its relative place
// between them, which preserves the hue. If 0.8 goes to 0.9 and 0.2 to 0.1, a middle 0.4, a third
// of the way up, lands at 0.1 + 0.8 / 3, about 0.367.
void DevelopEngine::applyRgbToneCurve(const SampledCurve &curve, double r, double g, double b)
{
    const SampledCurve &encode = srgbEncodeTable();
    const SampledCurve &decode = srgbDecodeTable();
    const auto phi = [&](double z) { return decode.eval(curve.eval(encode.eval(z))); };
    Rgb &out = m_scratchRgb;
    // Indices of the largest, middle and smallest component, in the order
    // of comparisons that settles every tie the same way.
    int hi, mid, lo;
    if (r >= g) {
        if (g > b)
            hi = 0, mid = 1, lo = 2;
        else if (r < b)
            hi = 2, mid = 0, lo = 1;
        else if (g < b)
            hi = 0, mid = 2, lo = 1;
        else {
            // g = b: red is the largest, or all three are equal.
            const double top = phi(r);
            const double bottom = r == g ? top : phi(g);
            out = {top, bottom, bottom};
            return;
        }
    } else if (r >= b) {
        hi = 1, mid = 0, lo = 2;
    } else if (g < b) {
        hi = 2, mid = 1, lo = 0;
    } else {
        hi = 1, mid = 2, lo = 0;
    }
    const Rgb in {r, g, b};
    const double top = phi(in[hi]);
    const double bottom = phi(in[lo]);
    out[hi] = top;
    out[lo] = bottom;
    // Ties copy the result already computed, so equal components stay exactly equal. The branches
    // above leave hi strictly greater than lo for ordinary numbers, so the division cannot be by
    // zero.
    if (in[mid] == in[hi])
        out[mid] = top;
    else if (in[mid] == in[lo])
        out[mid] = bottom;
    else
        out[mid] = bottom + (top - bottom) * (in[mid] - in[lo]) / (in[hi] - in[lo]);
}

// The max/min rule: the curve on the largest and smallest encoded component,
// the rest placed between them. Nothing is decoded on the way.
void DevelopEngine::applyParametric(Rgb &e) const
{
    const SampledCurve &p = *m_parametricCurve;
    const double mx = std::max({e[0], e[1], e[2]});
    const double mn = std::min({e[0], e[1], e[2]});
    // Both ends are evaluated before the loop overwrites the components they came from.
    const double t = p.eval(mx);
    const double u = p.eval(mn);
    for (double &c : e) {
        if (c == mx)
            c = t;
        else if (c == mn)
            c = u;
        else if (mx - mn >= 1e-9)
            c = u + (t - u) * (c - mn) / (mx - mn);
        else
            c = t;
    }
}

// Takes linear working values and leaves encoded output. The parametric, point and channel curves
// run in that order on encoded values, so the colour is encoded before them and decoded after.
void DevelopEngine::postToneStages(Rgb &v)
{
    if (!m_hsmAdjustments.empty()) {
        applyHsm(m_hsmAdjustments, v[0], v[1], v[2]);
        v = m_scratchRgb;
    }
    const SampledCurve &encode = srgbEncodeTable();
    const SampledCurve &decode = srgbDecodeTable();
    for (double &c : v)
        c = encode.eval(c);
    if (m_parametricCurve)
        applyParametric(v);
    if (m_pointCurve)
        for (double &c : v)
            c = m_pointCurve->eval(c);
    if (m_redCurve)
        v[0] = m_redCurve->eval(v[0]);
    if (m_greenCurve)
        v[1] = m_greenCurve->eval(v[1]);
    if (m_blueCurve)
        v[2] = m_blueCurve->eval(v[2]);
    for (double &c : v)
        c = decode.eval(c);
    // After the channel curves, so these still shape the grey that each colour turns into.
    if (m_grayscale) {
        const double y = kWorkingLuminance[0] * v[0] + kWorkingLuminance[1] * v[1] + kWorkingLuminance[2] * v[2];
        v = {y, y, y};
    }
    v = outputMatrix().apply(v);
    for (double &c : v)
        c = encodeSrgbClamped(c);
    // Last, on encoded output, so grading can still tint a grayscale look.
    if (!m_colorGradingTerms.empty())
        applyColorGrading(v);
}

void DevelopEngine::fullLutColour(Rgb &v)
{
    preToneStages(v);
    luminanceTone(v);
    postToneStages(v);
}

void DevelopEngine::preToneLutColour(Rgb &v)
{
    preToneStages(v);
    luminanceTone(v);
}

// Grid coordinates are encoded, so they are decoded to the linear values postToneStages expects.
// Coordinate 1 decodes to 1: the table covers working values from 0 to 1, and its readers must
// encode before looking up.
void DevelopEngine::postToneLutColour(Rgb &v)
{
    for (double &c : v)
        c = decodeSrgb(c);
    postToneStages(v);
}

// ---------------------------------------------------------------- colour tables

const ColorLut3D &DevelopEngine::fullLut()
{
    // Never invalidated: the settings are fixed at construction.
    if (!m_fullLut)
        m_fullLut = ColorLut3D::sampleGrid(m_config->lutSize, [this](Rgb &v) { fullLutColour(v); });
    return *m_fullLut;
}

const ColorLut3D &DevelopEngine::preToneLut()
{
    if (!m_preToneLut)
        m_preToneLut = ColorLut3D::sampleGrid(m_config->lutSize, [this](Rgb &v) { preToneLutColour(v); });
    return *m_preToneLut;
}

const std::vector<float> &DevelopEngine::preToneLuminance()
{
    // An empty vector means not built yet; asking for it also samples the pre-tone table if that
    // is still missing.
    if (m_preToneLuminance.empty())
        m_preToneLuminance = preToneLut().weightedSum(kWorkingLuminance);
    return m_preToneLuminance;
}

const ColorLut3D &DevelopEngine::postToneLut()
{
    if (!m_postToneLut)
        m_postToneLut = ColorLut3D::sampleGrid(m_config->lutSize, [this](Rgb &v) { postToneLutColour(v); });
    return *m_postToneLut;
}

// The strip holds rows lines starting at image row firstRow, while width and height describe the
// whole image, which the vignette needs for its geometry.
void DevelopEngine::applyLut(std::uint8_t *strip, int width, int height, int firstRow, int rows)
{
    const std::shared_ptr<const VignetteGain> gain = vignetteFor(width, height);
    const ColorLut3D &lut = fullLut();
    if (!gain) {
        lut.applyToBytes(strip, static_cast<std::size_t>(width) * rows);
        return;
    }
    // In runs, as the tone pass goes.
    constexpr int kRun = 1024;
    float red[kRun], green[kRun], blue[kRun];
    for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < width; x0 += kRun) {
            // The last run of a row is shorter: a width of 2500 gives 1024, 1024 and 452.
            const int count = std::min(kRun, width - x0);
            std::uint8_t *first = strip + (static_cast<std::size_t>(y) * width + x0) * 4;
            lut.lookupBytesRun(first, count, red, green, blue);
            // The pixel pointer counts rows from the strip's start, the vignette from the image's
            // top, hence firstRow + y here only.
            gain->storeRun(first, red, green, blue, count, x0, firstRow + y);
        }
}

LutInfoAnswer DevelopEngine::lutInfo()
{
    // Tested first, so a look that a table alone cannot express samples nothing and gets the
    // default answer.
    if (!isPureLut())
        return {};
    const ColorLut3D &lut = fullLut();
    return {true, lut.size(), lut.values()};
}

void DevelopEngine::renderWhole(std::uint8_t *pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (usesLocalTone()) {
        // The statistics have to be taken before applyTone overwrites the pixels they describe.
        const LocalToneStats stats = stripStats(pixels, width, height, 0, height);
        const LocalToneBase base = localToneBase(stats.sums, stats.counts, stats.total, width, height);
        applyTone(pixels, width, height, 0, height, base.baseGrid, base.key);
    } else {
        applyLut(pixels, width, height, 0, height);
    }
    // Detail reads the finished colours, so it comes after either branch. The short side sets the
    // clarity radius.
    applyDetail(pixels, width, height, std::min(width, height));
}

} // namespace tv::develop
