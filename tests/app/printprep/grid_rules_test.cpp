/*
 * Checks the choice of rows and columns for a magnet size on a paper size, and what applying it
 * does to a page. The table tests call chooseGridRule, which returns a choice without touching a
 * plan; the apply tests hand applyGridRules a GridPagePlan that it edits in place, then look at
 * the plan, the returned follow-up and the exact log lines. Two tests add a MagnetSizeManager, and
 * one of them runs the rules from its changed signal.
 */
#include "app/printprep/grid_rules.h"
#include "app/printprep/magnet_size_manager.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using tv::GridPagePlan;
using tv::GridRulesFollowUp;
using tv::MagnetSize;
using tv::PaperSize;

namespace {

PaperSize paper(const QString &name, int width, int height)
{
    return {name, name, width, height, false, std::nullopt};
}

const PaperSize kA4 = paper(u"A4"_s, 210, 297);
// Named Custom, so the rules must know it as 6x8 by its millimetres and not by its name.
const PaperSize k6x8 = paper(u"Custom"_s, 152, 203);
const PaperSize k6x8Landscape = paper(u"Custom"_s, 203, 152);
const PaperSize k4x6 = paper(u"4x6"_s, 102, 152);
const PaperSize kLetter = paper(u"Letter"_s, 216, 279);

// The indexes follow the built-in order: 0 is 7.5x10, 1 is 10x15, 2 is 20x15 and 3 is 10x10.
const MagnetSize &builtIn(int index)
{
    return tv::builtInMagnetSizes()[index];
}

struct Logged
{
    QStringList lines;
    tv::GridRulesLog sink()
    {
        // The callback keeps a pointer to this object, so Logged must stay in place while the
        // rules may log.
        return [this](const QString &line) { lines << line; };
    }
};

} // namespace

TEST(GridRuleTable, RowsColumnsAndOrientationForEachMagnetOnEachPaper)
{
    struct Row
    {
        int magnet;
        PaperSize paper;
        int rows;
        int columns;
        bool landscape;
        const char *label;
    };
    // The page starts at 3 rows x 3 columns so that a "keep" rule is visible.
    const Row rows[] = {
        {0, kA4, 4, 2, false, "A4 & 7.5x10 2x4"},
        {0, k6x8, 2, 2, false, "7.5x10 & 6x8"},
        {0, k6x8Landscape, 2, 2, false, "7.5x10 & 6x8"},
        {0, k4x6, 2, 1, false, "7.5x10 & 4x6 portrait 2x1"},
        {0, kLetter, 3, 3, false, "7.5x10 & other"},
        {1, kA4, 2, 2, false, "A4 & 10x15 2x2"},
        {1, k6x8, 2, 1, false, "10x15 & 6x8 portrait 2x1"},
        {1, k4x6, 1, 1, false, "10x15 & 4x6"},
        {1, kLetter, 3, 3, false, "10x15 & other"},
        {2, kA4, 1, 1, false, "20x15 any paper"},
        {2, k6x8, 1, 1, true, "20x15 & 6x8 landscape 1x1"},
        {2, k6x8Landscape, 1, 1, false, "20x15 any paper"},
        {2, k4x6, 1, 1, false, "20x15 any paper"},
        {2, kLetter, 1, 1, false, "20x15 any paper"},
        {3, kA4, 3, 2, false, "A4 square 2x3"},
        {3, k6x8, 2, 1, false, "10x10 & 6x8 portrait 2x1"},
        {3, k4x6, 1, 1, false, "10x10 & 4x6 1x1"},
        {3, kLetter, 1, 1, false, "10x10 & other 1x1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(builtIn(row.magnet).id.toStdString() + " on " + row.paper.name.toStdString() + " "
                     + std::to_string(row.paper.width) + "x" + std::to_string(row.paper.height));
        const tv::GridRuleChoice choice = tv::chooseGridRule(3, 3, builtIn(row.magnet), row.paper);
        EXPECT_EQ(choice.rows, row.rows);
        EXPECT_EQ(choice.columns, row.columns);
        EXPECT_EQ(choice.useLandscape, row.landscape);
        EXPECT_EQ(choice.label, QString::fromUtf8(row.label));
        // changed speaks of the grid alone; the landscape wish is reported apart from it.
        EXPECT_EQ(choice.changed, row.rows != 3 || row.columns != 3);
    }
}

TEST(GridRuleTable, SquareTestUsesTheSizeAndUnknownIdsKeepTheGrid)
{
    // A built-in id is not required for the A4 square rule...
    const MagnetSize nearlySquare {u"size_10x15"_s, u"odd"_s, 10.0, 10.05, false};
    EXPECT_EQ(tv::chooseGridRule(2, 2, nearlySquare, kA4).label, u"A4 square 2x3"_s);
    // ...and an id the table does not know keeps the page as it is.
    const MagnetSize unknown {u"size_9x13"_s, u"9x13"_s, 9, 13, false};
    // The grid is passed as columns, then rows, the reverse of the rows-first order in
    // GridPagePlan.
    const auto choice = tv::chooseGridRule(5, 4, unknown, k4x6);
    EXPECT_EQ(choice.rows, 4);
    EXPECT_EQ(choice.columns, 5);
    EXPECT_FALSE(choice.changed);
    EXPECT_EQ(choice.label, u"unknown magnet id=size_9x13"_s);
    // A paper named both A4 and 6x8 is taken as A4.
    EXPECT_EQ(tv::chooseGridRule(2, 2, builtIn(0), paper(u"A4 6x8"_s, 1, 1)).label, u"A4 & 7.5x10 2x4"_s);
}

TEST(GridRulesApply, A4ChangeThenSameTriggerAgain)
{
    GridPagePlan plan {kA4, builtIn(0), 2, 2, false};
    Logged log;
    // The first pass moves 2x2 to 4x2 and asks for the settings to be saved; the second finds the
    // grid in place and asks just for the cell aspect. The manager may be null.
    EXPECT_EQ(tv::applyGridRules(plan, u"paper-load-success"_s, nullptr, log.sink()),
              GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect);
    EXPECT_EQ(plan.rows, 4);
    EXPECT_EQ(plan.columns, 2);
    EXPECT_EQ(tv::applyGridRules(plan, u"paper-load-success"_s, nullptr, log.sink()),
              GridRulesFollowUp::UpdateCellAspect);
    EXPECT_EQ(
        log.lines,
        (QStringList {
            u"[GRID_RULES] trigger=paper-load-success applied: rows/cols -> 4x2 chosen=A4 & 7.5x10 2x4"_s,
            u"[GRID_RULES] trigger=paper-load-success no-change: rows/cols remain 4x2 chosen=A4 & 7.5x10 2x4"_s}));
}

TEST(GridRulesApply, LandscapeFlagIsSetForUpright6x8AndResetLater)
{
    Logged log;
    GridPagePlan plan {k6x8, builtIn(2), 2, 2, false};
    EXPECT_EQ(tv::applyGridRules(plan, u"paper-quick-pick"_s, nullptr, log.sink()),
              GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect);
    EXPECT_TRUE(plan.useLandscape);
    EXPECT_EQ(plan.rows, 1);
    EXPECT_EQ(plan.columns, 1);

    // Already landscape and already 1x1: only the no-change line, and the
    // flag change alone would still count as a change.
    EXPECT_EQ(tv::applyGridRules(plan, u"paper-quick-pick"_s, nullptr, log.sink()),
              GridRulesFollowUp::UpdateCellAspect);

    // The 10x15 rule wants no landscape, so the flag left by the 20x15 magnet must be cleared
    // along with the move to 2x1.
    plan.magnet = builtIn(1);
    EXPECT_EQ(tv::applyGridRules(plan, u"magnet"_s, nullptr, log.sink()),
              GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect);
    EXPECT_FALSE(plan.useLandscape);
    EXPECT_EQ(plan.rows, 2);
    EXPECT_EQ(plan.columns, 1);

    EXPECT_EQ(
        log.lines,
        (QStringList {
            u"[GRID_RULES] trigger=paper-quick-pick set useLandscape=true for paper 152x203mm"_s,
            u"[GRID_RULES] trigger=paper-quick-pick applied: rows/cols -> 1x1 chosen=20x15 & 6x8 landscape 1x1"_s,
            u"[GRID_RULES] trigger=paper-quick-pick no-change: rows/cols remain 1x1 chosen=20x15 & 6x8 landscape 1x1"_s,
            u"[GRID_RULES] trigger=magnet reset useLandscape=false"_s,
            u"[GRID_RULES] trigger=magnet applied: rows/cols -> 2x1 chosen=10x15 & 6x8 portrait 2x1"_s}));

    // The landscape flag alone is a change: 1x1 already, flag not yet set.
    GridPagePlan flagOnly {k6x8, builtIn(2), 1, 1, false};
    // An empty log callback must be accepted as well.
    EXPECT_EQ(tv::applyGridRules(flagOnly, u"magnet"_s, nullptr, {}),
              GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect);
    EXPECT_TRUE(flagOnly.useLandscape);
}

TEST(GridRulesApply, SkipsWithoutPaperOrMagnet)
{
    Logged log;
    GridPagePlan noPaper {std::nullopt, builtIn(0), 2, 2, false};
    GridPagePlan neither {std::nullopt, std::nullopt, 2, 2, true};
    EXPECT_EQ(tv::applyGridRules(noPaper, u"paper-load-success"_s, nullptr, log.sink()), GridRulesFollowUp::None);
    EXPECT_EQ(tv::applyGridRules(neither, u"magnet"_s, nullptr, log.sink()), GridRulesFollowUp::None);
    // A skipped pass leaves the flag as it was, unlike the custom magnet below, which clears it.
    EXPECT_TRUE(neither.useLandscape);
    EXPECT_EQ(log.lines,
              (QStringList {u"[GRID_RULES] trigger=paper-load-success skip: ps_null=true ms_null=false"_s,
                            u"[GRID_RULES] trigger=magnet skip: ps_null=true ms_null=true"_s}));
}

TEST(GridRulesApply, CustomMagnetKeepsTheGridAndClearsLandscapeAndAspect)
{
    tv::MagnetSizeManager manager(nullptr);
    // Published before the connection is made, so the one change counted later is the aspect being
    // cleared.
    manager.publishCellAspect(0.7);
    int changes = 0;
    QObject::connect(&manager, &tv::MagnetSizeManager::changed, [&changes] { ++changes; });

    // Even a square custom size with built-in dimensions gets no rule.
    const MagnetSize custom = MagnetSize::custom(u"ריבוע"_s, 10, 10, 5).value();
    // A 10x10 magnet on A4 would match the square rule and give 3 rows x 2 columns if custom sizes
    // were looked up.
    GridPagePlan plan {kA4, custom, 3, 5, true};
    Logged log;
    // The follow-up is None although the flag and the aspect change: the pass clears both itself
    // and leaves the caller nothing to do.
    EXPECT_EQ(tv::applyGridRules(plan, u"paper-load-error"_s, &manager, log.sink()), GridRulesFollowUp::None);
    EXPECT_EQ(plan.rows, 3);
    EXPECT_EQ(plan.columns, 5);
    EXPECT_FALSE(plan.useLandscape);
    EXPECT_FALSE(manager.cellAspect());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(log.lines,
              (QStringList {u"[GRID_RULES] trigger=paper-load-error skip: magnet is custom "
                            u"{id=custom_10.0_10.0_5 name=ריבוע 10.0x10.0cm}"_s}));
}

TEST(GridRulesApply, MagnetTriggerLogsTheSizeAndSettlesAfterOnePublication)
{
    tv::MagnetSizeManager manager(nullptr);
    // The plan starts without a magnet; the pass takes it from the manager, whose initial 7.5x10
    // gives 4 rows on A4.
    GridPagePlan plan {kA4, std::nullopt, 2, 2, false};
    Logged log;
    int passes = 0;
    // The sidebar's loop: every notification runs the magnet trigger and
    // republishes the (unchanged) cell aspect.
    QObject::connect(&manager, &tv::MagnetSizeManager::changed, [&] {
        ++passes;
        tv::applyGridRulesForMagnetChange(plan, manager, log.sink());
        // Publishing the same 0.704 again must send no signal. If it did, this handler would call
        // itself without end.
        manager.publishCellAspect(0.704);
    });
    manager.publishCellAspect(0.704);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(plan.rows, 4);
    // The size line comes first, then the applied line. The count is asserted so that reading the
    // first entry stays in range.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], u"[GRID_RULES] trigger=magnet size={id=size_7_5x10 name=7.5x10 7.5x10.0cm predef=true}"_s);
}

TEST(GridRulesLog, PaperTriggerLine)
{
    EXPECT_EQ(tv::selectedPaperLogLine(u"paper-quick-pick"_s, paper(u"4x6"_s, 102, 152)),
              u"[GRID_RULES] trigger=paper-quick-pick selectedPaper={id=4x6 name=4x6 102x152mm}"_s);
    // Without a paper each field of the line reads null, the two sizes included.
    EXPECT_EQ(tv::selectedPaperLogLine(u"paper-load-success"_s, std::nullopt),
              u"[GRID_RULES] trigger=paper-load-success selectedPaper={id=null name=null nullxnullmm}"_s);
}
