// The controller operations that only the side panel's tabs call: the
// photo tray's tools, the design tab's style and page size, and the
// effects panel's per-photo effects.

#include "app/collage/collage_controller.h"

#include <vector>

namespace tv {

// Matches by path, so copies of one file in several cells and in the overflow all go in a single
// undo step. Emptied cells keep their place in the layout. A path found nowhere sets no project
// and so leaves no undo entry.
void CollageController::removePhotoByPath(const QString &path)
{
    if (!m_project)
        return;
    CollageSlots cells = m_project->cellSlots();
    bool changed = false;
    for (auto &slot : cells) {
        if (slot && slot->path == path) {
            slot.reset();
            changed = true;
        }
    }
    QList<CollageSlot> overflow = m_project->overflow();
    // The count from removeIf is folded in with |=, so a match among the cells is not lost when
    // the overflow has none.
    changed |= overflow.removeIf([&path](const CollageSlot &s) { return s.path == path; }) > 0;
    if (changed)
        setProject(m_project->copyWith({.cellSlots = cells, .overflow = overflow}));
}

void CollageController::clearOverflow()
{
    if (m_project && !m_project->overflow().isEmpty())
        setProject(m_project->copyWith({.overflow = QList<CollageSlot> {}}));
}

void CollageController::clearAll()
{
    if (!m_project || (filledCount() == 0 && m_project->overflow().isEmpty()))
        return;
    // The project refills the empty slot list with one empty cell per cell.
    setProject(m_project->copyWith({.cellSlots = CollageSlots {}, .overflow = QList<CollageSlot> {}}));
}

void CollageController::shuffle()
{
    if (!m_project)
        return;
    std::vector<CollageSlot> photos;
    for (const auto &slot : m_project->cellSlots()) {
        if (slot)
            photos.push_back(*slot);
    }
    // Only photos in cells count here: with fewer than two there is no other order, even if the
    // overflow is full.
    if (photos.size() < 2)
        return;
    const auto ids = [](const std::vector<CollageSlot> &list) {
        QStringList out;
        for (const CollageSlot &s : list)
            out << s.id;
        return out;
    };
    // Orders are compared by slot id, not by path. With two photos an even shuffle repeats the
    // order half the time, so all six tries fail about once in 64.
    const QStringList before = ids(photos);
    // A shuffle may hand back the same order; a few more tries make a
    // visible change almost certain without looping on two photos forever.
    for (int attempt = 0; attempt < 6; ++attempt) {
        m_random.shuffle(photos);
        if (ids(photos) != before)
            break;
    }
    // The overflow follows the shuffled photos, so those that were in cells come first when the
    // cells are filled again.
    QList<CollageSlot> ordered(photos.begin(), photos.end());
    ordered << m_project->overflow();
    setProject(applyLayout(*m_project, m_project->layout(), m_project->layoutId(), ordered));
}

void CollageController::setStyle(const StyleChanges &changes, bool recordUndo)
{
    if (!m_project)
        return;
    // An unset field is passed on unset and keeps the project's value, which lets one slider
    // change spacing without touching margin, radius or background.
    setProject(m_project->copyWith(
                   {.bg = changes.bg, .spacing = changes.spacing, .margin = changes.margin, .radius = changes.radius}),
               recordUndo);
}

void CollageController::applyStyle(const CollageStyle &style)
{
    setStyle({.bg = style.bg, .spacing = style.spacing, .margin = style.margin, .radius = style.radius});
}

void CollageController::swapOrientation()
{
    if (!m_project)
        return;
    // The reference points into the current project, so the turned copy is built before setProject
    // replaces it; 20×30 becomes 30×20.
    const MagnetSize &size = m_project->size();
    setProject(m_project->copyWith({.size = size.withDimensions(size.heightCm, size.widthCm)}));
}

void CollageController::setSize(const MagnetSize &size)
{
    if (m_project)
        setProject(m_project->copyWith({.size = size}));
}

void CollageController::setSlotEffects(int index, const EffectValues &values, bool recordUndo)
{
    // The lambda holds values by reference, so the transform has to run before this call returns.
    updateSlot(
        index, [&values](const CollageSlot &s) { return s.copyWith({.fx = values}); }, recordUndo);
}

void CollageController::applyEffectsToAll(const std::optional<EffectValues> &values)
{
    if (!m_project)
        return;
    // Removal needs its own flag, because an unset fx in copyWith would read as no change.
    const auto withEffects = [&values](const CollageSlot &s) {
        return values ? s.copyWith({.fx = *values}) : s.copyWith({.clearFx = true});
    };
    CollageSlots cells = m_project->cellSlots();
    for (auto &slot : cells) {
        if (slot)
            slot = withEffects(*slot);
    }
    // Waiting photos are changed together with the cells, so one placed later already carries the
    // same effects, and one undo takes back both.
    QList<CollageSlot> overflow = m_project->overflow();
    for (CollageSlot &s : overflow)
        s = withEffects(s);
    setProject(m_project->copyWith({.cellSlots = cells, .overflow = overflow}));
}

} // namespace tv
