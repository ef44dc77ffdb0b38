/*
 * Works out page geometry and resolution from a paper, a grid, a magnet size and a printer name.
 * The paper that effectivePaper orients is what the dpi cap and the cell aspect expect as input,
 * so it has to be settled before them. Nothing here keeps state between calls; each result depends
 * on the arguments alone. Missing or unusable input yields the unchanged value or an empty
 * optional, not an error.
 */
#include "app/printprep/page_settings.h"

#include "app/printprep/magnet_size_manager.h"
#include "common/numbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

double marginOf(const MarginsMap &margins, const QString &key)
{
    // A linear search in which the first match wins, so a duplicate name later in the list has no
    // effect.
    for (const auto &[name, value] : margins) {
        if (name == key)
            return value;
    }
    return 0;
}

MarginsMap PrintPageSettings::marginsMap() const
{
    return {
        {u"top"_s, marginTopMm}, {u"right"_s, marginRightMm}, {u"bottom"_s, marginBottomMm}, {u"left"_s, marginLeftMm}};
}

PrintPageSettings PrintPageSettings::copyWith(const PaperSize &newPaper, std::optional<double> newGamma) const
{
    PrintPageSettings copy = *this;
    copy.paper = newPaper;
    if (newGamma)
        copy.gamma = *newGamma;
    return copy;
}

namespace {

double fitError(double magnetW, double magnetH, double shape)
{
    const auto clamped = [](double v) { return std::clamp(v, 0.0, 999.0); };
    return std::min(clamped(std::abs(magnetW / magnetH - shape)), clamped(std::abs(magnetH / magnetW - shape)));
}

// Usable length after two margins, never below 1 so that a cell never has a
// zero or negative side.
double usable(double length, double marginA, double marginB)
{
    // The inner min stops negative margins from making the page longer than the paper.
    return std::max(1.0, std::min(length - marginA - marginB, length));
}

} // namespace

PaperSize effectivePaper(const PaperSize &selected, int columns, int rows, const std::optional<MagnetSize> &magnet,
                         bool useLandscape)
{
    const double W = selected.width;
    const double H = selected.height;
    if (magnet && magnet->widthCm > 0 && magnet->heightCm > 0) {
        // Paper already landscape or square stays as it is, and the same test keeps zeros out of
        // the divisions below. With a magnet size, useLandscape is not consulted.
        if (W >= H || columns <= 0 || rows <= 0 || W <= 0 || H <= 0)
            return selected;
        const double upright = (W / columns) / (H / rows);
        const double turned = (H / columns) / (W / rows);
        const double uprightError = fitError(magnet->widthCm, magnet->heightCm, upright);
        const double turnedError = fitError(magnet->widthCm, magnet->heightCm, turned);
        // Paper 100 x 150 with 2 columns, 1 row and a 5 x 7 magnet: upright cells are 0.333 (error
        // 0.381), turned ones 0.75 (error 0.036), so it turns. A near tie keeps the paper upright.
        return uprightError - turnedError > 0.05 ? selected.turned() : selected;
    }
    return useLandscape && W < H ? selected.turned() : selected;
}

bool isMitsubishiPrinter(const QString &printerName)
{
    static const QRegularExpression wordM1(u"\\bm1\\b"_s);
    const QString lower = printerName.toLower();
    for (const char *word : {"mitsubishi", "cpd", "cp_m", "cp-m", "cpm"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    // Needs word boundaries because "m1" is so short: "m10" must not match.
    return wordM1.match(lower).hasMatch();
}

int capDpiForMitsubishi(int columns, int dpi, const PaperSize &paper, const std::optional<QString> &printerName,
                        int rows, bool showCutGrid)
{
    if (!printerName || !isMitsubishiPrinter(*printerName))
        return dpi;
    const double cellSideMm
        = std::max(double(paper.width) / std::max(columns, 1), double(paper.height) / std::max(rows, 1));
    // A 152 x 203 paper with 1 column and 2 rows has a longest cell side of 152, so it is capped
    // without a cut grid and left alone with one. The min never raises a lower dpi.
    if (cellSideMm > 147.46 && (!showCutGrid || rows * columns < 2))
        return std::min(dpi, 300);
    return dpi;
}

int effectiveDpi(int dpi, const std::optional<PaperSize> &effective, const std::optional<QString> &printerName,
                 int rows, int columns, bool showCutGrid)
{
    if (!effective)
        return dpi;
    return capDpiForMitsubishi(columns, dpi, *effective, printerName, rows, showCutGrid);
}

std::optional<double> effectiveCellAspect(const std::optional<PaperSize> &effective, int columns, int rows,
                                          const MarginsMap &marginsMm, const std::optional<MagnetSize> &magnet)
{
    if (!effective || !magnet || !MagnetSizeManager::isBuiltIn(*magnet) || columns <= 0 || rows <= 0)
        return std::nullopt;

    const double w = magnet->widthCm;
    const double h = magnet->heightCm;
    // Orientation comes from the magnet grid, not from how the paper was passed in. The 0.01 slack
    // keeps a square grid, such as 2 x 2 of 5 x 5, in portrait despite rounding.
    const bool landscape = columns * w > rows * h + 0.01;
    const double shortSide = std::min(effective->width, effective->height);
    const double longSide = std::max(effective->width, effective->height);
    const double pageWidth = landscape ? longSide : shortSide;
    const double pageHeight = landscape ? shortSide : longSide;

    double cellWidth = usable(pageWidth, marginOf(marginsMm, u"left"_s), marginOf(marginsMm, u"right"_s)) / columns;
    double cellHeight = usable(pageHeight, marginOf(marginsMm, u"top"_s), marginOf(marginsMm, u"bottom"_s)) / rows;

    if (w > 0 && h > 0 && cellHeight > 0) {
        const bool cellWide = cellWidth > cellHeight;
        const bool magnetWide = w >= h;
        // Turns the magnet's ratio to lie the same way as the cell before comparing them.
        const double ratio = cellWide == magnetWide ? w / h : h / w;
        const double cellRatio = cellWidth / cellHeight;
        // Beyond the tolerance one side shrinks to the magnet's ratio: a 60 x 100 cell with a 5 x
        // 7 magnet becomes 60 x 84. Within it, the cell's own ratio is returned.
        if (std::abs(ratio - cellRatio) > 0.05) {
            if (cellRatio > ratio)
                cellWidth = ratio * cellHeight;
            else
                cellHeight = cellWidth / ratio;
        }
    }
    // Written as a negated comparison so that NaN is rejected too.
    if (!(cellHeight > 0) || !std::isfinite(cellWidth / cellHeight))
        return std::nullopt;
    return cellWidth / cellHeight;
}

std::array<PresetMargin, 4> dnpMarginPreset()
{
    // Each value goes through its one-decimal text, so the field and the
    // stored margin can never disagree.
    const auto preset = [](const QString &key, double mm) {
        const std::string text = num::formatFixed(std::clamp(mm, 0.0, 30.0), 1);
        return PresetMargin {key, num::parseDouble(text).value_or(0), QString::fromStdString(text)};
    };
    return {preset(u"top"_s, 1.4), preset(u"right"_s, 1.6), preset(u"bottom"_s, 1.1), preset(u"left"_s, 1.5)};
}

} // namespace tv
