/*
 * Decides when the current page state is prepared for printing ahead of time. A change runs the
 * cell shape callback, then either starts at once or arms the one timer, and both ways lead to the
 * same start step. That step reads the state afresh, holds back while looks are being made, asks
 * for the print copies and hands the photos and settings to the preparer. The time of the last
 * start links one call to the next.
 */
#include "app/printprep/preparation_scheduler.h"

#include "app/printprep/background_preparer.h"
#include "app/printprep/print_look_sources.h"
#include "app/printprep/print_source_cache.h"

namespace tv {

using namespace std::chrono_literals;

namespace {

constexpr auto kGate = 99ms;
constexpr auto kCollapse = 150ms;

QStringList idsWithCopies(const std::vector<ImageItem> &photos)
{
    QStringList ids;
    for (const ImageItem &photo : photos) {
        if (photo.duplicateCount() > 0)
            ids << photo.id();
    }
    return ids;
}

} // namespace

PreparationScheduler::PreparationScheduler(BackgroundPreparer &preparer, PrintSourceCache *sources,
                                           PrintLookSources &looks, StateReader state, Clock &clock,
                                           std::function<void()> cellAspect)
    : m_preparer(preparer)
    , m_sources(sources)
    , m_looks(looks)
    , m_state(std::move(state))
    , m_clock(clock)
    , m_cellAspect(std::move(cellAspect))
    , m_timer(clock.createTimer())
{
}

PreparationScheduler::~PreparationScheduler() = default;

void PreparationScheduler::schedulePreparation()
{
    if (m_cellAspect)
        m_cellAspect();
    const PreparationState state = m_state();
    if (state.photos.empty() || !state.settings)
        return;
    const auto now = m_clock.steadyNow();
    // The cast drops fractions, so 99.9 ms still waits and 100 ms starts at once. After a start at
    // 0, asks at 40 and 80 move the timer to 190 and then 230, while an ask at 120 starts
    // directly.
    if (!m_lastStart || std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_lastStart) > kGate) {
        startPreparation();
        return;
    }
    m_timer->stop();
    m_timer->startSingleShot(kCollapse, [this] { startPreparation(); });
}

void PreparationScheduler::startPreparation()
{
    // Read again because the page may have changed while the timer ran.
    PreparationState state = m_state();
    if (state.photos.empty() || !state.settings)
        return;
    const QStringList ids = idsWithCopies(state.photos);
    // A running batch and pending RAW looks notify when they are done,
    // which schedules again.
    if (m_looks.runningBatchCount() >= 1)
        return;
    if (m_looks.hasPendingRawLooks(ids)) {
        m_looks.bakePendingRawLooks(ids);
        return;
    }
    // Set only after the gates, so an attempt that was held back does not delay the next ask.
    // Stopping the timer keeps an earlier ask from starting the same work again.
    m_lastStart = m_clock.steadyNow();
    m_timer->stop();

    std::vector<ImageItem> photos;
    for (const ImageItem &photo : state.photos) {
        if (photo.duplicateCount() > 0)
            photos.push_back(photo);
    }
    if (photos.empty())
        return;

    QStringList paths;
    for (const ImageItem &photo : photos) {
        if (!photo.path().isEmpty())
            paths << photo.path();
    }
    if (m_sources && !paths.isEmpty()) {
        const int edge = state.sourceEdge ? state.sourceEdge() : 0;
        m_sources->prefetch(paths, edge > 0 ? edge : 2560);
    }
    m_preparer.scheduleDebounced(std::move(photos), std::move(*state.settings));
}

} // namespace tv
