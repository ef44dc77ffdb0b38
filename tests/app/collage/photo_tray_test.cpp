// The photo tray against a real controller over real files: the tab it
// starts on, the tiles' badges, the click that puts a photo in or takes it
// out, the tools, the photos outside the layout and the picker with the
// real host developing RAW files.

#include "app/collage/collage_thumbnails.h"
#include "app/collage/photo_tray.h"
#include "app/core/host_link.h"
#include "app/photos/image_store.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "collage_panels_support.h"
#include "platform/plugins.h"
#include "support/dng_writer.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Sets only the id and the path, so the item has no thumbnail and its tile has to work from the
// photo itself.
ImageItem photoItem(const QString &id, const QString &path)
{
    ImageItem::Fields fields;
    fields.id = id;
    fields.path = path;
    return ImageItem(fields);
}

// Stands in for the system dialog: it hands back a prepared answer at once and records what it was
// asked.
class FakePicker : public platform::FilePicker
{
public:
    // Left empty, it acts as a dialog the user cancelled.
    QStringList answer;
    // Grows by one entry per pickFiles call and is not cleared between picks, so back() is the
    // latest request.
    std::vector<platform::FilePickerOptions> asked;
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        asked.push_back(options);
        return answer;
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }
};

// Keeps one tray over the controller of the base fixture and an event store of its own. A test
// usually adds event photos, calls ready(), then open(), because the tray picks its starting tab
// from what it finds when it is opened.
class PhotoTrayTest : public CollagePanelsTest
{
protected:
    void SetUp() override
    {
        CollagePanelsTest::SetUp();
        // The remembered tab is static and outlives trays and controllers, so without this a tab
        // chosen in one test would decide where the next test starts.
        PhotoTrayState::resetRememberedTabForTesting();
    }
    void TearDown() override
    {
        // The tray holds plain pointers to the controller and the store, so it goes before the
        // base class takes its own things down.
        tray.reset();
        CollagePanelsTest::TearDown();
    }

    // The path doubles as the id, which keeps the items distinct. The files need not exist, and
    // some tests rely on that.
    void addEventPhotos(const QStringList &paths)
    {
        for (const QString &path : paths)
            images.addCopyOf(photoItem(path, path), 1);
    }

    // Replaces the current tray with a new one over the same controller and store, which is how a
    // test sees the starting tab chosen afresh. An empty decoder leaves the tray with its own way
    // of reading pictures.
    PhotoTray &open(CollageImageCache::Decoder decoder = {})
    {
        // The old tray goes first; the assignment alone would build the new one while the old one
        // still listened to the same controller.
        tray.reset();
        tray = std::make_unique<PhotoTray>(PhotoTray::Links {.controller = controller.get(),
                                                             .images = &images,
                                                             .showMessage = showMessage(),
                                                             .decoder = std::move(decoder)});
        // A fixed size keeps the tile rectangles and the number of rows in view the same from run
        // to run, and the clicks and decode limits depend on both.
        tray->resize(318, 900);
        tray->show();
        // Lets the show and resize events through, so the geometry is settled before a test reads
        // tileRect.
        QCoreApplication::processEvents();
        return *tray;
    }

    // Clicks the tile of the path and waits for the collage or a message.
    void clickTile(const QString &path)
    {
        // An unknown path stops this helper at the ASSERT, but the calling test goes on, because a
        // fatal failure returns only from the function it is in.
        PhotoTileGrid *grid = tray->grid();
        int index = -1;
        for (int i = 0; i < grid->tiles().size(); ++i) {
            if (grid->tiles().at(i).photo.path == path)
                index = i;
        }
        ASSERT_GE(index, 0) << path.toStdString();
        // A change puts a new project object in place, so a different address means that the click
        // took effect.
        const CollageProject *before = controller->project().get();
        const qsizetype shown = messages.size();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(index).center());
        // The photo is opened after the click has returned, so the result has to be waited for. A
        // message ends the wait as well, since a refused click leaves the project as it was.
        ASSERT_TRUE(spinUntil([&] { return controller->project().get() != before || messages.size() != shown; }));
    }

    // The cells' file names, "-" for an empty cell.
    QStringList cells() const
    {
        QStringList out;
        for (const auto &slot : project().cellSlots())
            out << (slot ? QFileInfo(slot->path).fileName() : u"-"_s);
        return out;
    }

    // Writes real pictures numbered from 1 and returns their full paths: files(2, "e") makes
    // e1.jpg and e2.jpg.
    QStringList files(int n, const QString &prefix = u"p"_s)
    {
        QStringList out;
        for (int i = 1; i <= n; ++i)
            out << jpeg(prefix + QString::number(i) + u".jpg"_s);
        return out;
    }

    ImageStore images;
    // Declared after the store it points to, so it is also destroyed before it.
    std::unique_ptr<PhotoTray> tray;
};

TEST_F(PhotoTrayTest, StartsOnTheEventThenTheComputerThenTheEnlargementsOrTheRememberedTab)
{
    ready();
    // An empty event and library: the computer tab.
    open();
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::computerTab);
    EXPECT_EQ(tray->emptyText()->text(), u"עוד לא הוספתם תמונות מהמחשב.\nלחצו על הכפתור למטה או גררו קבצים לקולאז׳."_s);

    // Enlargements in the preferences file: moved there once they load.
    const QString starred = jpeg(u"star.jpg"_s);
    ASSERT_TRUE(awaitTask(StarredStore::add(photoItem(u"s1"_s, starred))));
    ASSERT_TRUE(awaitTask(StarredStore::add(photoItem(u"s2"_s, dir + u"/gone.jpg"_s))));
    open();
    // The enlargements load in the background and the starting tab may still move until they are
    // in, so the tab is read only after this.
    ASSERT_TRUE(spinUntil([&] { return tray->state().starredLoaded(); }));
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::starredTab);
    EXPECT_EQ(tray->state().listOf(PhotoTrayState::starredTab), (QList<TrayPhoto> {{starred, starred}}))
        << "a missing file is left out";
    EXPECT_EQ(tray->sources()->segment(1)->text(), u"הגדלות (1)"_s);

    // An event with photos starts on it.
    addEventPhotos(files(2, u"e"_s));
    // The enlargement is still saved, so this also shows that the event comes before it.
    open();
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::eventTab);
    EXPECT_EQ(tray->sources()->segment(0)->text(), u"האירוע (2)"_s);
    // The segments run event, enlargements, computer. A label carries a count only when its list
    // has photos, so this one is bare.
    EXPECT_EQ(tray->sources()->segment(2)->text(), u"מהמחשב"_s);

    // The tab the user chose is where every later tray starts.
    click(tray->sources()->segment(2));
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::computerTab);
    // The tray points at the old controller, so it must go before the next line replaces that
    // controller.
    tray.reset();
    controller = makeController();
    ready();
    open();
    // The end of this load is what moved the tab earlier in the test; waiting for it shows that
    // the remembered choice holds against it, and against the two event photos.
    ASSERT_TRUE(spinUntil([&] { return tray->state().starredLoaded(); }));
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::computerTab);
}

TEST_F(PhotoTrayTest, TilesCarryTheirCellNumberOrTheOutsideMark)
{
    const QStringList event = files(6);
    addEventPhotos(event);
    ready();
    fill(event.mid(0, 5)); // four cells, one outside
    // Empties the second cell. The photo outside does not move up into it, which leaves a free
    // cell and a photo outside at the same time.
    controller->removePhotoAt(1);
    open();
    const QList<PhotoTileGrid::Tile> &tiles = tray->grid()->tiles();
    ASSERT_EQ(tiles.size(), 6);
    EXPECT_EQ(tiles.at(0).cell, 0);
    // The removed photo is in no cell and not outside either, just like the sixth one, which was
    // never added. Cells are counted from zero here.
    EXPECT_EQ(tiles.at(1).cell, std::nullopt);
    EXPECT_FALSE(tiles.at(1).outside);
    EXPECT_EQ(tiles.at(2).cell, 2);
    EXPECT_EQ(tiles.at(3).cell, 3);
    EXPECT_TRUE(tiles.at(4).outside);
    EXPECT_FALSE(tiles.at(5).outside);
    EXPECT_EQ(tray->summary()->text(), u"בקולאז׳: 3 מתוך 4"_s);
    EXPECT_TRUE(tray->overflowNotice()->isVisible());
    EXPECT_EQ(tray->overflowTitle()->text(), u"1 תמונות מחוץ לפריסה"_s);
    // The offer counts the photos in cells and those outside together: 3 + 1 = 4.
    EXPECT_EQ(tray->fitLayoutButton()->text(), u"פריסה ל-4 תמונות"_s);
    EXPECT_EQ(tray->overflowStrip()->tiles().size(), 1);
}

TEST_F(PhotoTrayTest, AClickPutsThePhotoInByTheTargetRuleAndASecondTakesItOut)
{
    const QStringList p = files(6);
    addEventPhotos(p);
    ready();
    open();

    // Into the first empty cell; the next empty one becomes selected.
    clickTile(p[0]);
    EXPECT_EQ(cells(), (QStringList {u"p1.jpg"_s, u"-"_s, u"-"_s, u"-"_s}));
    // Moving the selection on lets a user fill the collage by clicking one tile after another.
    EXPECT_EQ(controller->selectedSlotIndex(), 1);

    // Into the selected empty cell, even past the first empty one.
    controller->selectSlot(3);
    clickTile(p[1]);
    EXPECT_EQ(cells(), (QStringList {u"p1.jpg"_s, u"-"_s, u"-"_s, u"p2.jpg"_s}));
    EXPECT_EQ(controller->selectedSlotIndex(), 1) << "after cell 4 the search wraps to cell 2";

    // The second click on a photo in a cell empties that cell.
    clickTile(p[0]);
    EXPECT_EQ(cells(), (QStringList {u"-"_s, u"-"_s, u"-"_s, u"p2.jpg"_s}));

    // Into cell 2 with 3 and 4 filled and 1 empty: cell 1 is selected next.
    fill({p[2]}, 2);
    // From cell 2 the search goes on through cells 3 and 4, finds both filled and wraps round to
    // cell 1, which is index 0.
    controller->selectSlot(1);
    clickTile(p[3]);
    EXPECT_EQ(cells(), (QStringList {u"-"_s, u"p4.jpg"_s, u"p3.jpg"_s, u"p2.jpg"_s}));
    EXPECT_EQ(controller->selectedSlotIndex(), 0);

    // Every cell filled and none selected: only the message.
    clickTile(p[4]);
    // Without this a cell could still be selected, and the click would replace its photo as it
    // does further down.
    controller->clearSelection();
    clickTile(p[5]);
    EXPECT_EQ(cells(), (QStringList {u"p5.jpg"_s, u"p4.jpg"_s, u"p3.jpg"_s, u"p2.jpg"_s}));
    EXPECT_EQ(messages.last(), u"אין תא פנוי — סמנו תמונה בקולאז׳ כדי להחליף אותה, או בחרו פריסה עם יותר תמונות"_s);

    // With a cell selected the click replaces its photo, and the cell
    // stays selected.
    controller->selectSlot(2);
    clickTile(p[5]);
    EXPECT_EQ(cells(), (QStringList {u"p5.jpg"_s, u"p4.jpg"_s, u"p6.jpg"_s, u"p2.jpg"_s}));
    EXPECT_EQ(controller->selectedSlotIndex(), 2);
    // The replaced p3.jpg leaves the collage altogether and does not join the photos outside. The
    // refused click on p6.jpg left nothing there either.
    EXPECT_EQ(project().overflow().size(), 0);

    // A photo outside the layout goes with one click.
    controller->setProject(project().copyWith({.overflow = QList {CollageSlot::forPhoto(p[0], 60, 40)}}));
    // The first photo was taken out of its cell earlier, so being outside is its only place in the
    // collage, and the click has to remove it and not put it into a cell.
    ASSERT_TRUE(tray->grid()->tiles().at(0).outside);
    clickTile(p[0]);
    EXPECT_TRUE(project().overflow().isEmpty());
}

TEST_F(PhotoTrayTest, AFileThatCannotBeOpenedSaysSo)
{
    const QString broken = dir + u"/broken.jpg"_s;
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and has a picture's name but no picture in it, so the failure comes from
    // decoding and not from a missing path.
    file.write("not a picture");
    file.close();
    addEventPhotos({broken});
    ready();
    open();
    QTest::mouseClick(tray->grid()->viewport(), Qt::LeftButton, {}, tray->grid()->tileRect(0).center());
    ASSERT_TRUE(spinUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList {u"לא ניתן לפתוח את הקובץ"_s});
    // A photo that cannot be opened must not take up a cell.
    EXPECT_EQ(controller->filledCount(), 0);
}

TEST_F(PhotoTrayTest, AutoFillTakesTheListInOrderUpToTheEmptyCells)
{
    const QStringList p = files(6);
    addEventPhotos(p);
    ready();
    fill({p[2], p[3]}, 1); // cells 2 and 3; cells 1 and 4 empty
    open();
    click(tray->autoFillButton());
    ASSERT_TRUE(spinUntil([&] { return controller->filledCount() == 4; }));
    // The list is walked in order and skips p3 and p4, which are already placed: p1 takes cell 1
    // and p2 takes cell 4. Then no cell is free, and p5 and p6 stay out.
    EXPECT_EQ(cells(), (QStringList {u"p1.jpg"_s, u"p3.jpg"_s, u"p4.jpg"_s, u"p2.jpg"_s}));

    click(tray->autoFillButton());
    EXPECT_EQ(messages, QStringList {u"כל התאים כבר מלאים"_s});

    controller->removePhotoAt(0);
    click(tray->sources()->segment(2)); // the computer tab: an empty library
    // Cell 1 is free and the event list still has unused photos, yet the fill draws only on the
    // tab that is showing, and that one is empty.
    click(tray->autoFillButton());
    EXPECT_EQ(messages.last(), u"אין עוד תמונות ברשימה הזו"_s);
}

TEST_F(PhotoTrayTest, ShuffleMovesThePhotoOutsideIntoTheEmptyCellsAfterTheFilledOnes)
{
    const QStringList p = files(3);
    ready();
    open();
    fill({p[0]});
    EXPECT_FALSE(tray->shuffleButton()->isEnabled());
    const int depth = controller->undoDepth();
    // Called on the controller directly, because a disabled button would swallow the click and
    // leave the controller's own check untried.
    controller->shuffle();
    EXPECT_EQ(controller->undoDepth(), depth) << "one filled cell: nothing to shuffle";

    fill({p[1]}, 2);
    controller->setProject(project().copyWith({.overflow = QList {CollageSlot::forPhoto(p[2], 60, 40)}}));
    ASSERT_EQ(cells(), (QStringList {u"p1.jpg"_s, u"-"_s, u"p2.jpg"_s, u"-"_s}));
    ASSERT_TRUE(tray->shuffleButton()->isEnabled());
    click(tray->shuffleButton());
    // The photos gather at the front: the two from cells 1 and 3 come back as p2 and p1 in cells 1
    // and 2, the one from outside takes cell 3, and cell 4 stays empty.
    const QStringList after = cells();
    EXPECT_EQ(after.at(2), u"p3.jpg"_s);
    EXPECT_EQ(after.at(3), u"-"_s);
    // Joining the two names checks their order in one comparison, which works only because the
    // seed makes the shuffle repeatable.
    EXPECT_EQ(after.at(0) + after.at(1), u"p2.jpgp1.jpg"_s) << "seeded: the two filled cells trade places";
    EXPECT_TRUE(project().overflow().isEmpty());
}

TEST_F(PhotoTrayTest, ClearKeepsCaptionsStyleAndLibrary)
{
    ready();
    open();
    EXPECT_FALSE(tray->clearButton()->isEnabled());
    const QStringList p = files(2);
    // The photos come in through addPhotos and not fill(), because fill() does not record files in
    // the library and the check below needs them there.
    ASSERT_TRUE(awaitTask(controller->addPhotos(p, std::nullopt, true)));
    controller->addCaption(u"שלום"_s);
    controller->setStyle({.bg = 0xFF151515u, .spacing = 0.03});
    ASSERT_TRUE(tray->clearButton()->isEnabled());
    click(tray->clearButton());
    EXPECT_EQ(controller->filledCount(), 0);
    // Clearing empties the cells but keeps the layout, so all four remain.
    EXPECT_EQ(project().cellSlots().size(), 4);
    EXPECT_EQ(project().texts().size(), 1);
    EXPECT_EQ(project().bg(), 0xFF151515u);
    EXPECT_DOUBLE_EQ(project().spacing(), 0.03);
    EXPECT_EQ(project().library(), p);
    // The caption and the style are still there, so the button follows the photos alone.
    EXPECT_FALSE(tray->clearButton()->isEnabled());
}

TEST_F(PhotoTrayTest, TheOverflowStripsButtonsFitTheLayoutOrDropThePhotos)
{
    ready();
    fill(files(6));
    open();
    ASSERT_TRUE(tray->overflowNotice()->isVisible());
    // Four photos in cells and two outside make six.
    EXPECT_EQ(tray->fitLayoutButton()->text(), u"פריסה ל-6 תמונות"_s);
    click(tray->fitLayoutButton());
    EXPECT_EQ(project().cellSlots().size(), 6);
    EXPECT_FALSE(tray->overflowNotice()->isVisible());

    // One undo takes back the whole fit, the new layout together with the photos it moved in, so
    // two photos are outside again.
    controller->undo();
    ASSERT_TRUE(tray->overflowNotice()->isVisible());
    click(tray->removeOverflowButton());
    EXPECT_TRUE(project().overflow().isEmpty());
    EXPECT_EQ(controller->filledCount(), 4);
    EXPECT_FALSE(tray->overflowNotice()->isVisible());
}

TEST_F(PhotoTrayTest, ALibraryGrownByADropSwitchesToTheComputerTab)
{
    addEventPhotos(files(2, u"e"_s));
    ready();
    open();
    // Choosing a tab also makes it the remembered one, so the drop has to override a choice of the
    // user and not just a default.
    click(tray->sources()->segment(1));
    ASSERT_EQ(tray->state().tab(), PhotoTrayState::starredTab);
    // What a drop of files on the canvas does.
    ASSERT_TRUE(awaitTask(controller->addPhotos({jpeg(u"dropped.jpg"_s)}, std::nullopt, true)));
    EXPECT_EQ(tray->state().tab(), PhotoTrayState::computerTab);
    EXPECT_EQ(PhotoTrayState::rememberedTab(), PhotoTrayState::computerTab);
    // The grid now lists the library, which has one file, and no longer the two event photos.
    EXPECT_EQ(tray->grid()->tiles().size(), 1);
    EXPECT_EQ(tray->grid()->tiles().at(0).cell, 0);
}

TEST_F(PhotoTrayTest, ATileWhosePictureCannotBeReadShowsThePhotoThenAPlaceholder)
{
    const QString photo = jpeg(u"photo.jpg"_s);
    // This item has a real photo but a thumbnail path that leads nowhere; the item added after it
    // has neither a file nor a thumbnail. Together they cover a tile with something to fall back
    // on and one without.
    ImageItem::Fields fields;
    fields.id = u"with-thumb"_s;
    fields.path = photo;
    fields.thumbnailPath = dir + u"/missing_thumb.jpg"_s;
    images.addCopyOf(ImageItem(fields), 1);
    addEventPhotos({dir + u"/missing.jpg"_s});
    ready();
    open();
    ASSERT_EQ(tray->grid()->tiles().at(0).photo, (TrayPhoto {photo, dir + u"/missing_thumb.jpg"_s}));
    CollageThumbnailLoader &loader = tray->tileLoader();
    ASSERT_TRUE(spinUntil([&] {
        // Painting is what makes a tile ask for its picture. The fall back from thumbnail to photo
        // needs a further paint after the thumbnail has failed, so the repaint belongs inside the
        // loop.
        tray->grid()->viewport()->repaint();
        // The photo is looked at only once the tile itself asked for it
        // (the third decode): asking here would start it.
        return loader.hasFailed(dir + u"/missing_thumb.jpg"_s) && loader.hasFailed(dir + u"/missing.jpg"_s)
            && loader.decodesStarted() == 3 && loader.imageFor(photo).has_value();
    }));
    // The three are the missing thumbnail, the missing photo and the real photo behind the first
    // tile.
    EXPECT_EQ(loader.decodesStarted(), 3) << "each file tried once";
    tray->grid()->viewport()->repaint();
    EXPECT_EQ(loader.decodesStarted(), 3) << "a failed file is not tried again";
}

TEST_F(PhotoTrayTest, AThousandEventPhotosDecodeOnlyTheTilesInView)
{
    QStringList paths;
    // None of these files is ever written; the decoder below makes a picture for whatever path it
    // is given.
    for (int i = 0; i < 1200; ++i)
        paths << dir + u"/event_"_s + QString::number(i) + u".jpg"_s;
    addEventPhotos(paths);
    ready();
    QStringList decoded;
    // The path is taken by value so that the coroutine owns it for as long as it runs. Each call
    // is noted in order, which makes the list a record of what the grid asked for.
    auto decoder = [&decoded](QString path, int maxSide) -> QCoro::Task<std::optional<QImage>> {
        decoded << path;
        EXPECT_EQ(maxSide, 220);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        co_return image;
    };
    open(decoder);
    QCoreApplication::processEvents();
    tray->grid()->viewport()->repaint();
    QCoreApplication::processEvents();
    ASSERT_FALSE(decoded.isEmpty());
    const int side = tray->grid()->tileRect(0).height();
    // The division counts the full rows, and the 2 allows for rows cut off at the top and the
    // bottom. With three tiles to a row, a viewport 600 high and tiles 100 high would allow 3 * 8
    // = 24 decodes.
    const int rowsInView = tray->grid()->viewport()->height() / side + 2;
    EXPECT_LE(decoded.size(), 3 * rowsInView);
    EXPECT_TRUE(decoded.contains(paths.first()));
    EXPECT_FALSE(decoded.contains(paths.last()));

    // Scrolled to the end, the last tiles decode and the first do not again.
    const qsizetype before = decoded.size();
    tray->grid()->verticalScrollBar()->setValue(tray->grid()->verticalScrollBar()->maximum());
    tray->grid()->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(decoded.contains(paths.last()));
    // The jump goes straight to the end, so the rows passed over must not decode; only one more
    // screenful is allowed.
    EXPECT_LE(decoded.size() - before, 3 * rowsInView);
    EXPECT_EQ(decoded.count(paths.first()), 1);
}

// Adds a real host and a scripted dialog to the tray fixture, so that picked RAW files are
// developed over the host link as they are in the app.
class PickerTest : public PhotoTrayTest
{
protected:
    void SetUp() override
    {
        PhotoTrayTest::SetUp();
        setHostLink({host.messenger(), nullptr, {}});
        // The service is shared by the whole process, so each test starts it afresh, after the
        // link it works through is in place.
        RawDevelopService::resetForTesting();
    }
    void TearDown() override
    {
        // The service is reset while the link still stands, the reverse of the order in SetUp.
        RawDevelopService::resetForTesting();
        setHostLink({});
        PhotoTrayTest::TearDown();
    }

    // Runs one whole pick with the prepared answer and returns when it has finished, so messages,
    // cells and library can be read straight after. Without a target cell several files may be
    // chosen.
    void pick(QStringList answer, std::optional<int> target = std::nullopt)
    {
        picker.answer = std::move(answer);
        PickPhotosLinks links {.controller = controller.get(), .picker = &picker, .showMessage = showMessage()};
        // The pick yields no value, so it is wrapped in a task that returns true for awaitTask to
        // report. The links and the target are passed as arguments and not captured: the lambda is
        // a temporary, while a coroutine keeps its own copies of its parameters.
        ASSERT_TRUE(awaitTask(
            [](PickPhotosLinks l, std::optional<int> t) -> QCoro::Task<bool> {
                QCoro::Task<> picking = pickCollagePhotos(std::move(l), t);
                co_await picking;
                co_return true;
            }(std::move(links), target),
            60000));
    }

    HostHarness host;
    FakePicker picker;
};

TEST_F(PickerTest, OffersTheImageAndRawKindsAndOneFileForATargetCell)
{
    ready();
    pick({});
    ASSERT_EQ(picker.asked.size(), 1u);
    const platform::FilePickerOptions &options = picker.asked.front();
    EXPECT_EQ(options.title, u"בחירת תמונות לקולאז׳"_s);
    // Eight ordinary picture kinds come first and the camera formats follow, from arw to mos: 8 +
    // 21 = 29.
    EXPECT_EQ(options.extensions.size(), 29);
    EXPECT_EQ(
        options.extensions.mid(0, 9),
        (QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s, u"arw"_s}));
    EXPECT_EQ(options.extensions.last(), u"mos"_s);
    EXPECT_TRUE(options.multiple);
    EXPECT_TRUE(messages.isEmpty()) << "a cancelled dialog says nothing";

    // Into a filled target cell: one file, the cell's effects kept, the
    // file kept in the library.
    fill({jpeg(u"old.jpg"_s)});
    // Set before the pick, so the check below can tell a replaced photo from a cell built anew,
    // which would have lost its contrast.
    controller->setSlotEffects(0, EffectValues().withValue(EffectType::contrast, 0.3));
    const QString fresh = jpeg(u"new.jpg"_s);
    pick({fresh}, 0);
    EXPECT_FALSE(picker.asked.back().multiple);
    EXPECT_EQ(project().cellSlots().at(0)->path, fresh);
    EXPECT_EQ(project().cellSlots().at(0)->fx, EffectValues().withValue(EffectType::contrast, 0.3));
    // The old photo came in through fill(), which does not touch the library, so the new file
    // stands there alone.
    EXPECT_EQ(project().library(), QStringList {fresh});
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PickerTest, PhotosBeyondTheCellsOfferToFitTheLayout)
{
    ready();
    pick(files(6));
    EXPECT_EQ(controller->filledCount(), 4);
    ASSERT_EQ(messages, QStringList {u"2 תמונות לא נכנסו לפריסה"_s});
    // The action recorded with the message is optional, so it is checked before it is used.
    ASSERT_TRUE(actions.back());
    EXPECT_EQ(actions.back()->text, u"התאמת פריסה"_s);
    // Runs what the button on the message would run, after the pick itself has ended.
    actions.back()->run();
    EXPECT_EQ(project().cellSlots().size(), 6);
    EXPECT_TRUE(project().overflow().isEmpty());
}

TEST_F(PickerTest, ARawThatFailsIsCountedAndTheOverflowIsNotMentioned)
{
    ready();
    const QString dng = dir + u"/good.dng"_s;
    ASSERT_TRUE(writeDngFixture(dng.toStdString(), DngFixture {}));
    const QString bad = dir + u"/bad.dng"_s;
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("II*\0 not a camera file");
    file.close();
    QStringList answer = files(4);
    // The DNG comes after four pictures that take all four cells, so it can only end outside the
    // layout.
    answer << dng << bad;
    pick(answer);
    // Both things happened here, a failed file and a photo without a cell, but a single message is
    // shown and the failure takes it.
    EXPECT_EQ(messages, QStringList {u"1 קבצים לא נפתחו"_s});
    EXPECT_EQ(controller->filledCount(), 4);
    EXPECT_EQ(project().overflow().size(), 1) << "the developed DNG waits outside the layout";
    // The collage refers to the developed JPEG and not to the DNG that was picked.
    EXPECT_TRUE(project().overflow().at(0).path.endsWith(u".jpg"_s));
    // Four pictures and the developed DNG; the file that failed is not recorded.
    EXPECT_EQ(project().library().size(), 5);

    // Nothing usable at all.
    messages.clear();
    // When the whole pick fails the message is the plain one for a file that will not open,
    // without a count.
    pick({bad});
    EXPECT_EQ(messages, QStringList {u"לא ניתן לפתוח את הקובץ"_s});
}

} // namespace
