#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/ai_jobs_service.h"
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

namespace {

QString afterLastSlash(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// A dropped folder stands for the files inside it (and its subfolders), in
// name order, so that a card reader's DCIM folder can be dropped whole.
QStringList expandDroppedPaths(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink()) {
            files << path;
            continue;
        }
        QStringList inside;
        QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            inside << it.next();
        std::sort(inside.begin(), inside.end());
        files << inside;
    }
    return files;
}

platform::PluginRegistry *plugins()
{
    return hostLink().plugins;
}

// The native pickers run an event loop of their own. Opened from inside a
// button's click, a rebuild during that loop would delete the button whose
// handler is still running; opened a moment later, the click is over.
QCoro::Task<> afterThisEvent()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

HomeScreenState::HomeScreenState(View view, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_view(std::move(view))
    , m_clock(clock)
{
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
    if (m_started)
        return;
    m_started = true;
    ServiceLocator &services = serviceLocator();
    m_prefs = services.find<Preferences>();
    m_frameStore = services.find<FrameStore>();
    m_imageStore = services.find<ImageStore>();
    if (auto *jobs = services.find<AiJobsService>())
        connect(jobs, &AiJobsService::changed, this, &HomeScreenState::onAiJobsChanged);
    connect(&LrLookService::instance(), &LrLookService::changed, this, &HomeScreenState::onLookEngineChanged);
    connect(&aiStudioCompletionCount(), &IntNotifier::changed, this, &HomeScreenState::rebuild);
    m_photoEditStore = services.find<PhotoEditStore>();
    if (m_frameStore)
        m_frameStore->resetTweaks();
    loadStarredCount();
    reloadCopySettings();
    QTimer::singleShot(0, this, [this] { loadGridSettings(); });
    m_printStatistics = services.find<PrintStatistics>();
    if (m_printStatistics)
        connect(m_printStatistics, &PrintStatistics::changed, this, &HomeScreenState::rebuild);
    m_magnetSizeManager = services.find<MagnetSizeManager>();
    if (m_magnetSizeManager)
        connect(m_magnetSizeManager, &MagnetSizeManager::changed, this, &HomeScreenState::rebuild);
    QTimer::singleShot(0, this, [this] { loadBilling(); });
}

void HomeScreenState::rebuild()
{
    if (m_view.rebuild)
        m_view.rebuild();
}

void HomeScreenState::showSnack(const QString &text)
{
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

QList<ImageItem> HomeScreenState::visibleImages() const
{
    if (!m_imageStore)
        return {};
    QList<ImageItem> images = m_imageStore->images();
    if (copiesOnlyFilter)
        images.removeIf([](const ImageItem &photo) { return photo.duplicateCount() <= 0; });
    return images;
}

int HomeScreenState::pagesPrinted() const
{
    return m_printStatistics ? int(m_printStatistics->counters().pagesPrinted) : 0;
}

QString HomeScreenState::costText() const
{
    return moneyText(pagesPrinted() * pricePerPage);
}

QString HomeScreenState::magnetSizeLabel() const
{
    return tv::magnetSizeLabel(m_magnetSizeManager ? m_magnetSizeManager->currentSize() : defaultMagnetSize());
}

// ---- Start-up reads

QCoro::Task<> HomeScreenState::loadGridSettings()
{
    const int zoom = HomePreferences::loadHomeGridZoom(m_prefs);
    const bool fromZero = HomePreferences::loadHomeStartFromZero(m_prefs);
    gridColumns = zoom;
    startFromZero = fromZero;
    rebuild();
    co_return;
}

QCoro::Task<> HomeScreenState::loadBilling()
{
    pricePerPage = readPricePerPage(m_prefs);
    currency = readBillingCurrency(m_prefs);
    rebuild();
    co_return;
}

QCoro::Task<> HomeScreenState::loadStarredCount()
{
    QPointer<HomeScreenState> guard(this);
    const QList<ImageItem> starred = co_await StarredStore::load();
    if (!guard)
        co_return;
    starredCount = int(starred.size());
    rebuild();
}

void HomeScreenState::reloadCopySettings()
{
    autoAdvanceOnCopy = HomePreferences::loadAutoAdvanceOnCopy(m_prefs);
    dropAddsImages = HomePreferences::loadDropAddsImages(m_prefs);
    rebuild();
}

void HomeScreenState::reloadStartFromZero()
{
    startFromZero = HomePreferences::loadHomeStartFromZero(m_prefs);
    rebuild();
}

void HomeScreenState::onAiJobsChanged()
{
    auto *jobs = serviceLocator().find<AiJobsService>();
    if (!jobs)
        return;
    const int added = int(std::count_if(jobs->jobs().begin(), jobs->jobs().end(),
                                        [](const AiJob &job) { return job.addedNextToSource; }));
    if (added == addedAiJobCount)
        return;
    addedAiJobCount = added;
    rebuild();
}

void HomeScreenState::onLookEngineChanged()
{
    const qint64 revision = LrLookService::instance().revision();
    if (revision == lastLookRevision)
        return;
    lastLookRevision = revision;
    scheduleRefresh();
}

// ---- Photo cards

void HomeScreenState::setCopies(const QString &id, int count)
{
    if (!m_imageStore)
        return;
    const Result<ImageItem> changed = m_imageStore->setDuplicateCount(id, count);
    if (!changed.isSuccess()) {
        showSnack(tv::tr(u"שגיאה בעדכון מספר העותקים: {0}"_s, {changed.failure().message}));
        return;
    }
    rebuild();
}

void HomeScreenState::updateImage(const ImageItem &photo)
{
    if (m_imageStore)
        m_imageStore->replaceImage(photo);
    scheduleRefresh();
}

void HomeScreenState::scheduleRefresh()
{
    m_refresh->scheduleRefresh();
}

void HomeScreenState::selectForEdit(const ImageItem &photo)
{
    if (editPanelOpen && selectedImageId == photo.id()) {
        editPanelOpen = false;
        selectedImageId.reset();
    } else {
        selectedImageId = photo.id();
        editPanelOpen = true;
        if (highlightedImageId == photo.id())
            highlightedImageId.reset();
    }
    rebuild();
    focusGrid();
}

void HomeScreenState::toggleEditPanel()
{
    if (!editPanelOpen)
        selectedImageId.reset();
    editPanelOpen = !editPanelOpen;
    rebuild();
}

void HomeScreenState::closeEditPanel()
{
    editPanelOpen = false;
    rebuild();
}

void HomeScreenState::toggleHighlight(const ImageItem &photo)
{
    const bool wasHighlighted = highlightedImageId == photo.id();
    if (wasHighlighted)
        highlightedImageId.reset();
    else
        highlightedImageId = photo.id();
    rebuild();
    if (!wasHighlighted) {
        focusGrid();
        scrollToHighlighted();
    }
}

void HomeScreenState::clearHighlight()
{
    if (!highlightedImageId)
        return;
    highlightedImageId.reset();
    rebuild();
}

void HomeScreenState::scrollToHighlighted()
{
    if (!highlightedImageId)
        return;
    const QString id = *highlightedImageId;
    QPointer<HomeScreenState> guard(this);
    // After the rebuild has laid the grid out.
    QTimer::singleShot(0, this, [this, id] {
        PhotoGrid *grid = m_view.grid ? m_view.grid() : nullptr;
        if (!grid)
            return;
        if (grid->centreCard(id, 250ms))
            return;
        const QList<ImageItem> visible = visibleImages();
        const auto it = std::find_if(visible.begin(), visible.end(),
                                     [&](const ImageItem &photo) { return photo.id() == id; });
        if (it == visible.end())
            return;
        const std::optional<double> offset = estimatedScrollFor(int(it - visible.begin()), int(visible.size()),
                                                                int(gridColumns), grid->maxScrollExtent());
        if (!offset)
            return;
        grid->jumpTo(*offset);
        QPointer<PhotoGrid> later(grid);
        QTimer::singleShot(0, this, [later, id] {
            if (later)
                later->centreCard(id, 200ms);
        });
    });
}

void HomeScreenState::toggleStar(const ImageItem &photo)
{
    if (!m_imageStore)
        return;
    ImageItem::Changes changes;
    changes.starred = !photo.starred();
    const ImageItem flipped = photo.copyWith(changes);
    m_imageStore->replaceImage(flipped);
    if (flipped.starred()) {
        ImageItem::Changes entry;
        entry.frameType = FrameType::none;
        entry.clearAppliedFrame = true;
        entry.duplicateCount = 1;
        StarredStore::add(flipped.copyWith(entry));
        ++starredCount;
    } else {
        StarredStore::remove(photo.path());
        starredCount = std::max(0, starredCount - 1);
    }
    rebuild();
}

void HomeScreenState::toggleOrientation(const ImageItem &photo)
{
    if (m_imageStore)
        m_imageStore->toggleOrientation(photo.id());
    rebuild();
}

void HomeScreenState::reviewSmartCount(const QStringList &)
{
    // The review dialog belongs to the copy counting, which is not built yet.
    showSnack(notAvailableFailure().message);
}

void HomeScreenState::countFacesForImage(const ImageItem &)
{
    showSnack(notAvailableFailure().message);
}

void HomeScreenState::openSelectedInFullScreen()
{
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
    QPointer<HomeScreenState> guard(this);
    // Built before the call: GCC 12 cannot take a braced list into a
    // coroutine's argument.
    QList<SheetRow> rows;
    rows << SheetRow{0xE33C, tv::tr(u"פרטי תמונה"_s), {}, false};
    rows << SheetRow{0xE1B9, tv::tr(u"מחק תמונה"_s), {}, false};
    const std::optional<int> chosen = co_await showBottomSheet(dialogParent(), rows);
    if (!guard || !chosen)
        co_return;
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
    if (m_imageStore)
        m_imageStore->removeById(photo.id());
    rebuild();
    showSnack(tv::tr(u"התמונה נמחקה"_s));
}

// ---- Frames

QCoro::Task<> HomeScreenState::applyFrameType(FrameType type)
{
    if (!m_imageStore || !m_frameStore)
        co_return;
    if (type == FrameType::none) {
        m_imageStore->setCurrentFrameType(std::nullopt);
        m_imageStore->applyFrameType(FrameType::none);
        rebuild();
        showSnack(tv::tr(u"הוסרו כל המסגרות"_s));
        co_return;
    }
    if (!m_frameStore->hasFrameFile(type)) {
        co_await uploadFrameFile(type);
        co_return;
    }
    m_imageStore->setCurrentFrameType(type);
    m_imageStore->applyFrameType(type);
    rebuild();
    if (type == FrameType::polaroid)
        showSnack(tv::tr(u"הוחלה מסגרת פולארויד"_s));
    else
        showSnack(tv::tr(u"הוחלה מסגרת: {0}"_s, {frameTypeLabel(type)}));
}

QCoro::Task<std::optional<Result<>>> HomeScreenState::pickAndSetFrameFile(FrameType type, QString title)
{
    QPointer<HomeScreenState> guard(this);
    co_await afterThisEvent();
    platform::FilePicker *picker = plugins() ? plugins()->filePicker() : nullptr;
    if (!guard || !picker || !m_frameStore || !m_imageStore)
        co_return std::nullopt;
    platform::FilePickerOptions options;
    options.title = title;
    if (m_prefs) {
        if (std::optional<QString> folder = m_prefs->getString(kLastFrameDirKey))
            options.initialFolder = *folder;
    }
    options.extensions = {u"png"_s};
    const QStringList chosen = picker->pickFiles(dialogParent(), options);
    if (chosen.isEmpty() || chosen.front().isEmpty())
        co_return std::nullopt;
    if (!guard)
        co_return std::nullopt;
    if (m_prefs)
        m_prefs->setString(kLastFrameDirKey, QFileInfo(chosen.front()).absolutePath());
    Result<> set = co_await m_frameStore->setFrameFile(type, chosen.front());
    if (!guard)
        co_return std::nullopt;
    co_return set;
}

QCoro::Task<> HomeScreenState::uploadFrameFile(FrameType type)
{
    const QString title = tv::tr(u"בחר מסגרת {0}"_s, {frameTypeLabel(type)});
    const std::optional<Result<>> set = co_await pickAndSetFrameFile(type, title);
    if (!set)
        co_return;
    if (!set->isSuccess()) {
        showSnack(tv::tr(u"שגיאה בהעלאת מסגרת: {0}"_s, {set->failure().message}));
        co_return;
    }
    m_imageStore->setCurrentFrameType(type);
    m_imageStore->applyFrameType(type);
    rebuild();
    showSnack(tv::tr(u"הועלתה והוחלה מסגרת: {0}"_s, {frameTypeLabel(type)}));
}

QCoro::Task<> HomeScreenState::replaceFrameFile(FrameType type)
{
    const QString title = tv::tr(u"בחר מסגרת חדשה עבור {0}"_s, {frameTypeLabel(type)});
    const std::optional<Result<>> set = co_await pickAndSetFrameFile(type, title);
    if (!set)
        co_return;
    if (!set->isSuccess()) {
        showSnack(tv::tr(u"שגיאה בהחלפת מסגרת: {0}"_s, {set->failure().message}));
        co_return;
    }
    // Photos of mixed kinds keep their kinds: only an event that is all of
    // this kind takes the new file at once.
    if (m_imageStore->commonFrameType() == type)
        m_imageStore->applyFrameType(type);
    rebuild();
    showSnack(tv::tr(u"מסגרת {0} הוחלפה בהצלחה"_s, {frameTypeLabel(type)}));
}

void HomeScreenState::deleteFrameFile(FrameType type)
{
    if (!m_frameStore || !m_imageStore)
        return;
    m_frameStore->clearFrameFile(type);
    const int cleared = m_imageStore->clearFrameType(type);
    if (m_imageStore->currentFrameType() == type)
        m_imageStore->setCurrentFrameType(std::nullopt);
    rebuild();
    showSnack(tv::tr(u"מסגרת {0} נמחקה • הוסרה מ-{1} תמונות"_s, {frameTypeLabel(type), QString::number(cleared)}));
}

QCoro::Task<> HomeScreenState::openFrameOptions(FrameType type)
{
    QPointer<HomeScreenState> guard(this);
    FrameOptionsSheet sheet;
    sheet.type = type;
    sheet.onReplace = [guard, type] {
        if (guard)
            guard->replaceFrameFile(type);
    };
    sheet.onDelete = [guard, type] {
        if (guard)
            guard->confirmDeleteFrame(type);
    };
    co_await showFrameOptionsSheet(dialogParent(), std::move(sheet));
}

QCoro::Task<> HomeScreenState::confirmDeleteFrame(FrameType type)
{
    QPointer<HomeScreenState> guard(this);
    const QString text = tv::tr(u"האם אתה בטוח שברצונך למחוק את מסגרת {0}?"_s, {frameTypeLabel(type)}) + u"\n\n"_s
        + tv::tr(u"פעולה זו תסיר את המסגרת מכל התמונות ותמחק את קובץ המסגרת."_s);
    const bool confirmed = co_await showConfirmDialog(dialogParent(), tv::tr(u"מחיקת מסגרת"_s), text,
                                                      tv::tr(u"ביטול"_s), tv::tr(u"מחק"_s), true);
    if (guard && confirmed)
        deleteFrameFile(type);
}

// ---- Control bar

void HomeScreenState::openMagnetSizeDialog()
{
    // The size picker comes with the page planning's screens.
    showSnack(notAvailableFailure().message);
}

void HomeScreenState::resetAllCopies()
{
    if (m_imageStore)
        m_imageStore->setAllDuplicateCounts(0);
    rebuild();
}

QCoro::Task<> HomeScreenState::openEnlargements()
{
    QPointer<HomeScreenState> guard(this);
    routeOpen = true;
    rebuild();
    if (m_photoEditStore)
        m_photoEditStore->setStrokeFit(false);
    if (m_view.openRoute)
        co_await m_view.openRoute(routes::enlargements);
    if (!guard)
        co_return;
    if (m_photoEditStore)
        m_photoEditStore->setStrokeFit(true);
    routeOpen = false;
    rebuild();
    co_await loadStarredCount();
}

QCoro::Task<> HomeScreenState::openCollageWhenReady()
{
    QPointer<HomeScreenState> guard(this);
    const bool ready = co_await awaitLookProcessing(dialogParent(), tv::tr(u"הקולאז׳ ייפתח כשהעיבוד יסתיים"_s));
    if (!guard || !ready || !m_view.openRoute)
        co_return;
    co_await m_view.openRoute(routes::collage);
    if (guard)
        rebuild();
}

void HomeScreenState::countCopies()
{
    if (!m_imageStore || m_imageStore->images().isEmpty()) {
        showSnack(tv::tr(u"אין תמונות לניתוח"_s));
        return;
    }
    showSnack(notAvailableFailure().message);
}

void HomeScreenState::openAiStudioFromHome()
{
    showSnack(notAvailableFailure().message);
}

// ---- Import

QCoro::Task<> HomeScreenState::pickAndImport()
{
    co_await reportingImportErrors(pickFilesAndImport());
}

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
    QPointer<HomeScreenState> guard(this);
    co_await afterThisEvent();
    platform::FilePicker *picker = plugins() ? plugins()->filePicker() : nullptr;
    if (!guard || !picker)
        co_return;
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחר תמונות"_s);
    options.initialFolder = loadLastImportDir(m_prefs);
    options.multiple = true;
    options.extensions = importExtensions();
    QStringList chosen = picker->pickFiles(dialogParent(), options);
    chosen.removeAll(QString());
    if (!guard || chosen.isEmpty())
        co_return;
    saveLastImportDir(QFileInfo(chosen.front()).absolutePath(), m_prefs);
    const bool hasRaw = std::any_of(chosen.begin(), chosen.end(), &RawDevelopService::isRawPath);
    co_await runReplacingImport(chosen, hasRaw);
}

QCoro::Task<> HomeScreenState::runReplacingImport(QStringList paths, bool hasRaw)
{
    if (!m_imageStore)
        co_return;
    co_await reportingImportErrors(replaceWithImport(paths, hasRaw));
}

void HomeScreenState::importFailed(const QString &message)
{
    uploading = false;
    uploadHasRaw = false;
    rebuild();
    showSnack(tv::tr(u"שגיאה בהעלאת תמונות: {0}"_s, {message}));
}

QCoro::Task<> HomeScreenState::replaceWithImport(QStringList paths, bool hasRaw)
{
    m_imageStore->archiveAndClear();
    if (m_photoEditStore)
        m_photoEditStore->resetKeepingStrokeDefault();
    if (m_frameStore)
        m_frameStore->resetTweaks();

    uploading = true;
    copiesOnlyFilter = false;
    ++importCounter;
    uploadDone = 0;
    uploadTotal = int(paths.size());
    uploadHasRaw = hasRaw;
    uploadStartedAt = m_clock.steadyNow();
    lastProgressAt.reset();
    const int generation = ++importGeneration;

    QPointer<HomeScreenState> guard(this);
    auto isCancelled = [guard, generation] { return !guard || guard->cancelledGeneration == generation; };
    auto onProgress = [guard](int done, int total, const QString &) {
        if (guard)
            guard->onImportProgress(done, total);
    };
    QCoro::Task<Result<QList<ImageItem>>> running =
        m_imageStore->addImages(paths, startFromZero ? 0 : 1, isCancelled, onProgress);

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
    if (hasRaw && generation == importGeneration) {
        uploading = false;
        uploadHasRaw = false;
    }
    rebuild();
    QStringList shown;
    for (const ImageItem &photo : m_imageStore->images())
        shown << photo.path();
    PhotoThumbnails::instance().prefetch(shown);
    if (!result.isSuccess())
        showSnack(tv::tr(u"חלק מהתמונות לא הועלו: {0}"_s, {result.failure().message}));
    else if (cancelledGeneration == generation)
        showSnack(tv::tr(u"הטעינה בוטלה"_s));
    else
        showSnack(tv::tr(u"הועלו {0} תמונות"_s, {QString::number(result.value().size())}));
}

void HomeScreenState::onImportProgress(int done, int total)
{
    const Clock::SteadyTime now = m_clock.steadyNow();
    // The final report always counts: it is the one that says "done".
    if (lastProgressAt && now - *lastProgressAt < kProgressInterval && done != total)
        return;
    lastProgressAt = now;
    uploadDone = done;
    uploadTotal = total;
    if (uploading)
        rebuild();
}

void HomeScreenState::cancelUpload()
{
    cancelledGeneration = importGeneration;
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
    if (routeOpen || !m_frameStore)
        co_return;
    QPointer<HomeScreenState> guard(this);
    const DroppedFiles dropped = co_await classifyDroppedFiles(paths);
    if (!guard)
        co_return;

    if (!dropped.frames.isEmpty()) {
        bool hasPortrait = m_frameStore->hasFrameFile(FrameType::portrait);
        bool hasLandscape = m_frameStore->hasFrameFile(FrameType::landscape);
        bool hasPolaroid = m_frameStore->hasFrameFile(FrameType::polaroid);
        for (const QString &path : dropped.frames) {
            const FrameTypeGuess guess = co_await inferFrameType(path, afterLastSlash(path));
            if (!guard)
                co_return;
            FrameType type = frameTypeOf(guess.type);
            // An unsure guess fills the kind that is still missing, so that
            // a pair of frames dropped together ends up as one of each.
            if (guess.uncertain) {
                if (type == FrameType::portrait && hasPortrait && !hasLandscape)
                    type = FrameType::landscape;
                else if (type == FrameType::landscape && hasLandscape && !hasPortrait)
                    type = FrameType::portrait;
            }
            const Result<> set = co_await m_frameStore->setFrameFile(type, path);
            if (!guard)
                co_return;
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
        showSnack(tv::tr(u"מסגרות נרשמו: אורך {0} • רוחב {1}{2}"_s,
                         {hasPortrait ? yes : no, hasLandscape ? yes : no,
                          hasPolaroid ? tv::tr(u" • פולארויד כן"_s) : QString()}));
    }

    if (!dropped.photos.isEmpty()) {
        if (dropAddsImages) {
            addDroppedImages(dropped.photos);
        } else {
            const bool hasRaw =
                std::any_of(dropped.photos.begin(), dropped.photos.end(), &RawDevelopService::isRawPath);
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
    return RawDevelopService::rawSourceOf(photo.path()).value_or(photo.path());
}

QHash<QString, QString> HomeScreenState::sourcePathToId() const
{
    QHash<QString, QString> map;
    if (!m_imageStore)
        return map;
    for (const ImageItem &photo : m_imageStore->images())
        map.insert(sourcePathOf(photo), photo.id());
    return map;
}

QCoro::Task<> HomeScreenState::addDroppedImages(QStringList paths)
{
    if (!m_imageStore)
        co_return;
    const QHash<QString, QString> onScreen = sourcePathToId();
    QStringList fresh;
    for (const QString &path : paths) {
        const auto known = onScreen.constFind(path);
        if (known != onScreen.constEnd()) {
            if (const std::optional<ImageItem> photo = m_imageStore->findById(*known)) {
                logIfFailed(m_imageStore->setDuplicateCount(photo->id(), photo->duplicateCount() + 1));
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
    ImageStore *store = m_imageStore;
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
    for (const QString &path : fresh)
        extra.insert(path, pendingDropCounts.take(path));
    for (const ImageItem &photo : m_imageStore->images()) {
        const auto kept = extra.constFind(sourcePathOf(photo));
        if (kept != extra.constEnd() && *kept > 0)
            logIfFailed(m_imageStore->setDuplicateCount(photo.id(), *kept + photo.duplicateCount()));
    }
    rebuild();
    QStringList added;
    if (result.isSuccess()) {
        for (const ImageItem &photo : result.value())
            added << photo.path();
    }
    PhotoThumbnails::instance().prefetch(added);
    if (!result.isSuccess())
        showSnack(tv::tr(u"חלק מהתמונות לא הועלו: {0}"_s, {result.failure().message}));
}

// ---- Top bar

void HomeScreenState::addGridColumn()
{
    if (gridColumns >= HomePreferences::kMaxGridZoom)
        return;
    gridColumns += 1;
    rebuild();
    HomePreferences::saveHomeGridZoom(m_prefs, gridColumns);
}

void HomeScreenState::removeGridColumn()
{
    if (gridColumns <= HomePreferences::kMinGridZoom)
        return;
    gridColumns -= 1;
    rebuild();
    HomePreferences::saveHomeGridZoom(m_prefs, gridColumns);
}

QCoro::Task<> HomeScreenState::openRecentPrints()
{
    if (!m_imageStore)
        co_return;
    RecentPrintsInputs inputs;
    inputs.entries = m_imageStore->recentPrints();
    if (inputs.entries.isEmpty()) {
        showSnack(tv::tr(u"אין הדפסות אחרונות"_s));
        co_return;
    }
    QPointer<HomeScreenState> guard(this);
    ImageStore *store = m_imageStore;
    inputs.isOnScreen = [guard, store](const QString &path) {
        if (!guard)
            return false;
        const QList<ImageItem> images = store->images();
        return std::any_of(images.begin(), images.end(), [&](const ImageItem &p) { return p.path() == path; });
    };
    inputs.onAddCopy = [guard](const ImageItem &photo) { return guard && guard->addCopyFromHistory(photo); };
    co_await showRecentPrintsDialog(dialogParent(), std::move(inputs));
    if (guard)
        rebuild();
}

bool HomeScreenState::addCopyFromHistory(const ImageItem &photo)
{
    if (!m_imageStore)
        return false;
    if (!QFileInfo(photo.path()).isFile()) {
        showSnack(tv::tr(u"קובץ התמונה לא נמצא בדיסק"_s));
        return false;
    }
    const QList<ImageItem> images = m_imageStore->images();
    if (std::any_of(images.begin(), images.end(), [&](const ImageItem &p) { return p.path() == photo.path(); }))
        return false;
    const ImageItem added = m_imageStore->addCopyOf(photo, startFromZero ? 0 : 1);
    if (m_photoEditStore) {
        m_photoEditStore->setEffects(added.id(), m_photoEditStore->effectsFor(photo.id()));
        if (m_photoEditStore->hasStylePreset(photo.id()))
            m_photoEditStore->setStylePreset(added.id(), m_photoEditStore->stylePresetOf(photo.id()));
    }
    rebuild();
    showSnack(tv::tr(u"התמונה נוספה לתמונות שעל המסך"_s));
    return true;
}

QCoro::Task<> HomeScreenState::editPricePerPage()
{
    QPointer<HomeScreenState> guard(this);
    const std::optional<QString> typed = co_await showPricePerPageDialog(dialogParent(), moneyText(pricePerPage));
    if (!guard || !typed)
        co_return;
    const std::optional<double> price = parsePricePerPage(*typed);
    if (!price) {
        showSnack(tv::tr(u"ערך מחיר לא תקין"_s));
        co_return;
    }
    savePricePerPage(m_prefs, *price);
    pricePerPage = *price;
    rebuild();
}

QCoro::Task<> HomeScreenState::confirmAndResetEvent()
{
    QPointer<HomeScreenState> guard(this);
    const bool reset = co_await showConfirmDialog(dialogParent(), tv::tr(u"איפוס אירוע"_s),
                                                  tv::tr(u"לאפס את מונה הדפים והזמן מהתחלה?"_s),
                                                  tv::tr(u"ביטול"_s), tv::tr(u"איפוס"_s));
    if (!guard || !reset || !m_printStatistics)
        co_return;
    co_await m_printStatistics->resetEvent();
    if (guard)
        rebuild();
}

void HomeScreenState::openStatistics()
{
    if (m_view.openRoute)
        m_view.openRoute(routes::statistics);
}

void HomeScreenState::openFrameDesigner()
{
    if (m_view.openRoute)
        m_view.openRoute(routes::frameDesigner);
}

QCoro::Task<> HomeScreenState::openSettings()
{
    if (!m_view.openRoute)
        co_return;
    QPointer<HomeScreenState> guard(this);
    co_await m_view.openRoute(routes::settings);
    if (!guard)
        co_return;
    reloadCopySettings();
    reloadStartFromZero();
}

void HomeScreenState::showAbout()
{
    // The about dialog comes with the settings screen.
    showSnack(notAvailableFailure().message);
}

// ---- Keyboard

QList<HomeScreenState::Shortcut> HomeScreenState::buildShortcuts()
{
    // Each key also from the keypad; Shift only where it is part of the key
    // on most layouts (+, _) or changes nothing (\\), so that Shift+arrow or
    // Shift+digit stays free.
    auto keys = [](std::initializer_list<Qt::Key> list, bool withShift) {
        QList<QKeySequence> out;
        for (Qt::Key key : list) {
            for (Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
                out << QKeySequence(QKeyCombination(held, key));
                if (withShift)
                    out << QKeySequence(QKeyCombination(held | Qt::ShiftModifier, key));
            }
        }
        return out;
    };
    QList<Shortcut> table;
    table.push_back({keys({Qt::Key_Right, Qt::Key_Space}, false), [this] { moveHighlight(+1); }});
    table.push_back({keys({Qt::Key_Left}, false), [this] { moveHighlight(-1); }});
    table.push_back({keys({Qt::Key_Down}, false), [this] { moveHighlightRow(true); }});
    table.push_back({keys({Qt::Key_Up}, false), [this] { moveHighlightRow(false); }});
    for (int digit = 0; digit <= 9; ++digit)
        table.push_back({keys({Qt::Key(Qt::Key_0 + digit)}, false), [this, digit] { setCopiesFromKey(digit); }});
    table.push_back({keys({Qt::Key_Equal, Qt::Key_Plus}, true), [this] { stepExposureFromKeys(true); }});
    // Shift+"-" is "_" on most layouts.
    table.push_back({keys({Qt::Key_Minus, Qt::Key_Underscore}, true), [this] { stepExposureFromKeys(false); }});
    // Before/after of the editing looks exists only in the advanced edit
    // mode, which is not built yet: basic mode does nothing, but the key is
    // the screen's.
    table.push_back({keys({Qt::Key_Backslash}, true), [] {}});
    return table;
}

bool HomeScreenState::handleKey(QKeyEvent *event)
{
    if (m_shortcuts.isEmpty())
        m_shortcuts = buildShortcuts();
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::KeypadModifier | Qt::ShiftModifier);
    if (held != event->modifiers())
        return false;
    // A layout whose backslash is another key still types it.
    const Qt::Key key = event->text() == u"\\"_s ? Qt::Key_Backslash : Qt::Key(event->key());
    const QKeySequence pressed(QKeyCombination(held, key));
    for (const Shortcut &entry : std::as_const(m_shortcuts)) {
        if (entry.keys.contains(pressed)) {
            entry.action();
            return true;
        }
    }
    return false;
}

void HomeScreenState::moveHighlight(int delta)
{
    const QList<ImageItem> visible = visibleImages();
    if (visible.isEmpty())
        return;
    int current = -1;
    for (int i = 0; i < visible.size(); ++i) {
        if (visible[i].id() == highlightedImageId)
            current = i;
    }
    const int target = stepHighlight(int(visible.size()), current, delta);
    highlightedImageId = visible[target].id();
    rebuild();
    focusGrid();
    scrollToHighlighted();
}

void HomeScreenState::moveHighlightRow(bool down)
{
    const QList<ImageItem> visible = visibleImages();
    if (visible.isEmpty())
        return;
    int current = -1;
    for (int i = 0; i < visible.size(); ++i) {
        if (visible[i].id() == highlightedImageId)
            current = i;
    }
    if (!highlightedImageId || current < 0) {
        highlightedImageId = visible.front().id();
        rebuild();
        focusGrid();
        scrollToHighlighted();
        return;
    }
    PhotoGrid *grid = m_view.grid ? m_view.grid() : nullptr;
    QList<std::optional<QRectF>> rects;
    for (const ImageItem &photo : visible) {
        std::optional<QRect> rect = grid ? grid->cardRectInWindow(photo.id()) : std::nullopt;
        rects << (rect ? std::optional<QRectF>(QRectF(*rect)) : std::nullopt);
    }
    if (!rects[current]) {
        moveHighlight(down ? +1 : -1);
        return;
    }
    const int target = nearestInNextRow(rects, current, down);
    if (target < 0)
        return;
    highlightedImageId = visible[target].id();
    rebuild();
    focusGrid();
    scrollToHighlighted();
}

void HomeScreenState::setCopiesFromKey(int digit)
{
    if (!highlightedImageId)
        return;
    setCopies(*highlightedImageId, digit);
    if (autoAdvanceOnCopy)
        moveHighlight(+1);
}

void HomeScreenState::stepExposureFromKeys(bool up)
{
    std::optional<QString> target = editPanelOpen && selectedImageId ? selectedImageId : highlightedImageId;
    if (!target || !m_photoEditStore)
        return;
    // Basic edit mode (the advanced mode comes with the look engine): five
    // points of the exposure effect per key press.
    const double current = m_photoEditStore->effectsFor(*target).valueOf(EffectType::exposure);
    const double next = std::clamp(current + (up ? 5.0 : -5.0), -100.0, 100.0);
    if (next != current)
        m_photoEditStore->setEffect(*target, EffectType::exposure, next);
    rebuild();
}

void HomeScreenState::trackHeaderHeight(double height)
{
    if (!(height > 0) || std::abs(height - controlBarHeight) <= 0.5)
        return;
    controlBarHeight = height;
    rebuild();
}

} // namespace tv
