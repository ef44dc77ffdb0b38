#pragma once

// How many magnets go on one sheet: a fixed rule per built-in magnet size
// and paper class, applied whenever the magnet or the paper changes. The
// "[GRID_RULES]" lines are what support reads to see why a page has the
// grid it has.

#include "app/model/magnet_size.h"
#include "app/model/paper_size.h"

#include <QString>

#include <functional>
#include <optional>

namespace tv {

class MagnetSizeManager;

struct GridRuleChoice
{
    int rows = 0;
    int columns = 0;
    QString label;
    bool changed = false;
    bool useLandscape = false;

    friend bool operator==(const GridRuleChoice &a, const GridRuleChoice &b) = default;
};

GridRuleChoice chooseGridRule(int currentColumns, int currentRows, const MagnetSize &magnet, const PaperSize &paper);

// The part of the print page the rules read and change.
struct GridPagePlan
{
    std::optional<PaperSize> paper; // the selected paper as reported
    std::optional<MagnetSize> magnet;
    int rows = 2;
    int columns = 2;
    bool useLandscape = false;
};

// What the page owner still has to do after the rules ran.
enum class GridRulesFollowUp {
    None, // skipped: nothing to do
    UpdateCellAspect, // nothing changed
    SavePrefsPrepareAndUpdateAspect // rows, columns or the landscape flag changed
};

using GridRulesLog = std::function<void(const QString &line)>;

// The print sidebar's info-level logger: it writes only in a development
// build; the lines are built either way.
GridRulesLog gridRulesInfoLog();

// trigger: "magnet", "paper-load-success", "paper-load-error" or
// "paper-quick-pick". A custom magnet keeps the user's grid, drops the
// landscape flag and clears the manager's published cell aspect.
GridRulesFollowUp applyGridRules(GridPagePlan &plan, const QString &trigger, MagnetSizeManager *manager,
                                 const GridRulesLog &log);

// The "magnet" trigger: logs the manager's size, copies it as the page's
// magnet size and applies the rules.
GridRulesFollowUp applyGridRulesForMagnetChange(GridPagePlan &plan, MagnetSizeManager &manager,
                                                const GridRulesLog &log);

// "[GRID_RULES] trigger=<trigger> selectedPaper={id=… name=… WxHmm}", logged
// before the rules run for a paper trigger.
QString selectedPaperLogLine(const QString &trigger, const std::optional<PaperSize> &paper);

} // namespace tv
