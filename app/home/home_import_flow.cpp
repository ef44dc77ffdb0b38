// The home screen's import: the picker, the replacing and the adding drop,
// their progress and cancel, and the import's failures.

#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/frames/frame_file_kind.h"
#include "app/frames/frame_options_sheet.h"
#include "app/frames/frame_store.h"
#include "app/home/home_dialogs.h"
#include "app/home/home_flows.h"
#include "app/home/home_preferences.h"
#include "app/home/home_rules.h"
#include "app/home/photo_grid.h"
#include "app/home/refresh_throttle.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_import.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/billing.h"
#include "app/printui/print_statistics.h"
#include "app/printui/recent_prints_dialog.h"
#include "app/shell/route_table.h"

#include "platform/plugins.h"

#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace homeflow;

// ---- Import

QCoro::Task<> HomeScreenState::pickAndImport()
{
    co_await reportingImportErrors(pickFilesAndImport());
}

// Awaits the given import and turns a std::exception from it into one importFailed() call; other
// thrown types pass on to the caller. The screen may be destroyed while the import runs, and then
// there is nowhere to show the message.
QCoro::Task<> HomeScreenState::reportingImportErrors(QCoro::Task<> import)
{
    QPointer<HomeScreenState> guard(this);
    std::optional<QString> thrown;
    try {
        co_await import;
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    if (thrown && guard)
        importFailed(*thrown);
}

QCoro::Task<> HomeScreenState::pickFilesAndImport()
{
    // Taken before the first suspension: the guard lives in the coroutine, not in the screen, so
    // it can still tell after a wait whether the members may be touched.
    QPointer<HomeScreenState> guard(this);
    co_await afterThisEvent();
    platform::FilePicker *picker = plugins() ? plugins()->filePicker() : nullptr;
    if (!guard || !picker)
        co_return;
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחר תמונות"_s);
    options.initialFolder = loadLastImportDir(&m_prefs);
    options.multiple = true;
    options.extensions = importExtensions();
    QStringList chosen = picker->pickFiles(dialogParent(), options);
    // Empty entries go first, so a list that passes the next check has a usable path at its front
    // for the folder saved below.
    chosen.removeAll(QString());
    if (!guard || chosen.isEmpty())
        co_return;
    saveLastImportDir(QFileInfo(chosen.front()).absolutePath(), &m_prefs);
    const bool hasRaw = std::any_of(chosen.begin(), chosen.end(), &RawDevelopService::isRawPath);
    co_await runReplacingImport(chosen, hasRaw);
}

// importFiles() calls this without awaiting it, so errors have to be caught in here rather than by
// the caller.
QCoro::Task<> HomeScreenState::runReplacingImport(QStringList paths, bool hasRaw)
{
    co_await reportingImportErrors(replaceWithImport(paths, hasRaw));
}

void HomeScreenState::importFailed(const QString &message)
{
    uploading = false;
    uploadHasRaw = false;
    rebuild();
    showSnack(tv::tr(u"שגיאה בהעלאת תמונות: {0}"_s, {message}));
}

// Swaps the whole set of photos for the given files. The old photos are archived and the edits and
// frame tweaks reset before addImages() starts, so the new photos begin without them.
QCoro::Task<> HomeScreenState::replaceWithImport(QStringList paths, bool hasRaw)
{
    m_imageStore.archiveAndClear();
    m_photoEditStore.resetKeepingStrokeDefault();
    m_frameStore.resetTweaks();

    uploading = true;
    copiesOnlyFilter = false;
    ++importCounter;
    uploadDone = 0;
    uploadTotal = int(paths.size());
    uploadHasRaw = hasRaw;
    uploadStartedAt = m_clock.steadyNow();
    // Without this the first report of a run could be held back by the last report of the run
    // before.
    m_lastProgressAt.reset();
    // Each run gets its own number. A cancel during run 3 stores 3, so run 4 does not start out
    // cancelled.
    const int generation = ++m_importGeneration;

    QPointer<HomeScreenState> guard(this);
    // A destroyed screen counts as a cancel. Both lambdas hold the guard by value, since they may
    // be called when the screen no longer exists.
    auto isCancelled = [guard, generation] { return !guard || guard->m_cancelledGeneration == generation; };
    auto onProgress = [guard](int done, int total, const QString &) {
        if (guard)
            guard->onImportProgress(done, total);
    };
    // A QCoro task starts when it is called, so the import is already under way during the message
    // and the rebuild below; its result is awaited afterwards.
    QCoro::Task<Result<QList<ImageItem>>> running
        = m_imageStore.addImages(paths, startFromZero ? 0 : 1, isCancelled, onProgress);

    if (!hasRaw) {
        // Without RAW files the import is quick per file: the user keeps
        // working while the cards fill in.
        uploading = false;
        showSnack(tv::tr(u"מעלה ברקע... אפשר להמשיך לעבוד"_s));
    } else {
        showSnack(tv::tr(u"מפתח קבצי RAW ברקע... אפשר להמשיך לעבוד"_s));
    }
    rebuild();

    const Result<QList<ImageItem>> result = co_await running;
    if (!guard)
        co_return;
    // Only the newest run may lower the flags: if run 1 ends after run 2 has begun, 1 is not 2 and
    // the display of run 2 stays as it is.
    if (hasRaw && generation == m_importGeneration) {
        uploading = false;
        uploadHasRaw = false;
    }
    rebuild();
    QStringList shown;
    for (const ImageItem &photo : m_imageStore.images())
        shown << photo.path();
    m_thumbnails.prefetch(shown);
    if (!result.isSuccess())
        showSnack(tv::tr(u"חלק מהתמונות לא הועלו: {0}"_s, {result.failure().message}));
    else if (m_cancelledGeneration == generation)
        showSnack(tv::tr(u"הטעינה בוטלה"_s));
    else
        showSnack(tv::tr(u"הועלו {0} תמונות"_s, {QString::number(result.value().size())}));
}

// Stores a report and redraws, at most once per kProgressInterval apart from the final one. A
// report that comes too early is dropped, not delayed.
void HomeScreenState::onImportProgress(int done, int total)
{
    const Clock::SteadyTime now = m_clock.steadyNow();
    // The final report always counts: it is the one that says "done".
    if (m_lastProgressAt && now - *m_lastProgressAt < kProgressInterval && done != total)
        return;
    m_lastProgressAt = now;
    uploadDone = done;
    uploadTotal = total;
    if (uploading)
        rebuild();
}

// Only marks the current run. The import finds the mark through isCancelled, and
// replaceWithImport() tells the user once addImages() has finished, while the progress display
// goes away at once.
void HomeScreenState::cancelUpload()
{
    m_cancelledGeneration = m_importGeneration;
    uploading = false;
    uploadHasRaw = false;
    rebuild();
}

void HomeScreenState::onDragEntered()
{
    dragOver = true;
    rebuild();
}

void HomeScreenState::onDragExited()
{
    dragOver = false;
    rebuild();
}

QCoro::Task<> HomeScreenState::onDropDone(QStringList paths)
{
    dragOver = false;
    rebuild();
    co_await importFiles(expandDroppedPaths(paths));
}

QCoro::Task<> HomeScreenState::importFiles(QStringList paths)
{
    // A drop while another page is open, as openEnlargements() marks it, is ignored and not kept
    // for later.
    if (routeOpen)
        co_return;
    QPointer<HomeScreenState> guard(this);
    const DroppedFiles dropped = co_await classifyDroppedFiles(paths);
    if (!guard)
        co_return;

    if (!dropped.frames.isEmpty()) {
        // These start from what is registered already and follow each success in the loop, so a
        // guess sees the frames set earlier in the same drop.
        bool hasPortrait = m_frameStore.hasFrameFile(FrameType::portrait);
        bool hasLandscape = m_frameStore.hasFrameFile(FrameType::landscape);
        bool hasPolaroid = m_frameStore.hasFrameFile(FrameType::polaroid);
        for (const QString &path : dropped.frames) {
            const FrameTypeGuess guess = co_await inferFrameType(path, afterLastSlash(path));
            if (!guard)
                co_return;
            FrameType type = frameTypeOf(guess.type);
            // An unsure guess fills the kind that is still missing, so that
            // a pair of frames dropped together ends up as one of each.
            if (guess.uncertain) {
                // With nothing registered, two unsure portrait guesses give portrait, then
                // landscape. Once both kinds are there, a further one keeps its guessed type.
                // Polaroid guesses are not moved.
                if (type == FrameType::portrait && hasPortrait && !hasLandscape)
                    type = FrameType::landscape;
                else if (type == FrameType::landscape && hasLandscape && !hasPortrait)
                    type = FrameType::portrait;
            }
            const Result<> set = co_await m_frameStore.setFrameFile(type, path);
            if (!guard)
                co_return;
            // The flags stay as they were, so a failed file does not count as filling its kind,
            // and the remaining frames are still tried.
            if (!set.isSuccess()) {
                showSnack(tv::tr(u"שגיאה ברישום מסגרת: {0}"_s, {set.failure().message}));
                continue;
            }
            hasPortrait = hasPortrait || type == FrameType::portrait;
            hasLandscape = hasLandscape || type == FrameType::landscape;
            hasPolaroid = hasPolaroid || type == FrameType::polaroid;
        }
        const QString yes = tv::tr(u"כן"_s);
        const QString no = tv::tr(u"לא"_s);
        showSnack(tv::tr(
            u"מסגרות נרשמו: אורך {0} • רוחב {1}{2}"_s,
            {hasPortrait ? yes : no, hasLandscape ? yes : no, hasPolaroid ? tv::tr(u" • פולארויד כן"_s) : QString()}));
    }

    if (!dropped.photos.isEmpty()) {
        // Neither import is awaited: the task runs on by itself and reports its own import errors,
        // so this method can end before the photos are in.
        if (dropAddsImages) {
            addDroppedImages(dropped.photos);
        } else {
            const bool hasRaw
                = std::any_of(dropped.photos.begin(), dropped.photos.end(), &RawDevelopService::isRawPath);
            runReplacingImport(dropped.photos, hasRaw);
        }
    }

    if (!paths.isEmpty()) {
        rebuild();
        showSnack(tv::tr(u"הועלו {0} תמונות ו-{1} מסגרות"_s,
                         {QString::number(dropped.photos.size()), QString::number(dropped.frames.size())}));
    }
}

QString HomeScreenState::sourcePathOf(const ImageItem &photo) const
{
    // A photo developed from RAW has a path other than its source. Going back to the source lets a
    // dropped RAW path match the photo made from it.
    return RawDevelopService::rawSourceOf(photo.path()).value_or(photo.path());
}

QHash<QString, QString> HomeScreenState::sourcePathToId() const
{
    QHash<QString, QString> map;
    // Photos that share a source overwrite each other here, so a repeated drop counts up the last
    // of them in the store's order.
    for (const ImageItem &photo : m_imageStore.images())
        map.insert(sourcePathOf(photo), photo.id());
    return map;
}

// Adds files to the photos on the screen, counting repeats as copies; repeats of a path still
// being imported wait in pendingDropCounts. Dropping a, a and b, with b shown at 2 copies, makes b
// 3 and imports a once with 1 repeat, so a ends at 1 + 1 = 2.
QCoro::Task<> HomeScreenState::addDroppedImages(QStringList paths)
{
    const QHash<QString, QString> onScreen = sourcePathToId();
    QStringList fresh;
    for (const QString &path : paths) {
        const auto known = onScreen.constFind(path);
        if (known != onScreen.constEnd()) {
            if (const std::optional<ImageItem> photo = m_imageStore.findById(*known)) {
                logIfFailed(m_imageStore.setDuplicateCount(photo->id(), photo->duplicateCount() + 1));
                continue;
            }
        }
        if (!pendingDropCounts.contains(path)) {
            pendingDropCounts.insert(path, 0);
            fresh << path;
        } else {
            ++pendingDropCounts[path];
        }
    }
    rebuild();
    if (fresh.isEmpty())
        co_return;

    QPointer<HomeScreenState> guard(this);
    ImageStore *store = &m_imageStore;
    std::optional<Result<QList<ImageItem>>> outcome;
    std::optional<QString> thrown;
    try {
        QCoro::Task<Result<QList<ImageItem>>> running = store->addImages(fresh, 1);
        if (std::any_of(fresh.begin(), fresh.end(), &RawDevelopService::isRawPath))
            showSnack(tv::tr(u"מפתח קבצי RAW ברקע... אפשר להמשיך לעבוד"_s));
        outcome.emplace(co_await running);
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    if (!guard)
        co_return;
    if (thrown) {
        // The paths are no longer on their way: a later drop of them is
        // fresh again.
        for (const QString &path : fresh)
            pendingDropCounts.remove(path);
        importFailed(*thrown);
        co_return;
    }
    const Result<QList<ImageItem>> &result = *outcome;
    QHash<QString, int> extra;
    // Read after the wait, so repeats dropped while the import ran are included. take() also
    // removes the entry, on a failed result too, which ends the path's pending state.
    for (const QString &path : fresh)
        extra.insert(path, pendingDropCounts.take(path));
    for (const ImageItem &photo : m_imageStore.images()) {
        const auto kept = extra.constFind(sourcePathOf(photo));
        // The repeats are added to the present count, not to 1, so a change made to the photo
        // before this point is kept.
        if (kept != extra.constEnd() && *kept > 0)
            logIfFailed(m_imageStore.setDuplicateCount(photo.id(), *kept + photo.duplicateCount()));
    }
    rebuild();
    QStringList added;
    if (result.isSuccess()) {
        for (const ImageItem &photo : result.value())
            added << photo.path();
    }
    m_thumbnails.prefetch(added);
    if (!result.isSuccess())
        showSnack(tv::tr(u"חלק מהתמונות לא הועלו: {0}"_s, {result.failure().message}));
}

} // namespace tv
