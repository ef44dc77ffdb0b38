// Print sources for looks, the bakes that printing waits for, and the
// counts the waits and the print gate read.

#include "app/core/fnv1a63_hex.h"
#include "app/core/log.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/lr_look_service_files.h"
#include "app/looks/workers/look_bake_job.h"
#include "app/photos/image_store.h"
#include "app/photos/raw_develop_service.h"
#include "channels/channel_client.h"
#include "platform/app_folders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <cstdio>

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Limits only the print bakes that go through the develop workers; the table path in
// renderPrintSource takes no slot.
constexpr int kPrintSlots = 2;

// Every writer renames a finished file into place, so a file that is there
// was complete once; the end marker still guards against one cut short by
// a full disk or an older writer.
bool isFinishedJpeg(const QString &path)
{
    QFile file(path);
    // Four bytes are the JPEG start and end markers alone, so anything shorter cannot be a
    // picture, and the seek to two bytes before the end stays in range.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return false;
    if (!file.seek(file.size() - 2))
        return false;
    const QByteArray tail = file.read(2);
    return tail == QByteArray("\xFF\xD9", 2);
}

// A missing file gives 0 instead of an error, so printSourceFor can still build its key; once the
// file exists, its real time leads to another key.
qint64 modifiedMillis(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return info.lastModified().toMSecsSinceEpoch();
}

// Both paths must lie on one file system, because rename does not copy across a boundary;
// renderPrintSource meets this by writing its part file in the target's own folder.
bool moveIntoPlace(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step; a reader sees the old
    // file or the new one, never a part.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// A look whose preset cannot be found is answered as not raw before its source path is examined.
// The link, when set, replaces RawDevelopService for the lookup.
bool LrLookService::isRawSourceLook(const LookAssignment &look) const
{
    if (!presetById(look.presetId))
        return false;
    const std::optional<QString> raw
        = m_links.rawSourceOf ? m_links.rawSourceOf(look.sourcePath) : RawDevelopService::rawSourceOf(look.sourcePath);
    return raw.has_value();
}

// A folder set in the links wins over the one under the app's temporary folder. Either way it
// passes through ensurePrivateFolder on each call, and an empty string tells printSourceFor that
// there is nowhere to write.
QString LrLookService::printSourceFolder() const
{
    QString folder = m_links.printSourceFolder;
    if (folder.isEmpty()) {
        const platform::FolderStatus root = platform::ensureAppFolder(platform::AppFolder::Temporary);
        if (!root.ok())
            return {};
        folder = root.path + u"/tessavora_lr_print"_s;
    }
    return platform::ensurePrivateFolder(folder).ok() ? folder : QString();
}

// Answers the path of a baked JPEG for the photo's stale look, or nullopt when there is no such
// look, when it is a raw look, or when the bake fails. A finished file is reused first, then a
// running request for the same file is joined, and only then does renderPrintSource start.
QCoro::Task<std::optional<QString>> LrLookService::printSourceFor(ImageItem photo, int edge)
{
    if (!staleLookFor(photo))
        co_return std::nullopt;
    // The staleLookFor check above is what lets at() be used here without a lookup test. Holding
    // the shared pointer keeps the look alive through the awaits even if the map drops it.
    const std::shared_ptr<LookAssignment> look = m_looks.at(photo.id());
    if (isRawSourceLook(*look))
        co_return std::nullopt;
    const auto preset = presetById(look->presetId);
    // The values, signature and source are copied before the first co_await, so the file name and
    // the bake describe the same state of the look even if it is edited meanwhile.
    const QString xmp = preset ? preset->xmp() : QString();
    const LrValues values = look->values;
    const QString signature = lookSignature(*look);
    const QString source = look->sourcePath;
    // The service can be destroyed while this coroutine is suspended. The pointer then turns null,
    // so it is tested after an await before a member is touched again.
    QPointer<LrLookService> self(this);
    const std::optional<LutInfo> lut = co_await lutInfoFor(*look);
    if (!self)
        co_return std::nullopt;
    QString printSource = source;
    if (m_links.printSizeCopy) {
        printSource = co_await m_links.printSizeCopy(source, edge);
        if (!self)
            co_return std::nullopt;
        if (printSource.isEmpty())
            printSource = source;
    }
    const QString folder = printSourceFolder();
    if (folder.isEmpty()) {
        logLine(u"Lightroom print source failed for "_s + source + u": cannot create the print source folder"_s);
        co_return std::nullopt;
    }
    // The name depends on all that shapes the picture: the file, its modification time, the edge
    // and the look. The same photo asked for at edges 2000 and 3000 has two keys, and an edited
    // source leads to a new name rather than to the old bake.
    const QString key = printSource + u'|' + QString::number(modifiedMillis(printSource)) + u'|' + QString::number(edge)
        + u'|' + signature;
    const QString out = folder + u"/lp_"_s + fnv1a63Hex(key) + u".jpg"_s;
    if (isFinishedJpeg(out)) {
        if (m_links.registerPrintFile)
            m_links.registerPrintFile(out, edge);
        co_return out;
    }
    // Two callers wanting the same file share one bake. No co_await lies between this search and
    // the emplace below, so another coroutine on this thread cannot start a second one in between.
    // The completion is copied out because the map entry may be erased during the wait.
    if (const auto running = m_printSourceRequests.find(out); running != m_printSourceRequests.end()) {
        const Completion<std::optional<QString>> shared = running->second;
        co_return co_await shared;
    }
    const Completion<std::optional<QString>> request;
    m_printSourceRequests.emplace(out, request);
    const std::optional<QString> made = co_await renderPrintSource(out, printSource, xmp, values, lut, source, edge);
    // The entry goes before the waiters are told, so a later call finds the finished file, or
    // starts afresh after a failure. The completion is fulfilled even when the service is gone, or
    // the callers that joined would wait forever.
    if (self)
        m_printSourceRequests.erase(out);
    Completion<std::optional<QString>> done = request;
    done.complete(made);
    co_return made;
}

// Bakes into a part file and moves it to its final name. Without a table the develop workers
// render the look, under a print slot; with one the host applies it. Errors are collected in one
// variable so that logging, cleaning up and giving back the slot happen in one place at the end.
QCoro::Task<std::optional<QString>> LrLookService::renderPrintSource(QString out, QString printSource, QString xmp,
                                                                     LrValues values, std::optional<LutInfo> lut,
                                                                     QString lookSourcePath, int edge)
{
    QPointer<LrLookService> self(this);
    const QFileInfo target(out);
    // Written beside the target under a name no reuse looks at, then moved
    // into place: a kill mid-write leaves no "lp_" file to be printed.
    const QString part = target.absolutePath() + u"/part_"_s + target.completeBaseName() + u'_'
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + u".jpg"_s;
    std::optional<QString> error;
    bool acquired = false;
    // Both ways need the workers object, since the table path takes its messenger from it.
    if (!m_links.workers) {
        error = u"the develop workers are not running"_s;
    } else if (!lut) {
        co_await acquirePrintSlot();
        if (!self)
            co_return std::nullopt;
        // Set only once the slot is really held, so the release at the end matches exactly one
        // acquire.
        acquired = true;
        const LookBakeJob job {.xmp = xmp, .values = values, .sourcePath = printSource, .outputPath = part};
        const Result<void> baked = co_await job.run(*m_links.workers);
        if (!self)
            co_return std::nullopt;
        if (!baked.isSuccess())
            error = baked.failure().message;
    } else {
        // A pure table: the host maps and encodes it in one call, without
        // the develop workers.
        const channels::ChannelClient client(m_links.workers->messenger(), "lr_codec");
        EncodableMap arguments {
            {EncodableValue("src"), EncodableValue(printSource.toStdString())},
            {EncodableValue("out"), EncodableValue(part.toStdString())},
            {EncodableValue("lut"), EncodableValue(lut->cube)},
            {EncodableValue("size"), EncodableValue(int32_t(lut->size))},
            {EncodableValue("quality"), EncodableValue(0.95)},
        };
        const channels::ChannelReply reply = co_await client.invoke("bakeLut", EncodableValue(std::move(arguments)));
        if (!self)
            co_return std::nullopt;
        // Only a reply of true counts as success. Leaving early skips the common ending, which is
        // fine here because this branch holds no slot.
        if (!reply.isValue() || reply.value != EncodableValue(true)) {
            // The host could not do it; the photo prints from its own file.
            deleteFileQuietly(part);
            co_return std::nullopt;
        }
    }
    std::optional<QString> result;
    // The move is tried only after a successful bake, and a failed move becomes an error too, so
    // the part file is removed below.
    if (!error && !moveIntoPlace(part, out))
        error = u"cannot move the print source into place"_s;
    if (error) {
        logLine(u"Lightroom print source failed for "_s + lookSourcePath + u": "_s + *error);
        deleteFileQuietly(part);
    } else {
        if (m_links.registerPrintFile)
            m_links.registerPrintFile(out, edge);
        result = out;
    }
    if (acquired)
        releasePrintSlot();
    co_return result;
}

// Waits until fewer than kPrintSlots bakes run, then counts itself in. The condition is tested
// again after each wake-up, because another caller may have taken the free slot first. If the
// service is destroyed during the wait, it returns without a slot, so the caller must check for
// that.
QCoro::Task<> LrLookService::acquirePrintSlot()
{
    QPointer<LrLookService> self(this);
    while (m_printBakesRunning >= kPrintSlots) {
        const Completion<bool> waiter;
        m_printSlotWaiters.push_back(waiter);
        co_await waiter;
        if (!self)
            co_return;
    }
    ++m_printBakesRunning;
}

void LrLookService::releasePrintSlot()
{
    // The count drops before the waiter is woken, or the waiter would still see all slots taken:
    // with two running it falls to 1, and the woken caller raises it to 2 again.
    --m_printBakesRunning;
    if (m_printSlotWaiters.empty())
        return;
    Completion<bool> first = m_printSlotWaiters.front();
    // Taken off the list before it is completed, since the resumed coroutine may change the list.
    // The longest waiting caller goes first.
    m_printSlotWaiters.erase(m_printSlotWaiters.begin());
    first.complete(true);
}

// ---- baking what is pending

namespace {

// State of one pass of bakePendingLooks, shared by its bakes so that it lasts until the last of
// them has finished.
struct PendingBakes
{
    int done = 0;
    int total = 0;
    int left = 0;
    LrLookService::ProgressCallback progress;
    Completion<bool> all;
};

// After the await it uses only the shared run and not the service, which may be gone by then.
// Failed bakes are counted as well; otherwise the count would not reach zero and the pass would
// not end.
QCoro::Task<> bakeOneAndCount(LrLookService *service, QString id, std::shared_ptr<PendingBakes> run)
{
    // Its outcome is the look's: a failed bake settles it.
    const bool baked = co_await service->ensureBaked(id);
    Q_UNUSED(baked);
    ++run->done;
    if (run->progress)
        run->progress(run->done, run->total);
    if (--run->left == 0)
        run->all.complete(true);
}

} // namespace

// Repeats until a pass finds nothing stale, so looks that become stale during a pass are baked
// too. No list means all looks, while an empty list means none.
QCoro::Task<> LrLookService::bakePendingLooks(std::optional<QStringList> ids, ProgressCallback progress)
{
    QPointer<LrLookService> self(this);
    for (;;) {
        if (m_runningBatches >= 1) {
            co_await waitWhileBatchesRun(progress);
            if (!self)
                co_return;
            // Starts over rather than going on, because the batch may have baked or changed looks
            // and another may have begun.
            continue;
        }
        pruneLooks();
        QStringList pending;
        for (const auto &[id, look] : m_looks) {
            if (look->isStale() && !isPhotoGone(id) && (!ids || ids->contains(id)))
                pending << id;
        }
        if (pending.isEmpty())
            co_return;
        auto run = std::make_shared<PendingBakes>();
        // The full count is set before the first bake starts; a bake that ended at once could
        // otherwise bring it to zero while others were still to come.
        run->total = run->left = int(pending.size());
        run->progress = progress;
        if (progress)
            progress(0, run->total);
        // All at once: the bake slots decide how many render.
        std::vector<QCoro::Task<>> bakes;
        for (const QString &id : pending)
            bakes.push_back(bakeOneAndCount(this, id, run));
        co_await run->all;
        if (!self)
            co_return;
    }
}

// Returns at once when no batch runs. Otherwise it passes on the batch's progress at each changed
// signal and ends at the first one that finds no batch running.
QCoro::Task<> LrLookService::waitWhileBatchesRun(ProgressCallback progress)
{
    if (m_runningBatches == 0)
        co_return;
    if (progress && m_batchProgress)
        progress(m_batchProgress->done, m_batchProgress->total);
    const Completion<bool> ended;
    QPointer<LrLookService> self(this);
    const QMetaObject::Connection listener = connect(this, &LrLookService::changed, this, [this, progress, ended] {
        if (m_runningBatches > 0) {
            if (progress && m_batchProgress)
                progress(m_batchProgress->done, m_batchProgress->total);
            return;
        }
        Completion<bool> done = ended;
        done.complete(true);
    });
    co_await ended;
    if (self)
        disconnect(listener);
}

// ---- counts

QStringList LrLookService::rawStaleIds(const QStringList &ids)
{
    pruneLooks();
    QStringList out;
    for (const QString &id : ids)
        if (isPendingRawLook(id))
            out << id;
    return out;
}

int LrLookService::staleCount()
{
    pruneLooks();
    return int(
        std::count_if(m_looks.begin(), m_looks.end(), [](const auto &entry) { return entry.second->isStale(); }));
}

// An id without a look adds nothing, and an id listed twice is counted twice.
int LrLookService::staleCountOf(const QStringList &ids)
{
    pruneLooks();
    return int(std::count_if(ids.begin(), ids.end(), [this](const QString &id) {
        const auto found = m_looks.find(id);
        return found != m_looks.end() && found->second->isStale();
    }));
}

bool LrLookService::hasAnyStale()
{
    return staleCount() > 0;
}

// Without a list it covers all looks; photos that are gone are left out in both cases.
int LrLookService::failedBakeCount(const std::optional<QStringList> &ids)
{
    pruneLooks();
    int count = 0;
    for (const auto &[id, look] : m_looks)
        if (look->bakeFailed() && !isPhotoGone(id) && (!ids || ids->contains(id)))
            ++count;
    return count;
}

// Does not prune by itself; rawStaleIds and hasPendingRawLooks do so once before asking about many
// ids. The cheap stale test comes before the raw source lookup.
bool LrLookService::isPendingRawLook(const QString &id)
{
    const auto found = m_looks.find(id);
    return found != m_looks.end() && found->second->isStale() && isRawSourceLook(*found->second);
}

bool LrLookService::hasPendingRawLooks(const QStringList &ids)
{
    pruneLooks();
    return std::any_of(ids.begin(), ids.end(), [this](const QString &id) { return isPendingRawLook(id); });
}

void LrLookService::bakePendingRawLooks(const QStringList &ids)
{
    QStringList raw;
    for (const QString &id : ids)
        if (isPendingRawLook(id))
            raw << id;
    startPendingBakes(raw);
}

// Starts bakes without waiting for them. Each id is looked up anew, since starting the previous
// bake may have changed the looks; those already being baked or with a running debounce timer are
// passed over.
void LrLookService::startPendingBakes(const QStringList &ids)
{
    for (const QString &id : ids) {
        const auto found = m_looks.find(id);
        if (found == m_looks.end() || !found->second->isStale() || m_bakeRequests.contains(id))
            continue;
        if (found->second->debounceTimer && found->second->debounceTimer->isActive())
            continue;
        // Runs on by itself; the finished bake notifies and the preparation
        // is scheduled again.
        QCoro::Task<bool> bake = ensureBaked(id);
        Q_UNUSED(bake);
    }
}

} // namespace tv
