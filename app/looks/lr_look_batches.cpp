// Batches of look work and the undo snapshots a stop rolls back to.

#include "app/looks/lr_look_service.h"
#include "app/looks/lr_look_service_files.h"
#include "app/photos/image_store.h"

#include <QFileInfo>

#include <algorithm>

namespace tv {

using namespace std::chrono_literals;

// A photo without a look gives an entry without a source path. restoreSnapshot reads that as an
// order to remove whatever look the photo has by then.
LookSnapshotEntry LookSnapshotEntry::fromAssignment(const LookAssignment *look)
{
    if (!look)
        return {};
    LookSnapshotEntry entry;
    entry.sourcePath = look->sourcePath;
    entry.presetId = look->presetId;
    entry.values = look->values;
    entry.bakedPath = look->bakedPath;
    // A look whose bake failed is not shown by its baked file: restored, it
    // is baked again rather than trusted.
    entry.upToDate = !look->isStale() && !look->bakeFailed();
    entry.batch = look->batch;
    return entry;
}

const LookSnapshotEntry *LookSnapshot::find(const QString &id) const
{
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&id](const auto &entry) { return entry.first == id; });
    return found == entries.end() ? nullptr : &found->second;
}

// ---- batches

void LrLookService::beginProcessing(const QString &label, CancelHandler cancel)
{
    // Batches may overlap, so they are counted. Label and progress are single slots, though: the
    // latest begin sets the label and drops the counts an earlier batch had reported.
    ++m_runningBatches;
    m_batchLabel = label;
    m_batchProgress.reset();
    if (cancel)
        m_cancelHandlers.push_back(std::move(cancel));
    notifyChanged();
}

void LrLookService::reportProgress(int done, int total)
{
    m_batchProgress = BatchProgress {done, total};
    notifyChanged();
}

void LrLookService::endProcessing(CancelHandler cancel)
{
    // An end without a begin leaves the count at 0 instead of making it negative, which would keep
    // discardSnapshotWhenIdle from ever seeing an idle service.
    if (m_runningBatches > 0)
        --m_runningBatches;
    // The batch has to hand back the handler it began with; otherwise it stays listed and a later
    // cancel calls it.
    if (cancel)
        std::erase(m_cancelHandlers, cancel);
    // While another batch runs, the label and the counts stay as they are.
    if (m_runningBatches == 0) {
        m_batchLabel.reset();
        m_batchProgress.reset();
    }
    notifyChanged();
}

void LrLookService::abortBatches()
{
    // Unlike cancelProcessing, this calls no handler and rolls nothing back: the pending snapshot
    // stays. Neither of the two lowers the count of running batches; that is left to
    // endProcessing.
    ++m_batchGeneration;
    m_cancelHandlers.clear();
    notifyChanged();
}

void LrLookService::cancelProcessing()
{
    // Raised before the handlers run, so whatever they call already sees the new generation.
    ++m_batchGeneration;
    // A copy: a handler may begin or end a batch of its own.
    const std::vector<CancelHandler> handlers = std::move(m_cancelHandlers);
    m_cancelHandlers.clear();
    for (const CancelHandler &handler : handlers)
        (*handler)();
    // Taken out of the member before the restore: an edit recorded meanwhile opens a new snapshot
    // instead of adding to the entries being walked.
    LookSnapshotPtr snapshot = std::move(m_pendingSnapshot);
    m_pendingSnapshot.reset();
    if (snapshot)
        restoreSnapshot(std::move(snapshot));
    notifyChanged();
}

// ---- snapshots

LookSnapshot &LrLookService::pendingSnapshotForEdit()
{
    // One snapshot collects the edits until it is restored or discarded. It is listed in
    // m_snapshots as well, so that discardSnapshot counts its baked files as in use.
    if (!m_pendingSnapshot) {
        m_pendingSnapshot = std::make_shared<LookSnapshot>();
        m_snapshots.push_back(m_pendingSnapshot);
    }
    return *m_pendingSnapshot;
}

void LrLookService::recordInSnapshot(LookSnapshot &snapshot, const QString &id)
{
    // The first state wins: a photo touched twice goes back to before the
    // first touch.
    if (snapshot.find(id))
        return;
    snapshot.entries.emplace_back(id, LookSnapshotEntry::fromAssignment(lookForId(id)));
}

LookSnapshotPtr LrLookService::takeSnapshot(const QList<ImageItem> &photos)
{
    auto snapshot = std::make_shared<LookSnapshot>();
    // Listed until it is restored or discarded. A caller that does neither keeps its baked files
    // on the disk.
    m_snapshots.push_back(snapshot);
    for (const ImageItem &photo : photos) {
        if (snapshot->find(photo.id()))
            continue;
        snapshot->entries.emplace_back(photo.id(),
                                       LookSnapshotEntry::fromAssignment(lookForId(photo.id(), photo.path())));
    }
    return snapshot;
}

void LrLookService::restoreSnapshot(LookSnapshotPtr snapshot)
{
    if (!snapshot)
        return;
    const bool low = m_links.lowResource;
    for (const auto &[id, entry] : snapshot->entries) {
        const std::optional<ImageItem> photo = m_links.images ? m_links.images->findById(id) : std::nullopt;
        const auto found = m_looks.find(id);
        const std::shared_ptr<LookAssignment> old = found == m_looks.end() ? nullptr : found->second;
        // The timer would otherwise start a bake of the look that is being undone.
        if (old && old->debounceTimer)
            old->debounceTimer->stop();
        std::erase(m_previewQueue, id);
        // For a photo that no longer exists, the stopped timer and the emptied queue entry are all
        // that is done.
        if (!photo)
            continue;
        if (!entry.sourcePath) {
            if (old)
                removeLook(id);
            continue;
        }
        // A new object: bakes still running for the old one find it
        // replaced and drop their files.
        auto look = std::make_shared<LookAssignment>();
        look->sourcePath = *entry.sourcePath;
        look->presetId = entry.presetId;
        look->values = entry.values;
        look->bakedPath = entry.bakedPath;
        look->batch = entry.batch;
        // Counted on from the old look: after generation 7 the restored one has 8, so it never
        // repeats a number already used for this photo.
        look->generation = old ? old->generation + 1 : 1;
        m_looks[id] = look;
        if (old && old->bakedPath && old->bakedPath != entry.bakedPath)
            releaseBakedFile(*old->bakedPath);
        // A baked file that has vanished is not an error: its path is cleared, the photo goes back
        // to its source and a new bake is scheduled below. A file still there leaves the retained
        // set, because the look uses it again.
        const bool exists = entry.bakedPath && QFileInfo::exists(*entry.bakedPath);
        if (!exists)
            look->bakedPath.reset();
        else
            m_retainedBakedFiles.erase(*entry.bakedPath);
        const QString target = exists ? *entry.bakedPath : *entry.sourcePath;
        if (photo->path() != target)
            m_links.images->replaceImage(withPath(*photo, target));
        // The preview shows the edit that has just been undone.
        if (PreviewImageHolder *holder = findPreviewImage(id))
            holder->clear();
        if (!entry.upToDate || (entry.bakedPath && !exists)) {
            const int edge = entry.batch ? (low ? 480 : 640) : (low ? 900 : 1200);
            scheduleBake(id, *look, 300ms, entry.batch, edge);
        } else {
            // Both marks reach the current generation, so storePreview refuses a render of it.
            look->bakedGeneration = look->generation;
            look->previewGeneration = look->generation;
        }
    }
    ++m_pathRevision;
    // A restored snapshot is used up. By now the looks name the files they need, so the clean-up
    // in there keeps those.
    discardSnapshot(snapshot);
    notifyChanged();
}

// A snapshot that is not listed is ignored, so discarding one twice does nothing.
void LrLookService::discardSnapshot(const LookSnapshotPtr &snapshot)
{
    const auto found = std::find(m_snapshots.begin(), m_snapshots.end(), snapshot);
    if (found == m_snapshots.end())
        return;
    m_snapshots.erase(found);
    // A retained file is deleted when no look and no remaining snapshot names it. If two snapshots
    // hold the same file, discarding the first keeps it and discarding the second frees it.
    std::set<QString> kept;
    for (const auto &[id, look] : m_looks)
        if (look->bakedPath)
            kept.insert(*look->bakedPath);
    for (const LookSnapshotPtr &other : m_snapshots)
        for (const auto &[id, entry] : other->entries)
            if (entry.bakedPath)
                kept.insert(*entry.bakedPath);
    // A copy, because the loop erases from the set it would otherwise be walking.
    const std::set<QString> retained = m_retainedBakedFiles;
    for (const QString &path : retained) {
        if (kept.contains(path))
            continue;
        m_retainedBakedFiles.erase(path);
        deleteFileQuietly(path);
    }
}

void LrLookService::discardSnapshotWhenIdle()
{
    // As long as a batch runs or a bake is pending, a cancel may still need the snapshot to roll
    // back to.
    if (!m_pendingSnapshot || m_runningBatches != 0 || pendingCount() != 0)
        return;
    const LookSnapshotPtr snapshot = std::move(m_pendingSnapshot);
    m_pendingSnapshot.reset();
    discardSnapshot(snapshot);
}

} // namespace tv
