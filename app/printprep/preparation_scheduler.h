#pragma once

// The print sidebar's side of background preparation: every change of the
// page state asks for a preparation, at most one start per 100 ms (later
// asks collapse into one 150 ms timer), held back while looks are still
// being made, with the print copies of the photos requested before the
// preparer's own debounce so they are being made while the user chooses.

#include "app/core/clock.h"
#include "app/model/image_item.h"
#include "app/printprep/page_settings.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class BackgroundPreparer;
class PrintLookSources;
class PrintSourceCache;

// The sidebar's page state at the moment of a start.
struct PreparationState
{
    std::vector<ImageItem> photos; // the sidebar's current photos, copies included
    // The sidebar's set-up, its paper already the effective one; none: no
    // paper selected.
    std::optional<PrintPageSettings> settings;
    std::function<int()> sourceEdge; // the cell's source edge; none or 0: 2560
};

class PreparationScheduler
{
public:
    using StateReader = std::function<PreparationState()>;
    // cellAspect: runs first on every change (the on-screen cell shape).
    PreparationScheduler(BackgroundPreparer &preparer, PrintSourceCache *sources, PrintLookSources &looks,
                         StateReader state, Clock &clock = systemClock(), std::function<void()> cellAspect = {});
    ~PreparationScheduler();

    // On every change of the page state.
    void schedulePreparation();
    // The gates and the prefetch, then the preparer's debounce.
    void startPreparation();

private:
    BackgroundPreparer &m_preparer;
    PrintSourceCache *m_sources;
    PrintLookSources &m_looks;
    StateReader m_state;
    Clock &m_clock;
    std::function<void()> m_cellAspect;
    std::unique_ptr<ClockTimer> m_timer;
    // Long ago, so that the first change starts at once.
    std::optional<Clock::SteadyTime> m_lastStart;
};

} // namespace tv
