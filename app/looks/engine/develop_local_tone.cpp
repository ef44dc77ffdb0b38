// Local tone: Highlights2012 and Shadows2012 (and Whites2012 and Blacks2012
// where the model learned them) change a pixel's brightness by its own
// luminance, the smoothed luminance around it (the base) and the image's
// key. The base needs the whole image, hence three passes over the strips:
// statistics per block, one base for the image, then the tone mapping.

#include "app/looks/engine/bracket_sorted.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/gaussian_blur.h"
#include "app/looks/engine/pixel_loop_clones.h"
#include "app/looks/engine/sampled_curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tv::develop {

using namespace Qt::StringLiterals;

namespace {

// The settings the pair grids are sampled at, for both sliders.
constexpr double kPairSamples[] = {-100, -60, -30, 0, 30, 60, 100};

// Keeps ln finite for black pixels.
constexpr double kLogOffset = 0.003;

struct BlockGrid
{
    int size;
    int width;
    int height;

    BlockGrid(int w, int h)
        : size(DevelopEngine::blockSize(w, h))
        , width((w + size - 1) / size)
        , height((h + size - 1) / size)
    {
    }

    std::size_t cells() const { return static_cast<std::size_t>(width) * height; }
};

// Where a pixel's centre falls between the block centres along one axis.
struct BlockSpan
{
    int lower;
    int upper;
    double fraction;
};

BlockSpan blockSpan(int pixel, int blockSize, int blocks)
{
    const double p = std::clamp((pixel + 0.5) / blockSize - 0.5, 0.0, double(blocks - 1));
    const int lower = static_cast<int>(p);
    return {lower, std::min(lower + 1, blocks - 1), p - lower};
}

} // namespace

int DevelopEngine::blockSize(int width, int height)
{
    return std::max(1, std::min(width, height) / 300);
}

void DevelopEngine::buildLearnedToneEntries()
{
    std::vector<const char *> candidates;
    if (!needsLocalTone())
        candidates = {"Highlights2012", "Shadows2012"};
    candidates.push_back("Whites2012");
    candidates.push_back("Blacks2012");
    for (const char *key : candidates) {
        const double value = number(QString::fromLatin1(key));
        const auto grids = m_model->localToneTables.find(key);
        if (value == 0 || grids == m_model->localToneTables.end())
            continue;
        std::vector<double> positions {0};
        for (const auto &entry : grids->second)
            if (entry.first != 0)
                positions.push_back(entry.first);
        std::sort(positions.begin(), positions.end());
        const Bracket b = bracketSorted(positions, value);
        const auto gridAt = [&](double k) { return k == 0 ? nullptr : &grids->second.at(k); };
        m_learnedToneEntries.push_back(
            {key, value, &grids->second, std::move(positions), gridAt(b.lower), gridAt(b.upper), b.t});
    }

    if (!needsLocalTone())
        return;
    const Bracket h = bracketSorted(kPairSamples, number(u"Highlights2012"_s));
    const Bracket s = bracketSorted(kPairSamples, number(u"Shadows2012"_s));
    for (const auto &[hv, hw] : {std::pair(h.lower, 1 - h.t), std::pair(h.upper, h.t)})
        for (const auto &[sv, sw] : {std::pair(s.lower, 1 - s.t), std::pair(s.upper, s.t)}) {
            if (hw * sw == 0 || (hv == 0 && sv == 0))
                continue;
            const auto grid = m_model->localTonePairs.find({hv, sv});
            if (grid != m_model->localTonePairs.end())
                m_pairCorners.push_back({hw * sw, &grid->second});
        }
}

double DevelopEngine::localHighlightShadowDelta(double lum, double base, double key) const
{
    double d = 0;
    for (const PairCorner &corner : m_pairCorners)
        d += corner.weight * corner.grid->sample3(lum, base, key);
    return d;
}

double DevelopEngine::toneSample(double lum, double base, double key) const
{
    if (needsLocalTone()) {
        const double d = localHighlightShadowDelta(lum, base, key);
        lum = clampUnit(lum + d);
        base = clampUnit(base + d);
    }
    for (const LearnedToneEntry &entry : m_learnedToneEntries) {
        const auto delta = [&](const ModelGrid *grid) {
            if (!grid)
                return 0.0;
            return grid->dims.size() == 1 ? grid->sample1(lum) : grid->sample3(lum, base, key);
        };
        const double d = delta(entry.lower) * (1 - entry.t) + delta(entry.upper) * entry.t;
        lum = clampUnit(lum + d);
        base = clampUnit(base + d);
    }
    return lum;
}

std::vector<float> DevelopEngine::buildToneTable(int lumSteps, int baseSteps, double key) const
{
    std::vector<float> table(static_cast<std::size_t>(lumSteps) * baseSteps);
    for (int i = 0; i < lumSteps; ++i)
        for (int j = 0; j < baseSteps; ++j)
            table[static_cast<std::size_t>(i) * baseSteps + j]
                = static_cast<float>(toneSample(double(i) / (lumSteps - 1), double(j) / (baseSteps - 1), key));
    return table;
}

LocalToneStats DevelopEngine::stripStats(const std::uint8_t *strip, int width, int height, int firstRow, int rows)
{
    const BlockGrid grid(width, height);
    const int v = grid.size;
    LocalToneStats stats;
    if (rows <= 0 || width <= 0)
        return stats;
    const int r0 = firstRow / v;
    const int r1 = (firstRow + rows - 1) / v;
    const std::size_t cells = static_cast<std::size_t>(r1 - r0 + 1) * grid.width;
    stats.sums.assign(cells, 0.0f);
    stats.counts.assign(cells, 0.0f);
    // Only the luminance of the pre-tone colour is needed, and it is linear
    // in the table's corners: a table of it reads one value, not three.
    const ColorLut3D &lut = preToneLut();
    const float *luminance = preToneLuminance().data();
    // A row in three short loops, as in the tone pass: the lookups, the
    // logarithms, then the sums block by block.
    std::vector<float> logs(static_cast<std::size_t>(width));
    float *u = logs.data();
    for (int y = 0; y < rows; ++y) {
        const std::size_t rowCells = static_cast<std::size_t>((firstRow + y) / v - r0) * grid.width;
        float *sums = stats.sums.data() + rowCells;
        float *counts = stats.counts.data() + rowCells;
        const std::uint8_t *p = strip + static_cast<std::size_t>(y) * width * 4;
        lut.lookupBytesWeightedRun(luminance, p, width, u);
        for (int x = 0; x < width; ++x)
            u[x] = std::log(std::clamp(u[x], 0.0f, 1.0f) + float(kLogOffset));
        double rowTotal = 0;
        for (int cell = 0, x = 0; x < width; ++cell) {
            const int end = std::min(x + v, width);
            float sum = sums[cell];
            counts[cell] += float(end - x);
            for (; x < end; ++x) {
                sum += u[x];
                rowTotal += u[x];
            }
            sums[cell] = sum;
        }
        stats.total += rowTotal;
    }
    return stats;
}

LocalToneBase DevelopEngine::localToneBase(std::span<const float> sums, std::span<const float> counts, double total,
                                           int width, int height) const
{
    const BlockGrid grid(width, height);
    if (width <= 0 || height <= 0 || sums.size() != grid.cells() || counts.size() != grid.cells())
        throw std::invalid_argument("local-tone statistics do not match the image's block grid");
    std::vector<float> means(grid.cells());
    for (std::size_t i = 0; i < means.size(); ++i)
        means[i] = static_cast<float>(counts[i] > 0 ? sums[i] / counts[i] : std::log(kLogOffset));
    const double sigma = double(std::min(width, height)) / grid.size * m_model->localToneRelative;
    std::vector<float> blurred(means.size());
    gaussianBlur3BoxInto(means.data(), blurred.data(), grid.width, grid.height, sigma);

    const SampledCurve &encode = srgbEncodeTable();
    LocalToneBase base;
    base.baseGrid.resize(blurred.size());
    for (std::size_t i = 0; i < blurred.size(); ++i)
        base.baseGrid[i]
            = static_cast<float>(encode.eval(std::clamp(std::exp(double(blurred[i])) - kLogOffset, 0.0, 1.0)));
    base.key = encode.eval(std::clamp(std::exp(total / (double(width) * height)) - kLogOffset, 0.0, 1.0));
    return base;
}

namespace {

// What the tone pass reads for each pixel, as plain values: a loop that
// writes through pointers would otherwise read the members again.
struct ToneRow
{
    const float *table;
    int lumSteps;
    int baseSteps;
    SampledCurve::UnitReader encode;
    SampledCurve::UnitReader decode;
    // The base between two block rows, one value per block column, and per
    // pixel column the two blocks it lies between and the share of the
    // second.
    const float *rowBase;
    const int *lower;
    const int *upper;
    const float *fraction;
    float l0, l1, l2;
};

[[gnu::always_inline]] inline float unitFloat(float v)
{
    return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
}

// Bilinear on a table whose last cell is closed: an index at the end reads
// the last cell at fraction 1.
[[gnu::always_inline]] inline void cellOf(float p, int steps, int &index, float &fraction)
{
    index = p >= float(steps - 1) ? steps - 2 : static_cast<int>(p);
    fraction = p - float(index);
}

// The pre-tone colours of count pixels from column x0 on, in place: each
// pixel's working luminance through the tone table by its own level and its
// base becomes a gain on linear light, and the components are encoded again.
// A luminance too dark for a gain keeps the pixel's colour.
TV_PIXEL_CLONES void toneRun(const ToneRow &t, int x0, int count, float *__restrict red, float *__restrict green,
                             float *__restrict blue)
{
    constexpr int kRun = 256;
    float gains[kRun];
    float encoded[3][kRun];
    const float lumScale = float(t.lumSteps - 1);
    const float baseScale = float(t.baseSteps - 1);
    for (int first = 0; first < count; first += kRun) {
        const int n = std::min(kRun, count - first);
        float *r = red + first, *g = green + first, *b = blue + first;
        for (int i = 0; i < n; ++i) {
            const float l = t.l0 * r[i] + t.l1 * g[i] + t.l2 * b[i];
            const bool lit = l > 1e-7f;
            // The dark pixel's lookups read a valid cell, and are discarded.
            const float level = lit ? l : 1.0f;
            const int x = x0 + first + i;
            const float base
                = unitFloat(t.rowBase[t.lower[x]] * (1 - t.fraction[x]) + t.rowBase[t.upper[x]] * t.fraction[x]);
            const float q = t.encode(std::min(level, 1.0f));
            int iq, ib;
            float fq, fb;
            cellOf(q * lumScale, t.lumSteps, iq, fq);
            cellOf(base * baseScale, t.baseSteps, ib, fb);
            const int t0 = iq * t.baseSteps + ib;
            const int t1 = t0 + t.baseSteps;
            const float *tab = t.table;
            const float out
                = (tab[t0] * (1 - fb) + tab[t0 + 1] * fb) * (1 - fq) + (tab[t1] * (1 - fb) + tab[t1 + 1] * fb) * fq;
            // Read whether kept or not: a read on one side of a choice
            // makes the loop branch.
            const float decoded = t.decode(out);
            gains[i] = lit ? decoded / level : 1.0f;
        }
        // Into planes of their own: written in place, the loop is not
        // built into vector code.
        for (int i = 0; i < n; ++i) {
            encoded[0][i] = t.encode(unitFloat(r[i] * gains[i]));
            encoded[1][i] = t.encode(unitFloat(g[i] * gains[i]));
            encoded[2][i] = t.encode(unitFloat(b[i] * gains[i]));
        }
        std::copy(encoded[0], encoded[0] + n, r);
        std::copy(encoded[1], encoded[1] + n, g);
        std::copy(encoded[2], encoded[2] + n, b);
    }
}

} // namespace

void DevelopEngine::applyTone(std::uint8_t *strip, int width, int height, int firstRow, int rows,
                              std::span<const float> baseGrid, double key)
{
    const BlockGrid grid(width, height);
    if (width <= 0 || height <= 0 || baseGrid.size() != grid.cells())
        throw std::invalid_argument("the local-tone base does not match the image's block grid");
    if (rows <= 0)
        return;
    const int lumSteps = m_config->lumSteps;
    const int baseSteps = m_config->baseSteps;
    if (m_toneTable.empty() || !(m_toneKey == key)) {
        m_toneTable = buildToneTable(lumSteps, baseSteps, key);
        m_toneKey = key;
    }
    const std::shared_ptr<const VignetteGain> gain = vignetteFor(width, height);
    const ColorLut3D &pre = preToneLut();
    const ColorLut3D &post = postToneLut();
    const VignetteGain *const vignette = gain.get();
    const float *bases = baseGrid.data();

    std::vector<int> lower(static_cast<std::size_t>(width));
    std::vector<int> upper(static_cast<std::size_t>(width));
    std::vector<float> fraction(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const BlockSpan span = blockSpan(x, grid.size, grid.width);
        lower[static_cast<std::size_t>(x)] = span.lower;
        upper[static_cast<std::size_t>(x)] = span.upper;
        fraction[static_cast<std::size_t>(x)] = float(span.fraction);
    }
    // The base between two block rows, once per image row.
    std::vector<float> rowBase(static_cast<std::size_t>(grid.width));
    const ToneRow tone {m_toneTable.data(),
                        lumSteps,
                        baseSteps,
                        srgbEncodeTable().unitReader(),
                        srgbDecodeTable().unitReader(),
                        rowBase.data(),
                        lower.data(),
                        upper.data(),
                        fraction.data(),
                        float(kWorkingLuminance[0]),
                        float(kWorkingLuminance[1]),
                        float(kWorkingLuminance[2])};

    // A row goes through in runs, one loop per step: a pixel's steps depend
    // on each other through many table reads, and in one long loop body
    // the processor waits on each in turn; in short loops it overlaps many
    // pixels' reads, eight at a time where the loops are vector code.
    constexpr int kRun = 1024;
    float red[kRun], green[kRun], blue[kRun];
    for (int y = 0; y < rows; ++y) {
        const int imageRow = firstRow + y;
        const BlockSpan by = blockSpan(imageRow, grid.size, grid.height);
        const float *g0 = bases + static_cast<std::size_t>(by.lower) * grid.width;
        const float *g1 = bases + static_cast<std::size_t>(by.upper) * grid.width;
        const float fy = float(by.fraction);
        for (int j = 0; j < grid.width; ++j)
            rowBase[static_cast<std::size_t>(j)] = g0[j] * (1 - fy) + g1[j] * fy;
        std::uint8_t *row = strip + static_cast<std::size_t>(y) * width * 4;
        for (int x0 = 0; x0 < width; x0 += kRun) {
            const int count = std::min(kRun, width - x0);
            std::uint8_t *const first = row + static_cast<std::size_t>(x0) * 4;
            pre.lookupBytesRun(first, count, red, green, blue);
            toneRun(tone, x0, count, red, green, blue);
            post.lookupUnitRun(red, green, blue, count);
            if (vignette)
                vignette->storeRun(first, red, green, blue, count, x0, imageRow);
            else
                ColorLut3D::storeBytesRun(first, red, green, blue, count);
        }
    }
}

} // namespace tv::develop
