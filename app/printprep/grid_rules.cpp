/*
 * Picks rows, columns and a landscape flag from a table keyed by magnet id and paper class, then
 * writes them into the page plan and tells the caller what is left to do. A magnet change enters
 * through applyGridRulesForMagnetChange, which copies the manager's size into the plan before
 * running applyGridRules. That function skips incomplete plans and custom magnets, asks
 * chooseGridRule for the grid and compares it with the plan. The plan is changed in place, so the
 * caller must act on the returned follow-up.
 */
#include "app/printprep/grid_rules.h"

#include "app/core/log.h"
#include "app/printprep/magnet_size_manager.h"

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// One outcome of the table. Rows and columns are either both set or both empty, as keep and fixed
// are what build it.
struct Rule
{
    std::optional<int> rows; // none: keep the page's rows and columns
    std::optional<int> columns;
    bool useLandscape;
    QString label;
};

Rule keep(const QString &label)
{
    return {std::nullopt, std::nullopt, false, label};
}

Rule fixed(int rows, int columns, const QString &label, bool landscape = false)
{
    return {rows, columns, landscape, label};
}

// The first match wins, so the A4 rules come before the general ones for the same id. Rows are the
// first argument of fixed, while the A4 labels name columns first: 4 rows and 2 columns read
// "2x4".
Rule lookUp(const MagnetSize &magnet, const PaperSize &paper)
{
    if (isA4Paper(paper)) {
        // Square before the ids, so "size_10x10" gets the square rule.
        if (magnet.isSquare())
            return fixed(3, 2, u"A4 square 2x3"_s);
        if (magnet.id == "size_7_5x10"_L1)
            return fixed(4, 2, u"A4 & 7.5x10 2x4"_s);
        if (magnet.id == "size_10x15"_L1)
            return fixed(2, 2, u"A4 & 10x15 2x2"_s);
    }

    const bool is6x8 = is6x8Paper(paper);
    const bool is4x6 = is4x6Paper(paper);
    if (magnet.id == "size_7_5x10"_L1) {
        if (is6x8)
            return fixed(2, 2, u"7.5x10 & 6x8"_s);
        if (is4x6)
            return fixed(2, 1, u"7.5x10 & 4x6 portrait 2x1"_s);
        return keep(u"7.5x10 & other"_s);
    }
    if (magnet.id == "size_10x15"_L1) {
        if (is6x8)
            return fixed(2, 1, u"10x15 & 6x8 portrait 2x1"_s);
        if (is4x6)
            return fixed(1, 1, u"10x15 & 4x6"_s);
        return keep(u"10x15 & other"_s);
    }
    // The grid is one magnet on any paper; the 6x8 case differs only in asking for landscape when
    // the sheet is reported upright.
    if (magnet.id == "size_20x15"_L1) {
        if (is6x8 && paper.height >= paper.width)
            return fixed(1, 1, u"20x15 & 6x8 landscape 1x1"_s, true);
        return fixed(1, 1, u"20x15 any paper"_s);
    }
    if (magnet.id == "size_10x10"_L1) {
        if (is6x8)
            return fixed(2, 1, u"10x10 & 6x8 portrait 2x1"_s);
        if (is4x6)
            return fixed(1, 1, u"10x10 & 4x6 1x1"_s);
        return fixed(1, 1, u"10x10 & other 1x1"_s);
    }
    return keep("unknown magnet id="_L1 + magnet.id);
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Leaves the brace open so that callers can append more fields before closing it.
QString magnetText(const MagnetSize &magnet)
{
    return "{id="_L1 + magnet.id + " name="_L1 + magnet.name + u' ' + cmText(magnet.widthCm) + u'x'
        + cmText(magnet.heightCm) + "cm"_L1;
}

QString prefix(const QString &trigger)
{
    return "[GRID_RULES] trigger="_L1 + trigger;
}

} // namespace

// Takes columns before rows, the reverse of fixed. A rule without numbers falls back to the
// current grid, so it reports no change; 7.5x10 on 6x8 gives 2 rows and 2 columns, which is a
// change from 3 x 2 but not from 2 x 2.
GridRuleChoice chooseGridRule(int currentColumns, int currentRows, const MagnetSize &magnet, const PaperSize &paper)
{
    const Rule rule = lookUp(magnet, paper);
    GridRuleChoice choice;
    choice.rows = rule.rows.value_or(currentRows);
    choice.columns = rule.columns.value_or(currentColumns);
    choice.label = rule.label;
    choice.useLandscape = rule.useLandscape;
    choice.changed = choice.rows != currentRows || choice.columns != currentColumns;
    return choice;
}

GridRulesLog gridRulesInfoLog()
{
#ifdef NDEBUG
    return [](const QString &) {};
#else
    return [](const QString &line) { logLine(line); };
#endif
}

GridRulesFollowUp applyGridRules(GridPagePlan &plan, const QString &trigger, MagnetSizeManager *manager,
                                 const GridRulesLog &log)
{
    // Calling an empty std::function throws, so a caller may pass no logger at all.
    const auto write = [&log](const QString &line) {
        if (log)
            log(line);
    };

    if (!plan.paper || !plan.magnet) {
        write(prefix(trigger) + " skip: ps_null="_L1 + boolText(!plan.paper) + " ms_null="_L1 + boolText(!plan.magnet));
        return GridRulesFollowUp::None;
    }
    const PaperSize &paper = *plan.paper;
    const MagnetSize &magnet = *plan.magnet;

    if (!MagnetSizeManager::isBuiltIn(magnet)) {
        write(prefix(trigger) + " skip: magnet is custom "_L1 + magnetText(magnet) + u'}');
        plan.useLandscape = false;
        // Clearing the aspect makes the manager notify its listeners if one was published.
        if (manager)
            manager->publishCellAspect(std::nullopt);
        return GridRulesFollowUp::None;
    }

    const GridRuleChoice choice = chooseGridRule(plan.columns, plan.rows, magnet, paper);
    bool changed = false;

    // The flag is set only for a sheet that is taller than wide. When the rule wants landscape and
    // the sheet is not, neither branch runs and the flag keeps its value.
    if (choice.useLandscape && paper.width < paper.height) {
        if (!plan.useLandscape) {
            plan.useLandscape = true;
            changed = true;
            write(prefix(trigger) + " set useLandscape=true for paper "_L1 + QString::number(paper.width) + u'x'
                  + QString::number(paper.height) + "mm"_L1);
        }
    } else if (!choice.useLandscape && plan.useLandscape) {
        plan.useLandscape = false;
        changed = true;
        write(prefix(trigger) + " reset useLandscape=false"_L1);
    }

    // choice.changed covers rows and columns only. A run that flips just the landscape flag
    // therefore logs "no-change" here and still returns the follow-up that saves.
    if (choice.changed) {
        plan.rows = choice.rows;
        plan.columns = choice.columns;
        changed = true;
        write(prefix(trigger) + " applied: rows/cols -> "_L1 + QString::number(plan.rows) + u'x'
              + QString::number(plan.columns) + " chosen="_L1 + choice.label);
    } else {
        write(prefix(trigger) + " no-change: rows/cols remain "_L1 + QString::number(plan.rows) + u'x'
              + QString::number(plan.columns) + " chosen="_L1 + choice.label);
    }

    return changed ? GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect : GridRulesFollowUp::UpdateCellAspect;
}

GridRulesFollowUp applyGridRulesForMagnetChange(GridPagePlan &plan, MagnetSizeManager &manager, const GridRulesLog &log)
{
    const MagnetSize current = manager.currentSize();
    if (log) {
        log("[GRID_RULES] trigger=magnet size="_L1 + magnetText(current) + " predef="_L1
            + boolText(MagnetSizeManager::isBuiltIn(current)) + u'}');
    }
    // The plan must hold the new size before the rules run, since they read the magnet from the
    // plan and not from the manager.
    plan.magnet = current;
    return applyGridRules(plan, u"magnet"_s, &manager, log);
}

QString selectedPaperLogLine(const QString &trigger, const std::optional<PaperSize> &paper)
{
    if (!paper)
        return prefix(trigger) + " selectedPaper={id=null name=null nullxnullmm}"_L1;
    return prefix(trigger) + " selectedPaper={id="_L1 + paper->id + " name="_L1 + paper->name + u' '
        + QString::number(paper->width) + u'x' + QString::number(paper->height) + "mm}"_L1;
}

} // namespace tv
