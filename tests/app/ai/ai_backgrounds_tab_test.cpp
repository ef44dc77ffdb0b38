// The studio's backgrounds tab with the real compositor on a tiny matting
// model: its sections and badges, applying a background with its progress,
// the first background kept through two replacements and one restore, the
// failure that keeps the studio open, uploads and deletions.

#include "studio_tabs_test_support.h"

#include "app/ai/studio/ai_studio_backgrounds_tab.h"
#include "app/ai/studio/ai_studio_tiles.h"

#include <QFile>
#include <QToolButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Adds to the tabs fixture one guest photo to work on and one picture file that can serve as the
// user's own background.
struct BackgroundsFixture : TabsFixture
{
    explicit BackgroundsFixture(bool withMattingModel = true)
        : TabsFixture(withMattingModel)
    {
        // The status answer is scripted before any test opens the studio, so it is ready when the
        // studio asks for it.
        scriptStatus(statusJson(12));
        photo = addPhoto(u"guests.jpg"_s);
        // The picture is written to disk but not registered anywhere; each test decides whether it
        // arrives through the service or through the upload button.
        forestPath = folder + u"/forest.jpg"_s;
        EXPECT_TRUE(testing::writeFile(
            forestPath,
            encodedPicture(
                testing::drawn(450, 300, [](int, int y) { return y < 150 ? qRgb(20, 160, 40) : qRgb(10, 90, 20); }),
                "JPEG")));
    }
    // Opens the studio on the ready-made tab for the guest photo. Tests call it again after every
    // replacement, and must then fetch tiles and buttons anew.
    AiStudioDialog *openReady() { return open({.tab = StudioTab::ready, .imageId = photo.id()}); }
    // A missing section gives an empty list, so size checks need no null test. Callers that take
    // front() must know that the section has a tile.
    QList<AiSelectableTile *> tilesIn(const QString &section)
    {
        QWidget *box = find<QWidget>(section);
        return box ? box->findChildren<AiSelectableTile *>(u"aiBackgroundTile"_s) : QList<AiSelectableTile *>();
    }
    // Searches all sections by the id kept in a dynamic property, and returns null when no tile
    // carries it.
    AiSelectableTile *tile(const QString &id)
    {
        for (AiSelectableTile *t : studio->findChildren<AiSelectableTile *>(u"aiBackgroundTile"_s))
            if (t->property("backgroundId").toString() == id)
                return t;
        return nullptr;
    }
    QPushButton *restore() { return find<QPushButton>(u"aiRestoreBackground"_s); }
    // The button may exist without being on offer, so existence, visibility and its "offered"
    // property must all agree. isVisibleTo() asks about visibility relative to the studio, so the
    // answer does not depend on the studio window being shown.
    bool restoreOffered()
    {
        return restore() && restore()->isVisibleTo(studio) && restore()->property("offered").toBool();
    }
    ImageItem photo;
    QString forestPath;
};

TEST(AiBackgroundsTab, SectionsBadgesAndDeleteButtons)
{
    BackgroundsFixture f;
    ASSERT_TRUE(f.started);
    f.openReady();
    // Without own or AI backgrounds: only the two built-in sections.
    EXPECT_FALSE(f.find<QWidget>(u"aiBackgroundsAi"_s));
    EXPECT_FALSE(f.find<QWidget>(u"aiBackgroundsUser"_s));
    EXPECT_EQ(f.tilesIn(u"aiBackgroundsStudio"_s).size(), studioBackgrounds().size());
    EXPECT_EQ(f.tilesIn(u"aiBackgroundsScenes"_s).size(), sceneBackgrounds().size());
    // The two sections together account for the full built-in list, so a built-in that fell into
    // neither would make the sums differ.
    EXPECT_EQ(studioBackgrounds().size() + sceneBackgrounds().size(), AiBackground::builtIns().size());
    // Nothing has been added yet, so every tile found here is a built-in one.
    for (AiSelectableTile *t : f.studio->findChildren<AiSelectableTile *>(u"aiBackgroundTile"_s))
        EXPECT_FALSE(t->look().deletable) << "no built-in is deleted";
    AiSelectableTile *white = f.tile(u"studio_white"_s);
    ASSERT_TRUE(white);
    EXPECT_TRUE(white->findChild<QLabel *>(u"aiBackgroundBwBadge"_s));

    // An AI-made and an own background.
    auto made = f.services().aiBackgrounds->add(encodedPicture(personPicture(), "JPEG"), u"image/jpeg"_s, u"שקיעה"_s);
    ASSERT_TRUE(made.isSuccess());
    ASSERT_TRUE(f.services().userBackgrounds->add(f.forestPath));
    // The studio is opened again so that the tab is built with the two backgrounds just added.
    f.open({.tab = StudioTab::ready, .imageId = f.photo.id()});
    ASSERT_EQ(f.tilesIn(u"aiBackgroundsAi"_s).size(), 1);
    ASSERT_EQ(f.tilesIn(u"aiBackgroundsUser"_s).size(), 1);
    AiSelectableTile *ai = f.tilesIn(u"aiBackgroundsAi"_s).front();
    EXPECT_TRUE(ai->findChild<QWidget *>(u"aiBackgroundAiBadge"_s));
    EXPECT_TRUE(ai->look().deletable);
    EXPECT_TRUE(f.tilesIn(u"aiBackgroundsUser"_s).front()->look().deletable);
}

TEST(AiBackgroundsTab, ApplyShowsProgressClosesAndRestoreBringsTheFirstBack)
{
    BackgroundsFixture f;
    ASSERT_TRUE(f.started);
    ASSERT_TRUE(f.services().userBackgrounds->add(f.forestPath));
    // Kept as the reference for the whole test: both replacements must remember this path, and the
    // restore must return to it.
    const QString first = f.photo.path();
    f.openReady();
    EXPECT_FALSE(f.restoreOffered());

    QStringList seen;
    // The progress texts replace one another while the work runs, so they are collected at each
    // change; looking after the end would miss them. Repeats are skipped.
    QObject::connect(&f.state(), &AiStudioState::changed, [&] {
        if (f.state().busy && !seen.contains(f.state().busySubText))
            seen << f.state().busySubText;
    });
    // Emits the tile's own signal in place of a mouse click.
    emit f.tilesIn(u"aiBackgroundsUser"_s).front()->tapped();
    // The long bound leaves time for the real model to run. The wait ends as soon as the studio
    // has a result.
    ASSERT_TRUE(waitUntil([&] { return f.studio->result().has_value(); }, 60000));
    EXPECT_EQ(f.state().busyText, u"מחליף רקע…"_s);
    EXPECT_TRUE(seen.contains(u"מזהה אנשים בתמונה"_s)) << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(u"שומר"_s));
    EXPECT_FALSE(f.studio->result()->title);
    // Copied out of the lookup, so the paths seen now can still be compared after the next
    // replacement changes the stored item.
    const ImageItem once = *f.images.findById(f.photo.id());
    EXPECT_NE(once.path(), first);
    EXPECT_EQ(once.originalBackgroundPath(), first);

    // A second replacement starts from the first background again.
    f.openReady();
    EXPECT_TRUE(f.restoreOffered());
    emit f.tilesIn(u"aiBackgroundsUser"_s).front()->tapped();
    ASSERT_TRUE(waitUntil([&] { return f.studio->result().has_value(); }, 60000));
    const ImageItem twice = *f.images.findById(f.photo.id());
    EXPECT_NE(twice.path(), once.path());
    // The first replacement recorded the original path, and the second must not overwrite it with
    // once.path(); otherwise a restore would bring back an already replaced background.
    EXPECT_EQ(twice.originalBackgroundPath(), first);

    f.openReady();
    ASSERT_TRUE(f.restoreOffered());
    // Restoring needs no wait: the result is checked right after the click, so it has to be set
    // before click() returns.
    f.restore()->click();
    ASSERT_TRUE(f.studio->result().has_value());
    const ImageItem back = *f.images.findById(f.photo.id());
    EXPECT_EQ(back.path(), first);
    // An absent path and an empty one both mean that no original is remembered.
    EXPECT_FALSE(back.originalBackgroundPath().has_value() && !back.originalBackgroundPath()->isEmpty());
    f.openReady();
    EXPECT_FALSE(f.restoreOffered()) << "nothing left to restore";
}

TEST(AiBackgroundsTab, APhotoWithoutPeopleShowsTheFailureAndStaysOpen)
{
    BackgroundsFixture f;
    ASSERT_TRUE(f.started);
    // A flat, nearly black picture gives the matting model no person to find.
    const ImageItem dark
        = f.addPhoto(u"night.jpg"_s, testing::drawn(300, 200, [](int, int) { return qRgb(10, 10, 12); }));
    ASSERT_TRUE(f.services().userBackgrounds->add(f.forestPath));
    f.open({.tab = StudioTab::ready, .imageId = dark.id()});
    emit f.tilesIn(u"aiBackgroundsUser"_s).front()->tapped();
    // The wait checks its condition before running any events, so it relies on the tap turning
    // busy on before the signal returns. Otherwise it would end at once, before the failure is
    // known.
    ASSERT_TRUE(waitUntil([&] { return !f.state().busy; }, 60000));
    EXPECT_EQ(f.state().errorText, u"לא הצלחתי להחליף רקע — ייתכן שלא זוהו אנשים בתמונה."_s);
    EXPECT_FALSE(f.closed());
    // A failed replacement leaves the stored photo on its old file.
    EXPECT_EQ(f.images.findById(dark.id())->path(), dark.path());
}

TEST(AiBackgroundsTab, WithoutTheMattingModelItSaysWhatIsMissingAndWhere)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        // Each language gets a fixture of its own, built without the matting model, so the second
        // pass does not inherit an error text from the first.
        BackgroundsFixture f(false);
        ASSERT_TRUE(f.started);
        // Set before the studio opens, so its texts are made in the language under test.
        useLanguage(english);
        ASSERT_TRUE(f.services().userBackgrounds->add(f.forestPath));
        f.openReady();
        emit f.tilesIn(u"aiBackgroundsUser"_s).front()->tapped();
        ASSERT_TRUE(waitUntil([&] { return !f.state().busy; }, 60000));
        // A missing error becomes an empty string, which makes the checks below fail with a
        // readable message instead of reading an empty optional.
        QString text = f.state().errorText.value_or(QString());
        // Without the direction marks around the names.
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
        EXPECT_TRUE(text.contains(QString::fromLatin1(PersonMattingService::kMainModelFile))) << text.toStdString();
        EXPECT_TRUE(text.contains(f.models.path())) << "the folder the program looks in";
        EXPECT_TRUE(text.contains(english ? u"not installed"_s : u"אינו מותקן"_s)) << text.toStdString();
        // A missing model must not be reported as a photo without people, which would send the
        // user looking for a fault in the picture.
        EXPECT_FALSE(text.contains(u"ייתכן שלא זוהו אנשים"_s));
        EXPECT_FALSE(f.closed());
        EXPECT_EQ(f.images.findById(f.photo.id())->path(), f.photo.path()) << "the photo is left as it was";
        // Goes back to Hebrew, the language in which the other tests here compare their texts.
        useLanguage(false);
    }
}

TEST(AiBackgroundsTab, TheSameUploadTwiceSaysItIsListedAlready)
{
    BackgroundsFixture f;
    ASSERT_TRUE(f.started);
    f.openReady();
    // The fake picker hands back this path in place of a file dialog and records the options it
    // was called with.
    f.picker->answer = f.forestPath;
    QPushButton *upload = f.find<QPushButton>(u"aiUploadBackground"_s);
    upload->click();
    ASSERT_TRUE(waitUntil([&] { return f.tilesIn(u"aiBackgroundsUser"_s).size() == 1; }));
    EXPECT_EQ(f.picker->lastOptions.extensions, (QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s}));
    EXPECT_EQ(f.picker->lastOptions.title, u"בחר תמונת רקע"_s);
    EXPECT_FALSE(f.studio->result()) << "an upload is not applied";
    upload->click();
    ASSERT_TRUE(waitUntil([&] { return shownSnackText(f.studio) == u"הרקע כבר קיים ברשימה"_s; }));
    // Gives a wrongly added second tile a chance to appear before the tiles are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.tilesIn(u"aiBackgroundsUser"_s).size(), 1);
}

TEST(AiBackgroundsTab, AnAiBackgroundGoesAfterAskingAnOwnOneAtOnceKeepingItsFile)
{
    BackgroundsFixture f;
    ASSERT_TRUE(f.started);
    auto made = f.services().aiBackgrounds->add(encodedPicture(personPicture(), "JPEG"), u"image/jpeg"_s, u"שקיעה"_s);
    ASSERT_TRUE(made.isSuccess());
    // The path is noted while the background exists, because the file is checked again after its
    // entry has been deleted.
    const QString aiFile = made.value().path;
    ASSERT_TRUE(f.services().userBackgrounds->add(f.forestPath));
    f.openReady();

    emit f.tilesIn(u"aiBackgroundsUser"_s).front()->deleteRequested();
    QCoreApplication::processEvents();
    // The emptied section may be removed or merely hidden; both pass.
    EXPECT_FALSE(f.find<QWidget>(u"aiBackgroundsUser"_s)
                 && f.find<QWidget>(u"aiBackgroundsUser"_s)->isVisibleTo(f.studio));
    EXPECT_TRUE(f.services().userBackgrounds->load().isEmpty());
    EXPECT_TRUE(QFile::exists(f.forestPath)) << "the user's own file stays";

    struct Row
    {
        const char *tag;
        bool yes;
    };
    // Cancel comes first because it leaves the background in place for the second row to delete.
    for (const Row &row : {Row {"cancel", false}, Row {"delete", true}}) {
        SCOPED_TRACE(row.tag);
        emit f.tilesIn(u"aiBackgroundsAi"_s).front()->deleteRequested();
        QDialog *ask = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The question is a top-level window of its own, so it is looked for among the
            // application's windows and not under the studio.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == u"aiConfirmDialog"_s && w->isVisible())
                    ask = qobject_cast<QDialog *>(w);
            return ask != nullptr;
        }));
        EXPECT_EQ(textOf(ask, u"aiConfirmTitle"_s), u"למחוק את רקע ה-⁨AI⁩?"_s);
        child<QPushButton>(ask, row.yes ? u"aiConfirmYes"_s : u"aiConfirmNo"_s)->click();
        // Two rounds, so that events posted while the click is being handled are processed too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Entry and file share one fate: after "cancel" both are still there, after "delete" both
        // are gone. This differs from the user's own background above, where the entry goes and
        // the file stays.
        EXPECT_EQ(f.services().aiBackgrounds->load().isEmpty(), row.yes);
        EXPECT_EQ(QFile::exists(aiFile), !row.yes);
    }
}

} // namespace
} // namespace tv
