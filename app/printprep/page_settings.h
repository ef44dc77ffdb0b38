#pragma once

// The page set-up that preparation and printing receive, and the decisions
// taken on the way to it: which way round the paper is used, the resolution
// cap of the Mitsubishi family, and the cell aspect shown on screen.

#include "app/model/magnet_size.h"
#include "app/model/paper_size.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

// Margins by name ("top", "right", "bottom", "left", in that order); a
// margin missing from it counts as 0.
using MarginsMap = std::vector<std::pair<QString, double>>;
double marginOf(const MarginsMap &margins, const QString &key);

struct PrintPageSettings
{
    int rows = 2;
    int columns = 2;
    double marginTopMm = 1.5;
    double marginRightMm = 1.5;
    double marginBottomMm = 1.5;
    double marginLeftMm = 1.5;
    bool showCutGrid = false;
    QString cutGridColor = QStringLiteral("darkGray");
    double cutGridWidthMm = 0.04;
    int dpi = 300;
    int jpegQuality = 95;
    double gamma = 1.0;
    // Already turned to the orientation the page is laid out in.
    std::optional<PaperSize> paper;

    friend bool operator==(const PrintPageSettings &a, const PrintPageSettings &b) = default;

    MarginsMap marginsMap() const;
    PrintPageSettings copyWith(const PaperSize &newPaper, std::optional<double> newGamma = std::nullopt) const;
};

// The paper as the page uses it: a portrait paper is turned when a turned
// grid cell fits the magnet clearly better (by more than 0.05), or, with no
// magnet size, when the grid rules asked for landscape.
PaperSize effectivePaper(const PaperSize &selected, int columns, int rows, const std::optional<MagnetSize> &magnet,
                         bool useLandscape);

// Mitsubishi-type printers: name contains "mitsubishi", "cpd", "cp_m",
// "cp-m", "cpm" or the word "m1".
bool isMitsubishiPrinter(const QString &printerName);

// Those printers fail on large cells at more than 300 dpi unless a cut grid
// splits the page; the paper is the effective one.
int capDpiForMitsubishi(int columns, int dpi, const PaperSize &paper, const std::optional<QString> &printerName,
                        int rows, bool showCutGrid);

// The sidebar's dpi, capped when a paper is selected.
int effectiveDpi(int dpi, const std::optional<PaperSize> &effective, const std::optional<QString> &printerName,
                 int rows, int columns, bool showCutGrid);

// Cell width over height of the page for the on-screen magnet cells; none
// without a paper, for a custom magnet, or when the page has no cell.
std::optional<double> effectiveCellAspect(const std::optional<PaperSize> &effective, int columns, int rows,
                                          const MarginsMap &marginsMm, const std::optional<MagnetSize> &magnet);

// The margin preset for DNP printers: the value of each margin and the text
// its input field shows.
struct PresetMargin
{
    QString key;
    double valueMm;
    QString text;
};
std::array<PresetMargin, 4> dnpMarginPreset();

} // namespace tv
