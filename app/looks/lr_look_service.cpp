/*
 * Keeps one look per photo, renders it in the background into a JPEG of its own and switches the
 * photo in the image store to that file. An edit goes through ensureLook, which records the undo
 * state first, and then scheduleBake, which raises the look's generation and sets up a preview or
 * a delayed bake. ensureBaked, bakeToFile and bakeInSlot do the rendering: one request per photo,
 * a limited number at once. The coroutines give up control at each wait, so a result counts only
 * if the look is still at the generation it was started from. The maps have no locks, so the
 * service belongs to one thread.
 */
#include "app/looks/lr_look_service.h"
#include "app/looks/lr_look_service_files.h"

#include "app/core/fnv1a63_hex.h"
#include "app/core/log.h"
#include "app/looks/workers/look_bake_job.h"
#include "app/photos/image_store.h"
#include "app/photos/raw_develop_service.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Tests for ASCII ranges instead of asking QChar for letters, which would also accept other
// alphabets. "p-1_B" passes; "../x" fails at its first dot.
bool isPlainFileStem(const QString &text)
{
    // std::all_of is true for an empty range, so an empty text needs its own answer.
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
}

} // namespace

void deleteFileQuietly(const QString &path)
{
    // The result is dropped: a file that is missing or cannot be removed goes unnoticed by the
    // caller.
    QFile::remove(path);
}

// The id and the other fields are carried over, so the result still stands for the same photo in
// the store.
ImageItem withPath(const ImageItem &photo, const QString &path)
{
    ImageItem::Fields fields = photo.fields();
    fields.path = path;
    // Made again for the new file.
    fields.thumbnailPath = QString();
    return ImageItem(std::move(fields));
}

namespace {

// Atomic because presets may be parsed in worker threads while the GUI thread parses others.
std::atomic_int g_parsesOnGuiThread {0};
std::atomic_int g_parsesOffGuiThread {0};

Result<DevelopSettings> parsePresetText(const QString &xmp)
{
    // Without an application object there is no GUI thread to compare with, and the parse counts
    // as off it.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++g_parsesOnGuiThread;
    else
        ++g_parsesOffGuiThread;
    return DevelopSettings::fromXmp(xmp);
}

} // namespace

// A text that does not parse still gives a preset: the failure is stored in it, and settings()
// returns it without another attempt.
std::shared_ptr<const LrPreset> LrPreset::parsed(QString id, QString name, QString xmp)
{
    Result<DevelopSettings> settings = parsePresetText(xmp);
    return std::make_shared<const LrPreset>(std::move(id), std::move(name), std::move(xmp), std::move(settings));
}

// Hands on an existing parse, so a rename costs none. Without one, the new object parses for
// itself at its first settings() call. Whoever holds the old object keeps the old name.
std::shared_ptr<const LrPreset> LrPreset::renamed(QString name) const
{
    if (m_parsed)
        return std::make_shared<const LrPreset>(m_id, std::move(name), m_xmp, *m_parsed);
    return std::make_shared<const LrPreset>(m_id, std::move(name), m_xmp);
}

// Fills m_parsed from a const method without a lock, so the first call on a preset made unparsed
// must not come from two threads at once. Later calls return a copy of the stored result.
Result<DevelopSettings> LrPreset::settings() const
{
    // The text never changes, so neither does what it parses to.
    if (!m_parsed)
        m_parsed = parsePresetText(m_xmp);
    return *m_parsed;
}

PresetParseCounts LrPreset::parseCounts()
{
    return PresetParseCounts {g_parsesOnGuiThread.load(), g_parsesOffGuiThread.load()};
}

// Both a name and a temperature are needed; only the tint has a default. "Custom" with 5200 and no
// tint gives {5200, 0}, while "Auto" with 5200 gives none.
std::optional<ExplicitWhiteBalance> explicitWhiteBalance(const DevelopSettings &settings)
{
    const QString *name = settings.strings().find(u"WhiteBalance"_s);
    if (!name || *name == u"As Shot"_s || *name == u"Auto"_s)
        return std::nullopt;
    const std::optional<double> temperature = settings.number(u"Temperature"_s);
    if (!temperature)
        return std::nullopt;
    return ExplicitWhiteBalance {*temperature, settings.number(u"Tint"_s).value_or(0)};
}

// Two ids could in principle share a stem. Baked files still stay apart, because bakeInSlot adds
// the generation and a time and tries again while the name is taken.
QString lookFileStem(const QString &photoId)
{
    return isPlainFileStem(photoId) ? photoId : u"id"_s + fnv1a63Hex(photoId);
}

LrLookService::LrLookService(Links links)
    : m_links(std::move(links))
{
}

LrLookService::~LrLookService() = default;

void LrLookService::setLinks(Links links)
{
    m_links = std::move(links);
}

// Looks hold preset ids, not pointers, so they meet the new list at their next lookup. No
// generation is raised here: a look already baked is not baked again because its preset changed.
void LrLookService::setPresets(LrPresetList presets)
{
    m_presets = std::move(presets);
    emit changed();
}

std::shared_ptr<const LrPreset> LrLookService::presetById(const std::optional<QString> &id) const
{
    if (!id)
        return nullptr;
    for (const auto &preset : m_presets)
        if (preset->id() == *id)
            return preset;
    return nullptr;
}

// ---- looks

double LrLookService::neutralOf(const QString &key) const
{
    return m_links.neutralValue ? m_links.neutralValue(key) : 0.0;
}

std::optional<QString> LrLookService::currentPathOf(const QString &id) const
{
    if (!m_links.images)
        return std::nullopt;
    const std::optional<ImageItem> photo = m_links.images->findById(id);
    return photo ? std::optional<QString>(photo->path()) : std::nullopt;
}

// A look whose photo has moved to a third file stays in m_looks but is reported as absent: with
// source a.jpg and baked file b.jpg, a photo on c.jpg gets null. The pointer belongs to m_looks
// and must not be kept across a wait or a removal.
LookAssignment *LrLookService::lookForId(const QString &id, const std::optional<QString> &path) const
{
    const auto found = m_looks.find(id);
    if (found == m_looks.end())
        return nullptr;
    LookAssignment &look = *found->second;
    // The store's path goes before the caller's, since the caller may hold an ImageItem from
    // before the last bake switched the file.
    const QString current = currentPathOf(id).value_or(path.value_or(QString()));
    if (look.isBakedOutput(current) || current == look.sourcePath)
        return &look;
    return nullptr;
}

// A new look starts at generation 0 with bakedGeneration -1, so it is stale from the start. The
// caller changes it and then calls scheduleBake.
LookAssignment &LrLookService::ensureLook(const ImageItem &photo)
{
    // Before any change, so a stop puts back the state before the edit.
    recordInSnapshot(pendingSnapshotForEdit(), photo.id());
    const QString current = currentPathOf(photo.id()).value_or(photo.path());
    // For a new photo this inserts a null pointer. It must be filled before returning, because the
    // other methods use the entries without a null check.
    auto &slot = m_looks[photo.id()];
    if (!slot) {
        slot = std::make_shared<LookAssignment>();
        slot->sourcePath = current;
        return *slot;
    }
    // sourcePath stays on the original here, so the next bake starts from that and not from an
    // already baked JPEG.
    if (slot->isBakedOutput(current))
        return *slot;
    if (current != slot->sourcePath) {
        // The photo got another file elsewhere: the look follows it; the
        // former baked file is left where it is.
        slot->sourcePath = current;
        slot->bakedPath.reset();
    }
    return *slot;
}

void LrLookService::applyValues(const QList<ImageItem> &photos, const LrValues &values, ApplyOptions options)
{
    const bool batch = options.batch.value_or(photos.size() > 1);
    const bool low = m_links.lowResource;
    // The long edge of the preview. One photo gets 1200, or 720 while interactive; several photos
    // or a batch get 640. With low resources these are 900, 480 and 480.
    int edge = low ? 900 : 1200;
    if (photos.size() != 1 || batch)
        edge = low ? 480 : 640;
    else if (options.interactive)
        edge = low ? 480 : 720;
    // Set for the whole list first, because scheduleBake queues previews and so may start the
    // queue before the loop below has reached the later photos.
    for (const ImageItem &photo : photos)
        m_previewFast[photo.id()] = options.interactive && photos.size() > 1;
    for (const ImageItem &photo : photos) {
        LookAssignment &look = ensureLook(photo);
        std::optional<DevelopSettings> presetSettings;
        // A preset that does not parse counts as none here, so neutral values are erased below.
        if (const auto preset = presetById(look.presetId)) {
            Result<DevelopSettings> parsed = preset->settings();
            if (parsed.isSuccess())
                presetSettings = parsed.value();
        }
        // With a neutral of 0 and a preset that sets the key to 20, a new value of 0 is stored; if
        // the preset lacks the key, the entry is erased. Keys missing from values keep what they
        // had.
        for (const auto &[key, value] : values) {
            // A neutral value stays when the preset sets the key: it
            // overrides the preset's own value.
            if ((presetSettings && presetSettings->number(key)) || value != neutralOf(key))
                look.values[key] = value;
            else
                look.values.erase(key);
        }
        using namespace std::chrono_literals;
        // Each call restarts the wait, so an interactive change is baked after 2.5 s without
        // another one. The 900 ms matter only when several photos come with batch set to false,
        // since scheduleBake starts no timer for a batch.
        const auto delay = options.interactive ? 2500ms : photos.size() == 1 ? 450ms : 900ms;
        // This may remove the look when it became neutral, so the reference must not be used
        // afterwards.
        scheduleBake(photo.id(), look, delay, batch,
                     options.preview || batch ? std::optional<int>(edge) : std::nullopt);
    }
    notifyChanged();
}

void LrLookService::scheduleBake(const QString &id, LookAssignment &look, std::chrono::milliseconds delay, bool batch,
                                 std::optional<int> previewEdge)
{
    // Raised before anything else: a bake already running compares it when it ends and throws its
    // file away.
    ++look.generation;
    if (look.debounceTimer)
        look.debounceTimer->stop();
    look.batch = batch;
    // removeLook can destroy the object that look refers to, so nothing may touch it after that
    // call.
    if (isNeutralLook(look)) {
        removeLook(id);
        return;
    }
    if (previewEdge) {
        m_previewEdges[id] = *previewEdge;
        queuePreview(id);
    }
    if (!batch) {
        if (!look.debounceTimer)
            look.debounceTimer = clock().createTimer();
        // ensureBaked, not bakeIfStale: a bake of an older generation that
        // is still running is joined and this generation baked after it.
        look.debounceTimer->startSingleShot(delay, [this, id] {
            // A QCoro task starts at once and runs on after its Task object is gone, so dropping
            // it here does not stop the bake.
            QCoro::Task<bool> bake = ensureBaked(id);
            Q_UNUSED(bake);
        });
    }
}

// Looks in the photo's own overrides, then the preset, then the neutral value. An override equal
// to the neutral still wins: override 0 over preset 20 gives 0.
double LrLookService::currentValue(const ImageItem &photo, const QString &key) const
{
    const double neutral = neutralOf(key);
    const LookAssignment *look = lookFor(photo);
    if (!look)
        return neutral;
    if (const auto found = look->values.find(key); found != look->values.end())
        return found->second;
    if (const auto preset = presetById(look->presetId)) {
        Result<DevelopSettings> settings = preset->settings();
        if (settings.isSuccess())
            if (const std::optional<double> value = settings.value().number(key))
                return *value;
    }
    return neutral;
}

// Any preset id makes the look count as non-neutral, even if no preset has that id. A look without
// preset and without values is neutral.
bool LrLookService::isNeutralLook(const LookAssignment &look) const
{
    if (look.presetId)
        return false;
    return std::all_of(look.values.begin(), look.values.end(),
                       [this](const auto &entry) { return entry.second == neutralOf(entry.first); });
}

// Photos whose look does not apply to their current file are skipped and not counted. Each state
// is recorded before its removal, so a stop can bring it back.
int LrLookService::removeLooks(const QList<ImageItem> &photos)
{
    int count = 0;
    for (const ImageItem &photo : photos) {
        if (!lookFor(photo))
            continue;
        recordInSnapshot(pendingSnapshotForEdit(), photo.id());
        removeLook(photo.id());
        ++count;
    }
    if (count > 0)
        notifyChanged();
    return count;
}

void LrLookService::removeLook(const QString &id)
{
    const auto found = m_looks.find(id);
    if (found == m_looks.end())
        return;
    // Keeps the look alive past the erase, since its paths are needed below.
    const std::shared_ptr<LookAssignment> look = found->second;
    if (look->debounceTimer)
        look->debounceTimer->stop();
    // From here a bake still running for this look finds no entry and deletes its own output.
    m_looks.erase(found);
    std::erase(m_previewQueue, id);
    PreviewImageHolder *holder = findPreviewImage(id);
    const std::optional<ImageItem> photo = m_links.images ? m_links.images->findById(id) : std::nullopt;
    if (photo && photo->path() != look->sourcePath) {
        m_links.images->replaceImage(withPath(*photo, look->sourcePath));
        // The screen shows the look's preview: it gets the plain source in
        // its place, so the photo does not flash back to an older image.
        if (holder && holder->hasImage()) {
            QCoro::Task<> shown = showSourceInPreview(id, look->sourcePath);
            Q_UNUSED(shown);
        }
    } else if (holder) {
        // The photo is on its source already, or is no longer in the store, so the preview has
        // nothing to bridge.
        holder->clear();
    }
    // Comes after the photo has left the baked file; the other order would leave the store
    // pointing at a deleted file.
    if (look->bakedPath)
        releaseBakedFile(*look->bakedPath);
    ++m_pathRevision;
}

void LrLookService::pruneLooks()
{
    // Without a store every photo would look gone and all looks would be dropped.
    if (m_looks.empty() || !m_links.images)
        return;
    QSet<QString> ids;
    for (const ImageItem &photo : m_links.images->images())
        ids.insert(photo.id());
    for (auto it = m_looks.begin(); it != m_looks.end();) {
        if (ids.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second->debounceTimer)
            it->second->debounceTimer->stop();
        std::erase(m_previewQueue, it->first);
        std::erase(m_previewOrder, it->first);
        if (PreviewImageHolder *holder = findPreviewImage(it->first))
            holder->clear();
        // Done last because the lines above still read the key from this entry. The baked file is
        // left on disk.
        it = m_looks.erase(it);
    }
}

bool LrLookService::isPhotoGone(const QString &id) const
{
    return !m_links.images || !m_links.images->findById(id);
}

bool LrLookService::needsWork(const QString &id, const LookAssignment &look) const
{
    if (!look.isStale() || isPhotoGone(id))
        return false;
    // A stale batch look has no timer to bake it. It counts only while a request, a timer or a
    // preview is at work on it; otherwise it would keep the service busy without end.
    if (!look.batch)
        return true;
    return m_bakeRequests.contains(id) || (look.debounceTimer && look.debounceTimer->isActive())
        || std::find(m_previewQueue.begin(), m_previewQueue.end(), id) != m_previewQueue.end() || m_previewingId == id;
}

int LrLookService::pendingCount()
{
    pruneLooks();
    return int(std::count_if(m_looks.begin(), m_looks.end(),
                             [this](const auto &entry) { return needsWork(entry.first, *entry.second); }));
}

bool LrLookService::isBusy()
{
    // The batch test comes first and, when true, skips pendingCount, which would prune looks while
    // a batch is still adding its photos.
    return m_runningBatches >= 1 || pendingCount() >= 1;
}

// Unlike pendingCount, this also counts stale batch looks that nothing is working on.
bool LrLookService::hasPendingBakes(const QStringList &ids)
{
    pruneLooks();
    return std::any_of(ids.begin(), ids.end(), [this](const QString &id) {
        const auto found = m_looks.find(id);
        return found != m_looks.end() && found->second->isStale();
    });
}

LookAssignment *LrLookService::staleLookFor(const ImageItem &photo) const
{
    LookAssignment *look = lookFor(photo);
    return look && look->isStale() ? look : nullptr;
}

// Built from the preset's text and not its id, so presets with equal text share one answer and a
// rename keeps it. 17 significant digits tell any two different doubles apart: 0.1 is written as
// 0.10000000000000001.
QString LrLookService::lookSignature(const LookAssignment &look) const
{
    const auto preset = presetById(look.presetId);
    QStringList entries;
    // values is a map, so its entries come sorted by key.
    for (const auto &[key, value] : look.values)
        entries << key + u'=' + QString::number(value, 'g', 17);
    return fnv1a63Hex((preset ? preset->xmp() : QString()) + u'|' + entries.join(u','));
}

// Answers from the cache, else joins a request for the same signature, else asks a worker. After
// the wait only the signature is used, as the look may have changed or gone by then.
QCoro::Task<std::optional<LutInfo>> LrLookService::lutInfoFor(const LookAssignment &look)
{
    const QString signature = lookSignature(look);
    if (const auto cached = m_lutInfoCache.find(signature); cached != m_lutInfoCache.end())
        co_return cached->second;
    if (const auto running = m_lutInfoRequests.find(signature); running != m_lutInfoRequests.end()) {
        // A copy, because the map entry is erased before the request completes.
        const Completion<std::optional<LutInfo>> request = running->second;
        co_return co_await request;
    }
    const Completion<std::optional<LutInfo>> request;
    // Entered before the wait, so that a second caller finds it and does not ask the worker again.
    m_lutInfoRequests.emplace(signature, request);
    const auto preset = presetById(look.presetId);
    const QString xmp = preset ? preset->xmp() : QString();
    std::optional<LutInfo> answer;
    if (m_links.workers) {
        Result<std::optional<LutInfo>> asked = co_await m_links.workers->lutInfo(look.values, xmp);
        // A worker that failed counts as "not a pure table" for the run.
        if (asked.isSuccess())
            answer = std::move(asked.value());
    }
    m_lutInfoCache[signature] = answer;
    m_lutInfoRequests.erase(signature);
    Completion<std::optional<LutInfo>> done = request;
    done.complete(answer);
    notifyChanged();
    co_return answer;
}

void LrLookService::notifyChanged()
{
    // The pending snapshot ends with the last piece of work.
    discardSnapshotWhenIdle();
    // A batch may still be adding the photos it works on.
    if (m_runningBatches == 0)
        pruneLooks();
    emit changed();
}

// ---- baking

Result<QString> LrLookService::bakedLooksFolder() const
{
    const QString support = m_links.supportFolder.isEmpty() ? platform::appFolderPath(platform::AppFolder::Support)
                                                            : m_links.supportFolder;
    const QString folder = support + u"/lightroom_looks"_s;
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder))
        return ResultFailure(ExportFailure(u"cannot create "_s + folder));
    return ResultSuccess(folder);
}

QCoro::Task<bool> LrLookService::ensureBaked(QString id)
{
    const auto found = m_looks.find(id);
    if (found == m_looks.end() || !found->second->isStale())
        co_return true;
    // Shared ownership keeps the look alive through the waits, even if it is removed from m_looks
    // meanwhile.
    const std::shared_ptr<LookAssignment> look = found->second;
    if (look->debounceTimer)
        look->debounceTimer->stop();
    if (const auto running = m_bakeRequests.find(id); running != m_bakeRequests.end()) {
        // Joined, then asked again: a caller that asks while an older
        // generation bakes gets its own generation baked afterwards.
        const std::shared_ptr<Completion<bool>> older = running->second;
        co_await *older;
        co_return co_await ensureBaked(id);
    }
    const auto request = std::make_shared<Completion<bool>>();
    // Must be in the map before the bake starts, or a second caller would start another one for
    // the same photo.
    m_bakeRequests[id] = request;
    const bool baked = co_await bakeToFile(id, look);
    // Erased before completing: a joined caller asks again when it wakes and must not find this
    // finished request. The pointer comparison leaves an entry made by someone else alone.
    if (const auto mine = m_bakeRequests.find(id); mine != m_bakeRequests.end() && mine->second == request)
        m_bakeRequests.erase(mine);
    request->complete(baked);
    co_return baked;
}

void LrLookService::bakeIfStale(const QString &id)
{
    const auto found = m_looks.find(id);
    // When an older generation is still baking, this returns without stopping the timer, which
    // then brings the newer generation.
    if (found == m_looks.end() || !found->second->isStale() || m_bakeRequests.contains(id))
        return;
    if (found->second->debounceTimer)
        found->second->debounceTimer->stop();
    // Runs on by itself; its outcome reaches the look and the log.
    QCoro::Task<bool> bake = ensureBaked(id);
    Q_UNUSED(bake);
}

QCoro::Task<bool> LrLookService::bakeToFile(QString id, std::shared_ptr<LookAssignment> look)
{
    // A loop and not a single test: releaseSlot frees the slot before it wakes a waiter, and
    // another bake may take it before the waiter runs on.
    while (m_bakesRunning >= maxConcurrentBakes()) {
        const Completion<bool> waiter;
        m_bakeSlotWaiters.push_back(waiter);
        co_await waiter;
    }
    ++m_bakesRunning;
    const bool baked = co_await bakeInSlot(id, look);
    // bakeInSlot reports failures as a return value, so the slot is given back after those too.
    releaseSlot();
    co_return baked;
}

void LrLookService::releaseSlot()
{
    --m_bakesRunning;
    if (m_bakeSlotWaiters.empty())
        return;
    Completion<bool> first = m_bakeSlotWaiters.front();
    // Taken out of the list before it is completed, because the woken bake may add itself to the
    // same list again. Waiters are served in the order they came.
    m_bakeSlotWaiters.erase(m_bakeSlotWaiters.begin());
    first.complete(true);
}

// If generation 5 fails while the look is already at 6, nothing is marked and the look stays
// stale, so that 6 can still be baked.
void LrLookService::settleFailedBake(const std::shared_ptr<LookAssignment> &look, qint64 generation,
                                     const QString &sourcePath, const QString &error)
{
    logLine(u"Lightroom bake failed for "_s + sourcePath + u": "_s + error);
    // Not baked again until it changes: a look that cannot be baked must
    // not keep the application busy. It is remembered as failed, so the
    // waits before print and export can say the photo goes without it.
    if (look->generation == generation) {
        look->bakedGeneration = generation;
        look->failedGeneration = generation;
    }
    notifyChanged();
}

QCoro::Task<bool> LrLookService::bakeInSlot(QString id, std::shared_ptr<LookAssignment> look)
{
    // The wait for a slot may have been long. Comparing pointers also catches a look that was
    // removed and made anew under the same id.
    if (const auto current = m_looks.find(id); current == m_looks.end() || current->second != look || !look->isStale())
        co_return true;
    if (isPhotoGone(id)) {
        // Marked as settled without a file, so that nothing waits for a photo that no longer
        // exists.
        look->bakedGeneration = look->generation;
        co_return true;
    }
    // Copied now, because the look can be edited during the waits below; the generation is
    // compared again at the end.
    const qint64 generation = look->generation;
    const std::optional<QString> presetId = look->presetId;
    const QString sourcePath = look->sourcePath;

    // A failure before the job is settled like a failed job: otherwise the
    // look stays stale for ever and every print fails with it.
    const Result<QString> folder = bakedLooksFolder();
    if (!folder.isSuccess()) {
        settleFailedBake(look, generation, sourcePath, folder.failure().message);
        co_return false;
    }
    // Photo "p1" at generation 3 gives "p1_f3_" and the time in microseconds, raised by one while
    // that name exists. A fresh name lets the photo keep showing its former file until the switch.
    qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(clock().wallNow().time_since_epoch()).count();
    QString out;
    do {
        out = folder.value() + u'/' + lookFileStem(id) + u"_f"_s + QString::number(generation) + u'_'
            + QString::number(micros++) + u".jpg"_s;
    } while (QFileInfo::exists(out));

    QElapsedTimer stopwatch;
    stopwatch.start();
    const DevelopSource source = co_await developSourceFor(sourcePath, presetId, look->values);
    if (source.path != sourcePath)
        logLine(u"[LrBake] RAW white balance develop "_s + QString::number(stopwatch.elapsed()) + u"ms"_s);
    // Looked up after the wait: if the preset was deleted meanwhile, the bake goes on with an
    // empty preset text and the values alone.
    const auto preset = presetById(presetId);
    if (!m_links.workers) {
        settleFailedBake(look, generation, sourcePath, u"the develop workers are not running"_s);
        co_return false;
    }
    const LookBakeJob job {.xmp = preset ? preset->xmp() : QString(),
                           .values = source.values,
                           .sourcePath = source.path,
                           .outputPath = out};
    const Result<void> baked = co_await job.run(*m_links.workers);
    if (!baked.isSuccess()) {
        settleFailedBake(look, generation, sourcePath, baked.failure().message);
        co_return false;
    }

    const auto current = m_looks.find(id);
    const std::optional<ImageItem> photo = m_links.images ? m_links.images->findById(id) : std::nullopt;
    if (current == m_looks.end() || current->second != look || look->generation != generation || !photo) {
        // The look changed, went or lost its photo meanwhile: a newer
        // generation is baked by its own request.
        deleteFileQuietly(out);
        co_return true;
    }
    // The photo is switched to the new file first and the former one released after, so the store
    // does not point at a deleted file.
    m_links.images->replaceImage(withPath(*photo, out));
    if (look->bakedPath && *look->bakedPath != out)
        releaseBakedFile(*look->bakedPath);
    look->bakedPath = out;
    look->bakedGeneration = generation;
    look->previewGeneration = generation;
    ++m_pathRevision;
    std::erase(m_previewOrder, id);
    // The preview stays on screen until the baked file's thumbnail is made.
    if (PreviewImageHolder *holder = findPreviewImage(id); holder && holder->hasImage())
        dropPreviewLater(id, generation);
    notifyChanged();
    co_return true;
}

// The source and values come back unchanged when there is no preset, when it does not parse or
// when the file has no RAW behind it. The parameters are taken by value because the coroutine may
// outlive the caller's objects.
QCoro::Task<LrLookService::DevelopSource>
LrLookService::developSourceFor(QString sourcePath, std::optional<QString> presetId, LrValues values)
{
    const auto preset = presetById(presetId);
    if (!preset)
        co_return DevelopSource {sourcePath, values};
    Result<DevelopSettings> settings = preset->settings();
    if (!settings.isSuccess())
        co_return DevelopSource {sourcePath, values};
    const std::optional<QString> raw
        = m_links.rawSourceOf ? m_links.rawSourceOf(sourcePath) : RawDevelopService::rawSourceOf(sourcePath);
    if (!raw)
        co_return DevelopSource {sourcePath, values};
    // A developed copy already carries the camera's white balance: the
    // preset's incremental one is not laid over it; the look's own wins.
    LrValues newValues {{u"IncrementalTemperature"_s, 0.0}, {u"IncrementalTint"_s, 0.0}};
    // Laid over the two zeros: a look with its own IncrementalTint of 5 ends with temperature 0
    // and tint 5.
    for (const auto &[key, value] : values)
        newValues[key] = value;
    QString path = sourcePath;
    if (const std::optional<ExplicitWhiteBalance> wb = explicitWhiteBalance(settings.value())) {
        // Whole numbers are passed on: 5249.6 becomes 5250, and a tint of -3.5 becomes -4, since
        // std::round takes halves away from zero.
        const double temperature = std::round(wb->temperature);
        const double tint = std::round(wb->tint);
        std::optional<QString> developed;
        if (m_links.developRaw) {
            developed = co_await m_links.developRaw(*raw, temperature, tint);
        } else {
            developed = co_await RawDevelopService::develop(
                *raw, RawDevelopService::WhiteBalance {.temperature = temperature, .tint = tint});
        }
        // If the RAW cannot be developed, the look is rendered from the existing copy, still with
        // the preset's incremental values set to 0.
        if (developed)
            path = *developed;
    }
    co_return DevelopSource {path, newValues};
}

// Deletes the file at once unless a registered snapshot names it; then the path is only noted in
// m_retainedBakedFiles. Callers must have moved the photo off the file before.
void LrLookService::releaseBakedFile(const QString &path)
{
    // An undo snapshot may put the look back on this file.
    for (const LookSnapshotPtr &snapshot : m_snapshots) {
        for (const auto &[id, entry] : snapshot->entries) {
            if (entry.bakedPath && *entry.bakedPath == path) {
                m_retainedBakedFiles.insert(path);
                return;
            }
        }
    }
    deleteFileQuietly(path);
}

} // namespace tv
