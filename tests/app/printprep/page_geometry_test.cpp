/*
 * Checks how paper, margins, grid, magnet and printer become cell sizes, pixel sizes, a dpi, a
 * paper orientation and an on-screen aspect. Most tests are tables: a row holds inputs and
 * expected results, and a loop feeds them to the tested function, with the row's tag added to
 * failure messages. The helpers ahead of the tests build papers, equal margins and magnets.
 * Expected sizes start from millimetres and are converted at 25.4 mm per inch or with
 * kPointsPerMm.
 */
#include "app/printprep/cell_geometry.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/page_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using tv::MagnetSize;
using tv::PaperSize;

namespace {

PaperSize paper(const QString &name, int width, int height)
{
    return {name, name, width, height, false, std::nullopt};
}

const PaperSize kA4 = paper(u"A4"_s, 210, 297);

tv::MarginsMap margins(double mm)
{
    return {{u"top"_s, mm}, {u"right"_s, mm}, {u"bottom"_s, mm}, {u"left"_s, mm}};
}

// Picks by position, so the tests depend on the order of the built-in list: by the row tags, 0 is
// 7.5x10, 1 is 10x15, 2 is 20x15 and 3 is a square.
const MagnetSize &builtIn(int index)
{
    return tv::builtInMagnetSizes()[index];
}

MagnetSize custom(double w, double h)
{
    return MagnetSize::custom(u"c"_s, w, h, 1).value();
}

} // namespace

TEST(CellGeometry, PixelsAndSourceEdgeAt300_450_600Dpi)
{
    struct Row
    {
        const char *tag;
        PaperSize paper;
        int columns;
        int rows;
        double marginMm;
        int dpi;
        bool high;
        int pixelWidth;
        int pixelHeight;
        int sourceEdge;
    };
    const PaperSize tiny = paper(u"4x6"_s, 102, 152);
    // A4 in a 2x2 grid with 1.5 mm margins leaves cells of 103.5 x 147 mm; at 600 px per inch that
    // is 2444.9 x 3472.4, rounded up. The source edge is the long side at the row's dpi: 450 gives
    // 2604.3, so 2605, while 300 gives 1737 and is raised to 2560. The 98 mm row shows that this
    // minimum stops at the cell's own 2315 px. The 4800 cap scales both sides: 4890 * 4800 / 6945
    // = 3379.7, so 3380.
    const Row rows[] = {
        {"A4 2x2 at 300", kA4, 2, 2, 1.5, 300, true, 2445, 3473, 2560},
        {"A4 2x2 at 450", kA4, 2, 2, 1.5, 450, true, 2445, 3473, 2605},
        {"A4 2x2 at 600", kA4, 2, 2, 1.5, 600, true, 2445, 3473, 3473},
        // One cell: 4890 x 6945 before the 4800 cap.
        {"A4 1x1 at 300", kA4, 1, 1, 1.5, 300, true, 3380, 4800, 3473},
        {"A4 1x1 at 450", kA4, 1, 1, 1.5, 450, true, 3380, 4800, 4800},
        {"A4 1x1 at 600", kA4, 1, 1, 1.5, 600, true, 3380, 4800, 4800},
        // Long side 76 mm: rendered at 300 px per inch, copies of 2560 px.
        {"4x6 2x2 at 300", tiny, 2, 2, 0, 300, false, 603, 898, 2560},
        {"4x6 2x2 at 600", tiny, 2, 2, 0, 600, false, 603, 898, 2560},
        {"long side 97 mm", paper(u"x"_s, 97, 50), 1, 1, 0, 600, false, 1146, 591, 2560},
        {"long side 98 mm", paper(u"x"_s, 98, 50), 1, 1, 0, 600, true, 2315, 1182, 2315},
        {"margins wider than the page", paper(u"x"_s, 100, 100), 1, 1, 80, 300, false, 5, 5, 2560},
    };
    // In the last row the margins leave 100 - 160 = -60 mm, yet the cell stays positive: 5 px
    // matches one point at 300 px per inch, 4.17 rounded up.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto geometry
            = tv::printCellGeometry(row.columns, margins(row.marginMm), row.paper, row.dpi, row.rows, builtIn(0));
        EXPECT_EQ(geometry.highResolution, row.high);
        EXPECT_EQ(geometry.pixelWidth, row.pixelWidth);
        EXPECT_EQ(geometry.pixelHeight, row.pixelHeight);
        EXPECT_EQ(geometry.sourceEdge, row.sourceEdge);
    }
}

TEST(CellGeometry, CellPointsAndTheMagnetShape)
{
    const double gridWidth = (210 - 3) * tv::kPointsPerMm / 2; // 293.4
    const double gridHeight = (297 - 3) * tv::kPointsPerMm / 2; // 416.7
    struct Row
    {
        const char *tag;
        std::optional<MagnetSize> magnet;
        double width;
        double height;
    };
    // The 10x15 built-in leaves the grid cell alone, while square and custom magnets shrink it to
    // their shape. 5x7 is limited by the width, as 293.4 * 7 / 5 = 410.7 fits under 416.7. 2x20
    // would need 2934 points of height at full width, so the height limits it and the width drops
    // to 41.7. 4 x 4.04 is close enough to count as square.
    const Row rows[] = {
        {"built-in keeps the grid cell", builtIn(1), gridWidth, gridHeight},
        {"no magnet keeps the grid cell", std::nullopt, gridWidth, gridHeight},
        {"built-in square", builtIn(3), gridWidth, gridWidth},
        {"custom square", custom(4, 4.04), gridWidth, gridWidth},
        {"custom 5x7 narrows to its shape", custom(5, 7), gridWidth, gridWidth * 7 / 5},
        {"custom 7x5 is not turned to the cell", custom(7, 5), gridWidth, gridWidth * 5 / 7},
        {"custom taller than the cell", custom(2, 20), gridHeight * 2 / 20, gridHeight},
        {"unreadable magnet", MagnetSize {u"custom_x"_s, u"x"_s, std::numeric_limits<double>::quiet_NaN(), 5, true},
         gridWidth, gridHeight},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto geometry = tv::printCellGeometry(2, margins(1.5), kA4, 300, 2, row.magnet);
        EXPECT_NEAR(geometry.cellWidthPt, row.width, 1e-6);
        EXPECT_NEAR(geometry.cellHeightPt, row.height, 1e-6);
    }
    EXPECT_NEAR(gridWidth, 293.4, 0.05);
    EXPECT_NEAR(gridHeight, 416.7, 0.05);
}

TEST(CellGeometry, ReadsTheManagersMagnetAndSurvivesAnEmptyGrid)
{
    // The overload that takes a manager must give the same cell width as passing the magnet
    // itself.
    tv::MagnetSizeManager manager(nullptr);
    const auto fromManager = tv::printCellGeometry(2, margins(1.5), kA4, 300, 2, &manager);
    const auto direct = tv::printCellGeometry(2, margins(1.5), kA4, 300, 2, builtIn(0));
    EXPECT_EQ(fromManager.pixelWidth, direct.pixelWidth);

    // A margin missing from the map counts as 0.
    const auto onlyTop = tv::printCellGeometry(1, {{u"top"_s, 10.0}}, kA4, 300, 1, std::nullopt);
    EXPECT_NEAR(onlyTop.cellWidthPt, 210 * tv::kPointsPerMm, 1e-6);
    EXPECT_NEAR(onlyTop.cellHeightPt, 287 * tv::kPointsPerMm, 1e-6);

    // No rows or columns: a whole-page cell, not an infinite one.
    const auto empty = tv::printCellGeometry(0, margins(1.5), kA4, 300, 0, builtIn(0));
    const auto whole = tv::printCellGeometry(1, margins(1.5), kA4, 300, 1, builtIn(0));
    EXPECT_EQ(empty.pixelWidth, whole.pixelWidth);
    EXPECT_EQ(empty.pixelHeight, whole.pixelHeight);
}

TEST(DpiCap, MitsubishiFamilyAtLargeCells)
{
    const PaperSize p6x8 = paper(u"6x8"_s, 152, 203);
    struct Row
    {
        const char *tag;
        std::optional<QString> printer;
        PaperSize paper;
        int rows;
        int columns;
        bool cutGrid;
        int dpi;
        int expected;
    };
    // The cap only lowers: 450 and 600 become 300, but 200 stays. A single 6x8 cell is capped with
    // or without the cut grid. Two rows on 6x8 make cells of 152 x 101.5 mm, capped only without a
    // cut grid; two rows on 4x6 make cells of 102 x 76 mm, which keep 600.
    const Row rows[] = {
        {"one cell", u"Mitsubishi CP-D80DW"_s, p6x8, 1, 1, false, 600, 300},
        {"one cell with cut grid", u"Mitsubishi CP-D80DW"_s, p6x8, 1, 1, true, 600, 300},
        {"2x1 without cut grid", u"MITSUBISHI CP-D90"_s, p6x8, 2, 1, false, 600, 300},
        {"2x1 with cut grid", u"MITSUBISHI CP-D90"_s, p6x8, 2, 1, true, 600, 600},
        {"450 is capped too", u"CPD80"_s, p6x8, 1, 1, false, 450, 300},
        {"a lower dpi stays", u"CPD80"_s, p6x8, 1, 1, false, 200, 200},
        {"small cells are not capped", u"CPD80"_s, paper(u"4x6"_s, 102, 152), 2, 1, false, 600, 600},
        {"a DNP is never capped", u"DNP DS620"_s, p6x8, 1, 1, false, 600, 600},
        {"no printer", std::nullopt, p6x8, 1, 1, false, 600, 600},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The two functions must agree but order their parameters differently: columns lead in the
        // first, and rows precede columns in the second. The compiler does not catch swapped ints.
        EXPECT_EQ(tv::capDpiForMitsubishi(row.columns, row.dpi, row.paper, row.printer, row.rows, row.cutGrid),
                  row.expected);
        EXPECT_EQ(tv::effectiveDpi(row.dpi, row.paper, row.printer, row.rows, row.columns, row.cutGrid), row.expected);
    }
    // Without a paper there is no cell size to judge, so even a Mitsubishi keeps 600.
    EXPECT_EQ(tv::effectiveDpi(600, std::nullopt, u"Mitsubishi"_s, 1, 1, false), 600);
}

TEST(DpiCap, PrinterFamilyNames)
{
    // Case and the separator after CP do not matter. M1 has to be a word of its own, so "m1-dye"
    // matches but "M10" and "am1" do not.
    const std::pair<const char *, bool> rows[] = {
        {"Mitsubishi CP-D70DW", true},
        {"cpd80", true},
        {"my CP_M1 queue", true},
        {"cp-m15", true},
        {"Studio CPM", true},
        {"Printer M1 Pro", true},
        {"m1-dye", true},
        {"M10 printer", false},
        {"am1", false},
        {"DNP DS-RX1", false},
        {"Canon SELPHY", false},
    };
    for (const auto &[name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tv::isMitsubishiPrinter(QString::fromUtf8(name)), expected);
    }
}

TEST(EffectivePaper, TurnsOnlyWhenTheTurnedGridFitsClearlyBetter)
{
    struct Row
    {
        const char *tag;
        PaperSize paper;
        int columns;
        int rows;
        std::optional<MagnetSize> magnet;
        bool useLandscape;
        bool turned;
    };
    // With a usable magnet the landscape flag has no say. Two columns and one row on A4 give cells
    // of 105 x 297 mm upright or 148.5 x 210 turned; a 10x15 shape grows to 105 x 157.5 in the
    // first and 140 x 210 in the second, so the page turns. Paper already in landscape stays as it
    // is, even where turning would give a better fit.
    const Row rows[] = {
        {"4x6 2 rows 1 column of 7.5x10", paper(u"4x6"_s, 102, 152), 1, 2, builtIn(0), false, false},
        {"20x15 on 6x8 fits either way", paper(u"6x8"_s, 152, 203), 1, 1, builtIn(2), true, false},
        {"A4 2 columns 1 row of 10x15", kA4, 2, 1, builtIn(1), false, true},
        {"A4 2 columns 1 row of 7.5x10", kA4, 2, 1, builtIn(0), false, true},
        {"A4 2x4 of 7.5x10", kA4, 2, 4, builtIn(0), false, false},
        {"landscape paper is used as reported", paper(u"A4"_s, 297, 210), 1, 2, builtIn(1), false, false},
        {"no magnet: the landscape flag turns", kA4, 2, 2, std::nullopt, true, true},
        {"no magnet, no flag", kA4, 2, 2, std::nullopt, false, false},
        {"flag on a landscape paper", paper(u"A4"_s, 297, 210), 2, 2, std::nullopt, true, false},
        {"magnet without size counts as none", kA4, 2, 2, builtIn(0).withDimensions(0, 10), true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const PaperSize used = tv::effectivePaper(row.paper, row.columns, row.rows, row.magnet, row.useLandscape);
        EXPECT_EQ(used, row.turned ? row.paper.turned() : row.paper);
    }
}

TEST(CellAspect, OnScreenAspectOfBuiltInMagnets)
{
    struct Row
    {
        const char *tag;
        std::optional<PaperSize> paper;
        int columns;
        int rows;
        std::optional<MagnetSize> magnet;
        std::optional<double> aspect;
    };
    // On A4, 2x2 gives 103.5 / 147 = 0.704, only 0.046 from 7.5 / 10, so the cell keeps its own
    // aspect. Four rows give 103.5 / 73.5 = 1.408, which is 0.075 from the inverted 4 / 3, so the
    // magnet's aspect replaces it.
    const Row rows[] = {
        {"2x2 within 0.05 of the magnet: not fitted", kA4, 2, 2, builtIn(0), 103.5 / 147},
        {"2x4 wide cell fitted to the inverted magnet", kA4, 2, 4, builtIn(0), 4.0 / 3},
        {"landscape layout of 20x15", kA4, 1, 1, builtIn(2), 4.0 / 3},
        {"paper orientation does not matter", kA4.turned(), 2, 4, builtIn(0), 4.0 / 3},
        {"no paper", std::nullopt, 2, 2, builtIn(0), std::nullopt},
        {"custom magnet", kA4, 2, 2, custom(5, 7), std::nullopt},
        {"no magnet", kA4, 2, 2, std::nullopt, std::nullopt},
        {"no cells", kA4, 0, 2, builtIn(0), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto aspect = tv::effectiveCellAspect(row.paper, row.columns, row.rows, margins(1.5), row.magnet);
        ASSERT_EQ(aspect.has_value(), row.aspect.has_value());
        if (aspect) {
            EXPECT_NEAR(*aspect, *row.aspect, 1e-9);
        }
    }
}

TEST(PageSettings, MarginsMapCopyWithAndDnpPreset)
{
    tv::PrintPageSettings settings;
    // Four different values, so that a side stored under the wrong key shows up.
    settings.marginTopMm = 1;
    settings.marginRightMm = 2;
    settings.marginBottomMm = 3;
    settings.marginLeftMm = 4;
    EXPECT_EQ(settings.marginsMap(),
              (tv::MarginsMap {{u"top"_s, 1}, {u"right"_s, 2}, {u"bottom"_s, 3}, {u"left"_s, 4}}));

    // The copy takes the new paper and, if given, a gamma; the margins carry over.
    const auto turned = settings.copyWith(kA4.turned());
    EXPECT_EQ(turned.paper, kA4.turned());
    EXPECT_EQ(turned.gamma, 1.0);
    const auto withGamma = settings.copyWith(kA4, 1.2);
    EXPECT_EQ(withGamma.gamma, 1.2);
    EXPECT_EQ(withGamma.marginLeftMm, 4);

    const auto preset = tv::dnpMarginPreset();
    const std::tuple<const char *, double, const char *> expected[]
        = {{"top", 1.4, "1.4"}, {"right", 1.6, "1.6"}, {"bottom", 1.1, "1.1"}, {"left", 1.5, "1.5"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(preset[i].key, QString::fromLatin1(std::get<0>(expected[i])));
        EXPECT_EQ(preset[i].valueMm, std::get<1>(expected[i]));
        EXPECT_EQ(preset[i].text, QString::fromLatin1(std::get<2>(expected[i])));
    }
}
