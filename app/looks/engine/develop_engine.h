#pragma once

// One look rendered on 8-bit sRGB pixels. The colour and tone stages work in
// linear ProPhoto RGB (D50), the working space, and run once per grid point
// of a colour table, never per pixel; only the local stages (local tone,
// detail and the post-crop vignette) touch every pixel. An engine belongs to
// one thread at a time: its scratch vectors and caches are shared by every
// call.

#include "app/looks/engine/color_lut3d.h"
#include "app/looks/engine/develop_engine_config.h"
#include "app/looks/engine/develop_model.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/engine/matrix3.h"
#include "app/looks/engine/sampled_curve.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tv::develop {

using Rgb = std::array<double, 3>;

// The default of a numeric setting the look lacks: 0 unless the key names
// another (the parametric splits, the sharpening radius and detail, and the
// vignette's midpoint and feather).
double developSettingDefault(QStringView key);

// The post-crop vignette's gain for one image size: its centre, semi-axes and
// exponent, and a table of 257 radius steps by 33 luminance steps.
class VignetteGain
{
public:
    static constexpr int kRadiusSteps = 256;
    static constexpr int kLumSteps = 32;
    static constexpr std::size_t kTableSize = (kRadiusSteps + 1) * (kLumSteps + 1);

    // roundness is the setting over 100; the table holds kTableSize gains,
    // index radius step · 33 + luminance step.
    VignetteGain(int width, int height, double roundness, std::vector<float> table);

    // x is the column, y the row in the whole image, lum encoded luminance.
    double operator()(int x, int y, double lum) const;

    // count pixels of row y from column x0 on, written from three planes of
    // sRGB-encoded components in 0..1 as DevelopEngine::storePixel writes
    // each, in single precision: within a level of it.
    void storeRun(std::uint8_t *pixels, const float *red, const float *green, const float *blue, int count, int x0,
                  int y) const;

    const std::vector<float> &table() const { return m_table; }

private:
    // The normalised distance from the centre, before any clamping.
    double radius(int x, int y) const;

    double m_cx = 0;
    double m_cy = 0;
    double m_invAx = 0;
    double m_invAy = 0;
    double m_exponent = 2;
    std::vector<float> m_table;
};

// The model's gain at one sampled amount (its index in the model's amounts)
// for encoded luminance lum and model radius in 0..1.
double vignetteModelGain(const DevelopModel &model, std::size_t amountIndex, double lum, double radius);

// The model's gains remapped for a look's amount, midpoint and feather (the
// settings as the look holds them); kTableSize entries.
std::vector<float> vignetteGainTable(const DevelopModel &model, double amount, double midpoint, double feather);

// The largest incremental tint the lattices cover at a temperature.
double wbTintLimit(const DevelopModel &model, double temperature);

// One hsm grid of the model at an HSV colour: h in 0..6 (the last hue bin
// wraps to the first), s and v clamped to the grid's axes.
double hsmGridValue(const DevelopModel &model, FloatSlice grid, double h, double s, double v);

using GradingMask = std::array<float, 257>;
// The luminance mask of a grading region ("S", "H", "M", "G") at a balance;
// none when the model has no masks for it.
std::optional<GradingMask> gradingMask(const DevelopModel &model, const std::string &region, double balance);
// The strength of a grading saturation; above the last sample, the last.
double gradingStrength(const DevelopModel &model, double saturation);
// The RGB offset at full mask for a hue in degrees, any turn.
Rgb gradingDirection(const DevelopModel &model, double hue);

// The local-tone statistics of a strip covering whole block rows: per block,
// the sum of ln(Y + 0.003) over its pixels and their count (row after row,
// grid width blocks per row), and the sum over the whole strip. Strips that
// join on block rows concatenate to the whole image's grid.
struct LocalToneStats
{
    std::vector<float> sums;
    std::vector<float> counts;
    double total = 0;
};

// The merged statistics turned into the smoothed local luminance of each
// block and the image's log-average luminance, both sRGB-encoded in 0..1.
struct LocalToneBase
{
    std::vector<float> baseGrid;
    double key = 0;
};

// What a lutinfo request is answered with: the look's whole colour table when
// it is a pure table look, otherwise nothing.
struct LutInfoAnswer
{
    bool pure = false;
    int size = 0;
    std::vector<float> cube; // size³ RGB triples, red fastest
};

class DevelopEngine
{
public:
    DevelopEngine(DevelopSettings settings, std::shared_ptr<const DevelopModel> model,
                  const DevelopEngineConfig &config = DevelopEngineConfig::full());

    const DevelopSettings &settings() const { return m_settings; }
    const DevelopModel &model() const { return *m_model; }
    const DevelopEngineConfig &config() const { return *m_config; }
    const Matrix3 &inputMatrix() const { return m_inputMatrix; }

    // The look's value, or the key's default when it has none or its value
    // is not finite.
    double number(const QString &key) const;

    // Highlights2012 or Shadows2012 with a model that has their local grids.
    bool needsLocalTone() const { return m_needsLocalTone; }
    // Local tone, or a learned table for one of the four tone settings.
    bool usesLocalTone() const { return !m_learnedToneEntries.empty() || needsLocalTone(); }
    // Clarity2012, LuminanceSmoothing or Sharpness.
    bool needsDetail() const;
    bool hasVignette() const;
    // A look whose pixels are its colour table and nothing else.
    bool isPureLut() const { return !usesLocalTone() && !needsDetail() && !hasVignette(); }

    // Learned-tone entries: a tone setting with a learned model table.
    struct LearnedToneEntry
    {
        std::string key;
        double value = 0;
        const std::map<double, ModelGrid> *grids = nullptr;
        std::vector<double> positions; // the sampled values with 0, ascending
        // The value's two neighbours among them (none for 0) and the share
        // of the upper one.
        const ModelGrid *lower = nullptr;
        const ModelGrid *upper = nullptr;
        double t = 0;
    };
    const std::vector<LearnedToneEntry> &learnedToneEntries() const { return m_learnedToneEntries; }

    // The three colour tables, built at their first use and kept.
    const ColorLut3D &fullLut();
    const ColorLut3D &preToneLut();
    const ColorLut3D &postToneLut();
    // A strip of RGBA8 pixels through fullLut (and the vignette, when the
    // look has one), in place. width and height are the whole image's,
    // firstRow the strip's first row in it.
    void applyLut(std::uint8_t *strip, int width, int height, int firstRow, int rows);
    LutInfoAnswer lutInfo();

    // The whole image on the calling thread, in place: local tone in its
    // three passes or the colour table, then the detail pass. The strip
    // render of the workers must give the same rows.
    void renderWhole(std::uint8_t *pixels, int width, int height);

    // ---- detail (clarity, luminance smoothing, sharpening)

    // Rows of context a strip needs above and below for the detail pass of
    // an image of this size; 0 when the look has no detail settings.
    int haloRows(int width, int height) const;
    // A strip of rows pixel rows (its halo included) in place; shortSide is
    // min(width, height) of the whole image. Nothing happens without detail
    // settings. Only the keepRows rows from keepTop (all rows when keepRows
    // is negative) are changed, the ones the caller keeps: the halo is read,
    // and the pixels of those rows come out the same as without the limit.
    void applyDetail(std::uint8_t *strip, int width, int rows, int shortSide, int keepTop = 0, int keepRows = -1) const;
    // The sharpening blur's sigma as used: the look's SharpenRadius, cut to
    // 0 .. the slider's maximum.
    double sharpenRadius() const;

    // ---- local tone

    // Pixels per side of a block of the local-tone grid.
    static int blockSize(int width, int height);
    // Statistics of the strip's rows firstRow .. firstRow + rows - 1 of a
    // width x height image; the strip is left unchanged. Strips that start
    // on a multiple of blockSize, and all but the last of which hold a
    // multiple of it, split no block row between them.
    LocalToneStats stripStats(const std::uint8_t *strip, int width, int height, int firstRow, int rows);
    // The base grid and key from the statistics of all strips merged (grid
    // width x grid height each). Throws std::invalid_argument on sizes that
    // do not match the image.
    LocalToneBase localToneBase(std::span<const float> sums, std::span<const float> counts, double total, int width,
                                int height) const;
    // The tone pass over a strip, in place: each pixel's working luminance
    // mapped through the tone table by its own level and its base, then the
    // post-tone colour table, the vignette and quantisation. Throws
    // std::invalid_argument when baseGrid does not fit the image.
    void applyTone(std::uint8_t *strip, int width, int height, int firstRow, int rows, std::span<const float> baseGrid,
                   double key);

    // The Highlights2012/Shadows2012 change of an encoded luminance, from the
    // model's pair grids; all values sRGB-encoded.
    double localHighlightShadowDelta(double lum, double base, double key) const;
    // The output luminance for a pixel's luminance, its base and the key.
    double toneSample(double lum, double base, double key) const;
    // lumSteps rows of baseSteps entries: toneSample at i / (lumSteps - 1)
    // and j / (baseSteps - 1).
    std::vector<float> buildToneTable(int lumSteps, int baseSteps, double key) const;
    // The table of the last tone pass and the key it was built for (NaN
    // before the first).
    const std::vector<float> &toneTable() const { return m_toneTable; }
    double toneKey() const { return m_toneKey; }

    // sRGB-encoded components in 0..1 in, the working-space triple out.
    void preToneStages(Rgb &v);
    // A working-space triple, in place.
    void luminanceTone(Rgb &v);
    // A working-space triple in, sRGB-encoded components in 0..1 out.
    void postToneStages(Rgb &v);
    // The whole colour path of a look without local tone, as its colour
    // table samples it; and the two halves a local-tone look's tables
    // sample (sRGB-encoded input to the working space, and sRGB-encoded
    // input after the tone split to sRGB-encoded output).
    void fullLutColour(Rgb &v);
    void preToneLutColour(Rgb &v);
    void postToneLutColour(Rgb &v);

    // The curves of the look (none where a setting is 0 or absent).
    const std::optional<SampledCurve> &exposureCurve() const { return m_exposureCurve; }
    const std::optional<SampledCurve> &contrastCurve() const { return m_contrastCurve; }
    const std::optional<SampledCurve> &luminanceToneCurve() const { return m_luminanceToneCurve; }
    const std::optional<SampledCurve> &parametricCurve() const { return m_parametricCurve; }
    const std::optional<SampledCurve> &pointCurve() const { return m_pointCurve; }

    // The hue-preserving rule: φ on the largest and smallest component, the
    // middle one kept at its place between them. Result in scratchRgb().
    void applyRgbToneCurve(const SampledCurve &curve, double r, double g, double b);

    // One hsm entry: a key's sample map, the look's value and the map's
    // sampled values with 0.
    struct HsmEntry
    {
        const std::map<double, HsmDeltaSet> *samples = nullptr;
        double value = 0;
        std::vector<double> positions;
    };
    const std::vector<HsmEntry> &hsmAdjustments() const { return m_hsmAdjustments; }
    const std::vector<HsmEntry> &calibrationAdjustments() const { return m_calibrationAdjustments; }
    // Every entry evaluated at the input's hue, saturation and value; the
    // shifts add and the scales multiply. Result in scratchRgb().
    void applyHsm(const std::vector<HsmEntry> &entries, double r, double g, double b);
    // Hue shift in degrees, saturation scale, value scale.
    const Rgb &hsmEntryDelta(const HsmEntry &entry, double h, double s, double v);

    struct ColorGradingTerm
    {
        GradingMask mask {};
        Rgb direction {};
    };
    const std::vector<ColorGradingTerm> &colorGradingTerms() const { return m_colorGradingTerms; }
    // v holds sRGB-encoded components in 0..1, changed in place.
    void applyColorGrading(Rgb &v) const;

    // Replaces the working-space triple in scratchRgb().
    void applyWhiteBalance(double temperature, double tint);
    // One lattice of the model at a working-space colour, into latticeOut().
    const Rgb &latticeLookup(FloatSlice lattice, double r, double g, double b);
    Rgb &scratchRgb() { return m_scratchRgb; }
    const Rgb &latticeOut() const { return m_latticeOut; }

    // The vignette of an image size, kept until another size is asked for;
    // null when the look has none.
    std::shared_ptr<const VignetteGain> vignetteFor(int width, int height);
    std::shared_ptr<const VignetteGain> vignetteGain(int width, int height) const;

    // Writes one pixel from an sRGB-encoded triple: the vignette's gain on
    // linear light, then each channel quantised. Alpha is left alone.
    static void storePixel(std::uint8_t *pixels, std::size_t offset, const Rgb &rgb, const VignetteGain *gain, int x,
                           int y);

private:
    enum class Axis { Temperature, Tint };
    // One key's lattices by sampled value, and those values with 0.
    struct AxisLattices
    {
        const DevelopModel::SampleMap *samples = nullptr;
        std::vector<double> positions;
    };

    // The working luminance of preToneLut's triples, built with it.
    const std::vector<float> &preToneLuminance();

    void buildPipeline();
    void buildToneCurves();
    void buildHsmEntries();
    void buildColorGrading();
    void buildLearnedToneEntries();
    void applyParametric(Rgb &e) const;
    void addLattice(Rgb &sum, double weight, const FloatSlice *lattice, const Rgb &input);
    void addSingleAxis(Rgb &sum, double weight, Axis axis, double value, const Rgb &input);
    const AxisLattices &axisLattices(Axis axis);
    const FloatSlice *singleLattice(Axis axis, double value);
    const std::vector<double> &comboTemperatures();
    const std::vector<double> &quadTemperatures();
    const std::vector<double> &quadFractions();

    DevelopSettings m_settings;
    std::shared_ptr<const DevelopModel> m_model;
    const DevelopEngineConfig *m_config;
    Matrix3 m_inputMatrix;
    double m_temperature = 0;
    double m_tint = 0;
    std::optional<SampledCurve> m_exposureCurve;
    std::optional<SampledCurve> m_contrastCurve;
    std::optional<SampledCurve> m_luminanceToneCurve;
    std::optional<SampledCurve> m_parametricCurve;
    std::optional<SampledCurve> m_pointCurve;
    std::optional<SampledCurve> m_redCurve;
    std::optional<SampledCurve> m_greenCurve;
    std::optional<SampledCurve> m_blueCurve;
    std::vector<HsmEntry> m_hsmAdjustments;
    std::vector<HsmEntry> m_calibrationAdjustments;
    bool m_grayscale = false;
    std::vector<ColorGradingTerm> m_colorGradingTerms;
    std::vector<LearnedToneEntry> m_learnedToneEntries;
    std::optional<ColorLut3D> m_fullLut;
    std::optional<ColorLut3D> m_preToneLut;
    std::optional<ColorLut3D> m_postToneLut;
    std::vector<float> m_preToneLuminance;
    Rgb m_scratchRgb {};
    Rgb m_latticeOut {};
    Rgb m_hsmDelta {};
    std::optional<std::vector<double>> m_comboTemperatures;
    std::optional<std::vector<double>> m_quadTemperatures;
    std::optional<std::vector<double>> m_quadFractions;
    std::optional<AxisLattices> m_axisLattices[2];
    std::shared_ptr<const VignetteGain> m_vignette;
    int m_vignetteWidth = -1;
    int m_vignetteHeight = -1;
    // The pair grids of the look's Highlights2012 and Shadows2012 with their
    // weights; empty without local tone.
    struct PairCorner
    {
        double weight = 0;
        const ModelGrid *grid = nullptr;
    };
    std::vector<PairCorner> m_pairCorners;
    bool m_needsLocalTone = false;
    std::vector<float> m_toneTable;
    double m_toneKey = std::numeric_limits<double>::quiet_NaN();
};

} // namespace tv::develop
