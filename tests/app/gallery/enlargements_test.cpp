// The enlargements page against the real StarredStore (a preferences file of
// the test's own) and, for drops, the real host developing RAW files.

#include "app/adjust/photo_edit_store.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/gallery/enlargements_screen.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/photos/image_store.h"
#include "app/photos/quick_meta.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "app/printprep/magnet_size_manager.h"

#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Drives a task that yields no value by spinning the event loop until the wrapper coroutine sets
// done, and returns false if the wait runs out first.
bool finish(QCoro::Task<> task)
{
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    // The wrapper refers to the task and to done, both locals of this function, and its handle is
    // held here while the loop spins.
    auto running = waiter();
    return testing::spinUntil([&] { return done; });
}

// Makes an item from fields alone. The path need not exist on disk, because tests that use it only
// compare paths and ids. The size is a portrait of 1200 x 1800.
ImageItem photo(const QString &id, const QString &path, int copies = 1, bool starred = true)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = path;
    f.duplicateCount = copies;
    f.starred = starred;
    f.dimensions = {1200, 1800};
    return ImageItem(f);
}

// Stores the photos one after the other, as the home screen's stars do.
void star(const QList<ImageItem> &photos)
{
    // Each add is awaited before the next begins, so the stored order is the list's order. A
    // failed assertion leaves only this helper, and the calling test goes on with the failure
    // recorded.
    for (const ImageItem &item : photos)
        ASSERT_TRUE(testing::awaitTask(StarredStore::add(item)));
}

// Reads through the store and not through the page, so it shows what was really saved. A load that
// does not finish looks like an empty list here.
QStringList storedPaths()
{
    QStringList paths;
    const auto loaded = testing::awaitTask(StarredStore::load());
    for (const ImageItem &item : loaded.value_or(QList<ImageItem> {}))
        paths << item.path();
    return paths;
}

// Gives each test its own preferences file and host, with the page state created only on open().
// Tests that build a whole screen use links() directly, and the screen then has a state of its
// own.
class EnlargementsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = QString::fromStdString(testing::makeTempDir("enl"));
        auto owned = std::make_unique<Preferences>(dir + u"/prefs.json"_s);
        // The raw pointer is taken before ownership moves to the service locator, and it is valid
        // only until the locator is reset in TearDown.
        prefs = owned.get();
        serviceLocator().registerSingleton(std::move(owned));
        setHostLink({host.messenger(), nullptr, {}});
        // The develop service is static, so it is reset before and after each test to keep one
        // test's state out of the next.
        RawDevelopService::resetForTesting();
        edits = std::make_unique<PhotoEditStore>(prefs);
        sizes = std::make_unique<MagnetSizeManager>(prefs);
    }
    void TearDown() override
    {
        // The state goes first because it holds pointers to the preferences, which the locator
        // owns and is about to drop.
        state.reset();
        RawDevelopService::resetForTesting();
        setHostLink({});
        serviceLocator().resetForTesting();
    }

    // Wires the page to the fixture's own stores and to the real develop and metadata calls. Only
    // the clock is replaced, by a fixed time, so that whatever is derived from it is the same in
    // each run.
    EnlargementsLinks links()
    {
        EnlargementsLinks l;
        l.prefs = prefs;
        l.images = &images;
        l.edits = edits.get();
        l.sizes = sizes.get();
        l.developAll = [](QStringList paths) { return RawDevelopService::developAll(std::move(paths)); };
        l.readSize = [](QString path) -> QCoro::Task<std::optional<QSize>> {
            const auto meta = co_await fetchQuickMeta(path);
            if (!meta)
                co_return std::nullopt;
            co_return QSize(meta->value(u"width"_s).toInt(), meta->value(u"height"_s).toInt());
        };
        l.nowMicros = [] { return qint64(1700000000000000); };
        return l;
    }

    // The new state is constructed before the assignment destroys the old one, so a test that
    // wants the first page gone before the second opens calls state.reset() itself.
    EnlargementsScreenState &open()
    {
        state = std::make_unique<EnlargementsScreenState>(links());
        // The hook is set before start() so that messages from loading are caught too. Each
        // message must ask for 2000 ms on screen.
        state->showMessage = [this](const QString &text, int millis) {
            messages << text;
            EXPECT_EQ(millis, 2000);
        };
        EXPECT_TRUE(finish(state->start()));
        return *state;
    }

    QString jpeg(const char *name, int width, int height)
    {
        const QString path = dir + u'/' + QLatin1StringView(name);
        testing::JpegFixture recipe;
        recipe.width = width;
        recipe.height = height;
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
        return path;
    }

    testing::HostHarness host;
    QString dir;
    Preferences *prefs = nullptr;
    ImageStore images;
    std::unique_ptr<PhotoEditStore> edits;
    std::unique_ptr<MagnetSizeManager> sizes;
    std::unique_ptr<EnlargementsScreenState> state;
    QStringList messages;
};

TEST(EnlargementKeys, PrefixAndPixels)
{
    EXPECT_EQ(enlargementEffectsKey(u"p1"_s), u"seff_p1"_s);
    EXPECT_EQ(stripEnlargementPrefix(u"seff_p1"_s), u"p1"_s);
    EXPECT_EQ(stripEnlargementPrefix(u"p1"_s), u"p1"_s);
    // The prefix is taken off only at the very start of an id, so an id that merely contains it is
    // left whole.
    EXPECT_EQ(stripEnlargementPrefix(u"xseff_p1"_s), u"xseff_p1"_s);
    EXPECT_EQ(strokePixelsLabel(0.5), u"10px"_s);
    // The label is the thickness times 20, so 0.55 reads 11px and 0.5 reads 10px.
    EXPECT_EQ(strokePixelsLabel(0.55), u"11px"_s);
    EXPECT_EQ(strokePixelsLabel(0), u"0px"_s);
    // Pins the length of the extension list, so adding or dropping a format has to be matched
    // here.
    EXPECT_EQ(enlargementDropExtensions().size(), 29);
}

TEST_F(EnlargementsTest, ThicknessReachesThePreferenceAndEveryEnlargementEdit)
{
    star({photo(u"a"_s, u"/p/a.jpg"_s), photo(u"b"_s, u"/p/b.jpg"_s)});
    EnlargementsScreenState &s = open();
    ASSERT_EQ(s.enlargements().size(), 2);
    s.setStrokeForAll(0.5);
    EXPECT_EQ(prefs->getDouble(kStarredStrokeKey), std::optional<double>(0.5));
    // The thickness is written as a stroke effect under each enlargement's prefixed key, which
    // keeps it apart from the edits of the event photo with the plain id.
    for (const char *id : {"seff_a", "seff_b"}) {
        SCOPED_TRACE(id);
        EXPECT_DOUBLE_EQ(edits->effectsFor(QString::fromLatin1(id)).valueOf(EffectType::stroke), 0.5);
    }
    // The event photos' own edits stay.
    EXPECT_DOUBLE_EQ(edits->effectsFor(u"a"_s).valueOf(EffectType::stroke), 0);
    // Print gets the enlargement keys, the cards the photos' own ids.
    QStringList printIds;
    for (const ImageItem &item : s.forPrint())
        printIds << item.id();
    EXPECT_EQ(printIds, (QStringList {u"seff_a"_s, u"seff_b"_s}));
    QStringList cardIds;
    for (const ImageItem &item : s.forCards())
        cardIds << item.id();
    EXPECT_EQ(cardIds, (QStringList {u"a"_s, u"b"_s}));
}

TEST_F(EnlargementsTest, ACardsCellMovesTheEventPhotoAndTheEnlargementButNotTheirTurns)
{
    // The event photo of the same file has an id of its own.
    const ImageItem event = images.addCopyOf(photo(u"a"_s, u"/p/a.jpg"_s), 1);
    // The copy gets a new id, so the page can reach the event photo only through the shared path.
    // Without this check a match by id would pass unnoticed.
    ASSERT_NE(event.id(), u"a"_s);
    star({photo(u"a"_s, u"/p/a.jpg"_s)});
    EnlargementsScreenState &s = open();
    int rebuilds = 0;
    s.rebuild = [&] { ++rebuilds; };

    ImageItem::Changes c;
    c.zoom = 1.8;
    c.panOffset = QPointF(12, -7);
    c.cropFrameSize = QSizeF(300, 200);
    c.cropLocked = true;
    c.faceCount = 3;
    c.facesCounted = true;
    // A turn is put among the changes on purpose: the checks below expect the event photo to keep
    // its own rotation and the printed item to stay at 0.
    c.rotation = 15;
    c.cellEditing = true;
    const ImageItem moved = s.forCards().first().copyWith(c);
    s.updateEnlargement(moved);
    // While cellEditing is set the values are passed on but the page is not rebuilt. The rebuild
    // comes once, when editing ends.
    EXPECT_EQ(rebuilds, 0) << "no rebuild while the cell is edited";

    // The photo is looked up again because event is a copy taken before the change.
    const ImageItem after = *images.findById(event.id());
    EXPECT_DOUBLE_EQ(after.zoom(), 1.8);
    EXPECT_EQ(after.panOffset(), QPointF(12, -7));
    EXPECT_EQ(after.cropFrameSize(), std::optional<QSizeF>(QSizeF(300, 200)));
    EXPECT_TRUE(after.cropLocked());
    EXPECT_EQ(after.faceCount(), std::optional<int>(3));
    EXPECT_TRUE(after.facesCounted());
    EXPECT_DOUBLE_EQ(after.rotation(), event.rotation());

    const ImageItem printed = s.forPrint().first();
    EXPECT_DOUBLE_EQ(printed.zoom(), 1.8);
    EXPECT_EQ(printed.panOffset(), QPointF(12, -7));
    EXPECT_EQ(printed.cropFrameSize(), std::optional<QSizeF>(QSizeF(300, 200)));
    EXPECT_TRUE(printed.cropLocked());
    EXPECT_DOUBLE_EQ(printed.rotation(), 0);

    // The same item with only cellEditing switched off stands for the end of the edit. It brings
    // the one rebuild and clears the flag on the event photo too.
    c = {};
    c.cellEditing = false;
    s.updateEnlargement(moved.copyWith(c));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(images.findById(event.id())->cellEditing());
}

TEST_F(EnlargementsTest, ReopeningReseedsFromTheEventPhotoAndTheThickness)
{
    star({photo(u"a"_s, u"/p/a.jpg"_s)});
    prefs->setDouble(kStarredStrokeKey, 0.25);
    // The event photo's exposure of 20 is what a newly opened page should start from. The -50 set
    // later under the prefixed key must be gone after reopening, while the stroke of 0.25 comes
    // from the preference.
    edits->setEffect(u"a"_s, EffectType::exposure, 20);
    EnlargementsScreenState &first = open();
    EXPECT_DOUBLE_EQ(first.strokeThickness(), 0.25);
    edits->setEffect(u"seff_a"_s, EffectType::exposure, -50); // an edit made on the page
    // Destroying the first page ends its session, so the next open() seeds the enlargement's edits
    // from the beginning.
    state.reset();
    open();
    const EffectValues seeded = edits->effectsFor(u"seff_a"_s);
    EXPECT_DOUBLE_EQ(seeded.valueOf(EffectType::exposure), 20);
    EXPECT_DOUBLE_EQ(seeded.valueOf(EffectType::stroke), 0.25);
}

TEST_F(EnlargementsTest, StartFromButtonSetsAllCopiesAndStoresThem)
{
    // The counts 2, 5 and 1 differ on purpose, so the zeros found later show that every photo was
    // set and not just those at one value.
    star({photo(u"a"_s, u"/p/a.jpg"_s, 2), photo(u"b"_s, u"/p/b.jpg"_s, 5), photo(u"c"_s, u"/p/c.jpg"_s, 1)});
    EnlargementsScreenState &s = open();
    ASSERT_TRUE(finish(s.toggleStartFromZero()));
    EXPECT_TRUE(s.startFromZero());
    EXPECT_EQ(prefs->getBool(kStarredStartFromZeroKey), std::optional<bool>(true));
    const auto stored = testing::awaitTask(StarredStore::load());
    ASSERT_TRUE(stored);
    for (const ImageItem &item : *stored)
        EXPECT_EQ(item.duplicateCount(), 0) << item.id().toStdString();
    // A photo starred afterwards still gets one copy.
    ASSERT_TRUE(finish(s.toggleEnlargementStar(photo(u"d"_s, u"/p/d.jpg"_s, 7, false))));
    // The photo came in with 7 copies and the start-from-zero setting is on, yet its count is
    // neither 7 nor 0.
    EXPECT_EQ(s.enlargements().last().duplicateCount(), 1);
}

TEST_F(EnlargementsTest, RemoveAndResetUnstarTheEventPhotos)
{
    // The event photos of the same files, matched by path, not by id.
    const ImageItem eventA = images.addCopyOf(photo(u"a"_s, u"/p/a.jpg"_s), 1);
    const ImageItem eventB = images.addCopyOf(photo(u"b"_s, u"/p/b.jpg"_s), 1);
    // Looks the photo up on every call, since eventA and eventB are copies that do not follow
    // changes in the store.
    const auto starredOf = [this](const ImageItem &event) { return images.findById(event.id())->starred(); };
    ASSERT_TRUE(starredOf(eventA));
    star({photo(u"a"_s, u"/p/a.jpg"_s), photo(u"b"_s, u"/p/b.jpg"_s), photo(u"c"_s, u"/p/c.jpg"_s)});
    EnlargementsScreenState &s = open();
    // The card hands back its photo with the enlargement key as id.
    ASSERT_TRUE(finish(s.removeEnlargement(photo(u"seff_a"_s, u"/p/a.jpg"_s))));
    // The stored list is polled, so the check does not depend on the write being complete when the
    // removal returns. The removed photo carried the prefixed id, which the page has to map back
    // to the stored one.
    ASSERT_TRUE(testing::spinUntil([] { return storedPaths() == (QStringList {u"/p/b.jpg"_s, u"/p/c.jpg"_s}); }));
    EXPECT_EQ(s.enlargements().size(), 2);
    EXPECT_FALSE(starredOf(eventA));
    EXPECT_TRUE(starredOf(eventB));

    // The enlargement c has no event photo, so the reset also covers an item with nothing to
    // unstar.
    ASSERT_TRUE(finish(s.resetEnlargements()));
    EXPECT_TRUE(s.enlargements().isEmpty());
    // The reset removes the preference key itself and does not leave an empty list behind.
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(StarredStore::kPreferenceKey)));
    EXPECT_FALSE(starredOf(eventB));
}

TEST_F(EnlargementsTest, DropOfTwoJpegsAndAFailingRaw)
{
    EnlargementsScreenState &s = open();
    const QString wide = jpeg("wide.jpg", 96, 48);
    const QString tall = jpeg("tall.jpg", 40, 80);
    const QString raw = dir + u"/broken.nef"_s;
    QFile bad(raw);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The .nef name sends the file to RAW developing, and its content makes that fail.
    bad.write("not a raw file at all");
    bad.close();

    // The drop holds a good file, a failing RAW, a second good file, a repeat of the first and a
    // text file. Only the RAW is counted as not opened. The repeat and the text file are left out
    // without a message, so the totals are 1 failed and 2 added.
    ASSERT_TRUE(finish(s.addDroppedFiles({wide, raw, tall, wide, dir + u"/notes.txt"_s})));
    EXPECT_EQ(
        messages,
        (QStringList {tv::tr(u"{0} קבצים לא נפתחו"_s, {u"1"_s}), tv::tr(u"נוספו {0} תמונות להגדלות"_s, {u"2"_s})}));
    ASSERT_EQ(s.enlargements().size(), 2);
    EXPECT_TRUE(s.enlargements()[0].id().endsWith(u"_0"_s));
    // The tall photo was third in the drop but gets the suffix _1, so the failed RAW before it
    // leaves no gap in the numbering.
    EXPECT_TRUE(s.enlargements()[1].id().endsWith(u"_1"_s));
    EXPECT_EQ(s.enlargements()[0].dimensions(), QSizeF(96, 48));
    EXPECT_EQ(s.enlargements()[0].orientation(), ImageOrientation::landscape);
    EXPECT_EQ(s.enlargements()[1].orientation(), ImageOrientation::portrait);
    EXPECT_EQ(storedPaths(), (QStringList {wide, tall}));

    messages.clear();
    // When every dropped file is already on the page, one message of its own replaces the count of
    // added photos.
    ASSERT_TRUE(finish(s.addDroppedFiles({tall})));
    EXPECT_EQ(messages, QStringList {tv::tr(u"כל התמונות שנגררו כבר קיימות בהגדלות"_s)});
}

TEST_F(EnlargementsTest, TheSizeChipIsOneLeftToRightRun)
{
    // "10×15" beside Hebrew would be drawn "15×10" without the isolate.
    EnlargementsScreenState &s = open();
    ASSERT_TRUE(s.chosenSize());
    const MagnetSize size = *s.chosenSize();
    const QString run = QString::number(size.widthCm) + u'×' + QString::number(size.heightCm);
    // U+2066 opens a left-to-right isolate and U+2069 closes it before the Hebrew unit, so the
    // digits and the sign keep their order inside a right-to-left line.
    EXPECT_EQ(s.sizeLabel(), u'\u2066' + run + u"\u2069 ס״מ"_s);
}

TEST_F(EnlargementsTest, PageShowsTheEmptyStateAndTheControlsWithEnlargements)
{
    for (bool english : {false, true}) {
        setAppLanguage(english);
        EnlargementsPageLinks page;
        page.state = links();
        QStringList printed;
        // An empty widget fills the side panel's place, and the list meant for printing is
        // captured through showForPrint instead.
        page.makePrintSidebar = [](QWidget *parent) { return new QWidget(parent); };
        page.showForPrint = [&printed](QWidget *, const QList<ImageItem> &photos) {
            // Each call carries the full list, so clearing first leaves printed holding only the
            // latest one.
            printed.clear();
            for (const ImageItem &item : photos)
                printed << item.id();
        };
        EnlargementsScreen screen(page);
        screen.resize(1200, 800);
        screen.show();
        // The initial load is asynchronous, and the zoom reaching 5 is taken as the sign that it
        // is done. Checking the slider earlier would say nothing about the loaded page.
        ASSERT_TRUE(testing::spinUntil([&] { return screen.state().zoom() == 5; }));
        QApplication::processEvents();
        EXPECT_FALSE(screen.findChild<QSlider *>(u"strokeSlider"_s)->isVisible());
        ASSERT_TRUE(finish(screen.state().addDroppedFiles({jpeg("one.jpg", 64, 48)})));
        QApplication::processEvents();
        EXPECT_TRUE(screen.findChild<QSlider *>(u"strokeSlider"_s)->isVisible());
        // The slider counts in twentieths, so position 10 is a thickness of 0.5 and shows as 10px.
        screen.findChild<QSlider *>(u"strokeSlider"_s)->setValue(10);
        EXPECT_EQ(screen.findChild<QLabel *>(u"strokeValue"_s)->text(), u"10px"_s);
        // The print side panel gets the enlargement keys.
        ASSERT_EQ(printed.size(), 1);
        EXPECT_TRUE(printed[0].startsWith(u"seff_starred_"_s));
        const QImage shot = screen.grab().toImage();
        const QString name = english ? u"enlargements_en.png"_s : u"enlargements_he.png"_s;
        // Screenshots go to the folder named by the environment variable, or else to one under the
        // system's temporary folder.
        const QString shots = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                             : QDir::tempPath() + u"/screenshots"_s;
        QDir().mkpath(shots);
        shot.save(shots + u'/' + name);
        // Both passes share one preferences file. Without the reset the second would open with an
        // enlargement present, and its check for a hidden slider would fail.
        ASSERT_TRUE(finish(screen.state().resetEnlargements()));
    }
    // The language is process-wide, so it is put back for the tests that follow.
    setAppLanguage(false);
}

TEST_F(EnlargementsTest, RowsAreBuiltAsTheyComeNearAndTheThicknessKeepsTheCards)
{
    QList<ImageItem> many;
    // Sixty photos at five to a row make twelve rows, more than a window 800 pixels high builds at
    // first.
    for (int i = 0; i < 60; ++i)
        many << photo(u"p%1"_s.arg(i), u"/p/%1.jpg"_s.arg(i));
    star(many);
    EnlargementsPageLinks page;
    page.state = links();
    EnlargementsScreen screen(page);
    screen.resize(1200, 800);
    screen.show();
    const auto cards = [&screen] {
        // Outside an event loop Qt holds replaced rows until asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget *> found = screen.findChildren<QWidget *>(u"enlargementCard"_s);
        // A set of pointers compares the widgets themselves, so a card that was replaced by an
        // identical one counts as a change.
        return QSet<QWidget *>(found.begin(), found.end());
    };
    ASSERT_TRUE(testing::spinUntil([&] { return screen.state().enlargements().size() == 60 && !cards().isEmpty(); }));
    // The condition is never true, so this simply runs the event loop for 300 ms and lets the
    // building of rows settle before the snapshot.
    testing::spinUntil([] { return false; }, 300);
    const QSet<QWidget *> first = cards();
    EXPECT_LT(first.size(), 60) << "rows far below the view wait";
    EXPECT_EQ(first.size() % 5, 0) << "whole rows";

    auto *slider = screen.findChild<QSlider *>(u"strokeSlider"_s);
    // Two hundred moves run through positions 0 to 20 again and again, like a long drag, and must
    // not cause a single card to be rebuilt.
    for (int step = 1; step <= 200; ++step)
        slider->setValue(step % 21);
    QApplication::processEvents();
    EXPECT_EQ(cards(), first);
    // The last step is 200 % 21 = 11, so the stored stroke is 11 / 20 = 0.55. The edit arrives
    // although the cards stayed the same.
    EXPECT_DOUBLE_EQ(edits->effectsFor(u"seff_p7"_s).valueOf(EffectType::stroke), (200 % 21) / 20.0);

    auto *scroll = screen.findChild<QScrollArea *>(u"enlargementsGrid"_s);
    // Jumping to the bottom brings the remaining rows near, so cards are added while the first
    // ones stay in place.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(cards().size(), first.size());
    EXPECT_TRUE(cards().contains(first)) << "rows once made stay";
    const QList<GalleryPhotoCard *> shown = screen.findChildren<GalleryPhotoCard *>();
    // The last photo having a card shows that building reached the final row.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](GalleryPhotoCard *card) { return card->look().item.id() == u"p59"_s; }));
}

} // namespace
} // namespace tv
