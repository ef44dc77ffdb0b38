#include "app/looks/engine/develop_engine.h"

#include "app/looks/engine/sampled_curve.h"

#include <algorithm>

namespace tv::develop {

using namespace Qt::StringLiterals;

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

DevelopEngine::DevelopEngine(DevelopSettings settings, std::shared_ptr<const DevelopModel> model,
                             const DevelopEngineConfig &config)
    : m_settings(std::move(settings))
    , m_model(std::move(model))
    , m_config(&config)
{
    buildPipeline();
}

double DevelopEngine::number(const QString &key) const
{
    return m_settings.number(key).value_or(developSettingDefault(key));
}

// The tone curves, the hsm and calibration lists and the colour grading are
// built here by the tone and colour stages; until they exist a look's tone
// and colour settings leave its colours as they are.
void DevelopEngine::buildPipeline()
{
    m_inputMatrix = Matrix3::multiply(Matrix3::identity(), srgbToWorking());
    m_temperature = number(u"IncrementalTemperature"_s);
    m_tint = number(u"IncrementalTint"_s);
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
    if (m_temperature != 0 || m_tint != 0) {
        m_scratchRgb = v;
        applyWhiteBalance(m_temperature, m_tint);
        v = m_scratchRgb;
    }
}

void DevelopEngine::luminanceTone(Rgb &) { }

void DevelopEngine::postToneStages(Rgb &v)
{
    const SampledCurve &encode = srgbEncodeTable();
    const SampledCurve &decode = srgbDecodeTable();
    for (double &c : v)
        c = encode.eval(c);
    for (double &c : v)
        c = decode.eval(c);
    v = outputMatrix().apply(v);
    for (double &c : v)
        c = encodeSrgbClamped(c);
}

void DevelopEngine::fullLutColour(Rgb &v)
{
    preToneStages(v);
    luminanceTone(v);
    postToneStages(v);
}

} // namespace tv::develop
