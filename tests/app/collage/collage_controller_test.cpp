// The collage controller: undo history and gestures, the photo walk of
// addPhotos with decodes finishing in any order, the layout commands, and
// the autosave on a fake clock, restored by a fresh controller.

#include "app/collage/collage_controller.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/fake_clock.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const MagnetSize kSize {u"size_10x15"_s, u"10x15"_s, 15, 10, false};

// The paths name no real files; the fake decoder answers by path. Equal numbers give equal paths,
// so a test that wants new photos has to use numbers it has not used yet.
QString photo(int i)
{
    return u"/photos/p%1.jpg"_s.arg(i);
}

QStringList photos(int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << photo(i);
    return out;
}

// Where a running addPhotos leaves its answer. The coroutine writes through a reference to this
// object, so it must stay at one address until done is true; add() therefore keeps it on the heap.
struct Pending
{
    bool done = false;
    AddPhotosResult result;
    QCoro::Task<> task;
};

// Paths are taken by value because the coroutine can still be suspended after the caller's list is
// gone. The result is stored before done is set, so a true done means the result can be read.
QCoro::Task<> runAdd(CollageController &c, QStringList paths, std::optional<int> start, bool library, Pending &out)
{
    QCoro::Task<AddPhotosResult> add = c.addPhotos(std::move(paths), start, library);
    out.result = co_await add;
    out.done = true;
}

class ControllerTest : public ::testing::Test
{
protected:
    ControllerTest()
        : dir(QString::fromStdString(makeTempDir("collage")))
    {
    }

    // Controllers made in one test share the clock and the autosave path, so a later one finds
    // what an earlier one wrote.
    std::unique_ptr<CollageController> make()
    {
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = dir + u"/collage/current_collage.json"_s;
        links.decoder = fake.decoder();
        links.seed = 5;
        return std::make_unique<CollageController>(std::move(links));
    }

    // Replaces the fixture's controller, so a reference from an earlier call dangles afterwards.
    // If an autosave file exists the collage comes from it, otherwise a new one is created. make()
    // builds the new controller before the assignment destroys the old one; tests that need the
    // old one gone first call controller.reset().
    CollageController &ready()
    {
        controller = make();
        auto restore = [](CollageController &c) -> QCoro::Task<bool> {
            QCoro::Task<> running = c.restoreOrCreate(kSize);
            co_await running;
            co_return true;
        };
        awaitTask(restore(*controller));
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(controller->project());
        return *controller;
    }

    // Needs ready() first. QCoro tasks start running when called, so the first decodes are already
    // under way when this returns, and the test can finish or fail them one by one.
    std::unique_ptr<Pending> add(QStringList paths, std::optional<int> start = std::nullopt, bool library = false)
    {
        auto pending = std::make_unique<Pending>();
        pending->task = runAdd(*controller, std::move(paths), start, library, *pending);
        return pending;
    }

    // Adds and lets every decode succeed in list order.
    AddPhotosResult addNow(const QStringList &paths, std::optional<int> start = std::nullopt)
    {
        auto pending = add(paths, start);
        // Works for lists longer than the number of parallel decodes: each finish makes room for
        // the next path, so a path has been started by the time its turn comes.
        for (const QString &path : paths)
            fake.finish(path);
        EXPECT_TRUE(pending->done);
        return pending->result;
    }

    // The path in each cell, in cell order, with "-" for an empty cell.
    QStringList cellPaths() const
    {
        QStringList out;
        for (const auto &slot : controller->project()->cellSlots())
            out << (slot ? slot->path : u"-"_s);
        return out;
    }

    // An empty string stands for a file that is missing or cannot be opened, which is how the
    // tests see that nothing has been written yet.
    QString autosaveText() const
    {
        QFile file(dir + u"/collage/current_collage.json"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString dir;
    FakeClock clock;
    FakeDecoder fake;
    // Declared after the clock and the decoder, so it is destroyed before them.
    std::unique_ptr<CollageController> controller;
};

TEST_F(ControllerTest, TheEightyFirstChangeDropsTheOldestStep)
{
    CollageController &c = ready();
    // Spacing runs from 0.001 to 0.081, so each value tells which change is current. With 80 steps
    // kept, the step back to the starting page is the one lost, and 80 undos end at 0.001.
    for (int i = 0; i < 81; ++i)
        c.setProject(c.project()->copyWith({.spacing = 0.001 * (i + 1)}));
    EXPECT_EQ(c.undoDepth(), 80);
    for (int i = 0; i < 80; ++i)
        c.undo();
    EXPECT_FALSE(c.canUndo());
    EXPECT_DOUBLE_EQ(c.project()->spacing(), 0.001);
    // With the history used up, another undo must leave the project as it is.
    c.undo();
    EXPECT_DOUBLE_EQ(c.project()->spacing(), 0.001);
    for (int i = 0; i < 80; ++i)
        c.redo();
    EXPECT_DOUBLE_EQ(c.project()->spacing(), 0.081);
    EXPECT_FALSE(c.canRedo());
}

TEST_F(ControllerTest, GesturesMakeOneStepOrNone)
{
    CollageController &c = ready();
    // A change and its undo leave something on the redo stack for the empty gesture to clear.
    c.setProject(c.project()->copyWith({.margin = 0.02}));
    c.undo();
    ASSERT_TRUE(c.canRedo());

    // Pressed and released without a change: no step, but redo is gone.
    c.beginGesture();
    c.endGesture();
    EXPECT_FALSE(c.canUndo());
    EXPECT_FALSE(c.canRedo());

    // Away and back again: equal values, another object, one step.
    const double start = c.project()->margin();
    c.beginGesture();
    // The last move returns to the starting margin, so a comparison by value at the end of the
    // gesture would find no change and record nothing.
    for (double m : {0.03, 0.05, start})
        c.setProject(c.project()->copyWith({.margin = m}), false);
    c.endGesture();
    EXPECT_EQ(c.undoDepth(), 1);

    // A new change empties the redo stack.
    c.undo();
    // Undo has just put the gesture's step on the redo stack. The new change discards it, so the
    // redo that follows does nothing and the margin stays 0.09.
    c.setProject(c.project()->copyWith({.margin = 0.09}));
    c.redo();
    EXPECT_DOUBLE_EQ(c.project()->margin(), 0.09);
}

TEST_F(ControllerTest, AtMostFourDecodesAndTheOrderOfThePaths)
{
    CollageController &c = ready();
    // Twelve cells, so all ten photos find a place and the order in the cells can be compared with
    // the whole list.
    c.setProject(CollageController::applyLayout(*c.project(), LayoutSplit::grid(3, 4), std::nullopt));
    const QStringList ten = photos(0, 10);
    auto pending = add(ten);
    EXPECT_EQ(fake.inFlight(), 4);
    // Later files finish first.
    for (int i = 9; i >= 0;) {
        const QStringList open = fake.startedPaths();
        bool finished = false;
        for (int j = open.size() - 1; j >= 0 && !finished; --j)
            finished = fake.finish(open.at(j));
        ASSERT_TRUE(finished);
        EXPECT_LE(fake.inFlight(), 4);
        if (pending->done)
            break;
        (void)i;
    }
    ASSERT_TRUE(pending->done);
    // The three numbers are files that failed, photos put outside the layout and photos placed in
    // cells, in that order.
    EXPECT_EQ(pending->result, (AddPhotosResult {0, 0, 10}));
    EXPECT_EQ(cellPaths().mid(0, 10), ten);
    EXPECT_EQ(fake.started(), 10);

    // Two cells are still empty, yet all three files are decoded: the limit depends on the running
    // decodes, not on the free cells.
    auto three = add(photos(20, 3));
    EXPECT_EQ(fake.inFlight(), 3);
    for (const QString &p : photos(20, 3))
        fake.finish(p);
    EXPECT_TRUE(three->done);
}

// Each row gives the cells before, the number of photos added, the start cell, and the cells
// after. One add is one undo step, however many photos it brings.
TEST_F(ControllerTest, ThePlacementWalk)
{
    struct Row
    {
        const char *tag;
        QStringList before; // four cells, "-" empty
        int adding;
        std::optional<int> start;
        QStringList after;
        int overflowCount;
        AddPhotosResult result;
    };
    const QString a = photo(90);
    const QString b = photo(91);
    const QString n0 = photo(0);
    const QString n1 = photo(1);
    const QString n2 = photo(2);
    const QString n3 = photo(3);
    const QString e = u"-"_s;
    // Without a start the empty cells are filled in order, and what finds no cell goes to the
    // overflow. With a start, that cell is taken even if it holds a photo, and the walk then skips
    // filled cells: start 1 in {a, b, -, -} drops b, which does not go to the overflow, and goes
    // on to cell 2. Start 7 is past the four cells and begins again at cell 0, not at 7 % 4 = 3;
    // cell 1 is filled, so the second photo lands in cell 2.
    const Row rows[] = {
        {"fills the gaps, the rest waits", {a, e, b, e}, 3, std::nullopt, {a, n0, b, n1}, 1, {0, 1, 2}},
        {"from the start cell, wrapping", {e, e, e, e}, 4, 2, {n2, n3, n0, n1}, 0, {0, 0, 4}},
        {"replaces the start cell", {a, b, e, e}, 2, 1, {a, n0, n1, e}, 0, {0, 0, 2}},
        {"a start beyond the cells wraps", {e, a, e, e}, 2, 7, {n0, a, n1, e}, 0, {0, 0, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CollageController &c = ready();
        CollageSlots cells;
        for (const QString &p : row.before)
            cells << (p == e ? std::optional<CollageSlot>() : CollageSlot::forPhoto(p, 4, 3));
        c.setProject(c.project()->copyWith({.cellSlots = cells}));
        // Read after the cells are set up, so the comparison below counts the add alone.
        const int depth = c.undoDepth();
        EXPECT_EQ(addNow(photos(0, row.adding), row.start), row.result);
        EXPECT_EQ(cellPaths(), row.after);
        EXPECT_EQ(c.project()->overflow().size(), row.overflowCount);
        EXPECT_EQ(c.undoDepth(), depth + 1);
    }
}

TEST_F(ControllerTest, FilesThatAllFail)
{
    CollageController &c = ready();
    const ProjectPtr before = c.project();
    auto pending = add({photo(0), photo(1)});
    fake.fail(photo(0));
    fake.fail(photo(1));
    EXPECT_EQ(pending->result, (AddPhotosResult {2, 0, 0}));
    // Compares the pointers, so the project must be the very same object and not merely an equal
    // one.
    EXPECT_EQ(c.project(), before);
    EXPECT_FALSE(c.canUndo());

    // Still failed: answered at once.
    auto again = add({photo(0)});
    EXPECT_TRUE(again->done);
    EXPECT_EQ(fake.startedFor(photo(0)), 1);

    // Into the library: one step that changes nothing, and the failures
    // are forgotten, so the same files are tried again.
    auto library = add({photo(1)}, std::nullopt, true);
    EXPECT_EQ(library->result, (AddPhotosResult {1, 0, 0}));
    EXPECT_EQ(c.undoDepth(), 1);
    EXPECT_TRUE(c.project()->library().isEmpty());
    // The second start for this path shows that the library add cleared the remembered failure.
    // This time the decode succeeds and the photo is placed.
    auto retried = add({photo(1)});
    EXPECT_EQ(fake.startedFor(photo(1)), 2);
    fake.finish(photo(1));
    EXPECT_EQ(retried->result, (AddPhotosResult {0, 0, 1}));
}

TEST_F(ControllerTest, CellOperations)
{
    CollageController &c = ready();
    addNow(photos(0, 2));
    const int depth = c.undoDepth();
    // Cell 3 is empty, -1 and 9 are outside the layout. None of them may leave a step in the
    // history.
    c.removePhotoAt(3);
    c.removePhotoAt(-1);
    c.removePhotoAt(9);
    EXPECT_EQ(c.undoDepth(), depth);

    // The first of four steps on cell 0. Flip mirrors the shift, 0.5 to -0.5; the quarter turn
    // keeps the zoom of 2 but centres the photo again; the change of fit puts the zoom back to 1.
    c.updateSlot(0, [](const CollageSlot &s) { return s.copyWith({.zoom = 2, .px = 0.5, .py = -0.5}); });
    c.flip(0);
    EXPECT_DOUBLE_EQ(c.project()->cellSlots()[0]->px, -0.5);
    EXPECT_TRUE(c.project()->cellSlots()[0]->flip);
    c.rotate90(0);
    const CollageSlot turned = *c.project()->cellSlots()[0];
    EXPECT_EQ(turned.qt, 1);
    EXPECT_DOUBLE_EQ(turned.zoom, 2);
    EXPECT_DOUBLE_EQ(turned.px, 0);
    c.toggleFit(0);
    EXPECT_EQ(c.project()->cellSlots()[0]->fit, CollagePhotoFit::contain);
    EXPECT_DOUBLE_EQ(c.project()->cellSlots()[0]->zoom, 1);
    EXPECT_EQ(c.undoDepth(), depth + 4);

    // Effects travel to a replacing photo; an empty cell gives none.
    EffectValues fx;
    // Default effect values are enough, since the test asks whether fx is set and not what it
    // holds.
    c.updateSlot(1, [&](const CollageSlot &s) { return s.copyWith({.fx = fx}); });
    // Starts the replacement and then finishes its decode, which lets the coroutine write its
    // answer into out before out is returned. Had it not completed, out would be empty and equal
    // to neither true nor false.
    auto replace = [&](int index, const QString &path) {
        std::optional<bool> out;
        auto run = [](CollageController &cc, int i, QString p, std::optional<bool> &o) -> QCoro::Task<> {
            QCoro::Task<bool> t = cc.replaceSlotPhoto(i, p);
            o = co_await t;
        };
        QCoro::Task<> task = run(c, index, path, out);
        fake.finish(path);
        return out;
    };
    EXPECT_EQ(replace(1, photo(50)), true);
    EXPECT_TRUE(c.project()->cellSlots()[1]->fx.has_value());
    EXPECT_EQ(replace(3, photo(51)), true);
    EXPECT_FALSE(c.project()->cellSlots()[3]->fx.has_value());
    // Four cells end at index 3, so 4 is refused.
    EXPECT_EQ(replace(4, photo(52)), false);
}

TEST_F(ControllerTest, NewCollageKeepsSizeAndLibraryAndUndoesBack)
{
    CollageController &c = ready();
    addNow(photos(0, 3));
    // The repeated path is stored once. Photos 1 and 2 are in cells but not in the library,
    // because addNow leaves the library flag off.
    c.addToLibrary({photo(0), photo(0), photo(7)});
    EXPECT_EQ(c.project()->library(), (QStringList {photo(0), photo(7)}));
    // Values unlike those of a new collage, so that the reset of background and radius can be
    // seen.
    c.setProject(c.project()->copyWith({.bg = 0xFF000000u, .radius = 0.05}));
    c.selectSlot(1);
    const ProjectPtr before = c.project();
    c.newCollage();
    EXPECT_EQ(c.project()->layoutId(), u"c4"_s);
    EXPECT_EQ(c.project()->size(), kSize);
    EXPECT_EQ(c.project()->library(), before->library());
    EXPECT_EQ(c.project()->bg(), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(c.project()->spacing(), 0.015);
    EXPECT_DOUBLE_EQ(c.project()->radius(), 0);
    EXPECT_EQ(c.filledCount(), 0);
    EXPECT_FALSE(c.selectedSlotIndex());
    c.undo();
    // One undo brings back the same project object, with its photos, background and radius.
    EXPECT_EQ(c.project(), before);
}

TEST_F(ControllerTest, LayoutCommands)
{
    CollageController &c = ready();
    addNow(photos(0, 5));
    EXPECT_EQ(c.project()->overflow().size(), 1);
    QList<CollageSlot> firstThree;
    for (const QString &p : photos(0, 3))
        firstThree << CollageSlot::forPhoto(p, 4, 3);
    // applyLayout returns a new project and leaves the controller's own untouched. The list passed
    // in replaces the project's photos: three of them in four cells leave the last cell empty, and
    // the two others do not turn up in the overflow.
    const CollageProject three
        = CollageController::applyLayout(*c.project(), LayoutSplit::grid(2, 2), u"c4"_s, firstThree);
    EXPECT_FALSE(three.cellSlots()[3]);
    EXPECT_TRUE(three.overflow().isEmpty());

    // The photo in the overflow counts too, so a layout for five is chosen and all of them get a
    // cell.
    c.fitLayoutToPhotos();
    EXPECT_EQ(c.project()->layoutId(), u"f5t"_s);
    EXPECT_EQ(c.filledCount(), 5);

    c.applyCatalogueLayout(*CollageLayouts::byId(u"c4"_s));
    // The shape of "c4" with the upper row pulled to 0.7 and 0.3. Resetting has to give the even
    // grid back while leaving the two rows as they are.
    const LayoutNode dragged
        = LayoutSplit::column({LayoutSplit::rowOfCells(2, std::vector<double> {0.7, 0.3}), LayoutSplit::rowOfCells(2)});
    c.setProject(c.project()->copyWith({.layout = dragged}));
    c.resetProportions();
    EXPECT_EQ(c.project()->layout(), LayoutSplit::grid(2, 2));

    c.surpriseMosaic();
    EXPECT_EQ(c.project()->layout().cellCount(), 5);
    EXPECT_FALSE(c.project()->layoutId());
    // A mosaic has no catalogue id to go back to, so its own tree gets equal weights. Evening out
    // an already even tree changes nothing, which is why the layout can be compared with its own
    // evened copy.
    c.resetProportions();
    EXPECT_EQ(c.project()->layout(), CollageLayouts::withEqualWeights(c.project()->layout()));

    c.applySmartColumns();
    EXPECT_EQ(c.project()->layout().cellCount(), 5);
    c.applyFittedRows();
    EXPECT_EQ(c.project()->layout().cellCount(), 5);
    EXPECT_EQ(c.filledCount(), 5);

    c.newCollage();
    const int depth = c.undoDepth();
    // With no photos these three have nothing to arrange and must not add a step, whereas the
    // mosaic below still makes four cells.
    c.applyFittedRows();
    c.applySmartColumns();
    c.fitLayoutToPhotos();
    EXPECT_EQ(c.undoDepth(), depth);
    c.surpriseMosaic();
    EXPECT_EQ(c.project()->layout().cellCount(), 4);
    addNow({photo(40)});
    // One photo on a page of a single cell: the mosaic still splits it into two.
    c.setProject(CollageController::applyLayout(*c.project(), LayoutNode::leaf(), std::nullopt));
    c.surpriseMosaic();
    EXPECT_EQ(c.project()->layout().cellCount(), 2);
}

TEST_F(ControllerTest, ATallPageTurnsTheSpiral)
{
    CollageController &c = ready();
    // Ten wide and fifteen high, the fixture's page stood upright. The layout keeps its catalogue
    // id although its tree is transposed, so the id alone does not tell which way the cells run.
    c.setProject(c.project()->copyWith({.size = MagnetSize {u"p"_s, u"p"_s, 10, 15, false}}));
    const CollageLayout &spiral = *CollageLayouts::byId(u"m5s"_s);
    c.applyCatalogueLayout(spiral);
    EXPECT_EQ(c.project()->layoutId(), u"m5s"_s);
    EXPECT_EQ(c.project()->layout(), LayoutSplit::transposed(spiral.tree));
}

TEST_F(ControllerTest, OnlyTheCellsPhotosStayDecoded)
{
    CollageController &c = ready();
    const QStringList many = photos(0, 300);
    EXPECT_EQ(addNow(many), (AddPhotosResult {0, 296, 4}));
    // All 300 files were decoded on the way, but just the four in cells keep their image; the
    // other 296 stay in the project as overflow without one.
    EXPECT_EQ(c.imageCache().decodedCount(), 4);
    EXPECT_EQ(c.project()->overflow().size(), 296);
}

TEST_F(ControllerTest, SelectionIsCheckedAfterEveryChange)
{
    CollageController &c = ready();
    int notes = 0;
    QObject::connect(&c, &CollageController::changed, [&] { ++notes; });
    c.selectSlot(3);
    // Selecting the same cell again is no change, so the listener hears of it once.
    c.selectSlot(3);
    EXPECT_EQ(notes, 1);
    // Two cells leave indexes 0 and 1, so the selected cell 3 no longer exists and the selection
    // must be dropped.
    c.setProject(CollageController::applyLayout(*c.project(), LayoutSplit::rowOfCells(2), std::nullopt));
    EXPECT_FALSE(c.selectedSlotIndex());
    c.selectCaption(u"none"_s);
    c.clearSelection(false);
    EXPECT_FALSE(c.selectedCaptionId());
}

TEST_F(ControllerTest, OneWriteNineHundredMillisecondsAfterABurst)
{
    CollageController &c = ready();
    // The restore schedules the first write.
    clock.advance(900ms);
    EXPECT_TRUE(autosaveText().contains(u"\"c4\""_s));
    // Removed so that any text read from here on has to come from a new write.
    QFile::remove(dir + u"/collage/current_collage.json"_s);

    // Each change starts the 900 ms again. They come 500 ms apart, so a timer that was not
    // restarted would fire inside the burst. After the last change 500 ms have passed; 399 more
    // make 899 and still no file, and the last millisecond brings the write.
    for (int i = 0; i < 5; ++i) {
        c.setProject(c.project()->copyWith({.spacing = 0.01 * (i + 1)}));
        clock.advance(500ms);
    }
    EXPECT_TRUE(autosaveText().isEmpty());
    clock.advance(399ms);
    EXPECT_TRUE(autosaveText().isEmpty());
    clock.advance(1ms);
    EXPECT_TRUE(autosaveText().contains(u"\"spacing\":0.05"_s)) << autosaveText().toStdString();
    EXPECT_FALSE(c.autosavePending());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir + u"/collage"_s).entryList(QDir::Files), QStringList {u"current_collage.json"_s});
}

TEST_F(ControllerTest, AFreshControllerRestoresTheCollage)
{
    CollageController &c = ready();
    addNow(photos(0, 5));
    // Three cells for five photos leave two in the overflow, so both places are covered by the
    // restore.
    c.setProject(CollageController::applyLayout(*c.project(), LayoutSplit::rowOfCells(3), std::nullopt));
    c.flip(1);
    c.setProject(c.project()->copyWith({.bg = 0xFF112233u}));
    const ProjectPtr saved = c.project();
    // Quitting writes the pending autosave at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    ASSERT_FALSE(autosaveText().isEmpty());

    // The old controller is gone before the new one reads the file. The saved pointer keeps its
    // project alive for the comparison.
    controller.reset();
    CollageController &fresh = ready();
    EXPECT_EQ(*fresh.project(), *saved);
    EXPECT_EQ(fresh.project()->id(), saved->id());
    EXPECT_FALSE(fresh.canUndo());
    // The photo files do not exist here: they stay in their cells and
    // outside the layout all the same.
    EXPECT_EQ(fresh.filledCount(), 3);
    EXPECT_EQ(fresh.project()->overflow().size(), 2);
}

TEST_F(ControllerTest, ACollageBeyondWhatTheEditorMakesIsRestoredNotMovedAside)
{
    LayoutNode deep = LayoutNode::leaf();
    // Each pass puts the tree so far beside one more leaf, so 40 passes give 41 cells nested 40
    // deep.
    for (int i = 0; i < 40; ++i)
        deep = LayoutSplit::row({LayoutNode::leaf(), deep});
    CollageController &c = ready();
    // 80 by 0.5 is a proportion of 160 to 1. The stored size must come back unchanged, while
    // aspect() is held at its limit for drawing.
    c.setProject(c.project()->copyWith({.size = kSize.withDimensions(80, 0.5), .layout = deep, .bg = 0xFF112233u}));
    const ProjectPtr saved = c.project();
    c.flushAutosave();

    controller.reset();
    // Created after the first controller is gone, so the lines it collects belong to the restore.
    LogLines log;
    CollageController &fresh = ready();
    EXPECT_EQ(*fresh.project(), *saved);
    EXPECT_EQ(fresh.project()->size().widthCm, 80) << "the page as it was stored";
    EXPECT_DOUBLE_EQ(fresh.project()->aspect(), CollageProject::kMostDrawnProportion) << "drawn within bounds";
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(dir + u"/collage"_s).entryList({u"current_collage.json.unreadable-*"_s}).isEmpty());
}

TEST_F(ControllerTest, CaptionFontsAreLoadedBeforeTheRestoredCollageIsSet)
{
    const QString fontDir = dir + u"/fonts"_s;
    QDir().mkpath(fontDir);
    // The copy's name differs from the family name inside the font, so finding "Caption Face"
    // depends on the file name, with the underscore read as a space. The test needs the DejaVu
    // font installed at this path.
    ASSERT_TRUE(QFile::copy(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s, fontDir + u"/Caption_Face.ttf"_s));
    CollageController &c = ready();
    CollageCaption caption;
    caption.id = u"t1"_s;
    caption.text = u"שלום"_s;
    caption.font = u"Caption Face"_s;
    c.setProject(c.project()->copyWith({.texts = QList<CollageCaption> {caption}}));
    c.flushAutosave();
    controller.reset();

    // Links are filled in by hand because make() sets no fonts service. The service is declared
    // before the controller that points to it, so it outlives it.
    SystemFontsService fonts(QStringList {fontDir});
    CollageController::Links links;
    links.clock = &clock;
    links.fonts = &fonts;
    links.autosaveFile = dir + u"/collage/current_collage.json"_s;
    links.decoder = fake.decoder();
    CollageController fresh(std::move(links));
    bool fontLoadedWhenSet = false;
    QObject::connect(&fresh, &CollageController::changed,
                     [&] { fontLoadedWhenSet = fresh.project() && fonts.isLoaded(u"Caption Face"_s); });
    auto restore = [](CollageController &cc) -> QCoro::Task<bool> {
        QCoro::Task<> running = cc.restoreOrCreate(kSize);
        co_await running;
        co_return true;
    };
    // An await that ends without a value counts as a failure.
    ASSERT_TRUE(awaitTask(restore(fresh)).value_or(false));
    ASSERT_TRUE(fresh.project());
    EXPECT_EQ(fresh.project()->texts().value(0).font, u"Caption Face"_s);
    EXPECT_TRUE(fontLoadedWhenSet);
}

TEST_F(ControllerTest, AFileItCannotReadIsMovedAsideNotOverwritten)
{
    struct Row
    {
        const char *tag;
        QByteArray content;
        const char *reason;
    };
    // For the first row just the fixed start of the message is compared, as the rest depends on
    // how the parser words its error. The other two contain valid JSON and are refused for what it
    // holds.
    const Row rows[] = {
        {"cut short", R"({"version":2,"id":"x","layo)", "Collage restore failed: "},
        {"not an object", "[1,2]", "Collage restore failed: the file holds no collage"},
        {"newer version", R"({"version":3,"id":"x"})", "Collage restore failed: the collage is of another version"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Clears what the row before left behind, or its set-aside file would be counted in kept
        // as well.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + u"/collage"_s);
        QFile file(dir + u"/collage/current_collage.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.content);
        file.close();
        LogLines log;
        CollageController &c = ready();
        EXPECT_EQ(c.project()->layoutId(), u"c4"_s);
        EXPECT_EQ(c.project()->size(), kSize);
        ASSERT_EQ(log.lines.size(), 1) << log.lines.join(u'\n').toStdString();
        EXPECT_TRUE(log.lines[0].startsWith(QString::fromLatin1(row.reason))) << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[0].contains(u"kept as "_s));
        // Lets the new collage's first autosave happen. Afterwards both files must exist: the
        // set-aside one with its old bytes and the usual one with the new collage.
        clock.advance(900ms);
        const QStringList kept = QDir(dir + u"/collage"_s).entryList({u"current_collage.json.unreadable-*"_s});
        ASSERT_EQ(kept.size(), 1);
        QFile aside(dir + u"/collage/"_s + kept[0]);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), row.content);
        EXPECT_TRUE(autosaveText().contains(u"\"c4\""_s));
    }
}

TEST_F(ControllerTest, AnAutosaveThatCannotBeWrittenIsLogged)
{
    // A plain file takes the name of the autosave directory, so the directory cannot be made and
    // the write has to fail. The collage itself must survive that, with a single line in the log.
    QFile blocker(dir + u"/collage"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogLines log;
    CollageController &c = ready();
    clock.advance(900ms);
    EXPECT_EQ(log.count(u"Collage autosave failed: "_s), 1);
    EXPECT_TRUE(c.project());
}

} // namespace
