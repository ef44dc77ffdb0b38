/*
 * Samples the develop formulas at fixed slider amounts and packs the results into two texts: a
 * JSON index and a compressed block of numbers. sampleDevelopModel runs the sample functions one
 * after another; each hands its tables to one shared TableSink and writes the offsets it gets back
 * into the index. encodeDevelopModel then stores the tables as 16-bit steps between their lowest
 * and highest value, compresses them and adds the ranges to the index. Offsets count values over
 * all tables in the order they were added, so that order must stay the same from sampling to
 * encoding.
 */
#include "app/looks/model_gen/develop_model_build.h"

#include "app/looks/model_gen/develop_model_families.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tv::develop::gen {

namespace {

using nlohmann::ordered_json;

// Collects the tables and hands out offsets, counted in values and not in bytes or tables. After
// two 257-point curves at 0 and 257, the next table starts at 514. It writes into the vector it
// was given, which must outlive it, and all tables must come through one sink or their offsets
// would overlap.
class TableSink
{
public:
    explicit TableSink(std::vector<std::vector<double>> &tables)
        : m_tables(tables)
    {
    }
    // Appends a table and answers its offset into the decoded values.
    long long add(std::vector<double> values)
    {
        const long long offset = m_next;
        // The size is taken before the move below empties the vector.
        m_next += static_cast<long long>(values.size());
        m_tables.push_back(std::move(values));
        return offset;
    }

private:
    std::vector<std::vector<double>> &m_tables;
    long long m_next = 0;
};

// 257 points make 256 equal steps, so both ends, 0 and 1, are sampled exactly.
template<typename F> std::vector<double> curve257(F f)
{
    std::vector<double> out(257);
    for (int i = 0; i < 257; ++i)
        out[i] = f(i / 256.0);
    return out;
}

// A 257-point curve evaluated between its points, as the tone tables of the
// local-tone grids are derived from the sampled curves.
double evalCurve257(const std::vector<double> &c, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const double p = 256 * x;
    // The index stops at 255 so that the right neighbour exists. For x = 1, p is 256, i is 255 and
    // the fraction is 1, which gives c[256].
    const int i = std::min(static_cast<int>(std::floor(p)), 255);
    return c[i] + (c[i + 1] - c[i]) * (p - i);
}

// Joins two keys, so -100 and 30 become "-100.0_30.0".
std::string pairKey(double a, double b)
{
    return sampleKey(a) + "_" + sampleKey(b);
}

// Neither list has a 0, so the groups sampled from them hold no table for a slider at rest.
const std::vector<double> kEight {-100, -75, -50, -25, 25, 50, 75, 100};
const std::vector<double> kFour {-100, -50, 50, 100};

// Each curve is filed under its slider name and then its amount. The loop order fixes the offsets,
// and the ordered JSON keeps the keys in the order they were added.
void sampleTone(ordered_json &j, TableSink &sink)
{
    ordered_json tone = ordered_json::object();
    for (double e : {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0})
        tone["Exposure2012"][sampleKey(e)] = sink.add(curve257([e](double x) { return exposureCurve(e, x); }));
    for (double c : kEight)
        tone["Contrast2012"][sampleKey(c)] = sink.add(curve257([c](double x) { return contrastCurve(c, x); }));
    for (const char *key : {"Highlights2012", "Shadows2012", "Whites2012", "Blacks2012"})
        for (double v : kEight)
            tone[key][sampleKey(v)] = sink.add(curve257([&](double x) { return globalToneCurve(key, v, x); }));
    for (const char *key : {"ParametricShadows", "ParametricDarks", "ParametricLights", "ParametricHighlights"})
        for (double v : kFour)
            tone[key][sampleKey(v)] = sink.add(curve257([&](double x) { return parametricToneCurve(key, v, x); }));
    j["tone"] = tone;
}

void sampleCalibration(ordered_json &j, TableSink &sink)
{
    ordered_json calib = ordered_json::object();
    // The position in this list is also the index given to calibrationMatrix, so the two orders
    // must agree. For p = 0, hue and v = -50 the matrix is filed as "RedHue", "-50.0".
    const char *const names[] = {"Red", "Green", "Blue"};
    for (int p = 0; p < 3; ++p)
        for (const bool hue : {true, false})
            for (double v : kFour) {
                const Matrix3 m = calibrationMatrix(p, hue, v);
                calib[std::string(names[p]) + (hue ? "Hue" : "Saturation")][sampleKey(v)]
                    = sink.add(std::vector<double>(m.m.begin(), m.m.end()));
            }
    j["calib"] = calib;
}

void sampleHsm(ordered_json &j, TableSink &sink)
{
    ordered_json tables = ordered_json::object();
    // Samples one slider position over the whole grid of hue, saturation and value, with value
    // running fastest, then saturation. The three flags choose which results are stored; one that
    // is switched off neither enters the sink nor uses up an offset.
    const auto put = [&](const std::string &key, double v, bool dh, bool ss, bool vs) {
        std::vector<double> h, s, l;
        for (int hue = 0; hue < kHsmHues; ++hue)
            for (int sat = 0; sat < static_cast<int>(kHsmSaturations.size()); ++sat)
                for (int val = 0; val < static_cast<int>(kHsmValues.size()); ++val) {
                    const HsmDelta d = hsmDelta(key, v, hue, sat, val);
                    h.push_back(d.dh);
                    s.push_back(d.ss);
                    l.push_back(d.vs);
                }
        ordered_json sample = ordered_json::object();
        if (dh)
            sample["dh"] = sink.add(std::move(h));
        if (ss)
            sample["ss"] = sink.add(std::move(s));
        if (vs)
            sample["vs"] = sink.add(std::move(l));
        tables[key][sampleKey(v)] = sample;
    };
    // Hue shifts carry no value scale, and positive saturation none either:
    // the format leaves those offsets out.
    for (const char *colour : {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"}) {
        for (double v : kFour)
            put(std::string("HueAdjustment") + colour, v, true, true, false);
        for (double v : kFour)
            put(std::string("SaturationAdjustment") + colour, v, true, true, v < 0);
        for (double v : kFour)
            put(std::string("LuminanceAdjustment") + colour, v, true, true, true);
    }
    // At -100 the hue table is left out; the other amounts store all three.
    for (double v : kEight)
        put("Saturation", v, v != -100, true, true);
    for (double v : kEight)
        put("Vibrance", v, true, true, true);
    for (const char *primary : {"Red", "Green", "Blue"})
        for (const char *kind : {"Hue", "Saturation"})
            for (double v : kFour)
                put(std::string("Calib") + primary + kind, v, true, true, true);
    // The grid's axes are stored beside the tables, since the tables themselves are flat lists of
    // numbers.
    ordered_json hsm = ordered_json::object();
    hsm["hues"] = kHsmHues;
    hsm["sats"] = kHsmSaturations;
    hsm["vals"] = kHsmValues;
    hsm["tables"] = tables;
    j["hsm"] = hsm;
}

// Fills a flat list whose entries name their own settings: "k" tells the kind of curve, "m" the
// midpoint and "o" the offset. Each of the nine midpoints gives 54 S, 54 H and 48 DL curves, 1404
// in all.
void sampleParametric(ordered_json &j, TableSink &sink)
{
    ordered_json list = ordered_json::array();
    const int amounts6[] = {-100, -60, -30, 30, 60, 100};
    const int amounts7[] = {-100, -60, -30, 0, 30, 60, 100};
    for (int m = 10; m < 100; m += 10) {
        for (int i = 1; i <= 9; ++i) {
            // The split runs from one tenth to nine tenths of the midpoint. The division leaves no
            // remainder because m is a multiple of ten: m = 30 and i = 4 give 12.
            const int s = m * i / 10;
            for (int v : amounts6)
                list.push_back({{"k", "S"}, {"m", m}, {"s", s}, {"v", v}, {"o", sink.add(curve257([&](double x) {
                                                                               return shadowSplitCurve(m, s, v, x);
                                                                           }))}});
        }
        for (int i = 1; i <= 9; ++i) {
            // The same steps over the range from the midpoint to 100, so m = 30 and i = 4 give 30
            // + 28 = 58.
            const int s = m + (100 - m) * i / 10;
            for (int v : amounts6)
                list.push_back({{"k", "H"}, {"m", m}, {"s", s}, {"v", v}, {"o", sink.add(curve257([&](double x) {
                                                                               return highlightSplitCurve(m, s, v, x);
                                                                           }))}});
        }
        for (int dk : amounts7)
            for (int lt : amounts7) {
                // With both amounts at 0 nothing is adjusted, so that pair is skipped, leaving 48
                // of 49.
                if (dk == 0 && lt == 0)
                    continue;
                list.push_back({{"k", "DL"}, {"m", m}, {"dk", dk}, {"lt", lt}, {"o", sink.add(curve257([&](double x) {
                                                                                    return darkLightCurve(m, dk, lt, x);
                                                                                }))}});
            }
    }
    j["param"] = list;
}

void sampleSplit(ordered_json &j, TableSink &sink)
{
    ordered_json split = ordered_json::object();
    std::vector<double> dirs(72);
    for (int c = 0; c < 72; ++c)
        dirs[c] = gradingDirection(c);
    split["dirs"] = sink.add(std::move(dirs));
    ordered_json masks = ordered_json::object();
    for (const char region : {'S', 'H', 'M'})
        for (double b : {-100.0, -75.0, -50.0, -25.0, 0.0, 25.0, 50.0, 75.0, 100.0})
            masks[std::string(1, region)][sampleKey(b)]
                = sink.add(curve257([&](double y) { return gradingMask(region, b, y); }));
    // This mask is sampled at balance 0 alone, so it has a single key, "0.0".
    masks["G"][sampleKey(0)] = sink.add(curve257([](double y) { return gradingMask('G', 0, y); }));
    split["masks"] = masks;
    ordered_json sat = ordered_json::object();
    // These factors stand in the index as plain numbers; they do not pass through the sink and so
    // are not rounded to 16 bits.
    for (const auto &[k, v] : std::initializer_list<std::pair<double, double>> {
             {5, 0.1062}, {10, 0.2106}, {25, 0.5151}, {50, 1.0}, {75, 1.4664}, {100, 1.8495}})
        sat[sampleKey(k)] = v;
    split["sat"] = sat;
    j["split"] = split;
}

void sampleLocalTone(ordered_json &j, TableSink &sink)
{
    // Gives the middle of cell i out of n: the first of 48 lies at 0.5 / 48, about 0.0104.
    const auto centre = [](int i, int n) { return (i + 0.5) / n; };
    // The first and last luminance samples hold the values at 0 and 1: the
    // clamped grid would otherwise lift black and pull white down.
    const auto lumEdge = [&](int i) { return i == 0 ? 0.0 : i == 47 ? 1.0 : centre(i, 48); };
    // Fills 48 x 20 x 6 = 5760 values with the last axis running fastest. The dims written beside
    // the offset must list the axes in this same order.
    const auto grid3 = [&](double h, double s) {
        std::vector<double> out;
        out.reserve(5760);
        for (int i = 0; i < 48; ++i)
            for (int b = 0; b < 20; ++b)
                for (int k = 0; k < 6; ++k)
                    out.push_back(localToneHighlightsShadows(lumEdge(i), centre(b, 20), centre(k, 6), h, s));
        return out;
    };
    // Unlike the grid above, this one samples plain cell centres, its first and last included.
    const auto grid1 = [&](auto f) {
        std::vector<double> out(48);
        for (int i = 0; i < 48; ++i)
            out[i] = f(centre(i, 48));
        return out;
    };
    const auto entry = [](std::vector<int> dims, long long o) { return ordered_json {{"dims", dims}, {"o", o}}; };
    ordered_json tl = ordered_json::object();
    tl["localRel"] = 0.04;
    const double pairs[] = {-100, -60, -30, 0, 30, 60, 100};
    ordered_json hs = ordered_json::object();
    for (double h : pairs)
        for (double s : pairs)
            if (h != 0 || s != 0)
                hs[pairKey(h, s)] = entry({48, 20, 6}, sink.add(grid3(h / 100, s / 100)));
    tl["hs"] = hs;
    ordered_json tables = ordered_json::object();
    for (double v : kEight)
        tables["Highlights2012"][sampleKey(v)] = entry({48, 20, 6}, sink.add(grid3(v / 100, 0)));
    for (double v : kEight)
        tables["Shadows2012"][sampleKey(v)] = entry({48, 20, 6}, sink.add(grid3(0, v / 100)));
    for (double v : kEight)
        tables["Whites2012"][sampleKey(v)]
            = entry({48}, sink.add(grid1([v](double q) { return whitesDelta(q, v / 100); })));
    for (double v : kEight)
        tables["Blacks2012"][sampleKey(v)]
            = entry({48}, sink.add(grid1([v](double q) { return blacksDelta(q, v / 100); })));
    // What is stored is the change against the input, the curve's value minus q. The centres fall
    // between the curve's points, hence the interpolation: the first, 0.0104, lies at 2.67 of 256.
    for (double v : {-100.0, -50.0, -25.0, 25.0, 50.0, 100.0}) {
        const auto c = curve257([v](double x) { return contrastCurve(v, x); });
        tables["Contrast2012"][sampleKey(v)]
            = entry({48}, sink.add(grid1([&c](double q) { return evalCurve257(c, q) - q; })));
    }
    for (double v : {-1.0, -0.5, 0.5, 1.0}) {
        const auto c = curve257([v](double x) { return exposureCurve(v, x); });
        tables["Exposure2012"][sampleKey(v)]
            = entry({48}, sink.add(grid1([&c](double q) { return evalCurve257(c, q) - q; })));
    }
    tl["tables"] = tables;
    j["toneLearned"] = tl;
}

void sampleVignette(ordered_json &j, TableSink &sink)
{
    const std::vector<double> amounts {-100, -75, -50, -25, -10, -5, 5, 10, 25, 50, 75, 100};
    const std::vector<double> grays {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95};
    // All amounts share one table of 12 x 7 x 65 = 5460 values, with the step running fastest. The
    // gain for amount 1, gray 2 and step 3 is at (1 * 7 + 2) * 65 + 3 = 588.
    std::vector<double> table;
    for (double a : amounts)
        for (double g : grays)
            for (int step = 0; step < 65; ++step)
                table.push_back(vignetteGain(a, g, step / 64.0));
    j["vignette"] = {{"amounts", amounts}, {"grays", grays}, {"steps", 65}, {"o", sink.add(std::move(table))}};
}

// Applies the matrix to each node of a 17 x 17 x 17 colour cube. Red runs fastest and blue
// slowest, and a node's results lie next to each other, so a reader has to walk the nodes in the
// same order.
std::vector<double> lattice(const Matrix3 &a)
{
    std::vector<double> out;
    out.reserve(17 * 17 * 17 * 3);
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) {
                const auto v = a.apply({latticeKnot(r), latticeKnot(g), latticeKnot(b)});
                out.insert(out.end(), v.begin(), v.end());
            }
    return out;
}

void sampleWhiteBalance(ordered_json &j, TableSink &sink)
{
    ordered_json wb = ordered_json::object();
    wb["n"] = 17;
    const double ten[] = {-100, -75, -50, -25, -10, 10, 25, 50, 75, 100};
    ordered_json luts = ordered_json::object();
    for (double t : ten)
        luts["IncrementalTemperature"][sampleKey(t)] = sink.add(lattice(whiteBalanceMatrix(t, 0)));
    for (double n : ten)
        luts["IncrementalTint"][sampleKey(n)] = sink.add(lattice(whiteBalanceMatrix(0, n)));
    wb["luts"] = luts;
    // Negative temperatures are paired with negative tints only, positive ones with tints of both
    // signs.
    ordered_json combo = ordered_json::object();
    for (double t : {-100.0, -50.0, -25.0, -10.0})
        for (double n : {-100.0, -50.0, -25.0, -10.0})
            combo[pairKey(t, n)] = sink.add(lattice(whiteBalanceMatrix(t, n)));
    for (double t : {10.0, 25.0, 50.0, 100.0})
        for (double n : {-100.0, -50.0, -25.0, -10.0, 10.0, 25.0, 50.0, 100.0})
            combo[pairKey(t, n)] = sink.add(lattice(whiteBalanceMatrix(t, n)));
    wb["combo"] = combo;
    // A quad lattice's fraction is of the tint limit at its own temperature,
    // which is what the engine's quad case means.
    ordered_json quad = ordered_json::object();
    for (double t : {-100.0, -75.0, -50.0, -25.0, -10.0})
        for (double q : {0.25, 0.5, 0.75, 0.9, 1.0})
            quad[pairKey(t, q)] = sink.add(lattice(whiteBalanceMatrix(t, q * tintLimit(t))));
    wb["quad"] = quad;
    ordered_json edge = ordered_json::object();
    for (const auto &[t, limit] : kTintLimits)
        edge[sampleKey(t)] = static_cast<int>(limit);
    wb["edge"] = edge;
    j["wb"] = wb;
}

std::string base64(const std::vector<unsigned char> &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for an empty or one-byte input.
    // Three bytes make four characters of six bits each.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two bytes give three and "=", so the
    // length stays a multiple of four.
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

} // namespace

// Writes the shortest text that reads back as the same number, whatever the locale. Whole numbers
// get ".0", so 25 becomes "25.0" and 0.5 stays "0.5". Lookups into the index must spell their keys
// in exactly this way.
std::string sampleKey(double v)
{
    if (v == 0)
        v = 0; // never "-0.0"
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// The order of these calls decides both the offsets and the order of keys in the index, so moving
// one changes the encoded output.
SampledModel sampleDevelopModel()
{
    SampledModel model;
    TableSink sink(model.tables);
    ordered_json &j = model.index;
    sampleTone(j, sink);
    sampleCalibration(j, sink);
    sampleHsm(j, sink);
    sampleParametric(j, sink);
    sampleSplit(j, sink);
    sampleLocalTone(j, sink);
    sampleVignette(j, sink);
    sampleWhiteBalance(j, sink);
    return model;
}

// Turns the sampled tables into the index text and the packed number text. Each table must hold at
// least one value, because its lowest and highest are read. The index is copied, so the model
// itself stays unchanged.
ModelTexts encodeDevelopModel(const SampledModel &model)
{
    ordered_json index = model.index;
    ordered_json q = ordered_json::array();
    std::vector<unsigned char> raw;
    long long start = 0;
    std::uint16_t previous = 0;
    for (const auto &table : model.tables) {
        const auto [lo, hi] = std::minmax_element(table.begin(), table.end());
        const double mn = *lo;
        const double mx = *hi;
        // One row per table: first value, one past the last, lowest and highest. Two 257-point
        // curves give rows starting 0, 257 and 257, 514, which match the sink's offsets because
        // the tables are walked in the order they were added.
        q.push_back({start, start + static_cast<long long>(table.size()), mn, mx});
        start += static_cast<long long>(table.size());
        for (double v : table) {
            // The table's range is spread over 0 to 65535: between 0 and 2, the value 0.5 becomes
            // 16384. A table of equal values gets code 0 throughout, which avoids a division by
            // zero and loses nothing, since the lowest value is kept in its row.
            const auto code = static_cast<std::uint16_t>(mx == mn ? 0 : std::lround((v - mn) / (mx - mn) * 65535));
            // Stores the difference to the code before, which stays small on smooth curves and
            // compresses better. It wraps at 65536: 10 after 65530 is stored as 16, and adding
            // that back with the same wrap gives 10. The previous code carries over from table to
            // table, so decoding must run from the very start.
            const auto word = static_cast<std::uint16_t>(code - previous);
            previous = code;
            // The low byte goes first, whatever the machine's own byte order.
            raw.push_back(static_cast<unsigned char>(word & 0xFF));
            raw.push_back(static_cast<unsigned char>(word >> 8));
        }
    }
    index["q"] = q;

    // The buffer starts at zlib's upper limit for this input; compress2 then sets packedSize to
    // the length really used, and the resize below cuts off the rest.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("zlib could not compress the model");
    packed.resize(packedSize);
    return {index.dump(), base64(packed)};
}

} // namespace tv::develop::gen
