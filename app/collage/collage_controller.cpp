/*
 * Holds the current collage as a shared, constant project, and an edit replaces it with a changed
 * copy. setProject keeps the old pointer for undo; onProjectChanged then settles the selection,
 * the decoded photos and the autosave timer before it emits changed. A drag calls beginGesture,
 * writes its steps without undo and calls endGesture, so it becomes one undo step. Edits do
 * nothing until restoreOrCreate has set the first project. Photos load in coroutines, which must
 * check after a wait that the controller still exists and read the project anew.
 */
#include "app/collage/collage_controller.h"

#include "app/collage/collage_layouts.h"
#include "app/collage/collage_painter.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/clock.h"
#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace tv {

QString defaultCollageAutosaveFile()
{
    return platform::appFolderPath(platform::AppFolder::Support) + u"/collage/current_collage.json"_s;
}

// The cache, the random source and the timer are built from m_links, so m_links has to be declared
// before them in the class. The clock is used at once and must not be null. A given seed makes the
// run of random mosaics repeatable.
CollageController::CollageController(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_cache(m_links.decoder)
    , m_random(m_links.seed ? CollageRandom(*m_links.seed) : CollageRandom::fromSystem())
    , m_autosaveTimer(m_links.clock->createTimer())
{
    // Passed straight on as changed, not through onProjectChanged: a photo that finished decoding
    // needs a repaint but no autosave.
    connect(&m_cache, &CollageImageCache::changed, this, &CollageController::changed);
    // A change made just before quitting must not wait for a timer that
    // never fires.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CollageController::flushAutosave);
}

CollageController::~CollageController() = default;

std::optional<CollageSlot> CollageController::selectedSlot() const
{
    // selectSlot stores its index unchecked, so the range is tested here, negative values
    // included.
    if (!m_project || !m_selectedSlot || *m_selectedSlot < 0 || *m_selectedSlot >= m_project->cellSlots().size())
        return std::nullopt;
    return m_project->cellSlots().at(*m_selectedSlot);
}

std::optional<CollageCaption> CollageController::selectedCaption() const
{
    if (!m_project || !m_selectedCaption)
        return std::nullopt;
    for (const CollageCaption &caption : m_project->texts()) {
        if (caption.id == *m_selectedCaption)
            return caption;
    }
    return std::nullopt;
}

int CollageController::filledCount() const
{
    if (!m_project)
        return 0;
    int n = 0;
    for (const auto &slot : m_project->cellSlots())
        n += slot ? 1 : 0;
    return n;
}

// The photos in cells come first, in cell order, and the waiting ones after them. applyLayout
// fills cells in this order, so a layout with more cells draws in the waiting photos.
QList<CollageSlot> CollageController::photosInLayout(const CollageProject &project)
{
    QList<CollageSlot> photos;
    for (const auto &slot : project.cellSlots()) {
        if (slot)
            photos << *slot;
    }
    photos << project.overflow();
    return photos;
}

void CollageController::setProject(ProjectPtr project, bool recordUndo)
{
    // A missing project cannot be replaced here, which keeps edits out until the restore is done;
    // restoreOrCreate sets the first project directly.
    if (!m_project || !project)
        return;
    if (recordUndo)
        pushUndo(m_project);
    m_project = std::move(project);
    onProjectChanged();
}

void CollageController::setProject(CollageProject project, bool recordUndo)
{
    setProject(std::make_shared<const CollageProject>(std::move(project)), recordUndo);
}

void CollageController::pushUndo(ProjectPtr project)
{
    // The oldest step is dropped beyond the limit. Redo is emptied because its projects follow
    // from a state that the new edit has just left.
    m_undo.push_back(std::move(project));
    if (int(m_undo.size()) > kUndoLimit)
        m_undo.erase(m_undo.begin());
    m_redo.clear();
}

// Saves the state before the drag. The steps that follow must pass recordUndo as false, or each of
// them would become an undo step of its own.
void CollageController::beginGesture()
{
    if (m_project)
        pushUndo(m_project);
}

void CollageController::endGesture()
{
    // Compares pointers, not contents. If the gesture wrote nothing, the saved step is still the
    // current project and is dropped, so no undo appears to do nothing. A gesture that returns to
    // equal values keeps its step, since each write makes a new object.
    if (!m_undo.empty() && m_undo.back() == m_project)
        m_undo.pop_back();
}

void CollageController::undo()
{
    if (m_undo.empty() || !m_project)
        return;
    // With A and B in the undo list and C current, this makes B current and leaves A to undo and C
    // to redo.
    m_redo.push_back(m_project);
    m_project = m_undo.back();
    m_undo.pop_back();
    onProjectChanged();
}

void CollageController::redo()
{
    if (m_redo.empty() || !m_project)
        return;
    // Pushed directly, because pushUndo would clear the redo list that is being walked.
    m_undo.push_back(m_project);
    m_project = m_redo.back();
    m_redo.pop_back();
    onProjectChanged();
}

// Selecting a cell drops the selected caption, and selectCaption does the reverse, so the two are
// not selected together. Choosing what is already selected emits nothing.
void CollageController::selectSlot(int index)
{
    if (m_selectedSlot == index && !m_selectedCaption)
        return;
    m_selectedSlot = index;
    m_selectedCaption.reset();
    emit changed();
}

void CollageController::selectCaption(const QString &id)
{
    if (m_selectedCaption == id && !m_selectedSlot)
        return;
    m_selectedCaption = id;
    m_selectedSlot.reset();
    emit changed();
}

// A caller that is about to change the project passes false for notify, because setProject emits
// changed anyway.
void CollageController::clearSelection(bool notify)
{
    if (!m_selectedSlot && !m_selectedCaption)
        return;
    m_selectedSlot.reset();
    m_selectedCaption.reset();
    if (notify)
        emit changed();
}

// The transform gets the present slot and returns the changed one. It is not called for an empty
// cell or an index out of range, so callers need no checks of their own.
void CollageController::updateSlot(int index, const std::function<CollageSlot(const CollageSlot &)> &transform,
                                   bool recordUndo)
{
    if (!m_project || index < 0 || index >= m_project->cellSlots().size())
        return;
    const std::optional<CollageSlot> &slot = m_project->cellSlots().at(index);
    if (!slot)
        return;
    setProject(m_project->withSlot(index, transform(*slot)), recordUndo);
}

void CollageController::resetPlacement(int index)
{
    updateSlot(index, [](const CollageSlot &s) { return s.copyWith({.zoom = 1, .px = 0, .py = 0}); });
}

void CollageController::toggleFit(int index)
{
    // The offsets are shares of the slack, and the slack differs between cover and contain, so
    // zoom and position start again with the new fit.
    updateSlot(index, [](const CollageSlot &s) {
        const auto fit = s.fit == CollagePhotoFit::cover ? CollagePhotoFit::contain : CollagePhotoFit::cover;
        return s.copyWith({.zoom = 1, .px = 0, .py = 0, .fit = fit});
    });
}

void CollageController::flip(int index)
{
    // Mirroring exchanges left and right, so the sideways offset changes sign with it: 0.25
    // becomes -0.25, and a second flip restores both.
    updateSlot(index, [](const CollageSlot &s) { return s.copyWith({.px = -s.px, .flip = !s.flip}); });
}

void CollageController::rotate90(int index)
{
    // The turn counts quarters from 0 to 3, with 3 going back to 0. The offsets are cleared
    // because a quarter turn swaps the photo's sides and so changes the slack; the zoom stays.
    updateSlot(index, [](const CollageSlot &s) { return s.copyWith({.px = 0, .py = 0, .qt = (s.qt + 1) % 4}); });
}

void CollageController::removePhotoAt(int index)
{
    if (!m_project || index < 0 || index >= m_project->cellSlots().size() || !m_project->cellSlots().at(index))
        return;
    setProject(m_project->withSlot(index, std::nullopt));
}

void CollageController::swapSlots(int a, int b)
{
    if (!m_project || a == b || a < 0 || b < 0 || a >= m_project->cellSlots().size()
        || b >= m_project->cellSlots().size())
        return;
    CollageSlots cells = m_project->cellSlots();
    cells.swapItemsAt(a, b);
    // The selection follows the photo to its new cell. It is moved before setProject, whose
    // changed signal would otherwise show the new cells with the old selection.
    if (m_selectedSlot == a)
        m_selectedSlot = b;
    else if (m_selectedSlot == b)
        m_selectedSlot = a;
    setProject(m_project->copyWith({.cellSlots = cells}));
}

void CollageController::placeFromOverflow(int overflowIndex, int cell)
{
    if (!m_project || overflowIndex < 0 || overflowIndex >= m_project->overflow().size() || cell < 0
        || cell >= m_project->cellSlots().size())
        return;
    QList<CollageSlot> overflow = m_project->overflow();
    CollageSlots cells = m_project->cellSlots();
    // Taken out before the replaced photo is put in front, since the index counts positions in the
    // list as it was. The replaced photo is then first in line, and a swap with a filled cell
    // leaves the number of waiting photos unchanged.
    const CollageSlot photo = overflow.takeAt(overflowIndex);
    if (cells.at(cell))
        overflow.prepend(*cells.at(cell));
    cells[cell] = photo;
    setProject(m_project->copyWith({.cellSlots = cells, .overflow = overflow}));
}

// Records no undo step, so that a divider drag can write at every move. The caller has to frame it
// with beginGesture and endGesture for the change to be undone.
void CollageController::setLayoutTree(const LayoutNode &tree)
{
    if (m_project)
        setProject(m_project->copyWith({.layout = tree}), false);
}

namespace {

// Shared by the workers of one addPhotos call. decoded and finished run parallel to paths, so the
// photos keep the order of the paths whichever decodes first. The fields have no lock, so the
// workers must resume on one thread.
struct AddRun
{
    QStringList paths;
    int next = 0;
    std::vector<std::optional<CollageSlot>> decoded;
    std::vector<bool> finished;
    // How many photos can still go into a cell; photos decoded beyond them
    // only need their size, not their pixels.
    int cellRoom = 0;
};

bool isCellIndex(const CollageProject &project, std::optional<int> index)
{
    return index && *index >= 0 && *index < project.cellSlots().size();
}

QSet<QString> cellPaths(const CollageProject &project)
{
    QSet<QString> paths;
    for (const auto &slot : project.cellSlots()) {
        if (slot)
            paths.insert(slot->path);
    }
    return paths;
}

// The worker of one addPhotos call: takes the next path until none is left.
QCoro::Task<> decodeWorker(QPointer<CollageController> controller, std::shared_ptr<AddRun> run)
{
    while (controller && run->next < run->paths.size()) {
        // Taken and advanced before the wait, so no two workers get the same path.
        const int i = run->next++;
        const QString path = run->paths.at(i);
        QCoro::Task<std::optional<QImage>> load = controller->imageCache().load(path);
        const std::optional<QImage> image = co_await load;
        // Set for a failed photo too; its empty entry in decoded is what later counts it as
        // failed.
        run->finished[size_t(i)] = true;
        if (!image)
            continue;
        run->decoded[size_t(i)] = CollageSlot::forPhoto(path, image->width(), image->height());
        if (!controller)
            co_return;
        // Counts the earlier photos decoded so far. With room for 2 and both earlier photos ready,
        // the third goes to the overflow and its pixels are released, unless a cell already shows
        // the same file. If an earlier one is still decoding, the pixels are kept for now, and
        // refreshImageCache drops them later if no cell uses them.
        int decodedBefore = 0;
        for (int j = 0; j < i; ++j)
            decodedBefore += run->finished[size_t(j)] && run->decoded[size_t(j)] ? 1 : 0;
        const ProjectPtr &project = controller->project();
        if (decodedBefore >= run->cellRoom && (!project || !cellPaths(*project).contains(path)))
            controller->imageCache().release(path);
    }
}

} // namespace

// Decodes with several workers, then places all the photos in one change, so one undo takes back
// the whole addition. The arguments are taken by value because the coroutine needs them after its
// waits, when the caller's own may be gone.
QCoro::Task<AddPhotosResult> CollageController::addPhotos(QStringList paths, std::optional<int> startIndex,
                                                          bool addToLibrary)
{
    if (!m_project || paths.isEmpty())
        co_return AddPhotosResult {};
    QPointer<CollageController> self(this);
    auto run = std::make_shared<AddRun>();
    run->paths = paths;
    run->decoded.resize(size_t(paths.size()));
    run->finished.resize(size_t(paths.size()), false);
    // The start cell adds one because it takes a photo even when it is filled. With 4 cells, 3 of
    // them filled and a valid start cell, the room is 2. This only guides which pixels are kept;
    // the placing below works from the real cells.
    run->cellRoom = int(m_project->cellSlots().size()) - filledCount() + (isCellIndex(*m_project, startIndex) ? 1 : 0);
    std::vector<QCoro::Task<>> workers;
    for (int w = 0; w < std::min<int>(int(paths.size()), kDecodeWorkers); ++w)
        workers.push_back(decodeWorker(self, run));
    // The workers were started above and run side by side, so waiting for them in turn ends with
    // the slowest.
    for (QCoro::Task<> &worker : workers)
        co_await worker;
    if (!self)
        co_return AddPhotosResult {};

    QList<CollageSlot> queue;
    for (const auto &slot : run->decoded) {
        if (slot)
            queue << *slot;
    }
    AddPhotosResult result;
    result.failed = int(paths.size() - queue.size());
    if (!m_project)
        co_return result;
    // The project is read only now, after the waits, so edits made while the photos were decoding
    // are kept.
    QStringList library = m_project->library();
    if (addToLibrary) {
        for (const CollageSlot &photo : queue) {
            if (!library.contains(photo.path))
                library << photo.path;
        }
    }
    if (queue.isEmpty()) {
        if (addToLibrary)
            setProject(m_project->copyWith({.library = library}));
        co_return result;
    }
    CollageSlots cells = m_project->cellSlots();
    const int count = int(cells.size());
    // The start cell takes the first photo whether or not it is empty; after that only empty cells
    // are filled.
    if (isCellIndex(*m_project, startIndex)) {
        cells[*startIndex] = queue.takeFirst();
        ++result.placed;
    }
    const int s = startIndex ? *startIndex + 1 : 0;
    // Goes once round the cells from the one after the start. Starting at 2 of 4 cells the order
    // is 3, 0, 1, 2. The second remainder keeps the index from being negative when the start index
    // is: an s of -2 gives cell 2. Without cells the loop does not run, so there is no division by
    // zero.
    for (int k = 0; k < count && !queue.isEmpty(); ++k) {
        const int cell = (((s + k) % count) + count) % count;
        if (!cells[cell]) {
            cells[cell] = queue.takeFirst();
            ++result.placed;
        }
    }
    // What is left found no empty cell and goes behind the photos already waiting.
    result.overflowed = int(queue.size());
    QList<CollageSlot> overflow = m_project->overflow();
    overflow << queue;
    CollageProject::Changes changes {.cellSlots = cells, .overflow = overflow};
    if (addToLibrary)
        changes.library = library;
    setProject(m_project->copyWith(changes));
    co_return result;
}

QCoro::Task<bool> CollageController::replaceSlotPhoto(int index, QString path)
{
    QPointer<CollageController> self(this);
    QCoro::Task<std::optional<QImage>> load = m_cache.load(path);
    const std::optional<QImage> image = co_await load;
    // Everything is checked after the wait, since the project may have been replaced meanwhile by
    // one with fewer cells. A photo that cannot be decoded leaves the old one in place.
    if (!self || !image || !m_project || !isCellIndex(*m_project, index))
        co_return false;
    CollageSlot slot = CollageSlot::forPhoto(path, image->width(), image->height());
    // Of the old photo only the effects are carried over; the rest of the slot is what forPhoto
    // gives a new photo.
    if (const auto &old = m_project->cellSlots().at(index))
        slot.fx = old->fx;
    setProject(m_project->withSlot(index, slot));
    co_return true;
}

void CollageController::addToLibrary(const QStringList &paths)
{
    if (!m_project)
        return;
    QStringList library = m_project->library();
    bool added = false;
    // Each new path joins the list before the next is tested, so a path given twice is added once.
    for (const QString &path : paths) {
        if (!library.contains(path)) {
            library << path;
            added = true;
        }
    }
    // Not an undo step, and no change at all when every path was known, which also avoids a
    // needless autosave.
    if (added)
        setProject(m_project->copyWith({.library = library}), false);
}

QString CollageController::addCaption(const QString &text)
{
    if (!m_project)
        return {};
    // Dark text on a light page with no photo yet; white text with a shadow
    // reads on photos and dark pages.
    const bool lightEmpty = relativeLuminance(QColor::fromRgba(m_project->bg())) > 0.6 && filledCount() == 0;
    const QList<CollageCaption> &texts = m_project->texts();
    CollageCaption caption;
    caption.id = newCollageId();
    caption.text = text;
    caption.cx = 0.5;
    // The first caption sits near the bottom. Later ones are spread so they do not cover each
    // other: with one caption present the next is at 0.58, then 0.66 and 0.74, and with four it is
    // back at 0.5.
    caption.cy = texts.isEmpty() ? 0.88 : 0.5 + 0.08 * double(texts.size() % 4);
    caption.fs = 0.07;
    caption.color = lightEmpty ? 0xFF222222u : 0xFFFFFFFFu;
    caption.bold = true;
    caption.shadow = !lightEmpty;
    caption.bg = false;
    QList<CollageCaption> added = texts;
    added << caption;
    setProject(m_project->copyWith({.texts = added}));
    // setProject has already emitted changed with the old selection, so a second signal tells of
    // the new one.
    m_selectedCaption = caption.id;
    m_selectedSlot.reset();
    emit changed();
    return caption.id;
}

void CollageController::updateCaption(const CollageCaption &caption, bool recordUndo)
{
    if (!m_project)
        return;
    QList<CollageCaption> texts = m_project->texts();
    // Matched by id, so the caption keeps its place in the list; an unknown id leaves the captions
    // as they were. Drags pass recordUndo as false.
    for (CollageCaption &existing : texts) {
        if (existing.id == caption.id)
            existing = caption;
    }
    setProject(m_project->copyWith({.texts = texts}), recordUndo);
}

void CollageController::removeCaption(const QString &id, bool recordUndo)
{
    if (!m_project)
        return;
    QList<CollageCaption> texts = m_project->texts();
    // A selected caption needs no clearing here: checkSelection drops the selection once its id is
    // gone from the project.
    texts.removeIf([&](const CollageCaption &caption) { return caption.id == id; });
    setProject(m_project->copyWith({.texts = texts}), recordUndo);
}

// Deals the photos into the new cells in order and sends the rest to the overflow: 6 photos in 4
// cells leave 2 waiting. Gaps close up, so photos from cells 0 and 2 land in 0 and 1. A given
// photo list stands in for all the project's photos, so one left out of it is lost from both
// places.
CollageProject CollageController::applyLayout(const CollageProject &project, const LayoutNode &tree,
                                              const std::optional<QString> &layoutId,
                                              const std::optional<QList<CollageSlot>> &photos)
{
    const QList<CollageSlot> all = photos ? *photos : photosInLayout(project);
    const int cells = tree.cellCount();
    CollageSlots cellSlots;
    QList<CollageSlot> overflow;
    for (int i = 0; i < all.size(); ++i) {
        if (i < cells)
            cellSlots << all.at(i);
        else
            overflow << all.at(i);
    }
    return project.copyWith({.layout = tree, .layoutId = layoutId, .cellSlots = cellSlots, .overflow = overflow});
}

std::vector<double> CollageController::photoAspects(const QList<CollageSlot> &photos)
{
    std::vector<double> aspects;
    for (const CollageSlot &photo : photos) {
        double aspect = 1;
        // An odd number of quarter turns swaps the sides: 3000 x 2000 counts as 1.5 upright but as
        // about 0.67 when turned. A photo of unknown size counts as square.
        if (photo.w > 0 && photo.h > 0)
            aspect = photo.qt % 2 == 1 ? photo.h / photo.w : photo.w / photo.h;
        aspects.push_back(aspect);
    }
    return aspects;
}

void CollageController::applyCatalogueLayout(const CollageLayout &layout)
{
    if (m_project)
        setProject(applyLayout(*m_project, layout.treeFor(m_project->aspect()), layout.id));
}

void CollageController::fitLayoutToPhotos()
{
    if (!m_project)
        return;
    const int n = int(photosInLayout(*m_project).size());
    if (n == 0)
        return;
    const ChosenLayout chosen = CollageLayouts::defaultFor(n, m_project->aspect());
    setProject(applyLayout(*m_project, chosen.tree, chosen.id));
}

void CollageController::surpriseMosaic()
{
    if (!m_project)
        return;
    const int n = int(photosInLayout(*m_project).size());
    // Without photos the mosaic keeps the present number of cells, but at least 3. A single photo
    // still gets 2 cells.
    const int count = n > 0 ? n : std::max(3, m_project->layout().cellCount());
    const LayoutNode tree = CollageLayouts::randomMosaic(std::max(count, 2), m_random, m_project->aspect());
    setProject(applyLayout(*m_project, tree, std::nullopt));
}

namespace {

// Zoom and offsets were set for the old cells, so they start again in cells shaped for the photos.
// The copies keep their other values, such as turn and effects.
QList<CollageSlot> placedAfresh(const QList<CollageSlot> &photos)
{
    QList<CollageSlot> out;
    for (const CollageSlot &photo : photos)
        out << photo.copyWith({.zoom = 1, .px = 0, .py = 0});
    return out;
}

} // namespace

void CollageController::applyFittedRows()
{
    if (!m_project)
        return;
    const QList<CollageSlot> photos = photosInLayout(*m_project);
    if (photos.size() < 2)
        return;
    const LayoutNode tree = CollageLayouts::fittedRows(photoAspects(photos), m_project->aspect());
    setProject(applyLayout(*m_project, tree, std::nullopt, placedAfresh(photos)));
}

void CollageController::applySmartColumns()
{
    if (!m_project)
        return;
    const QList<CollageSlot> photos = photosInLayout(*m_project);
    if (photos.size() < 2)
        return;
    // The order lists positions in photos, and the photos are rearranged by it so that each lands
    // in the cell made for its shape. It has to name each position once, because applyLayout
    // places only the photos it is given.
    const SmartColumns columns = CollageLayouts::smartColumns(photoAspects(photos), m_project->aspect());
    QList<CollageSlot> ordered;
    for (int i : columns.order)
        ordered << photos.at(i);
    setProject(applyLayout(*m_project, columns.tree, std::nullopt, placedAfresh(ordered)));
}

void CollageController::resetProportions()
{
    if (!m_project)
        return;
    // The catalogue's own proportions come back only if its layout still has as many cells as the
    // present tree. Otherwise, as with a random mosaic, the tree keeps its structure and gets
    // equal weights.
    const CollageLayout *layout = CollageLayouts::byId(m_project->layoutId());
    if (layout && layout->cellCount() == m_project->layout().cellCount())
        setProject(m_project->copyWith({.layout = layout->treeFor(m_project->aspect())}));
    else
        setProject(m_project->copyWith({.layout = CollageLayouts::withEqualWeights(m_project->layout())}));
}

void CollageController::newCollage()
{
    if (!m_project)
        return;
    // Silent, because setProject below emits changed for the cleared selection as well.
    clearSelection(false);
    const CollageLayout *c4 = CollageLayouts::byId(u"c4"_s);
    // Only the size and the photo library carry over. As this goes through setProject, one undo
    // brings the old collage back.
    CollageProject::Fields fields;
    fields.size = m_project->size();
    fields.layout = c4->tree;
    fields.layoutId = c4->id;
    fields.library = m_project->library();
    setProject(CollageProject(std::move(fields)));
}

QCoro::Task<> CollageController::restoreOrCreate(MagnetSize size)
{
    if (m_project || m_restoreStarted)
        co_return;
    // Set before the first wait, so a second call made while fonts are loading returns at once
    // instead of restoring again.
    m_restoreStarted = true;
    m_restoring = true;
    QPointer<CollageController> self(this);
    std::optional<CollageProject> restored = loadAutosave();
    if (restored && m_links.fonts) {
        // Caption fonts are loaded before the project is set, so the first paint can already use
        // them. Until then m_project is null and edits are ignored.
        for (const CollageCaption &caption : restored->texts()) {
            if (caption.font && !caption.font->isEmpty()) {
                QCoro::Task<bool> ensure = m_links.fonts->ensureLoaded(*caption.font);
                co_await ensure;
                if (!self)
                    co_return;
            }
        }
    }
    if (!restored)
        restored = CollageProject::blank(CollageLayouts::byId(u"c4"_s)->tree, size);
    // Assigned directly because setProject refuses a first project. The history is emptied so that
    // undo cannot lead to a time before the restore.
    m_project = std::make_shared<const CollageProject>(std::move(*restored));
    m_restoring = false;
    m_undo.clear();
    m_redo.clear();
    onProjectChanged();
}

// Renames the autosave file so that the next autosave cannot replace what could not be read. The
// first try uses the time stamp alone, later ones add "-2" up to "-99".
void CollageController::moveAside(const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    const QByteArray from = QFile::encodeName(m_links.autosaveFile);
    for (int attempt = 1; attempt < 100; ++attempt) {
        QString aside = m_links.autosaveFile + u".unreadable-"_s + stamp;
        if (attempt > 1)
            aside += u'-' + QString::number(attempt);
        // RENAME_NOREPLACE: an earlier kept file is never overwritten either.
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(), RENAME_NOREPLACE)
            == 0) {
            logLine(u"Collage restore failed: "_s + reason + u"; the file is kept as "_s + aside);
            return;
        }
        // Only a name already taken is worth another try; any other error would meet the next name
        // too.
        if (errno != EEXIST)
            break;
    }
    logLine(u"Collage restore failed: "_s + reason + u"; the file could not be moved aside ("_s
            + QString::fromLocal8Bit(std::strerror(errno)) + u")"_s);
}

std::optional<CollageProject> CollageController::loadAutosave()
{
    removeDurableWriteLeftovers(m_links.autosaveFile);
    QFile file(m_links.autosaveFile);
    // No file is the normal case at a first start, so it is not logged.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(u"Collage restore failed: "_s + m_links.autosaveFile + u": "_s + file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    file.close();
    // Parsing throws here, unlike in fromMimeData, so the reason can go into the log. Errors
    // thrown while the project is built from the JSON end up in the same place.
    try {
        const nlohmann::json json = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        if (!json.is_object()) {
            moveAside(u"the file holds no collage"_s);
            return std::nullopt;
        }
        std::optional<CollageProject> project = CollageProject::fromJson(json);
        if (!project) {
            // A newer program's collage: kept for it, not overwritten.
            moveAside(u"the collage is of another version"_s);
            return std::nullopt;
        }
        // Photos whose files are missing now (a card not plugged in) stay
        // where they were: their cells show that the file cannot be opened,
        // and the next start where the files are back shows them again.
        return project;
    } catch (const std::exception &error) {
        moveAside(QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Each change starts the delay again, so a run of quick edits is written once, after the last of
// them.
void CollageController::scheduleAutosave()
{
    m_autosaveTimer->stop();
    m_autosaveTimer->startSingleShot(std::chrono::milliseconds(kAutosaveDelayMs), [this] { autosave(); });
}

bool CollageController::autosavePending() const
{
    return m_autosaveTimer->isActive();
}

void CollageController::flushAutosave()
{
    // An idle timer means nothing has changed since the last write, so quitting then writes
    // nothing.
    if (!m_autosaveTimer->isActive())
        return;
    m_autosaveTimer->stop();
    autosave();
}

// Stops the timer first, so a write made now is not repeated when the delay ends. Text that is not
// valid UTF-8 is written with replacement characters, where dump would otherwise throw.
void CollageController::autosave()
{
    m_autosaveTimer->stop();
    if (!m_project)
        return;
    // Written here on the GUI thread: a collage's file is small, and one
    // writer at a time means an older write can never land after a newer.
    const std::string text = m_project->toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QString error;
    // A failed write is only logged; the project stays in memory, and the next change schedules
    // another try.
    if (!writeFileDurably(m_links.autosaveFile, QByteArray::fromStdString(text), &error))
        logLine(u"Collage autosave failed: "_s + error);
}

void CollageController::refreshImageCache()
{
    if (!m_project)
        return;
    // Only the cells' photos are kept decoded; the photos waiting outside
    // the layout are decoded when they move into a cell.
    const QSet<QString> keep = cellPaths(*m_project);
    // The tasks are dropped, not awaited: decoding carries on without them, and the cache's
    // changed signal tells when a photo is ready.
    for (const QString &path : keep) {
        QCoro::Task<std::optional<QImage>> load = m_cache.load(path);
        Q_UNUSED(load);
    }
    // Photos that left the cells lose their pixels here, so an undo that brings one back has to
    // decode it again.
    m_cache.retainOnly(keep);
}

void CollageController::checkSelection()
{
    if (!m_project) {
        m_selectedSlot.reset();
        m_selectedCaption.reset();
        return;
    }
    // The new project may have fewer cells or lack the caption, for example after an undo, so a
    // selection that points at nothing is dropped.
    if (m_selectedSlot && *m_selectedSlot >= m_project->cellSlots().size())
        m_selectedSlot.reset();
    if (m_selectedCaption && !selectedCaption())
        m_selectedCaption.reset();
}

void CollageController::onProjectChanged()
{
    // The selection is settled first and changed comes last, so whoever reads the controller on
    // that signal finds a selection that fits the new project.
    checkSelection();
    refreshImageCache();
    scheduleAutosave();
    emit changed();
}

} // namespace tv
