// Preview images of looks: quick renders shown until the baked file is
// there, one at a time on the interactive worker queue.

#include "app/core/log.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"

#include <QPointer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

void LrLookService::queuePreview(const QString &id)
{
    // A photo has at most one entry, and a new request moves it to the end. The look is read when
    // its turn comes, so several quick edits cost one render of the latest state.
    std::erase(m_previewQueue, id);
    m_previewQueue.push_back(id);
    startPreviewQueue();
}

void LrLookService::startPreviewQueue()
{
    // Runs on by itself; a run already under way takes the new entry.
    QCoro::Task<> running = processPreviewQueue();
    Q_UNUSED(running);
}

PreviewImageHolder &LrLookService::previewImage(const QString &id)
{
    // Holders are made at the first request and kept by pointer, so a reference handed out stays
    // valid when the map grows.
    auto &slot = m_previewImages[id];
    if (!slot)
        slot = std::make_unique<PreviewImageHolder>();
    return *slot;
}

PreviewImageHolder *LrLookService::findPreviewImage(const QString &id) const
{
    const auto found = m_previewImages.find(id);
    return found == m_previewImages.end() ? nullptr : found->second.get();
}

QCoro::Task<> LrLookService::processPreviewQueue()
{
    // One run at a time: a second call returns here, and the loop of the first finds the new
    // entry.
    if (m_previewRunning)
        co_return;
    m_previewRunning = true;
    bool anyDone = false;
    // The service can be destroyed during a suspension. After each co_await this is tested before
    // any member is touched, the running flag included.
    QPointer<LrLookService> self(this);
    while (!m_previewQueue.empty()) {
        const QString id = m_previewQueue.front();
        // Taken out before the render, so a request for the same photo during it makes a new entry
        // and is not lost.
        m_previewQueue.erase(m_previewQueue.begin());
        const auto found = m_looks.find(id);
        // The entry may be out of date by now: the look removed or baked, or the photo gone.
        if (found == m_looks.end() || !found->second->isStale() || isPhotoGone(id))
            continue;
        const std::shared_ptr<LookAssignment> look = found->second;
        // Noted before the first suspension. An edit during the render raises the look's
        // generation, and the image is then stored as the older state it shows. The shared pointer
        // keeps the look alive even if it is replaced.
        const qint64 generation = look->generation;
        m_previewingId = id;
        const DevelopSource source = co_await developSourceFor(look->sourcePath, look->presetId, look->values);
        if (!self)
            co_return;
        const auto preset = presetById(look->presetId);
        const QString xmp = preset ? preset->xmp() : QString();
        const auto edge = m_previewEdges.find(id);
        const int maxEdge = edge != m_previewEdges.end() ? edge->second : m_links.lowResource ? 900 : 1200;
        const auto fast = m_previewFast.find(id);
        // Starts as a failure, so that missing workers take the same way out as a failed render.
        Result<QImage> image = ResultFailure(GeneralFailure(u"the develop workers are not running"_s));
        if (m_links.workers) {
            image = co_await m_links.workers->renderPreview(
                source.path, maxEdge, fast != m_previewFast.end() && fast->second, source.values, xmp);
            if (!self)
                co_return;
        }
        m_previewingId.reset();
        anyDone = true;
        if (!image.isSuccess()) {
            // The look stays stale; its bake still comes.
            logLine(u"Lightroom preview failed: "_s + image.failure().message);
            continue;
        }
        try {
            storePreview(id, look, generation, std::move(image.value()));
        } catch (const std::exception &error) {
            // The run goes on and ends as always: a flag left set would
            // refuse every later preview for the rest of the run.
            logLine(u"Lightroom preview failed: "_s + QString::fromUtf8(error.what()));
        }
    }
    // Lowered before the notice, so a listener that queues a preview starts a new run instead of
    // being turned away.
    m_previewRunning = false;
    if (anyDone)
        notifyChanged();
}

void LrLookService::storePreview(const QString &id, const std::shared_ptr<LookAssignment> &look, qint64 generation,
                                 QImage image)
{
    // The object is compared, not just the id: restoreSnapshot puts a new look in place of the old
    // one, and a render made for the old one is dropped here.
    const auto current = m_looks.find(id);
    if (current == m_looks.end() || current->second != look)
        return;
    // Older than what is shown already, or the look was baked meanwhile.
    if (look->bakedGeneration >= generation || look->previewGeneration >= generation)
        return;
    // With a preview of generation 4 shown, a render of 5 gets this far, while a second 4 or a
    // late 3 was refused above.
    look->previewGeneration = generation;
    previewImage(id).setImage(std::move(image));
    // Batch previews are announced one by one and their number is limited. For the others the
    // notice at the end of the run is enough.
    if (look->batch) {
        trimPreviews(id);
        notifyChanged();
    }
}

// With a generation, the preview is cleared if the look still has exactly that generation after
// 2.5 seconds, so a newer edit keeps its image. Without one, it is cleared if the photo still has
// no look.
void LrLookService::dropPreviewLater(const QString &id, std::optional<qint64> generation)
{
    // Finished timers are removed at the next call, not in their own callback, where a timer would
    // destroy itself while running.
    std::erase_if(m_dropTimers, [](const std::unique_ptr<ClockTimer> &timer) { return !timer->isActive(); });
    std::unique_ptr<ClockTimer> timer = clock().createTimer();
    timer->startSingleShot(2500ms, [this, id, generation] {
        const auto found = m_looks.find(id);
        if (generation) {
            if (found == m_looks.end() || found->second->generation != *generation)
                return;
        } else if (found != m_looks.end()) {
            return;
        }
        if (PreviewImageHolder *holder = findPreviewImage(id))
            holder->clear();
    });
    m_dropTimers.push_back(std::move(timer));
}

void LrLookService::trimPreviews(const QString &id)
{
    // The list runs from the oldest to the newest stored preview; storing one again moves it to
    // the end.
    std::erase(m_previewOrder, id);
    m_previewOrder.push_back(id);
    const size_t limit = size_t(previewLimit());
    while (m_previewOrder.size() > limit) {
        const QString oldest = m_previewOrder.front();
        // The entry leaves the list even if its image is kept below. With a limit of 3 and A, B, C
        // listed, storing D takes A off; if a bake of A is requested, its image stays but no
        // longer counts.
        m_previewOrder.erase(m_previewOrder.begin());
        const auto found = m_looks.find(oldest);
        if (found == m_looks.end())
            continue;
        LookAssignment &look = *found->second;
        // Only batch previews that nothing else will replace soon: a bake on
        // its way brings the real file.
        if (!look.batch || !look.isStale() || m_bakeRequests.contains(oldest))
            continue;
        if (PreviewImageHolder *holder = findPreviewImage(oldest))
            holder->clear();
        // Set back so that storePreview accepts a new render of the same generation; with the old
        // mark it would refuse it and the preview would stay empty.
        look.previewGeneration = -1;
    }
}

QCoro::Task<> LrLookService::showSourceInPreview(QString id, QString sourcePath)
{
    PreviewImageHolder &holder = previewImage(id);
    // Nothing can decode the source, so the preview of the former look is cleared at once.
    if (!m_links.workers) {
        holder.clear();
        co_return;
    }
    const auto edge = m_previewEdges.find(id);
    const int maxEdge = edge != m_previewEdges.end() ? edge->second : m_links.lowResource ? 900 : 1200;
    QPointer<LrLookService> self(this);
    Result<QImage> decoded = co_await m_links.workers->decodeImage(sourcePath, maxEdge);
    if (!self)
        co_return;
    if (!decoded.isSuccess()) {
        holder.clear();
        co_return;
    }
    // A look was applied during the decoding. The preview now belongs to it, and the plain source
    // must not cover it.
    if (m_looks.contains(id))
        co_return;
    holder.setImage(std::move(decoded.value()));
    dropPreviewLater(id, std::nullopt);
}

} // namespace tv
