#pragma once

// One look rendered on 8-bit sRGB pixels. The colour and tone stages work in
// linear ProPhoto RGB (D50), the working space, and run once per grid point
// of a colour table, never per pixel; only the local stages (local tone,
// detail and the post-crop vignette) touch every pixel. An engine belongs to
// one thread at a time: its scratch vectors and caches are shared by every
// call.

#include "app/looks/engine/develop_engine_config.h"
#include "app/looks/engine/develop_model.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/engine/matrix3.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

    const std::vector<float> &table() const { return m_table; }

private:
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

class DevelopEngine
{
public:
    DevelopEngine(DevelopSettings settings, std::shared_ptr<const DevelopModel> model,
                  const DevelopEngineConfig &config = DevelopEngineConfig::full());

    const DevelopSettings &settings() const { return m_settings; }
    const DevelopModel &model() const { return *m_model; }
    const DevelopEngineConfig &config() const { return *m_config; }
    const Matrix3 &inputMatrix() const { return m_inputMatrix; }

    // The look's value, or the key's default when it has none.
    double number(const QString &key) const;

    // The local stages are built with their own issues; until then no look
    // needs them.
    bool needsLocalTone() const { return false; }
    bool usesLocalTone() const { return false; }
    bool needsDetail() const { return false; }
    bool hasVignette() const;
    bool isPureLut() const { return !usesLocalTone() && !needsDetail() && !hasVignette(); }

    // sRGB-encoded components in 0..1 in, the working-space triple out.
    void preToneStages(Rgb &v);
    // A working-space triple, in place.
    void luminanceTone(Rgb &v);
    // A working-space triple in, sRGB-encoded components in 0..1 out.
    void postToneStages(Rgb &v);
    // The whole colour path of a look without local tone, as its colour
    // table samples it.
    void fullLutColour(Rgb &v);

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

    void buildPipeline();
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
    Rgb m_scratchRgb {};
    Rgb m_latticeOut {};
    std::optional<std::vector<double>> m_comboTemperatures;
    std::optional<std::vector<double>> m_quadTemperatures;
    std::optional<std::vector<double>> m_quadFractions;
    std::optional<AxisLattices> m_axisLattices[2];
    std::shared_ptr<const VignetteGain> m_vignette;
    int m_vignetteWidth = -1;
    int m_vignetteHeight = -1;
};

} // namespace tv::develop
