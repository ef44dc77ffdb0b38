/*
 * Decides what the photo tray lists and turns its clicks into changes of the collage.
 * PhotoTrayState builds three lists, from the event's images, the starred photos and the project's
 * library, and announces them with rebuilt. It does not edit the project itself: it asks the
 * controller, whose changed signal leads back to a rebuild when the signature differs. Adding,
 * filling, loading and picking are coroutines, and those that go on working after a wait first
 * check that the objects they need still exist. pickCollagePhotos() stands apart from the state
 * and takes chosen files through raw development into a cell or the library.
 */
#include "app/collage/photo_tray_state.h"

#include "app/collage/collage_controller.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "platform/plugins.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Shared by every tray in the process and kept when one closes. It is written when a tab is chosen
// or new library files arrive, not when start() or loadStarred() picks a tab by itself, so empty
// means there is no choice to respect yet.
std::optional<int> g_rememberedTab;

QString cannotOpenText()
{
    return tv::tr(u"לא ניתן לפתוח את הקובץ"_s);
}

QString noFreeCellText()
{
    return tv::tr(u"אין תא פנוי — סמנו תמונה בקולאז׳ כדי להחליף אותה, או בחרו פריסה עם יותר תמונות"_s);
}

QString cellsFullText()
{
    return tv::tr(u"כל התאים כבר מלאים"_s);
}

QString listUsedUpText()
{
    return tv::tr(u"אין עוד תמונות ברשימה הזו"_s);
}

QSet<QString> pathsInCollage(const CollageProject &project)
{
    QSet<QString> paths;
    for (const CollageSlot &photo : CollageController::photosInLayout(project))
        paths.insert(photo.path);
    return paths;
}

TrayPhoto trayPhotoOf(const ImageItem &item)
{
    const std::optional<QString> &thumbnail = item.thumbnailPath();
    // A missing or empty thumbnail path falls back to the photo's own path. The grid compares the
    // two paths to tell whether there is a second file to try.
    return {item.path(), thumbnail && !thumbnail->isEmpty() ? *thumbnail : item.path()};
}

} // namespace

PhotoTrayState::PhotoTrayState(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    if (!m_links.loadStarred)
        m_links.loadStarred = [] { return StarredStore::load(); };
}

std::optional<int> PhotoTrayState::rememberedTab()
{
    return g_rememberedTab;
}

void PhotoTrayState::resetRememberedTabForTesting()
{
    g_rememberedTab.reset();
}

void PhotoTrayState::start()
{
    // A second call must not connect to the controller again, or each change would be handled
    // twice.
    if (m_started)
        return;
    m_started = true;
    const bool eventEmpty = !m_links.images || m_links.images->images().isEmpty();
    // A remembered tab wins. Otherwise the event tab opens when the event has images and the
    // computer tab when it has none.
    m_tab = g_rememberedTab ? *g_rememberedTab : (eventEmpty ? computerTab : eventTab);
    const ProjectPtr &project = m_links.controller->project();
    // The starting point is recorded before connecting, so files already in the library don't
    // count as new and pull the view to the computer tab.
    m_lastLibraryCount = project ? int(project->library().size()) : 0;
    m_lastSignature = signature();
    connect(m_links.controller, &CollageController::changed, this, &PhotoTrayState::onControllerChanged);
    // Runs after the tab is set because it reads and may change it. The rebuild below shows the
    // other lists without waiting for the starred ones.
    QCoro::Task<> load = loadStarred();
    Q_UNUSED(load);
    rebuild();
}

void PhotoTrayState::chooseTab(int tab)
{
    m_tab = tab;
    g_rememberedTab = tab;
    rebuild();
}

// A source that is absent, such as no image store or no project, gives an empty list rather than
// an error.
QList<TrayPhoto> PhotoTrayState::trayPhotosFor(int tab) const
{
    QList<TrayPhoto> out;
    if (tab == eventTab && m_links.images) {
        for (const ImageItem &item : m_links.images->images())
            out << trayPhotoOf(item);
    } else if (tab == starredTab) {
        for (const ImageItem &item : m_starred)
            out << trayPhotoOf(item);
    } else if (tab == computerTab) {
        if (const ProjectPtr &project = m_links.controller->project()) {
            for (const QString &path : project->library())
                out << TrayPhoto {path, path};
        }
    }
    return out;
}

// Sums up what the tray shows of the project. Cells a, empty, b with c outside and 4 library files
// give "a||b#c#4". An empty cell keeps its place, so moving a photo to another cell changes the
// text too.
QString PhotoTrayState::signature() const
{
    const ProjectPtr &project = m_links.controller->project();
    if (!project)
        return {};
    QStringList cells;
    for (const auto &slot : project->cellSlots())
        cells << (slot ? slot->path : QString());
    QStringList outside;
    for (const CollageSlot &photo : project->overflow())
        outside << photo.path;
    return cells.join(u'|') + u'#' + outside.join(u'|') + u'#' + QString::number(project->library().size());
}

void PhotoTrayState::onControllerChanged()
{
    const QString now = signature();
    // The controller also reports changes that leave the photos where they were. Those end here,
    // which spares rebuilding three lists and repainting the tray.
    if (now == m_lastSignature)
        return;
    m_lastSignature = now;
    const ProjectPtr &project = m_links.controller->project();
    const int libraryCount = project ? int(project->library().size()) : 0;
    // New files from the computer (the picker or a drop on the canvas):
    // show them where they are.
    if (libraryCount > m_lastLibraryCount) {
        m_tab = computerTab;
        g_rememberedTab = computerTab;
    }
    // Updated on shrinking as well, so after going from 5 files to 3 the next added file again
    // counts as growth.
    m_lastLibraryCount = libraryCount;
    rebuild();
}

void PhotoTrayState::rebuild()
{
    // The hidden tabs are rebuilt too, because their labels show counts. The signal comes after
    // the loop, so listeners never see a mix of old and new lists.
    for (int tab = 0; tab < 3; ++tab)
        m_lists.at(size_t(tab)) = trayPhotosFor(tab);
    emit rebuilt();
}

QCoro::Task<> PhotoTrayState::loadStarred()
{
    // The tray may be closed while the store loads, so no member may be touched after the wait
    // until this pointer has been checked.
    QPointer<PhotoTrayState> self(this);
    QCoro::Task<QList<ImageItem>> loading = m_links.loadStarred();
    const QList<ImageItem> loaded = co_await loading;
    if (!self)
        co_return;
    QList<ImageItem> kept;
    for (const ImageItem &item : loaded) {
        // Starred entries can outlast their files; those whose file is gone are dropped instead of
        // showing as broken tiles.
        if (!item.path().isEmpty() && QFileInfo::exists(item.path()))
            kept << item;
    }
    m_starred = kept;
    m_starredLoaded = true;
    const ProjectPtr &project = m_links.controller->project();
    const bool eventEmpty = !m_links.images || m_links.images->images().isEmpty();
    const bool libraryEmpty = !project || project->library().isEmpty();
    // Moves to the starred tab only when no tab has been remembered, the view is still on the
    // computer tab, and neither the event nor the library has anything to show. An existing choice
    // is never overridden.
    if (!g_rememberedTab && m_tab == computerTab && eventEmpty && libraryEmpty && !kept.isEmpty())
        m_tab = starredTab;
    rebuild();
}

void PhotoTrayState::message(const QString &text)
{
    if (m_links.showMessage)
        m_links.showMessage(text, std::nullopt);
}

// The path is taken by value because the coroutine can outlive the signal that passed it. A photo
// in a cell or outside the layout is taken out; otherwise it is added and the selection moves on.
QCoro::Task<> PhotoTrayState::toggleInCollage(QString path)
{
    CollageController *controller = m_links.controller;
    const ProjectPtr project = controller->project();
    if (!project)
        co_return;
    const CollageSlots &cells = project->cellSlots();
    const int count = int(cells.size());
    for (int i = 0; i < count; ++i) {
        if (cells.at(i) && cells.at(i)->path == path) {
            // Removes the first match only, so a photo that fills two cells needs two clicks to
            // leave both.
            controller->removePhotoAt(i);
            co_return;
        }
    }
    for (const CollageSlot &photo : project->overflow()) {
        if (photo.path == path) {
            controller->removePhotoByPath(path);
            co_return;
        }
    }
    const std::optional<int> selected = controller->selectedSlotIndex();
    // The selection may be missing or lie beyond the cells of this layout; then it plays no part
    // in the choice of target.
    const bool selectedInside = selected && *selected >= 0 && *selected < count;
    std::optional<int> target;
    // The target is the selected cell if empty, else the first empty cell, else the selected cell,
    // whose photo gives way. With cells a, empty, b, empty, selecting 3 gives 3 and selecting 0
    // gives 1. With no empty cell and no selection there is no target.
    if (selectedInside && !cells.at(*selected))
        target = *selected;
    for (int i = 0; !target && i < count; ++i) {
        if (!cells.at(i))
            target = i;
    }
    if (!target && selectedInside)
        target = *selected;
    if (!target) {
        message(noFreeCellText());
        co_return;
    }
    // Tray and controller can go away separately during the wait. The next selection needs just
    // the controller, the error message needs the tray, so each has its own check.
    QPointer<PhotoTrayState> self(this);
    QPointer<CollageController> guard(controller);
    QCoro::Task<AddPhotosResult> adding = controller->addPhotos(QStringList {path}, target, false);
    const AddPhotosResult result = co_await adding;
    if (!guard)
        co_return;
    // One path was passed in, so a failure count of 1 means this photo could not be added, and the
    // selection stays where it was.
    if (result.failed == 1) {
        if (self)
            message(cannotOpenText());
        co_return;
    }
    // Read again, since the project held from before the wait does not show the added photo.
    const ProjectPtr now = controller->project();
    if (!now)
        co_return;
    const int cellCount = int(now->cellSlots().size());
    // Looks for the next empty cell after the target and wraps round: with 4 cells and target 3 it
    // tries 0, 1, 2. Repeated clicks thus fill one cell after another. With none empty the target
    // itself is selected.
    int next = *target;
    for (int k = 1; k < cellCount; ++k) {
        const int i = (*target + k) % cellCount;
        if (!now->cellSlots().at(i)) {
            next = i;
            break;
        }
    }
    controller->selectSlot(next);
}

QCoro::Task<> PhotoTrayState::autoFill(QList<TrayPhoto> photos)
{
    CollageController *controller = m_links.controller;
    const ProjectPtr project = controller->project();
    if (!project)
        co_return;
    const QSet<QString> inCollage = pathsInCollage(*project);
    // With 9 cells and 6 filled, 3 are empty and at most 3 candidates are gathered. Photos already
    // in the collage and repeats within the list are passed over and don't use up a place.
    const int empty = int(project->cellSlots().size()) - controller->filledCount();
    QStringList candidates;
    for (const TrayPhoto &photo : photos) {
        if (candidates.size() >= empty)
            break;
        if (!inCollage.contains(photo.path) && !candidates.contains(photo.path))
            candidates << photo.path;
    }
    // Tested before the candidates, because a full layout also leaves that list empty and would
    // then get the message about the list being used up.
    if (empty <= 0) {
        message(cellsFullText());
        co_return;
    }
    if (candidates.isEmpty()) {
        message(listUsedUpText());
        co_return;
    }
    QCoro::Task<AddPhotosResult> adding = controller->addPhotos(candidates);
    co_await adding;
}

const QStringList &collagePickerExtensions()
{
    // Built on the first call and kept, so later calls return the same list with the raw formats
    // appended.
    static const QStringList extensions = [] {
        QStringList out {u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s};
        out << RawDevelopService::rawExtensions();
        return out;
    }();
    return extensions;
}

namespace {

QString pickerTitle()
{
    return tv::tr(u"בחירת תמונות לקולאז׳"_s);
}

QString overflowText(int count)
{
    return tv::tr(u"{0} תמונות לא נכנסו לפריסה"_s, QStringList {QString::number(count)});
}

QString failuresText(int count)
{
    return tv::tr(u"{0} קבצים לא נפתחו"_s, QStringList {QString::number(count)});
}

QString fitLayoutLabel()
{
    return tv::tr(u"התאמת פריסה"_s);
}

void show(const PickPhotosLinks &links, const QString &text, std::optional<SnackAction> action = std::nullopt)
{
    if (links.showMessage)
        links.showMessage(text, std::move(action));
}

bool shown(const PickPhotosLinks &links)
{
    // A caller that gives no check counts as still on screen.
    return !links.stillShown || links.stillShown();
}

} // namespace

QCoro::Task<> pickCollagePhotos(PickPhotosLinks links, std::optional<int> target)
{
    if (!links.picker || !links.controller)
        co_return;
    platform::FilePickerOptions options;
    options.title = pickerTitle();
    options.extensions = collagePickerExtensions();
    // A target cell takes a single photo, so the dialog allows several files only when no cell was
    // named.
    options.multiple = !target;
    const QStringList picked = links.picker->pickFiles(links.window, options);
    // The dialog can stay open for long, and whoever opened it may be gone when it returns; the
    // picked files are then dropped.
    if (!shown(links))
        co_return;
    QStringList paths;
    for (const QString &path : picked) {
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty())
        co_return;
    // The raw pointer in the links can't tell whether the controller still exists, so this one is
    // tested after each wait below.
    QPointer<CollageController> controller(links.controller);
    std::pair<int, QStringList> developed;
    if (links.developAll) {
        QCoro::Task<std::pair<int, QStringList>> developing = links.developAll(paths);
        developed = co_await developing;
    } else {
        QCoro::Task<std::pair<int, QStringList>> developing = RawDevelopService::developAll(paths);
        developed = co_await developing;
    }
    if (!shown(links) || !controller)
        co_return;
    // The result pairs the number of files that failed to develop with the paths that can be used;
    // only the latter go on.
    const auto &[developFailures, usable] = developed;
    if (usable.isEmpty()) {
        show(links, cannotOpenText());
        co_return;
    }
    const ProjectPtr project = controller->project();
    if (!project)
        co_return;
    const bool targetInside = target && *target >= 0 && *target < project->cellSlots().size();
    // A filled target has its photo replaced by the first usable file. An empty or out-of-range
    // target, or none, goes on to the general add below.
    if (targetInside && project->cellSlots().at(*target)) {
        QCoro::Task<bool> replacing = controller->replaceSlotPhoto(*target, usable.first());
        const bool replaced = co_await replacing;
        if (!controller)
            co_return;
        // The files join the library even if the replacement failed, so they can still be tried
        // from the tray.
        controller->addToLibrary(usable);
        if (!replaced && shown(links))
            show(links, cannotOpenText());
        co_return;
    }
    QCoro::Task<AddPhotosResult> adding = controller->addPhotos(usable, target, true);
    const AddPhotosResult result = co_await adding;
    if (!shown(links) || !controller)
        co_return;
    // Adds up the failures of both stages: 1 undeveloped and 2 unopened files are reported as 3.
    // At most one message is shown, and failures come before photos that found no cell.
    const int failures = result.failed + developFailures;
    if (failures > 0) {
        show(links, failuresText(failures));
    } else if (result.overflowed > 0) {
        // The button in the message may be pressed long after this coroutine has ended, so the
        // action holds a guarded pointer and does nothing once the controller is gone.
        QPointer<CollageController> fit = controller;
        SnackAction action {fitLayoutLabel(), [fit] {
                                if (fit)
                                    fit->fitLayoutToPhotos();
                            }};
        show(links, overflowText(result.overflowed), std::move(action));
    }
}

} // namespace tv
