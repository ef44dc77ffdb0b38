// Local tone on hand-made models whose grids make the results exact: a grid
// of one constant delta moves every luminance by it, grids that vary along
// one axis show which axis is which, and blends between sampled settings
// weigh their grids. Then the block grid, the statistics of strips joined on
// block rows, and the pixel pass.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/srgb_transfer.h"
#include "hand_made_model.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

constexpr int kLum = 48;
constexpr int kBase = 20;
constexpr int kKey = 6;

// A [48, 20, 6] grid from a value per (lum, base, key) index.
std::vector<double> grid3(const std::function<double(int, int, int)> &value)
{
    std::vector<double> values;
    for (int i = 0; i < kLum; ++i)
        for (int j = 0; j < kBase; ++j)
            for (int k = 0; k < kKey; ++k)
                values.push_back(value(i, j, k));
    return values;
}

std::vector<double> constant3(double d)
{
    return grid3([d](int, int, int) { return d; });
}

struct ToneModel
{
    HandMadeModel model;
    json pairs = json::object();
    json tables = json::object();

    ToneModel &pair(double highlights, double shadows, std::vector<double> values)
    {
        pairs[gen::sampleKey(highlights) + "_" + gen::sampleKey(shadows)]
            = {{"dims", {kLum, kBase, kKey}}, {"o", model.add(std::move(values))}};
        return *this;
    }
    ToneModel &table(const char *key, double sample, std::vector<double> values)
    {
        const int size = static_cast<int>(values.size());
        json dims = size == kLum ? json {kLum} : json {kLum, kBase, kKey};
        tables[key][gen::sampleKey(sample)] = {{"dims", dims}, {"o", model.add(std::move(values))}};
        return *this;
    }
    std::shared_ptr<const DevelopModel> load()
    {
        model.index["toneLearned"] = {{"localRel", 0.04}, {"hs", pairs}, {"tables", tables}};
        return model.load();
    }
};

// Every pair grid of the sampled settings holds one constant: the
// highlights setting over 1000 plus the shadows setting over 100000, so a
// blend's result tells which grids it took and how much of each.
std::shared_ptr<const DevelopModel> pairModel()
{
    static const auto model = [] {
        ToneModel m;
        for (double h : {-100, -60, -30, 0, 30, 60, 100})
            for (double s : {-100, -60, -30, 0, 30, 60, 100})
                if (h != 0 || s != 0)
                    m.pair(h, s, constant3(h / 1000 + s / 100000));
        m.table("Whites2012", 25, std::vector<double>(kLum, 0.05));
        m.table("Whites2012", 100, std::vector<double>(kLum, 0.125));
        m.table("Blacks2012", -50, std::vector<double>(kLum, -0.25));
        return m.load();
    }();
    return model;
}

DevelopEngine engineFor(const DevelopSettings::Overrides &look,
                        const DevelopEngineConfig &config = DevelopEngineConfig::full())
{
    return DevelopEngine(lookWith(look), pairModel(), config);
}

double clampUnit(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

TEST(DevelopLocalTone, AConstantPairGridMovesEveryLuminanceByItsDelta)
{
    DevelopEngine engine = engineFor({{u"Highlights2012"_s, 30}});
    ASSERT_TRUE(engine.needsLocalTone());
    const double d = double(float(30.0 / 1000));
    for (double lum : {0.0, 0.01, 0.3, 0.5, 0.97, 1.0})
        for (double base : {0.0, 0.4, 1.0})
            for (double key : {0.1, 0.5, 0.9}) {
                SCOPED_TRACE(testing::Message() << lum << " " << base << " " << key);
                EXPECT_DOUBLE_EQ(engine.toneSample(lum, base, key), clampUnit(lum + d));
            }
    // The table of the full configuration: 257 luminance steps by 65 base
    // steps, each entry its row's level moved by d.
    const std::vector<float> table = engine.buildToneTable(257, 65, 0.4);
    ASSERT_EQ(table.size(), 257u * 65u);
    for (int i = 0; i < 257; ++i)
        for (int j = 0; j < 65; ++j)
            ASSERT_FLOAT_EQ(table[i * 65 + j], float(clampUnit(i / 256.0 + d))) << i << " " << j;
}

// One tone sample: a look, the pixel's luminance, its base and the key, and
// the result (or, where the test says so, the change).
struct ToneCase
{
    const char *tag;
    DevelopSettings::Overrides look;
    double lum;
    double base;
    double key;
    double expected;
};

TEST(DevelopLocalTone, Deltas)
{
    const double a = double(float(0.05));
    const ToneCase rows[] = {
        {"Highlights 100 alone: the grid (100, 0) with weight 1", {{u"Highlights2012"_s, 100}}, 0.5, 0.5, 0.5, 0.6},
        {"Highlights 45: (30, 0) and (60, 0) half each", {{u"Highlights2012"_s, 45}}, 0.5, 0.5, 0.5, 0.545},
        {"Highlights 15: half of (30, 0), (0, 0) adds nothing", {{u"Highlights2012"_s, 15}}, 0.5, 0.5, 0.5, 0.515},
        {"Shadows -45 with Highlights 60",
         {{u"Highlights2012"_s, 60}, {u"Shadows2012"_s, -45}},
         0.5,
         0.5,
         0.5,
         0.5 + 0.06 - 0.00045},
        {"Highlights 150 takes the end grid", {{u"Highlights2012"_s, 150}}, 0.2, 0.5, 0.5, 0.3},
        {"Highlights -1e9 takes the other end", {{u"Highlights2012"_s, -1e9}}, 0.2, 0.5, 0.5, 0.1},
        {"clamped at white", {{u"Highlights2012"_s, 100}}, 0.95, 0.5, 0.5, 1},
        // Whites2012 is learned; 20 lies between 0 and the sample 25.
        {"Whites 20: 0.8 of its grid at 25", {{u"Whites2012"_s, 20}}, 0.3, 0.5, 0.5, 0.3 + 0.8 * a},
        {"Whites 150: the end grid", {{u"Whites2012"_s, 150}}, 0.3, 0.5, 0.5, 0.425},
        {"Blacks -1e9: the end grid, clamped at black", {{u"Blacks2012"_s, -1e9}}, 0.2, 0.5, 0.5, 0},
        {"learned entries after the pair grids, on the moved luminance",
         {{u"Highlights2012"_s, 30}, {u"Whites2012"_s, 100}},
         0.3,
         0.5,
         0.5,
         0.3 + 0.03 + 0.125},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_NEAR(engineFor(row.look).toneSample(row.lum, row.base, row.key), row.expected, 1e-6);
    }
}

// Without pair grids the single tables of Highlights2012 and Shadows2012 are
// learned entries; each of the grids below varies along one axis only.
TEST(DevelopLocalTone, LearnedGridsReadLuminanceBaseAndKeyOnTheirOwnAxes)
{
    ToneModel m;
    m.table("Highlights2012", 50, grid3([](int i, int, int) { return -i / 1000.0; }));
    m.table("Shadows2012", 50, grid3([](int, int j, int) { return j / 1000.0; }));
    m.table("Shadows2012", -50, grid3([](int, int, int k) { return k / 1000.0; }));
    const auto model = m.load();
    const auto centre = [](int i, int n) { return (i + 0.5) / n; };
    const ToneCase rows[] = {
        {"luminance, sample 7", {{u"Highlights2012"_s, 50}}, centre(7, kLum), 0.9, 0.1, -0.007},
        {"luminance between samples 7 and 8", {{u"Highlights2012"_s, 50}}, 8.0 / kLum, 0.9, 0.1, -0.0075},
        {"luminance below the first centre", {{u"Highlights2012"_s, 50}}, 0.001, 0.9, 0.1, 0},
        {"luminance above the last centre", {{u"Highlights2012"_s, 50}}, 0.999, 0.9, 0.1, -0.047},
        {"base, sample 13", {{u"Shadows2012"_s, 50}}, 0.2, centre(13, kBase), 0.7, 0.013},
        {"base, half way", {{u"Shadows2012"_s, 25}}, 0.2, centre(13, kBase), 0.7, 0.0065},
        {"key, sample 4", {{u"Shadows2012"_s, -50}}, 0.8, 0.1, centre(4, kKey), 0.004},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        DevelopEngine engine(lookWith(row.look), model);
        EXPECT_FALSE(engine.needsLocalTone());
        EXPECT_TRUE(engine.usesLocalTone());
        // 16-bit codes between the grid's extremes: 1e-6 is well above
        // their step.
        EXPECT_NEAR(engine.toneSample(row.lum, row.base, row.key) - row.lum, row.expected, 1e-6);
    }
}

TEST(DevelopLocalTone, WhitesAloneTakeTheThreePassRoad)
{
    DevelopEngine engine = engineFor({{u"Whites2012"_s, 20}});
    EXPECT_FALSE(engine.needsLocalTone());
    EXPECT_TRUE(engine.usesLocalTone());
    EXPECT_FALSE(engine.isPureLut());
    ASSERT_EQ(engine.learnedToneEntries().size(), 1u);
    EXPECT_EQ(engine.learnedToneEntries()[0].key, "Whites2012");
    EXPECT_TRUE(std::isnan(engine.toneKey()));

    std::vector<std::uint8_t> pixels(16 * 12 * 4, 100);
    engine.renderWhole(pixels.data(), 16, 12);
    EXPECT_FALSE(std::isnan(engine.toneKey()));
    EXPECT_EQ(engine.toneTable().size(), 257u * 65u);
    // 100 is 0.392 encoded; 0.04 more is 110.2.
    EXPECT_NEAR(pixels[0], 110, 1);
    EXPECT_EQ(pixels[3], 100);
}

TEST(DevelopLocalTone, BlockGrid)
{
    const struct
    {
        int width;
        int height;
        int block;
    } rows[] = {
        {599, 400, 1}, {400, 599, 1}, {600, 600, 2}, {899, 1200, 2}, {900, 1200, 3}, {6000, 4000, 13}, {100, 40, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        EXPECT_EQ(DevelopEngine::blockSize(row.width, row.height), row.block);
    }
}

std::vector<std::uint8_t> textured(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    unsigned seed = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int v = (x * 255 / width + y / 3) % 256;
            const int noise = int(seed >> 16) % 31;
            pixels.insert(pixels.end(),
                          {std::uint8_t(v), std::uint8_t(std::min(255, v / 2 + noise)), std::uint8_t(255 - v), 255});
        }
    return pixels;
}

TEST(DevelopLocalTone, StripsJoinedOnBlockRowsGiveTheOneStripBase)
{
    // Blocks of 2 pixels; the last column and row of blocks are cut to one.
    const int w = 701;
    const int h = 651;
    const std::vector<std::uint8_t> pixels = textured(w, h);
    DevelopEngine engine = engineFor({{u"Shadows2012"_s, 60}});
    const int gw = 351;
    const int gh = 326;

    const LocalToneStats whole = engine.stripStats(pixels.data(), w, h, 0, h);
    ASSERT_EQ(whole.sums.size(), std::size_t(gw * gh));
    EXPECT_EQ(whole.counts[0], 4);
    EXPECT_EQ(whole.counts[gw - 1], 2);
    EXPECT_EQ(whole.counts[gw * gh - 1], 1);

    LocalToneStats joined;
    for (const auto &[first, rows] : {std::pair(0, 300), std::pair(300, 100), std::pair(400, 251)}) {
        const LocalToneStats part = engine.stripStats(pixels.data() + std::size_t(first) * w * 4, w, h, first, rows);
        ASSERT_EQ(part.sums.size(), std::size_t((rows + 1) / 2 * gw));
        joined.sums.insert(joined.sums.end(), part.sums.begin(), part.sums.end());
        joined.counts.insert(joined.counts.end(), part.counts.begin(), part.counts.end());
        joined.total += part.total;
    }
    EXPECT_EQ(joined.sums, whole.sums);
    EXPECT_EQ(joined.counts, whole.counts);

    const LocalToneBase one = engine.localToneBase(whole.sums, whole.counts, whole.total, w, h);
    const LocalToneBase two = engine.localToneBase(joined.sums, joined.counts, joined.total, w, h);
    EXPECT_EQ(two.baseGrid, one.baseGrid);
    EXPECT_NEAR(two.key, one.key, 1e-12);
    EXPECT_GT(one.key, 0.05);
    EXPECT_LT(one.key, 0.95);
}

// A grey image whose blocks are all at one luminance: the base of every
// block, and the key, are that luminance encoded.
TEST(DevelopLocalTone, BaseAndKeyOfAFlatImage)
{
    DevelopEngine engine = engineFor({{u"Shadows2012"_s, 60}});
    const int w = 640;
    const int h = 610;
    const std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 150);
    const LocalToneStats stats = engine.stripStats(pixels.data(), w, h, 0, h);
    const LocalToneBase base = engine.localToneBase(stats.sums, stats.counts, stats.total, w, h);
    const double expected = 150 / 255.0;
    // The colour table and the transfer tables on the way: a few 1e-4.
    EXPECT_NEAR(base.key, expected, 1e-3);
    for (float b : base.baseGrid)
        ASSERT_NEAR(b, expected, 1e-3);
}

TEST(DevelopLocalTone, PixelsMoveByTheDeltaAndBlackStaysBlack)
{
    // Grey pixels of every level; (30, 0) moves encoded luminance by 0.03.
    DevelopEngine engine = engineFor({{u"Highlights2012"_s, 30}});
    std::vector<std::uint8_t> pixels;
    for (int v = 0; v < 256; ++v)
        pixels.insert(pixels.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 200});
    const std::vector<std::uint8_t> before = pixels;
    engine.renderWhole(pixels.data(), 16, 16);
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        const std::uint8_t *p = &pixels[std::size_t(v) * 4];
        // A black pixel has no luminance to scale, so it skips the tone
        // step.
        const int expected = v == 0 ? 0 : std::min(255, int(std::lround((v / 255.0 + 0.03) * 255)));
        EXPECT_NEAR(p[0], expected, 1);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], before[std::size_t(v) * 4 + 3]);
    }
}

TEST(DevelopLocalTone, StatisticsThatDoNotFitTheImageAreRefused)
{
    DevelopEngine engine = engineFor({{u"Shadows2012"_s, 60}});
    std::vector<std::uint8_t> pixels(20 * 10 * 4, 90);
    const LocalToneStats stats = engine.stripStats(pixels.data(), 20, 10, 0, 10);
    EXPECT_THROW((void)engine.localToneBase(stats.sums, stats.counts, stats.total, 20, 11), std::invalid_argument);
    EXPECT_THROW((void)engine.localToneBase(stats.sums, {}, stats.total, 20, 10), std::invalid_argument);
    const LocalToneBase base = engine.localToneBase(stats.sums, stats.counts, stats.total, 20, 10);
    EXPECT_THROW(engine.applyTone(pixels.data(), 20, 9, 0, 9, base.baseGrid, base.key), std::invalid_argument);
    EXPECT_NO_THROW(engine.applyTone(pixels.data(), 20, 10, 0, 10, base.baseGrid, base.key));
}

} // namespace
} // namespace tv::develop
