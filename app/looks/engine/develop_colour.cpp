// The colour stages: the hsm adjustments (calibration, the eight-colour HSL
// keys, Saturation and Vibrance) read from the model's hue/saturation/value
// grids, and colour grading from its luminance masks and hue directions.
// They run once per grid point of a colour table, never per pixel.

#include "app/looks/engine/bracket_sorted.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/sampled_curve.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tv::develop {

using namespace Qt::StringLiterals;

namespace {

struct AxisPosition
{
    std::size_t index = 0;
    double fraction = 0;
};

// Below the first point the first one alone, beyond the last the last one
// alone; a value that is not a number reads the last point.
AxisPosition axisPosition(const std::vector<double> &axis, double x)
{
    if (x <= axis.front())
        return {0, 0};
    for (std::size_t j = 0; j + 1 < axis.size(); ++j)
        if (x <= axis[j + 1])
            return {j, (x - axis[j]) / (axis[j + 1] - axis[j])};
    return {axis.size() - 2, 1};
}

const char *const kColours[] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};
const char *const kCalibrationKeys[]
    = {"RedHue", "RedSaturation", "GreenHue", "GreenSaturation", "BlueHue", "BlueSaturation"};

} // namespace

double hsmGridValue(const DevelopModel &model, FloatSlice grid, double h, double s, double v)
{
    const int hues = model.hsmHueCount;
    // Whole turns first (fmod is exact, so a hue within one turn keeps its
    // bin and fraction): no hue can take the bin's index out of the int
    // range, and one that is not a number reads the first bin.
    double p = std::fmod(h / 6 * hues, double(hues));
    if (!std::isfinite(p))
        p = 0;
    const double floorP = std::floor(p);
    const int i0 = ((static_cast<int>(floorP) % hues) + hues) % hues;
    const int i1 = (i0 + 1) % hues;
    const double fh = p - floorP;
    const AxisPosition sat = axisPosition(model.hsmSaturations, s);
    const AxisPosition val = axisPosition(model.hsmValues, v);
    const std::size_t ns = model.hsmSaturations.size();
    const std::size_t nv = model.hsmValues.size();
    const auto at = [&](int bin, std::size_t a, std::size_t b) -> double {
        return grid[(static_cast<std::size_t>(bin) * ns + a) * nv + b];
    };
    // Along value first, then saturation, then between the two hue bins.
    const auto plane = [&](int bin) {
        const double low
            = (1 - val.fraction) * at(bin, sat.index, val.index) + val.fraction * at(bin, sat.index, val.index + 1);
        const double high = (1 - val.fraction) * at(bin, sat.index + 1, val.index)
            + val.fraction * at(bin, sat.index + 1, val.index + 1);
        return (1 - sat.fraction) * low + sat.fraction * high;
    };
    const double t0 = plane(i0);
    return t0 + (plane(i1) - t0) * fh;
}

void DevelopEngine::buildHsmEntries()
{
    const auto entryFor = [this](const std::string &key, const QString &setting, std::vector<HsmEntry> &list) {
        const double value = number(setting);
        const auto found = m_model->hsmTables.find(key);
        if (value == 0 || found == m_model->hsmTables.end())
            return;
        std::set<double> positions {0};
        for (const auto &entry : found->second)
            positions.insert(entry.first);
        list.push_back({&found->second, value, {positions.begin(), positions.end()}});
    };
    for (const char *key : kCalibrationKeys)
        entryFor(std::string("Calib") + key, QString::fromLatin1(key), m_calibrationAdjustments);
    for (const char *colour : kColours)
        for (const char *kind : {"HueAdjustment", "SaturationAdjustment", "LuminanceAdjustment"}) {
            const std::string key = std::string(kind) + colour;
            entryFor(key, QString::fromStdString(key), m_hsmAdjustments);
        }
    entryFor("Saturation", u"Saturation"_s, m_hsmAdjustments);
    entryFor("Vibrance", u"Vibrance"_s, m_hsmAdjustments);
}

const Rgb &DevelopEngine::hsmEntryDelta(const HsmEntry &entry, double h, double s, double v)
{
    const Bracket b = bracketSorted(entry.positions, entry.value);
    double hue = 0;
    double sat = 1;
    double val = 1;
    for (const auto &[position, weight] : {std::pair(b.lower, 1 - b.t), std::pair(b.upper, b.t)}) {
        // The position 0 has no grids: it is no change.
        if (weight == 0 || position == 0)
            continue;
        const HsmDeltaSet &set = entry.samples->at(position);
        if (set.dh)
            hue += weight * hsmGridValue(*m_model, *set.dh, h, s, v);
        if (set.ss)
            sat += weight * (hsmGridValue(*m_model, *set.ss, h, s, v) - 1);
        if (set.vs)
            val += weight * (hsmGridValue(*m_model, *set.vs, h, s, v) - 1);
    }
    m_hsmDelta = {hue, sat, val};
    return m_hsmDelta;
}

void DevelopEngine::applyHsm(const std::vector<HsmEntry> &entries, double r, double g, double b)
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    // A colour without a hue (black, or a component that is not finite)
    // passes unchanged.
    if (!(mx > 0) || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
        m_scratchRgb = {r, g, b};
        return;
    }
    const double d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (r != mx)
            h = g != mx ? (r - g) / d + 4 : (b - r) / d + 2;
        else {
            h = (g - b) / d;
            if (h < 0)
                h += 6;
        }
    }
    const double s = d / mx;
    const double v = mx;

    double shift = 0;
    double satScale = 1;
    double valScale = 1;
    // Every entry sees the colour as it came in, not the result of the
    // entries before it.
    for (const HsmEntry &entry : entries) {
        const Rgb &delta = hsmEntryDelta(entry, h, s, v);
        shift += delta[0];
        satScale *= delta[1];
        valScale *= delta[2];
    }
    double h2 = std::fmod(h + shift / 60, 6.0);
    if (h2 < 0)
        h2 += 6;
    if (!std::isfinite(h2))
        h2 = h;
    const double s2 = std::clamp(s * satScale, 0.0, 1.0);
    const double v2 = v * valScale;

    const double sector = std::floor(h2);
    const double f = h2 - sector;
    const double p = v2 * (1 - s2);
    const double q = v2 * (1 - f * s2);
    const double t = v2 * (1 - (1 - f) * s2);
    switch (static_cast<int>(sector) % 6) {
    case 0:
        m_scratchRgb = {v2, t, p};
        break;
    case 1:
        m_scratchRgb = {q, v2, p};
        break;
    case 2:
        m_scratchRgb = {p, v2, t};
        break;
    case 3:
        m_scratchRgb = {p, q, v2};
        break;
    case 4:
        m_scratchRgb = {t, p, v2};
        break;
    default:
        m_scratchRgb = {v2, p, q};
        break;
    }
}

// ---------------------------------------------------------------- colour grading

std::optional<GradingMask> gradingMask(const DevelopModel &model, const std::string &region, double balance)
{
    const auto found = model.splitMasks.find(region);
    if (found == model.splitMasks.end() || found->second.empty())
        return std::nullopt;
    std::vector<double> positions;
    for (const auto &entry : found->second)
        positions.push_back(entry.first);
    const Bracket b = bracketSorted(positions, balance);
    const FloatSlice low = found->second.at(b.lower);
    const FloatSlice high = found->second.at(b.upper);
    GradingMask mask;
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = static_cast<float>((1 - b.t) * low[i] + b.t * high[i]);
    return mask;
}

double gradingStrength(const DevelopModel &model, double saturation)
{
    std::vector<double> positions {0};
    for (const auto &entry : model.splitSaturation)
        positions.push_back(entry.first);
    const Bracket b = bracketSorted(positions, std::abs(saturation));
    const auto factor = [&](double position) { return position == 0 ? 0.0 : model.splitSaturation.at(position); };
    return (1 - b.t) * factor(b.lower) + b.t * factor(b.upper);
}

Rgb gradingDirection(const DevelopModel &model, double hue)
{
    const FloatSlice d = *model.splitDirections;
    // A hue that is not a number is the default hue, 0.
    if (!std::isfinite(hue))
        hue = 0;
    const double p = std::fmod(std::fmod(hue, 360.0) + 360, 360.0) / 15;
    const double floorP = std::floor(p);
    const int i = static_cast<int>(floorP) % 24;
    const double f = p - floorP;
    const int next = (i + 1) % 24;
    Rgb out;
    for (int c = 0; c < 3; ++c)
        out[c] = (1 - f) * d[3 * i + c] + f * d[3 * next + c];
    return out;
}

void DevelopEngine::buildColorGrading()
{
    if (!m_model->splitDirections)
        return;
    const struct
    {
        const char *region;
        QString hue;
        QString saturation;
        QString balance;
    } candidates[] = {
        {"S", u"SplitToningShadowHue"_s, u"SplitToningShadowSaturation"_s, u"SplitToningBalance"_s},
        {"H", u"SplitToningHighlightHue"_s, u"SplitToningHighlightSaturation"_s, u"SplitToningBalance"_s},
        {"M", u"ColorGradeMidtoneHue"_s, u"ColorGradeMidtoneSat"_s, u"SplitToningBalance"_s},
        {"G", u"ColorGradeGlobalHue"_s, u"ColorGradeGlobalSat"_s, QString()},
    };
    for (const auto &c : candidates) {
        const double saturation = number(c.saturation);
        if (saturation == 0)
            continue;
        // The global term has no balance.
        const auto mask = gradingMask(*m_model, c.region, c.balance.isEmpty() ? 0 : number(c.balance));
        if (!mask)
            continue;
        const double k = gradingStrength(*m_model, saturation);
        Rgb direction = gradingDirection(*m_model, number(c.hue));
        for (double &component : direction)
            component *= k;
        m_colorGradingTerms.push_back({*mask, direction});
    }
}

void DevelopEngine::applyColorGrading(Rgb &v) const
{
    const double y = std::clamp(
        encodeSrgbClamped(0.2126 * decodeSrgb(v[0]) + 0.7152 * decodeSrgb(v[1]) + 0.0722 * decodeSrgb(v[2])), 0.0, 1.0);
    // The mask position comes from the colour before any term.
    const double p = 256 * y;
    // Written so that a luminance that is not a number reads the first cell.
    const int i = p >= 256 ? 255 : (p > 0 ? static_cast<int>(p) : 0);
    const double f = p - i;
    for (const ColorGradingTerm &term : m_colorGradingTerms) {
        const double m = term.mask[i] + (double(term.mask[i + 1]) - term.mask[i]) * f;
        for (int c = 0; c < 3; ++c)
            v[c] = std::clamp(v[c] + term.direction[c] * m, 0.0, 1.0);
    }
}

} // namespace tv::develop
