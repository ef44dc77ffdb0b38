/*
 * Applies the home screen's user actions and service notifications to the stores and to the public
 * fields the widgets read, then has the screen redraw through the callbacks in View. User actions
 * here call rebuild() directly, while photo updates and look-engine changes go through the
 * throttle in m_refresh, which calls rebuild() itself. start() connects the services and reads the
 * preferences, so until it has run and its queued reads are done the fields hold their defaults.
 * Coroutines that touch members after a wait hold a QPointer to this object and leave if it has
 * gone.
 */
#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_review_dialog.h"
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

namespace homeflow {

// "event/a.jpg" gives "a.jpg". A path without a slash comes back whole, and one that ends in a
// slash gives an empty string. Only the forward slash counts as a separator.
QString afterLastSlash(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Puts the files below a dropped folder, at any depth, in the folder's place and keeps the order
// of the drop: b.jpg followed by a folder holding 2.jpg and 1.jpg gives b.jpg, 1.jpg, 2.jpg. An
// empty folder adds nothing.
QStringList expandDroppedPaths(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A link to a folder is passed on as it is instead of being walked. A path that does not
        // exist is no directory either, so it also goes through unchanged and the caller has to
        // cope with it.
        if (!info.isDir() || info.isSymLink()) {
            files << path;
            continue;
        }
        QStringList inside;
        QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            inside << it.next();
        // The directory iterator promises no order, so sorting makes the result repeatable. The
        // comparison is by character, not by number: 10.jpg comes before 2.jpg.
        std::sort(inside.begin(), inside.end());
        files << inside;
    }
    return files;
}

platform::PluginRegistry *plugins()
{
    return hostLink().plugins;
}

// A timer of zero length resumes the awaiting coroutine from the event loop, which means after the
// handler of the current event has returned.
QCoro::Task<> afterThisEvent()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace homeflow

using namespace homeflow;

HomeScreenState::HomeScreenState(View view, const HomeScreenServices &services, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_view(std::move(view))
    , m_looks(services.looks)
    , m_thumbnails(services.thumbnails)
    , m_aiJobs(services.aiJobs)
    , m_aiCredits(services.aiCredits)
    , m_smartCountSettings(services.smartCountSettings)
    , m_clock(clock)
    , m_prefs(services.prefs)
    , m_imageStore(services.images)
    , m_frameStore(services.frames)
    , m_photoEditStore(services.edits)
    , m_printStatistics(services.statistics)
    , m_magnetSizeManager(services.sizes)
{
    // The throttle's second callback captures this object, which is why the destructor cancels
    // whatever is still pending.
    m_refresh = std::make_unique<RefreshThrottle>(
        m_clock, [] { return true; }, [this] { rebuild(); });
}

HomeScreenState::~HomeScreenState()
{
    // Listeners were connected with this object as their context and go
    // with it; only the pending rebuild needs stopping.
    m_refresh->cancel();
}

void HomeScreenState::start()
{
    // A second run would connect the signals again, and one change would then rebuild the screen
    // twice.
    if (m_started)
        return;
    m_started = true;
    if (m_aiJobs)
        connect(m_aiJobs, &AiJobsService::changed, this, &HomeScreenState::onAiJobsChanged);
    connect(&m_looks, &LrLookService::changed, this, &HomeScreenState::onLookEngineChanged);
    connect(&AiStudioDialog::changeCount(), &IntNotifier::changed, this, &HomeScreenState::rebuild);
    m_frameStore.resetTweaks();
    // QCoro tasks start at once and carry on when the returned task is dropped. The count arrives
    // later and triggers its own rebuild.
    loadStarredCount();
    reloadCopySettings();
    // Runs after the current event and is dropped if this object is destroyed first. Until then
    // the grid uses the default of 5 columns.
    QTimer::singleShot(0, this, [this] { loadGridSettings(); });
    connect(&m_printStatistics, &PrintStatistics::changed, this, &HomeScreenState::rebuild);
    connect(&m_magnetSizeManager, &MagnetSizeManager::changed, this, &HomeScreenState::rebuild);
    QTimer::singleShot(0, this, [this] { loadBilling(); });
    // The tour introduces the AI service; without it there is nothing to
    // show.
    if (m_aiJobs && m_aiCredits) {
        QCoro::Task<> tour = maybeShowAiTour();
        Q_UNUSED(tour);
    }
}

// Without a rebuild callback the state still changes, but nothing is redrawn.
void HomeScreenState::rebuild()
{
    if (m_view.rebuild)
        m_view.rebuild();
}

void HomeScreenState::showSnack(const QString &text)
{
    // Recorded before the view's callback is looked at, so a state without a screen keeps its
    // messages too.
    m_lastSnack = text;
    // A day's event shows many messages; the recent ones are enough.
    if (m_snacks.size() >= 50)
        m_snacks.removeFirst();
    m_snacks << text;
    if (m_view.showSnack)
        m_view.showSnack(text);
}

void HomeScreenState::focusGrid()
{
    if (m_view.requestFocus)
        m_view.requestFocus();
}

QWidget *HomeScreenState::dialogParent() const
{
    return m_view.widget ? m_view.widget() : nullptr;
}

// The filter works on a local list, so the photos it leaves out stay in the store.
QList<ImageItem> HomeScreenState::visibleImages() const
{
    QList<ImageItem> images = m_imageStore.images();
    if (copiesOnlyFilter)
        images.removeIf([](const ImageItem &photo) { return photo.duplicateCount() <= 0; });
    return images;
}

int HomeScreenState::pagesPrinted() const
{
    return int(m_printStatistics.counters().pagesPrinted);
}

// 12 pages at 1.5 each are worth 18. The price is 0 until loadBilling() has read it, and so is the
// cost.
QString HomeScreenState::costText() const
{
    return moneyText(pagesPrinted() * pricePerPage);
}

QString HomeScreenState::magnetSizeLabel() const
{
    // The namespace is needed: inside the class the plain name finds this method, which takes no
    // argument and hides the free function.
    return tv::magnetSizeLabel(m_magnetSizeManager.currentSize());
}

// ---- Start-up reads

QCoro::Task<> HomeScreenState::loadGridSettings()
{
    // Nothing is awaited here, so both fields are set and the rebuild is done by the time the call
    // returns.
    const int zoom = HomePreferences::loadHomeGridZoom(&m_prefs);
    const bool fromZero = HomePreferences::loadHomeStartFromZero(&m_prefs);
    gridColumns = zoom;
    startFromZero = fromZero;
    rebuild();
    co_return;
}

QCoro::Task<> HomeScreenState::loadBilling()
{
    pricePerPage = readPricePerPage(&m_prefs);
    currency = readBillingCurrency(&m_prefs);
    rebuild();
    co_return;
}

QCoro::Task<> HomeScreenState::loadStarredCount()
{
    // The screen may close while the starred photos load. The pointer is null then, and the
    // coroutine ends before it touches a member.
    QPointer<HomeScreenState> guard(this);
    const QList<ImageItem> starred = co_await StarredStore::load();
    if (!guard)
        co_return;
    starredCount = int(starred.size());
    rebuild();
}

void HomeScreenState::reloadCopySettings()
{
    autoAdvanceOnCopy = HomePreferences::loadAutoAdvanceOnCopy(&m_prefs);
    dropAddsImages = HomePreferences::loadDropAddsImages(&m_prefs);
    rebuild();
}

void HomeScreenState::reloadStartFromZero()
{
    startFromZero = HomePreferences::loadHomeStartFromZero(&m_prefs);
    rebuild();
}

void HomeScreenState::onAiJobsChanged()
{
    if (!m_aiJobs)
        return;
    // A result joins the event in the notification that ends its job; the
    // grid is rebuilt once for each job that added one.
    bool newlyAdded = false;
    // Ids already in m_aiJobsAdded are skipped, so a notification without a newly added result
    // rebuilds nothing. Two results that arrive in one notification share a single rebuild.
    for (const AiJob &job : m_aiJobs->jobs()) {
        if (job.addedToEvent && !m_aiJobsAdded.contains(job.id)) {
            m_aiJobsAdded.insert(job.id);
            newlyAdded = true;
        }
    }
    if (newlyAdded)
        rebuild();
}

void HomeScreenState::onLookEngineChanged()
{
    // The service can report a change that leaves the path revision as it was, and such a report
    // is ignored. The remembered revision starts at 0, so a first report at revision 0 is ignored
    // as well.
    const qint64 revision = m_looks.pathRevision();
    if (revision == m_lastLookRevision)
        return;
    m_lastLookRevision = revision;
    scheduleRefresh();
}

// ---- Photo cards

void HomeScreenState::setCopies(const QString &id, int count)
{
    const Result<ImageItem> changed = m_imageStore.setDuplicateCount(id, count);
    // When the store refuses the count, its message fills the {0} of the snack and no rebuild
    // follows.
    if (!changed.isSuccess()) {
        showSnack(tv::tr(u"שגיאה בעדכון מספר העותקים: {0}"_s, {changed.failure().message}));
        return;
    }
    rebuild();
}

// The store gets the new photo before the refresh is scheduled, so a rebuild reads the new values
// whenever the throttle lets it run.
void HomeScreenState::updateImage(const ImageItem &photo)
{
    m_imageStore.replaceImage(photo);
    scheduleRefresh();
}

void HomeScreenState::scheduleRefresh()
{
    m_refresh->scheduleRefresh();
}

// Works as a toggle per photo. With the panel open on photo A, choosing A again closes it and
// clears the selection, while choosing B keeps it open and moves it to B. If closeEditPanel()
// closed it on A, choosing A opens it again.
void HomeScreenState::selectForEdit(const ImageItem &photo)
{
    if (editPanelOpen && selectedImageId == photo.id()) {
        editPanelOpen = false;
        selectedImageId.reset();
    } else {
        selectedImageId = photo.id();
        editPanelOpen = true;
        // Otherwise the keyboard cursor would stay on this photo unseen and its outline would
        // return once the photo is no longer selected.
        if (highlightedImageId == photo.id())
            highlightedImageId.reset();
    }
    rebuild();
    focusGrid();
}

// Opening the panel this way starts with no photo, even if one was left selected. Closing it keeps
// the selection.
void HomeScreenState::toggleEditPanel()
{
    if (!editPanelOpen)
        selectedImageId.reset();
    editPanelOpen = !editPanelOpen;
    rebuild();
}

// The selection stays, so openSelectedInFullScreen() still has its photo.
void HomeScreenState::closeEditPanel()
{
    editPanelOpen = false;
    rebuild();
}

void HomeScreenState::toggleStar(const ImageItem &photo)
{
    ImageItem::Changes changes;
    changes.starred = !photo.starred();
    const ImageItem flipped = photo.copyWith(changes);
    m_imageStore.replaceImage(flipped);
    if (flipped.starred()) {
        // The starred list gets a plain entry: a framed photo with 6 copies is added there with no
        // frame and 1 copy. The photo in the event keeps its own frame and count, because only
        // this second copy is changed.
        ImageItem::Changes entry;
        entry.frameType = FrameType::none;
        entry.clearAppliedFrame = true;
        entry.duplicateCount = 1;
        StarredStore::add(flipped.copyWith(entry));
        ++starredCount;
    } else {
        StarredStore::remove(photo.path());
        // The count is 0 until loadStarredCount() finishes, so removing a star before then would
        // otherwise give -1.
        starredCount = std::max(0, starredCount - 1);
    }
    rebuild();
}

void HomeScreenState::toggleOrientation(const ImageItem &photo)
{
    m_imageStore.toggleOrientation(photo.id());
    rebuild();
}

void HomeScreenState::reviewSmartCount(const QStringList &ids)
{
    QWidget *parent = dialogParent();
    if (!parent)
        return;
    // The dialog belongs to the parent widget, not to this object, so its callback may be called
    // after the state has gone.
    QPointer<HomeScreenState> guard(this);
    auto *dialog = new SmartCountReviewDialog(
        m_imageStore, m_smartCountSettings, ids,
        [guard](const QString &id, int copies) {
            if (guard)
                guard->setCopies(id, copies);
        },
        parent);
    // open() returns at once and no pointer to the dialog is kept, so it has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { rebuild(); });
    dialog->open();
}

void HomeScreenState::openSelectedInFullScreen()
{
    if (selectedImageId)
        openFullScreenEditor(*selectedImageId);
}

void HomeScreenState::openFullScreenEditor(const QString &photoId)
{
    if (m_view.openFullScreenEditor)
        m_view.openFullScreenEditor(photoId);
    else
        showSnack(notAvailableFailure().message);
}

void HomeScreenState::toggleCopiesOnlyFilter()
{
    copiesOnlyFilter = !copiesOnlyFilter;
    rebuild();
}

// ---- Photo menu

QCoro::Task<> HomeScreenState::showPhotoMenu(ImageItem photo)
{
    // The photo is taken by value because the coroutine outlives the call: a reference could
    // dangle while the sheet is open. The guard does the same job for this object.
    QPointer<HomeScreenState> guard(this);
    // Built before the call: GCC 12 cannot take a braced list into a
    // coroutine's argument.
    QList<SheetRow> rows;
    rows << SheetRow {0xE33C, tv::tr(u"פרטי תמונה"_s), {}, false};
    rows << SheetRow {0xE1B9, tv::tr(u"מחק תמונה"_s), {}, false};
    const std::optional<int> chosen = co_await showBottomSheet(dialogParent(), rows);
    if (!guard || !chosen)
        co_return;
    // The number is the row's position in the order appended above. Whatever is not row 0 deletes
    // the photo, so a new row needs its own branch here.
    if (*chosen == 0)
        co_await showPhotoDetails(photo);
    else
        deletePhoto(photo);
}

QCoro::Task<> HomeScreenState::showPhotoDetails(ImageItem photo)
{
    co_await showPhotoDetailsDialog(dialogParent(), photo);
}

void HomeScreenState::deletePhoto(const ImageItem &photo)
{
    m_imageStore.removeById(photo.id());
    rebuild();
    showSnack(tv::tr(u"התמונה נמחקה"_s));
}

} // namespace tv
