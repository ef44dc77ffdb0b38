// The generated built-in model: its format as the loader reads it, and every
// family's decoded values against the closed form it was sampled from, at
// coordinates this test works out on its own from the model's layout.

#include "app/looks/engine/develop_model_builtin.h"
#include "app/looks/model_gen/develop_model_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace tv::develop {
namespace {

// Loads the model on the first call and hands the same object to all later callers. The static
// pointer keeps it alive until the program ends, so references and addresses into its values may
// be held across helpers and tests.
const DevelopModel &model()
{
    static const std::shared_ptr<const DevelopModel> loaded = [] {
        auto result = loadBuiltInDevelopModel();
        EXPECT_TRUE(result.isSuccess()) << (result.isFailure() ? result.failure().message.toStdString() : "");
        return result.isSuccess() ? result.value() : nullptr;
    }();
    return *loaded;
}

// Finds the range that holds a decoded value from the value's address alone. The address must lie
// inside model().values, and the ranges must be sorted and start at 0, which FormatAndRanges
// checks; a pointer to a copied value would give a meaningless offset.
const DevelopModel::Range &rangeOf(const float *at)
{
    const long long offset = at - model().values.data();
    const auto &ranges = model().ranges;
    // upper_bound gives the first range that starts after the offset, so the one before it
    // contains the value. With starts 0, 9 and 18, offset 9 skips the start equal to it, lands on
    // 18 and steps back to 9.
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                     [](long long o, const DevelopModel::Range &r) { return o < r.start; });
    return *std::prev(it);
}

// One code step of the value's range, plus its rounding to a float.
double stepAt(const float *at)
{
    const auto &r = rangeOf(at);
    // A range from -1 to 1 gives a step of 2 / 65535, about 3.1e-5. The second term grows with the
    // value, as float rounding does, and the last keeps the tolerance above zero for a range whose
    // values are all 0.
    return (r.max - r.min) / 65535 + std::abs(*at) * 1e-7 + 1e-12;
}

TEST(BuiltInDevelopModel, FormatAndRanges)
{
    const DevelopModel &m = model();
    // Two bytes for each of the 4,198,161 values, and nothing besides.
    EXPECT_EQ(m.values.size(), 4'198'161u);
    EXPECT_EQ(m.inflatedBytes, 8'396'322u);
    ASSERT_EQ(m.ranges.size(), 2'062u);
    std::map<long long, int> sizes;
    // Each range must begin where the one before it ended. With the check of the final end after
    // the loop, this proves that the ranges tile the whole array with no gap or overlap, which
    // rangeOf relies on.
    long long next = 0;
    for (const auto &r : m.ranges) {
        EXPECT_EQ(r.start, next);
        next = r.end;
        ++sizes[r.end - r.start];
        // The stored bounds must really be reached by the values of the range, not just enclose
        // them. A bound that is too wide would waste codes and also loosen the tolerance that
        // stepAt derives from it.
        const auto [lo, hi] = std::minmax_element(m.values.begin() + r.start, m.values.begin() + r.end);
        const double step = (r.max - r.min) / 65535 + 1e-6 * std::max(std::abs(r.min), std::abs(r.max));
        EXPECT_NEAR(*lo, r.min, step) << r.start;
        EXPECT_NEAR(*hi, r.max, step) << r.start;
    }
    EXPECT_EQ(next, 4'198'161);
    // The sizes follow from the layouts: 9 is a 3x3 matrix, 257 a curve, 5760 both 72 x 10 x 8 and
    // 48 x 20 x 6, 5460 is 12 x 7 x 65, and 14739 is 17 x 17 x 17 points of three channels. The 24
    // matrices are six keys at four settings. Adding a sample to a family changes its count here
    // as well as the totals above.
    EXPECT_EQ(
        sizes,
        (std::map<long long, int> {{9, 24}, {48, 26}, {72, 1}, {257, 1494}, {5460, 1}, {5760, 423}, {14739, 93}}));
}

// Collects the keys of a map so that the sampled settings can be compared as a set. The comparison
// is exact, which works because the settings used here, such as -0.5 and 25, have exact binary
// values.
std::set<double> samplesOf(const auto &map)
{
    std::set<double> out;
    for (const auto &[k, v] : map)
        out.insert(k);
    return out;
}

const std::set<double> kFour {-100, -50, 50, 100};
const std::set<double> kEight {-100, -75, -50, -25, 25, 50, 75, 100};

TEST(BuiltInDevelopModel, SampledSettingsAndPresence)
{
    const DevelopModel &m = model();
    const std::pair<const char *, std::set<double>> tone[] = {{"Exposure2012", {-2, -1, -0.5, 0.5, 1, 2}},
                                                              {"Contrast2012", kEight},
                                                              {"Highlights2012", kEight},
                                                              {"Shadows2012", kEight},
                                                              {"Whites2012", kEight},
                                                              {"Blacks2012", kEight},
                                                              {"ParametricShadows", kFour},
                                                              {"ParametricDarks", kFour},
                                                              {"ParametricLights", kFour},
                                                              {"ParametricHighlights", kFour}};
    // The size check complements the lookups below: at() throws for a key that is absent, and the
    // equal count rules out a key that is not listed.
    EXPECT_EQ(m.toneCurves.size(), std::size(tone));
    for (const auto &[key, samples] : tone)
        EXPECT_EQ(samplesOf(m.toneCurves.at(key)), samples) << key;
    EXPECT_EQ(m.calibrationMatrices.size(), 6u);
    for (const auto &[key, samples] : m.calibrationMatrices)
        EXPECT_EQ(samplesOf(samples), kFour) << key;

    // Which of dh, ss and vs each hsm sample carries.
    ASSERT_EQ(m.hsmTables.size(), 32u);
    // A part that a setting does not carry is absent, not a table of neutral values, so readers
    // have to test each one before use, as hsmFamily does. Saturation at -100 is the one sample
    // without dh. A SaturationAdjustment key has vs at -100 and -50 but not at 50 and 100.
    for (const auto &[key, samples] : m.hsmTables) {
        SCOPED_TRACE(key);
        const bool eightSamples = key == "Saturation" || key == "Vibrance";
        EXPECT_EQ(samplesOf(samples), eightSamples ? kEight : kFour);
        for (const auto &[v, set] : samples) {
            const bool hue = key.rfind("HueAdjustment", 0) == 0;
            const bool positiveSaturation = key.rfind("SaturationAdjustment", 0) == 0 && v > 0;
            EXPECT_EQ(bool(set.dh), !(key == "Saturation" && v == -100)) << v;
            EXPECT_TRUE(set.ss) << v;
            EXPECT_EQ(bool(set.vs), !hue && !positiveSaturation) << v;
        }
    }

    // Slots 0, 1 and 2 count the shadow, highlight and dark/light curves of one midtone.
    // operator[] starts a new entry at zeros, so a midtone that one of the three maps lacks shows
    // up as a count of 0 and fails the comparison below.
    std::map<int, std::array<std::size_t, 3>> perMidtone;
    for (const auto &[mid, list] : m.shadowSplitCurves)
        perMidtone[mid][0] = list.size();
    for (const auto &[mid, list] : m.highlightSplitCurves)
        perMidtone[mid][1] = list.size();
    for (const auto &[mid, list] : m.darkLightCurves) {
        perMidtone[mid][2] = list.size();
        for (const auto &sample : list)
            EXPECT_FALSE(sample.first == 0 && sample.second == 0);
    }
    EXPECT_EQ(perMidtone.size(), 9u);
    for (const auto &[mid, counts] : perMidtone)
        EXPECT_EQ(counts, (std::array<std::size_t, 3> {54, 54, 48})) << mid;

    // As with the dark/light curves, the pair with both settings at 0 is not stored, so a lookup
    // of it finds nothing.
    EXPECT_EQ(m.localTonePairs.size(), 48u);
    EXPECT_FALSE(m.localTonePairs.count({0.0, 0.0}));
    for (const auto &[pair, grid] : m.localTonePairs)
        EXPECT_EQ(grid.dims, (std::vector<int> {48, 20, 6}));
    // Contrast and exposure have fewer samples here than in the tone curves: contrast lacks -75
    // and 75, and exposure stops at -1 and 1 instead of -2 and 2. The two lists must not be
    // assumed equal.
    const std::pair<const char *, std::set<double>> learned[] = {{"Highlights2012", kEight},
                                                                 {"Shadows2012", kEight},
                                                                 {"Whites2012", kEight},
                                                                 {"Blacks2012", kEight},
                                                                 {"Contrast2012", {-100, -50, -25, 25, 50, 100}},
                                                                 {"Exposure2012", {-1, -0.5, 0.5, 1}}};
    EXPECT_EQ(m.localToneTables.size(), std::size(learned));
    for (const auto &[key, samples] : learned)
        EXPECT_EQ(samplesOf(m.localToneTables.at(key)), samples) << key;

    EXPECT_EQ(m.wbLuts.size(), 2u);
    EXPECT_EQ(m.wbComboLuts.size(), 48u);
    EXPECT_EQ(m.wbQuadLuts.size(), 25u);
    EXPECT_EQ(m.splitMasks.size(), 4u);
    EXPECT_EQ(samplesOf(m.splitMasks.at("G")), (std::set<double> {0}));
    EXPECT_EQ(samplesOf(m.splitMasks.at("M")).size(), 9u);
}

// These tables are compared with exact equality, unlike the decoded values, which are only good to
// a code step. The axis lengths also fix the strides used elsewhere: 10 saturations and 8 values
// for the hsm tables, 12 amounts, 7 greys and 65 steps for the vignette.
TEST(BuiltInDevelopModel, GivenSmallTables)
{
    const DevelopModel &m = model();
    EXPECT_EQ(m.hsmHueCount, 72);
    EXPECT_EQ(m.hsmSaturations, (std::vector<double> {0.0, 0.05, 0.12, 0.22, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0}));
    EXPECT_EQ(m.hsmValues, (std::vector<double> {0.03, 0.08, 0.16, 0.28, 0.45, 0.65, 0.85, 1.0}));
    EXPECT_EQ(
        m.splitSaturation,
        (std::map<double, double> {{5, 0.1062}, {10, 0.2106}, {25, 0.5151}, {50, 1.0}, {75, 1.4664}, {100, 1.8495}}));
    EXPECT_EQ(m.wbTintLimits,
              (std::map<double, double> {{-100, 13}, {-95, 17}, {-90, 21}, {-85, 26}, {-80, 30}, {-75, 35}, {-70, 40},
                                         {-65, 46},  {-60, 51}, {-55, 56}, {-50, 62}, {-45, 68}, {-40, 75}, {-35, 82},
                                         {-30, 89},  {-25, 97}, {-20, 98}, {-15, 98}, {-10, 98}, {-5, 98},  {0, 98}}));
    EXPECT_EQ(m.vignetteAmounts, (std::vector<double> {-100, -75, -50, -25, -10, -5, 5, 10, 25, 50, 75, 100}));
    EXPECT_EQ(m.vignetteGrays, (std::vector<double> {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}));
    EXPECT_EQ(m.vignetteSteps, 65);
    EXPECT_EQ(m.wbLatticeSize, 17);
    EXPECT_EQ(m.localToneRelative, 0.04);
    ASSERT_TRUE(m.splitDirections);
    EXPECT_EQ(m.splitDirections->size(), 72u);
    ASSERT_TRUE(m.vignetteTable);
    EXPECT_EQ(m.vignetteTable->size(), 5460u);
}

// The character of a few values: -2 EV takes white to about 0.774, the red
// hue matrix at -100 has the diagonal 1.000, 1.213, 0.680, and the strongest
// darkening vignette falls from about 0.999 to about 0.006.
TEST(BuiltInDevelopModel, CharacterOfAFewValues)
{
    const DevelopModel &m = model();
    EXPECT_NEAR(m.toneCurves.at("Exposure2012").at(-2.0)[256], 0.774, 1e-3);
    const auto &plusOne = m.toneCurves.at("Exposure2012").at(1.0);
    // The curve at +1 EV must reach exactly 1 before its last point. If no point equals 1.0f, find
    // returns the end, whose distance is 257, and the check fails too.
    EXPECT_LT(std::find(plusOne.begin(), plusOne.end(), 1.0f) - plusOne.begin(), 256);
    const auto &red = m.calibrationMatrices.at("RedHue").at(-100.0);
    // The matrices are stored row by row, so the diagonal sits at 0, 4 and 8.
    EXPECT_NEAR(red[0], 1.000, 5e-4);
    EXPECT_NEAR(red[4], 1.213, 5e-4);
    EXPECT_NEAR(red[8], 0.680, 5e-4);
    // The first 65 entries belong to amount -100 and grey 0.05, so 0 and 64 are the two ends of
    // that one fall-off.
    EXPECT_NEAR((*m.vignetteTable)[0], 0.999, 3e-3);
    EXPECT_NEAR((*m.vignetteTable)[64], 0.006, 3e-3);
}

// The directions the settings schema gives its sliders, pinned on the
// decoded tables: warmer, more magenta, hue toward the next colour, a
// calibration primary toward the next primary, grading hue 0 is red.
TEST(BuiltInDevelopModel, SignConventions)
{
    const DevelopModel &m = model();
    // The lattice point of grey (index 12 on every axis) in working RGB.
    const auto greyAt = [](FloatSlice lattice) {
        // This gives point 3684, whose channels start at 11052. Since the index is the same on
        // each axis, the result does not depend on which axis runs fastest.
        const int point = (12 * 17 + 12) * 17 + 12;
        return std::array<double, 3> {lattice[point * 3], lattice[point * 3 + 1], lattice[point * 3 + 2]};
    };
    const auto temperature = [&](double v) {
        const auto c = greyAt(m.wbLuts.at("IncrementalTemperature").at(v));
        // Red over blue: a grey that stays neutral gives 1, a warmer one gives more.
        return c[0] / c[2];
    };
    const auto tint = [&](double v) {
        const auto c = greyAt(m.wbLuts.at("IncrementalTint").at(v));
        // Green against red plus blue. Magenta is the lack of green, so a positive tint must lower
        // this ratio.
        return c[1] / (c[0] + c[2]);
    };
    EXPECT_GT(temperature(50), 1);
    EXPECT_LT(temperature(-50), 1);
    EXPECT_LT(tint(50), tint(-50));

    // Saturated red (hue 0, saturation 0.8, value 0.65): positive hue goes
    // toward orange, that is up the HSV hue.
    const int red = (0 * 10 + 7) * 8 + 5;
    EXPECT_GT((*m.hsmTables.at("HueAdjustmentRed").at(100.0).dh)[red], 0);
    EXPECT_LT((*m.hsmTables.at("HueAdjustmentRed").at(-100.0).dh)[red], 0);

    // Reading down the red column shows where a pure red goes: it gains green and loses blue, so
    // it turns toward the green primary.
    const FloatSlice redHue = m.calibrationMatrices.at("RedHue").at(100.0);
    EXPECT_GT(redHue[3], 0); // green row, red column
    EXPECT_LT(redHue[6], 0); // blue row, red column

    const FloatSlice dirs = *m.splitDirections;
    EXPECT_GT(dirs[0], 0);
    EXPECT_LT(dirs[1], 0);
    EXPECT_LT(dirs[2], 0);
}

// One family: where to look in the model and what the closed form says
// there, at a random grid point.
struct Family
{
    const char *name;
    std::function<std::pair<const float *, double>(std::mt19937 &)> point;
};

// Picks an entry with equal chance for each and returns a reference into the map, so addresses
// taken from it stay valid as long as the map does. The map must not be empty, since the
// distribution needs its upper bound to be at least 0.
template<typename Map> const auto &pick(const Map &map, std::mt19937 &rng)
{
    auto it = map.begin();
    std::advance(it, std::uniform_int_distribution<int>(0, int(map.size()) - 1)(rng));
    return *it;
}

// An index from 0 to n - 1; n must be at least 1.
int uniform(std::mt19937 &rng, int n)
{
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

// The closed form receives the setting and then the position along the curve. The 257 points
// divide 0..1 into 256 steps, so index 0 is x = 0, 128 is 0.5 and 256 is exactly 1. The key is
// captured as a bare pointer, so it has to outlive the family, as a string literal does.
Family toneFamily(const char *key, std::function<double(double, double)> closedForm)
{
    return {key, [key, closedForm](std::mt19937 &rng) {
                const auto &[v, curve] = pick(model().toneCurves.at(key), rng);
                const int i = uniform(rng, 257);
                return std::pair {&curve[i], closedForm(v, i / 256.0)};
            }};
}

Family hsmFamily(const char *field)
{
    return {
        field, [field](std::mt19937 &rng) {
            // Some samples lack dh or vs, so a draw without the wanted part is thrown away and
            // both key and setting are drawn again. The loop ends because each of the three parts
            // is present in some samples.
            for (;;) {
                const auto &[key, samples] = pick(model().hsmTables, rng);
                const auto &[v, set] = pick(samples, rng);
                const auto &slice = std::string(field) == "dh" ? set.dh : std::string(field) == "ss" ? set.ss : set.vs;
                if (!slice)
                    continue;
                const int h = uniform(rng, 72), s = uniform(rng, 10), l = uniform(rng, 8);
                const gen::HsmDelta d = gen::hsmDelta(key, v, h, s, l);
                const double expected = std::string(field) == "dh" ? d.dh : std::string(field) == "ss" ? d.ss : d.vs;
                // The same strides locate the stored value: h = 1, s = 2, l = 3 is (1 * 10 + 2) *
                // 8 + 3 = 99. The closed form takes these grid indices themselves, not the hue,
                // saturation and value they stand for.
                return std::pair {&(*slice)[(h * 10 + s) * 8 + l], expected};
            }
        }};
}

// The map is captured by reference and read only when point runs, so it must be a member of the
// long-lived model and not a temporary. The closed form is a plain function pointer, which a
// lambda can convert to only if it captures nothing.
Family paramFamily(const char *name, const std::map<int, std::vector<ParametricCurveSample>> &curves,
                   double (*closedForm)(int, double, double, double))
{
    return {name, [&curves, closedForm](std::mt19937 &rng) {
                const auto &[mid, list] = pick(curves, rng);
                const ParametricCurveSample &sample = list[uniform(rng, int(list.size()))];
                const int i = uniform(rng, 257);
                return std::pair {&sample.curve[i], closedForm(mid, sample.first, sample.second, i / 256.0)};
            }};
}

// Undoes the flat index of a lattice and applies the matrix to that point's knots. Red runs
// fastest and blue slowest: index 1000 is channel 1 of point 333, and 333 = 10 + 2 * 17 + 1 * 289,
// so r = 10, g = 2 and b = 1.
double latticeExpected(const Matrix3 &a, int index)
{
    const int channel = index % 3;
    const int point = index / 3;
    const int r = point % 17, g = point / 17 % 17, b = point / 289;
    return a.apply({gen::latticeKnot(r), gen::latticeKnot(g), gen::latticeKnot(b)})[channel];
}

// The centres of the local-tone grid cells, except that the first and last
// luminance samples stand for 0 and 1.
double lumAxis(int i)
{
    return i == 0 ? 0.0 : i == 47 ? 1.0 : (i + 0.5) / 48;
}

// Evaluates a curve as a reader of its 257 points would, by a straight line between neighbours,
// because cell centres mostly fall between points. For q = 0.5 / 48, p is about 2.67, so the
// result lies two thirds of the way from point 2 to point 3.
double curveBetweenPoints(double (*f)(double, double), double amount, double q)
{
    const double p = q * 256;
    // At q = 1, p is 256; the limit of 255 keeps i + 1 on the last point and gives it the full
    // weight.
    const int i = std::min(int(std::floor(p)), 255);
    const double a = f(amount, i / 256.0);
    const double b = f(amount, (i + 1) / 256.0);
    return a + (b - a) * (p - i);
}

std::vector<Family> families()
{
    const DevelopModel &m = model();
    const auto global = [](const char *key) {
        return toneFamily(key, [key](double v, double x) { return gen::globalToneCurve(key, v, x); });
    };
    const auto parametric = [](const char *key) {
        return toneFamily(key, [key](double v, double x) { return gen::parametricToneCurve(key, v, x); });
    };
    return {
        toneFamily("Exposure2012", gen::exposureCurve),
        toneFamily("Contrast2012", gen::contrastCurve),
        global("Highlights2012"),
        global("Shadows2012"),
        global("Whites2012"),
        global("Blacks2012"),
        parametric("ParametricShadows"),
        parametric("ParametricDarks"),
        parametric("ParametricLights"),
        parametric("ParametricHighlights"),
        {"calib",
         [](std::mt19937 &rng) {
             const auto &[key, samples] = pick(model().calibrationMatrices, rng);
             const auto &[v, matrix] = pick(samples, rng);
             // rfind with position 0 tests only the start of the key; what is neither red nor
             // green is taken as blue.
             const int primary = key.rfind("Red", 0) == 0 ? 0 : key.rfind("Green", 0) == 0 ? 1 : 2;
             const int i = uniform(rng, 9);
             const bool hue = key.find("Hue") != std::string::npos;
             return std::pair {&matrix[i], gen::calibrationMatrix(primary, hue, v).m[i]};
         }},
        hsmFamily("dh"),
        hsmFamily("ss"),
        hsmFamily("vs"),
        paramFamily("param S", m.shadowSplitCurves, gen::shadowSplitCurve),
        paramFamily("param H", m.highlightSplitCurves, gen::highlightSplitCurve),
        paramFamily("param DL", m.darkLightCurves,
                    [](int mid, double dk, double lt, double x) { return gen::darkLightCurve(mid, dk, lt, x); }),
        {"split dirs",
         [](std::mt19937 &rng) {
             const int c = uniform(rng, 72);
             return std::pair {&(*model().splitDirections)[c], gen::gradingDirection(c)};
         }},
        {"split masks",
         [](std::mt19937 &rng) {
             const auto &[region, samples] = pick(model().splitMasks, rng);
             const auto &[b, mask] = pick(samples, rng);
             const int i = uniform(rng, 257);
             return std::pair {&mask[i], gen::gradingMask(region[0], b, i / 256.0)};
         }},
        {"local tone pairs",
         [](std::mt19937 &rng) {
             const auto &[pair, grid] = pick(model().localTonePairs, rng);
             const int i = uniform(rng, 48), j = uniform(rng, 20), k = uniform(rng, 6);
             // The last axis runs fastest. The closed form takes its settings as fractions,
             // highlights first and then shadows, hence the division by 100.
             return std::pair {&grid.values[(i * 20 + j) * 6 + k],
                               gen::localToneHighlightsShadows(lumAxis(i), (j + 0.5) / 20, (k + 0.5) / 6,
                                                               pair.first / 100, pair.second / 100)};
         }},
        {"local tone tables",
         [](std::mt19937 &rng) {
             const auto &[key, samples] = pick(model().localToneTables, rng);
             const auto &[v, grid] = pick(samples, rng);
             const double a = v / 100;
             // The number of dimensions separates the two kinds of table: highlights and shadows
             // are grids of 48 x 20 x 6, and the others are single rows of 48. A grid for one
             // slider is the pair formula with the other slider at 0.
             if (grid.dims.size() == 3) {
                 const int i = uniform(rng, 48), j = uniform(rng, 20), k = uniform(rng, 6);
                 const bool highlights = key == "Highlights2012";
                 return std::pair {&grid.values[(i * 20 + j) * 6 + k],
                                   gen::localToneHighlightsShadows(lumAxis(i), (j + 0.5) / 20, (k + 0.5) / 6,
                                                                   highlights ? a : 0, highlights ? 0 : a)};
             }
             const int i = uniform(rng, 48);
             const double q = (i + 0.5) / 48;
             // These rows hold the change from q, not the new value, so q is subtracted from a
             // curve. The units differ too: whites and blacks take the fraction a, while the
             // contrast and exposure curves take the setting v as stored.
             double expected = 0;
             if (key == "Whites2012")
                 expected = gen::whitesDelta(q, a);
             else if (key == "Blacks2012")
                 expected = gen::blacksDelta(q, a);
             else if (key == "Contrast2012")
                 expected = curveBetweenPoints(gen::contrastCurve, v, q) - q;
             else
                 expected = curveBetweenPoints(gen::exposureCurve, v, q) - q;
             return std::pair {&grid.values[i], expected};
         }},
        {"vignette",
         [](std::mt19937 &rng) {
             const int a = uniform(rng, 12), g = uniform(rng, 7), step = uniform(rng, 65);
             return std::pair {&(*model().vignetteTable)[(a * 7 + g) * 65 + step],
                               gen::vignetteGain(model().vignetteAmounts[a], model().vignetteGrays[g], step / 64.0)};
         }},
        {"wb luts",
         [](std::mt19937 &rng) {
             const auto &[key, samples] = pick(model().wbLuts, rng);
             const auto &[v, lattice] = pick(samples, rng);
             const int i = uniform(rng, 14739);
             const bool temperature = key == "IncrementalTemperature";
             // Each of these lattices moves one slider alone, so the other goes into the matrix as
             // 0.
             return std::pair {&lattice[i],
                               latticeExpected(gen::whiteBalanceMatrix(temperature ? v : 0, temperature ? 0 : v), i)};
         }},
        {"wb combo",
         [](std::mt19937 &rng) {
             const auto &[pair, lattice] = pick(model().wbComboLuts, rng);
             const int i = uniform(rng, 14739);
             return std::pair {&lattice[i], latticeExpected(gen::whiteBalanceMatrix(pair.first, pair.second), i)};
         }},
        {"wb quad",
         [](std::mt19937 &rng) {
             const auto &[pair, lattice] = pick(model().wbQuadLuts, rng);
             const int i = uniform(rng, 14739);
             // The second number of a quad key is a share of the tint limit at that temperature,
             // not a tint, so it must be scaled first. The combo keys above hold the tint itself.
             const double tint = pair.second * gen::tintLimit(pair.first);
             return std::pair {&lattice[i], latticeExpected(gen::whiteBalanceMatrix(pair.first, tint), i)};
         }},
    };
}

// Checks 20 points of each family to within one code step. The generator is seeded afresh for
// every family, so adding or reordering families leaves the points of the others as they were, and
// a failure repeats on the next run.
TEST(BuiltInDevelopModel, EachFamilyDecodesToItsClosedForm)
{
    for (const Family &family : families()) {
        SCOPED_TRACE(family.name);
        std::mt19937 rng(20261217);
        for (int n = 0; n < 20; ++n) {
            const auto [decoded, expected] = family.point(rng);
            EXPECT_NEAR(*decoded, expected, stepAt(decoded)) << "point " << n;
        }
    }
}

} // namespace
} // namespace tv::develop
