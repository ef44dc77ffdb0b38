// The photo in its cell against the real look service, its develop workers
// and the real host: a batch look's preview until the bake is on screen,
// the look's source while show original is on, what asks for the bake, and
// a bake that fails.

#include "app/gallery/grid_cell_photo_view.h"
#include "app/looks/look_service_fixture.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each test builds a CellLooks, gives a photo a batch look with kBrighter, usually drops the
// preview the batch made, and only then mounts a cell, so that what the service records afterwards
// comes from that cell. Progress is read from the service (previews, pending bakes, bakes in
// flight) and from the view (file shown, preview shown). Work finishes on other threads, so the
// tests wait with the event loop running. Only the fixture's clock is moved by hand.
const LrValues kBrighter {{u"Exposure2012"_s, 1.5}};

// Several rounds are run because handling one event can post the next. This does not wait for
// workers; results that take real time need waitFor().
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// qWaitFor() keeps the event loop running between checks, so results from workers can reach the
// GUI thread. It returns as soon as the condition holds; the minute is spent only when a test
// fails.
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 60000);
}

struct CellLooks
{
    explicit CellLooks(LrLookService::Links links = {})
        : looks(false, std::move(links))
    {
    }
    // The view was given pointers to the images and the service inside looks, so it has to be gone
    // before they are.
    ~CellLooks() { view.reset(); }

    // A look from a batch, so nothing bakes it until someone asks; its
    // preview made by the batch is out of the way when it is time.
    void applyBatchLook(const ImageItem &photo)
    {
        // With .preview off and .batch on the look stays pending. The second wait matters to
        // forgetPreview(): a preview still in work could be stored after the old one was cleared.
        looks.service->applyValues({photo}, kBrighter, {.preview = false, .batch = true});
        ASSERT_TRUE(looks.service->hasPendingBakes({photo.id()}));
        ASSERT_TRUE(waitFor([&] { return !looks.service->previewRunning() && looks.service->previewQueue().empty(); }));
    }
    // As when the service trimmed its previews: only a cell showing the
    // photo asks for it again.
    void forgetPreview(const ImageItem &photo)
    {
        // Image, edge and generation are dropped together, so none of them still tells of a
        // finished preview. lookFor() is dereferenced unchecked: the photo must already have a
        // look.
        looks.service->previewImage(photo.id()).clear();
        looks.service->previewEdges().erase(photo.id());
        looks.service->lookFor(photo)->previewGeneration = -1;
    }
    // The returned reference points into the view member, so another mount ends it. Without an
    // edge the view acts as a plain grid cell; the large editor passes one.
    GridCellPhotoView &mount(const ImageItem &photo, std::optional<int> previewEdge = std::nullopt)
    {
        view = std::make_unique<GridCellPhotoView>(
            photo, [](const ImageItem &) {}, [] {},
            CellSources {.images = &looks.images, .looks = looks.service.get()});
        // Set before show(), so the view knows its edge before events are handled and it can ask
        // for a preview.
        view->setPreviewEdge(previewEdge);
        view->resize(200, 150);
        view->show();
        settle();
        return *view;
    }
    // The file name alone does not tell whether its pixels are there yet, so both conditions are
    // needed.
    bool shows(const QString &file) const { return view->shownFile() == file && view->showsDecodedPhoto(); }
    // After a failed bake the record still has the photo's own path, so a path from here proves a
    // bake only if it also contains lightroom_looks.
    QString bakedPath(const ImageItem &photo) const { return looks.current(photo).path(); }

    tv::testing::LookServiceFixture looks;
    std::unique_ptr<GridCellPhotoView> view;
};

// The middle comes from the grabbed image's size, not the widget's: at a device pixel ratio of 2,
// a 200 x 150 widget gives 400 x 300 pixels.
QRgb centreOf(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

TEST(CellViewLooks, AWaitingLookShowsItsPreviewThenTheBakedFile)
{
    CellLooks f;
    const ImageItem photo = f.looks.addPhoto(u"a.jpg"_s, 320, 240);
    f.applyBatchLook(photo);
    f.forgetPreview(photo);
    GridCellPhotoView &view = f.mount(photo);
    ASSERT_TRUE(waitFor([&] { return f.shows(photo.path()); }));
    // forgetPreview() erased this entry, so finding it again shows that the mounted cell asked, at
    // an edge of 1280 and not for the fast kind.
    EXPECT_EQ(f.looks.service->previewEdges().at(photo.id()), 1280);
    EXPECT_FALSE(f.looks.service->previewFast().at(photo.id()));
    ASSERT_TRUE(waitFor([&] { return view.showsLookPreview(); }));
    // The preview, brighter than the file, is what the cell shows.
    const QImage &preview = f.looks.service->findPreviewImage(photo.id())->image();
    const QRgb drawn = centreOf(view.cellArea());
    const QRgb rendered = preview.pixel(preview.width() / 2, preview.height() / 2);
    // The cell draws the preview scaled, so the two centre pixels need not be equal; 12 grey
    // levels are allowed.
    EXPECT_NEAR(qGray(drawn), qGray(rendered), 12);
    EXPECT_EQ(view.shownFile(), photo.path()) << "the file below stays until the bake";

    ASSERT_TRUE(f.looks.bake(photo));
    const QString baked = f.bakedPath(photo);
    ASSERT_TRUE(baked.contains(u"lightroom_looks"_s));
    ASSERT_TRUE(waitFor([&] { return f.shows(baked); }));
    EXPECT_EQ(view.photo().path(), baked);
    // The preview covers the change of file and then goes.
    EXPECT_TRUE(view.showsLookPreview());
    // The preview's time over the new file is measured on the fixture's clock, so moving it by
    // 2500 ms takes the place of waiting; settle() then lets the view react.
    f.looks.clock.advance(2500ms);
    settle();
    EXPECT_FALSE(view.showsLookPreview());
    EXPECT_EQ(view.shownFile(), baked);
}

TEST(CellViewLooks, NoPreviewIsAskedForWhileTheLookBakes)
{
    CellLooks f;
    const ImageItem photo = f.looks.addPhoto(u"a.jpg"_s, 320, 240);
    f.applyBatchLook(photo);
    f.forgetPreview(photo);
    // The bake has to be under way before the cell is mounted, because the cell decides about a
    // preview when it appears.
    f.looks.service->bakeIfStale(photo.id());
    ASSERT_TRUE(f.looks.service->bakeInFlight(photo.id()));
    f.mount(photo);
    const std::vector<QString> &queue = f.looks.service->previewQueue();
    // A request would leave a trace in one of three places: the queue while it waits,
    // previewingId() while it runs, or the recorded edge. All three are checked, so its stage does
    // not matter.
    EXPECT_EQ(std::find(queue.begin(), queue.end(), photo.id()), queue.end());
    EXPECT_NE(f.looks.service->previewingId(), photo.id());
    EXPECT_FALSE(f.looks.service->previewEdges().contains(photo.id()));
    ASSERT_TRUE(waitFor([&] { return !f.looks.service->bakeInFlight(photo.id()); }));
    ASSERT_TRUE(waitFor([&] { return f.shows(f.bakedPath(photo)); }));
}

TEST(CellViewLooks, ShowOriginalShowsTheLooksSource)
{
    struct Row
    {
        const char *tag;
        bool look;
        bool baked;
        bool original;
        // Which file: 's' the source, 'b' the baked file.
        char shown;
    };
    const Row rows[] = {
        {"baked look", true, true, false, 'b'},
        {"baked look, original", true, true, true, 's'},
        {"waiting look, original: no preview either", true, false, true, 's'},
        {"no look, original", false, false, true, 's'},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CellLooks f;
        const ImageItem source = f.looks.addPhoto(u"a.jpg"_s, 320, 240);
        if (row.look)
            f.applyBatchLook(source);
        if (row.baked) {
            ASSERT_TRUE(f.looks.bake(source));
            // Moves past the time a preview covers a fresh bake, so the later check for no preview
            // is about show original.
            f.looks.clock.advance(2500ms);
        }
        // Taken after the bake, so a baked row's record has the baked path while source keeps the
        // old one. In "baked look, original" the cell must show source.path() first and
        // record.path() once the switch is off.
        const ImageItem record = f.looks.current(source);
        GridCellPhotoView &view = f.mount(record);
        // The preview has to be up before the switch is turned on; otherwise its absence
        // afterwards would prove nothing.
        if (row.look && !row.baked) {
            ASSERT_TRUE(waitFor([&] { return view.showsLookPreview(); }));
        }
        f.looks.service->showOriginal().setValue(row.original);
        const QString expected = row.shown == 's' ? source.path() : record.path();
        ASSERT_TRUE(waitFor([&] { return f.shows(expected); })) << view.shownFile().toStdString();
        EXPECT_FALSE(view.showsLookPreview());
        EXPECT_EQ(view.photo().path(), record.path()) << "the record keeps its file";
        // Off again: the record's file.
        f.looks.service->showOriginal().setValue(false);
        ASSERT_TRUE(waitFor([&] { return f.shows(record.path()); }));
    }
}

TEST(CellViewLooks, TheLargeEditorAndEditModeAskForTheBake)
{
    struct Row
    {
        const char *tag;
        std::optional<int> edge;
        // After mounting: 'e' switch edit mode on, 'n' hand over a new
        // photo, '-' nothing.
        char then;
        bool bakes;
    };
    const Row rows[] = {
        {"the large editor's view", 1600, '-', true},
        {"edit mode switched on", std::nullopt, 'e', true},
        {"another photo in the large editor", 1600, 'n', true},
        {"another photo in a grid cell", std::nullopt, 'n', false},
        {"a grid cell", std::nullopt, '-', false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CellLooks f;
        const ImageItem first = f.looks.addPhoto(u"a.jpg"_s, 320, 240);
        const ImageItem second = f.looks.addPhoto(u"b.jpg"_s, 320, 240);
        // In the 'n' rows the look belongs to the second photo and the first is mounted without
        // one, so a bake can only come from handing over the second.
        const ImageItem target = row.then == 'n' ? second : first;
        f.applyBatchLook(target);
        ImageItem mounted = row.then == 'n' ? first : target;
        // Editing is switched off in the mounted record because edit mode itself asks for the bake
        // and would hide what the row tests.
        mounted = mounted.copyWith({.cellEditing = false});
        GridCellPhotoView &view = f.mount(mounted, row.edge);
        if (row.then == 'e')
            view.toggleEditMode();
        if (row.then == 'n')
            view.setPhoto(second.copyWith({.cellEditing = false}));
        settle();
        // Both checks are needed: no bake running would also be true after a finished one, but
        // then the look would no longer be pending.
        if (!row.bakes) {
            EXPECT_EQ(f.looks.service->bakesRunning(), 0);
            EXPECT_TRUE(f.looks.service->hasPendingBakes({target.id()}));
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return !f.looks.service->hasPendingBakes({target.id()}); }));
        const QString baked = f.bakedPath(target);
        EXPECT_TRUE(baked.contains(u"lightroom_looks"_s));
        // The view has to take over the new record by itself; the test does not call setPhoto()
        // after the bake.
        EXPECT_TRUE(waitFor([&] { return view.photo().path() == baked; }));
    }
}

TEST(CellViewLooks, AFailedBakeKeepsTheLastFileAndDropsThePreview)
{
    // The folder for baked looks cannot be made: a file stands in its way.
    QTemporaryDir blocked;
    QFile blocker(blocked.filePath(u"support"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The support folder's path names an existing plain file, so no folder can be created beneath
    // it and the bake has to fail.
    CellLooks f({.supportFolder = blocked.filePath(u"support"_s)});
    const ImageItem photo = f.looks.addPhoto(u"a.jpg"_s, 320, 240);
    f.applyBatchLook(photo);
    f.forgetPreview(photo);
    GridCellPhotoView &view = f.mount(photo);
    ASSERT_TRUE(waitFor([&] { return view.showsLookPreview(); }));
    // Taken while the preview is up. The last check wants the plain file more than 12 grey levels
    // darker: if this is 150, the final grey may be 137 at most.
    const QRgb before = centreOf(view.cellArea());

    view.toggleEditMode();
    // A failed bake also ends the pending state, so this wait finishes; the record's unchanged
    // path below tells failure from success.
    ASSERT_TRUE(waitFor([&] { return !f.looks.service->hasPendingBakes({photo.id()}); }));
    EXPECT_EQ(f.looks.service->pendingCount(), 0) << "the chip goes";
    EXPECT_EQ(f.looks.current(photo).path(), photo.path());
    EXPECT_EQ(view.photo().path(), photo.path());
    ASSERT_TRUE(waitFor([&] { return f.shows(photo.path()) && !view.showsLookPreview(); }));
    // What is drawn is the plain file again, darker than the look was.
    EXPECT_LT(qGray(centreOf(view.cellArea())) + 12, qGray(before));
}

} // namespace
