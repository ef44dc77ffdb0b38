// The AI studio's frame with the real services against the test server: the
// photo chooser, uploads through a scripted picker, the busy overlay on a
// fake clock, the two counters and the creation it opens with.

#include "studio_test_support.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/studio/ai_creations_viewer.h"
#include "app/ai/studio/ai_studio_tiles.h"
#include "app/photos/image_store.h"
#include "app/shell/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Stands in for the native file dialog. A test sets answer before it clicks upload, and pickFiles
// hands that path back as a one-item list, or an empty list when answer is empty, as if nothing
// had been picked. The options of the latest call are kept so that the title and extensions asked
// for can be checked.
class ScriptedPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        lastOptions = options;
        return answer.isEmpty() ? QStringList() : QStringList {answer};
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }

    QString answer;
    platform::FilePickerOptions lastOptions;
};

// Paints one flat colour at the size asked for and returns the path, so calls can be nested. The
// save is checked with EXPECT, so a failed write marks the test as failed but still returns the
// path.
QString writeJpeg(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    EXPECT_TRUE(image.save(path, "JPEG"));
    return path;
}

// Wires the real stores and job service to the base fixture's fake clock, preferences and test
// server. Member order matters: jobs takes the address of images and a share of creations while it
// is constructed, so both are declared above it, and they are destroyed after it.
struct StudioFixture : StudioScreenFixture
{
    StudioFixture()
        : creations(std::make_shared<AiCreationsStore>(preferences, folder, clock))
        , jobs(AiJobsService::Links {.credits = &service,
                                     .refiner = {},
                                     .compositor = nullptr,
                                     .creations = creations,
                                     .images = &images,
                                     .clock = &clock})
    {
        scriptStatus(statusJson(12));
    }
    // The studio goes first, in the destructor's body, while the stores, the job service and the
    // picker it was given still exist. A null pointer is fine here, as in the tests that never
    // call open().
    ~StudioFixture() { delete studio; }

    void addPhoto(const QString &name, QSize size)
    {
        auto added = run(images.addImageFile(writeJpeg(folder + u'/' + name, size)));
        // ASSERT returns from this helper only. The test that called it carries on, so tests that
        // need the photo also check the count or the id themselves.
        ASSERT_TRUE(added && added->isSuccess());
    }
    // Each call makes new background stores over the same preferences, while images, credits, jobs
    // and creations are the fixture's own. What a test puts into those is therefore what the
    // studio sees.
    AiStudioServices services()
    {
        return {.images = images,
                .credits = service,
                .jobs = jobs,
                .creations = creations,
                .aiBackgrounds = std::make_shared<AiBackgroundsStore>(preferences, folder, clock),
                .userBackgrounds = std::make_shared<UserBackgroundsStore>(preferences),
                .picker = &picker,
                .clock = clock};
    }
    // Opens without waiting for a result, then runs the pending events once so that a test can
    // look at the widgets straight away. Tests that need the result go through showAiStudio
    // instead, and there the studio member stays null.
    AiStudioDialog *open(AiStudioDialog::Options options)
    {
        studio = new AiStudioDialog(&page, services(), std::move(options));
        studio->open();
        QCoreApplication::processEvents();
        return studio;
    }
    // The page the stacked body currently shows. Tests compare its object name: aiStudioChooser
    // while a photo is being picked, aiStudioWorkRow once there is a working photo.
    QWidget *body() { return studio->findChild<QStackedWidget *>(u"aiStudioBody"_s)->currentWidget(); }
    QList<AiSelectableTile *> tiles()
    {
        QList<AiSelectableTile *> out;
        for (AiSelectableTile *tile : studio->findChildren<AiSelectableTile *>()) {
            // findChildren also returns tiles on pages and panels that are hidden now. isVisibleTo
            // leaves those out, and it judges visibility relative to the studio, so the answer
            // doesn't depend on the window itself being on screen.
            if (tile->isVisibleTo(studio))
                out << tile;
        }
        return out;
    }

    ImageStore images {clock};
    std::shared_ptr<AiCreationsStore> creations;
    AiJobsService jobs;
    ScriptedPicker picker;
    // Owned by the fixture. A test that deletes the studio itself must set this back to null, or
    // the destructor would delete it a second time.
    AiStudioDialog *studio = nullptr;
};

TEST(AiStudio, OrientationSentForAPhoto)
{
    struct Row
    {
        double width;
        double height;
        AiOrientation orientation;
    };
    // Pairs of rows pin both borders of the square range by width over height: 1.12 is square and
    // 1.13 landscape, 0.89 is square and 0.88 portrait. A size that isn't positive is portrait,
    // even 1000 by 0, which a plain ratio would have called landscape.
    const Row rows[] = {
        {0, 0, AiOrientation::portrait},        {1000, 0, AiOrientation::portrait},
        {1120, 1000, AiOrientation::square},    {1130, 1000, AiOrientation::landscape},
        {890, 1000, AiOrientation::square},     {880, 1000, AiOrientation::portrait},
        {4000, 3000, AiOrientation::landscape}, {-5, 10, AiOrientation::portrait},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        SCOPED_TRACE(row.height);
        EXPECT_EQ(aiOrientationFor(row.width, row.height), row.orientation);
    }
}

TEST(AiStudio, BoxKeepsItsMarginsAndItsLimit)
{
    // A large page meets the limit of 1060 by 800. Below it the box is the page less 48 in each
    // direction, so 900 by 700 gives 852 by 652, and 30 by 30, which would give -18, stops at zero
    // instead of going negative.
    EXPECT_EQ(AiStudioDialog::boxSize({3000, 2000}), QSize(1060, 800));
    EXPECT_EQ(AiStudioDialog::boxSize({900, 700}), QSize(852, 652));
    EXPECT_EQ(AiStudioDialog::boxSize({30, 30}), QSize(0, 0));

    StudioFixture f;
    ASSERT_TRUE(f.started);
    // Wider and taller than the limit plus its margins, so the card must end at exactly the limit.
    // The size is waited for because the layout may settle after open() returns.
    f.page.resize(2600, 1500);
    f.open({});
    ASSERT_TRUE(waitUntil([&] { return f.studio->card()->size() == QSize(1060, 800); }, 3000));
}

TEST(AiStudio, ChooserThenWorkingPhoto)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.addPhoto(u"a.jpg"_s, {1200, 800});
    f.addPhoto(u"b.jpg"_s, {600, 900});
    f.open({.tab = StudioTab::ai});
    EXPECT_EQ(f.body()->objectName(), u"aiStudioChooser"_s);
    // With no working photo there is nothing to go back to, so the chooser has no cancel button,
    // and the create bar stays away until a photo is chosen.
    EXPECT_FALSE(shown(f.studio->findChild<QPushButton *>(u"aiStudioChooserCancel"_s), f.studio));
    EXPECT_FALSE(shown(f.studio->findChild<QWidget *>(u"studioCreateBar"_s), f.studio));
    ASSERT_EQ(f.tiles().size(), 2);

    QTest::mouseClick(f.tiles()[1], Qt::LeftButton, {}, QPoint(20, 20));
    // Tile order has to match the store's order: the second tile must select images()[1]. The
    // index is used again below to remove the same photo.
    EXPECT_EQ(f.studio->state().imageId, std::optional<QString>(f.images.images()[1].id()));
    EXPECT_EQ(f.body()->objectName(), u"aiStudioWorkRow"_s);
    EXPECT_TRUE(shown(f.studio->findChild<QWidget *>(u"studioAiPanel"_s), f.studio));
    EXPECT_TRUE(shown(f.studio->findChild<QWidget *>(u"studioCreateBar"_s), f.studio));

    // Replacing the photo shows the chooser with a way back.
    child<QPushButton>(f.studio, u"aiStudioReplacePhoto"_s)->click();
    EXPECT_EQ(f.body()->objectName(), u"aiStudioChooser"_s);
    auto *cancel = child<QPushButton>(f.studio, u"aiStudioChooserCancel"_s);
    EXPECT_TRUE(shown(cancel, f.studio));
    cancel->click();
    EXPECT_EQ(f.body()->objectName(), u"aiStudioWorkRow"_s);

    // A photo that left the event brings the chooser back.
    f.images.removeById(f.images.images()[1].id());
    // The removal is followed by an explicit rebuild, which is where the state finds that its
    // imageId no longer names a photo. The other photo is still in the event, so the chooser comes
    // back because the working photo has gone, not because the event is empty.
    f.studio->state().rebuild();
    EXPECT_EQ(f.body()->objectName(), u"aiStudioChooser"_s);
}

TEST(AiStudio, EmptyEventOffersTheUploadOnly)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    // The ready tab needs a working photo too, so it meets the same chooser as the ai tab. With no
    // photos the chooser has its empty text and the upload button, and no tiles.
    f.open({.tab = StudioTab::ready});
    EXPECT_TRUE(shown(f.studio->findChild<QLabel *>(u"aiStudioChooserEmpty"_s), f.studio));
    EXPECT_TRUE(shown(f.studio->findChild<QPushButton *>(u"aiStudioUpload"_s), f.studio));
    EXPECT_TRUE(f.tiles().isEmpty());
}

TEST(AiStudio, UploadBecomesTheWorkingPhoto)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.addPhoto(u"a.jpg"_s, {1200, 800});
    f.picker.answer = writeJpeg(f.folder + u"/new.jpg"_s, {900, 1000});
    // Two layers: the outer optional says whether showAiStudio has returned, the inner one is what
    // it returned. An engaged outer with an empty inner would mean the studio closed without a
    // result.
    std::optional<std::optional<AiStudioResult>> outcome;
    // The counter is static and outlives each studio, so tests compare it with a value read
    // beforehand, never with a fixed number.
    const qint64 changesBefore = AiStudioDialog::changeCount().value();
    // The coroutine reads its captures through this lambda object, so the lambda is a named local
    // that outlives the running task. Calling a temporary one would leave the coroutine with
    // dangling captures after its first suspension.
    auto show
        = [&]() -> QCoro::Task<> { outcome = co_await showAiStudio(&f.page, f.services(), {.tab = StudioTab::ai}); };
    QCoro::Task<> running = show();
    ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiStudioDialog>() != nullptr; }, 5000));
    AiStudioDialog *studio = shownTopLevel<AiStudioDialog>();
    child<QPushButton>(studio, u"aiStudioUpload"_s)->click();
    EXPECT_EQ(f.picker.lastOptions.title, u"בחירת תמונה"_s);
    EXPECT_EQ(f.picker.lastOptions.extensions, (QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s}));
    // Busy is set within the click itself, before any event is processed, so the wait below can't
    // pass early on a state that hasn't become busy yet.
    EXPECT_TRUE(studio->state().busy);
    ASSERT_TRUE(waitUntil([&] { return !studio->state().busy; }, 10000));
    const QList<ImageItem> photos = f.images.images();
    ASSERT_EQ(photos.size(), 2);
    const auto added = std::find_if(photos.begin(), photos.end(),
                                    [](const ImageItem &i) { return i.path().endsWith(u"new.jpg"_s); });
    ASSERT_NE(added, photos.end());
    EXPECT_EQ(studio->state().imageId, std::optional<QString>(added->id()));
    // 900 by 1000 is a ratio of 0.9, just inside the square range that starts at 0.89, so the
    // orientation must come from the new photo and not from a.jpg, which at 1200 by 800 is
    // landscape.
    EXPECT_EQ(studio->state().orientation(), AiOrientation::square);
    EXPECT_FALSE(studio->state().errorText);

    child<QPushButton>(studio, u"aiStudioClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 5000));
    ASSERT_TRUE(outcome->has_value()); // an empty result: photos changed
    EXPECT_FALSE((*outcome)->title);
    EXPECT_EQ(AiStudioDialog::changeCount().value(), changesBefore + 1);
}

TEST(AiStudio, BrokenUploadKeepsTheWorkingPhoto)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.addPhoto(u"a.jpg"_s, {1200, 800});
    const QString working = f.images.images()[0].id();
    QFile broken(f.folder + u"/broken.jpg"_s);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The first three bytes are a JPEG's, so neither the extension nor the signature gives the
    // file away and the failure comes from decoding. The space after the last escape matters: a
    // hex digit there would be read as part of it.
    broken.write("\xff\xd8\xff this is no picture");
    broken.close();
    f.picker.answer = broken.fileName();
    f.open({.tab = StudioTab::ai, .imageId = working});
    // The studio opened on a working photo and so shows the work row. Replace brings up the
    // chooser, where the upload button is.
    child<QPushButton>(f.studio, u"aiStudioReplacePhoto"_s)->click();
    child<QPushButton>(f.studio, u"aiStudioUpload"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !f.studio->state().busy; }, 10000));
    EXPECT_EQ(f.studio->state().errorText, std::optional<QString>(u"לא הצלחתי לפתוח את התמונה."_s));
    EXPECT_TRUE(shown(f.studio->findChild<QLabel *>(u"aiStudioError"_s), f.studio));
    EXPECT_EQ(f.studio->state().imageId, std::optional<QString>(working));
    EXPECT_FALSE(f.studio->state().changedPhotos);
    // The failed file must leave no trace: the same photo is selected, changedPhotos stays false,
    // so closing wouldn't report a change, and nothing was added to the event.
    EXPECT_EQ(f.images.images().size(), 1);
}

// The frames head to the new tab over 200 ms; with motion off, or once
// there, the styles are the settled ones.
TEST(AiStudio, TabFramesFollowTheSelectedTab)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.open({});
    AiStudioState &state = f.studio->state();
    // Tabs are found by the number at the end of their object name: 0 answers to ready and 2 to
    // gallery, while 1 is the one highlighted when the options name no tab.
    auto look = [&](int tab) {
        return child<QPushButton>(f.studio, u"aiStudioTab"_s + QString::number(tab))->findChild<AiLookBlend *>();
    };
    auto style
        = [&](int tab) { return child<QPushButton>(f.studio, u"aiStudioTab"_s + QString::number(tab))->styleSheet(); };
    ASSERT_TRUE(look(0) && look(1) && look(2));
    EXPECT_FALSE(look(1)->moving()) << "the studio opens on its tab without motion";
    EXPECT_TRUE(style(1).contains(u"2px solid palette(highlight)"_s));

    setAiLookMotion(true);
    state.selectTab(StudioTab::gallery);
    // Both blends are aimed at once, the new tab toward 1 and the old one toward 0. Tab 0 was
    // unselected before and after, so it has no distance to cover.
    EXPECT_EQ(look(2)->target(), 1);
    EXPECT_EQ(look(1)->target(), 0);
    EXPECT_EQ(look(2)->durationMs(), 200);
    EXPECT_TRUE(look(2)->moving());
    EXPECT_FALSE(look(0)->moving()) << "an unchanged tab stays still";
    // The style sheets are compared only after both blends stop, since during the motion a frame
    // is somewhere between the two settled looks.
    ASSERT_TRUE(waitUntil([&] { return !look(1)->moving() && !look(2)->moving(); }));
    EXPECT_TRUE(style(2).contains(u"2px solid palette(highlight)"_s));
    EXPECT_TRUE(style(1).contains(u"1px solid rgba(128,128,128,90)"_s));

    setAiLookMotion(false);
    // With motion off the styles must be final when selectTab returns, so these checks have no
    // wait in front of them.
    state.selectTab(StudioTab::ready);
    EXPECT_TRUE(style(0).contains(u"2px solid palette(highlight)"_s));
    EXPECT_TRUE(style(2).contains(u"1px solid rgba(128,128,128,90)"_s));
}

// The widest colour step between a label's pixels, in the tab's picture:
// a label drawn in its background's colour shows none.
int labelContrast(QPushButton *tab, QLabel *label)
{
    const QImage shot = tab->grab().toImage();
    // The label's rectangle is moved into the tab's coordinates and clipped to the picture, which
    // keeps each pixelColor call in range. The corner pixel then stands for the background, so the
    // text must not reach the label's top left corner.
    const QRect area = QRect(label->mapTo(tab, QPoint(0, 0)), label->size()) & shot.rect();
    const QColor background = shot.pixelColor(area.topLeft());
    int widest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The step is the sum of the three channel differences, from 0 to 765. On a white
            // background a pixel of (200, 210, 220) gives 55 + 45 + 35 = 135.
            widest = std::max(widest,
                              std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                  + std::abs(c.blue() - background.blue()));
        }
    }
    return widest;
}

TEST(AiStudio, EveryTabShowsItsLabelInTheAppsThemes)
{
    for (const bool english : {false, true}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(english ? "English" : "Hebrew") + (dark ? ", dark" : ", light"));
            useLanguage(english);
            const AppTheme theme = dark ? buildDarkTheme() : buildLightTheme();
            // Palette and style sheet are set for the whole application before the fixture exists,
            // so the studio is built under the theme. The inner block then ends the studio before
            // both are reset for the next round.
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            {
                StudioFixture f;
                ASSERT_TRUE(f.started);
                f.open({});
                f.studio->resize(1200, 900);
                for (int i = 0; i < 3; ++i) {
                    SCOPED_TRACE(i);
                    auto *tab = child<QPushButton>(f.studio, u"aiStudioTab"_s + QString::number(i));
                    auto *label = tab->findChild<QLabel *>(u"aiStudioTabLabel"_s);
                    ASSERT_TRUE(label);
                    // 80 is far below the full range of 765, so softened text still passes, while
                    // a label that differs from its background only by a faint shade fails.
                    EXPECT_GT(labelContrast(tab, label), 80) << label->text().toStdString();
                }
            }
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QPalette());
        }
    }
    useLanguage(false);
}

TEST(AiStudio, BusyOverlayCountsSecondsOrShowsTheShare)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.open({});
    AiStudioState &state = f.studio->state();
    // An earlier error is planted so that the next lines can show startBusy clearing it.
    state.errorText = u"קודם"_s;
    state.startBusy(u"ה-AI יוצר את התמונה…"_s);
    EXPECT_FALSE(state.errorText);
    auto *overlay = f.studio->findChild<QWidget *>(u"aiStudioBusy"_s);
    EXPECT_TRUE(shown(overlay, f.studio));
    EXPECT_FALSE(child<QPushButton>(f.studio, u"aiStudioClose"_s)->isEnabled());
    EXPECT_FALSE(child<QPushButton>(f.studio, u"aiStudioTab2"_s)->isEnabled());
    QTest::keyClick(f.studio, Qt::Key_Escape); // no way out while busy
    EXPECT_TRUE(f.studio->isVisible());
    EXPECT_EQ(textOf(f.studio, u"aiStudioBusyLine"_s), u"לוקח בדרך כלל 20–60 שניות · 0 שנ׳"_s);
    // Advancing the fake clock fires the ticks before it returns, so the line is read without
    // waiting.
    f.clock.advance(3s);
    EXPECT_EQ(textOf(f.studio, u"aiStudioBusyLine"_s), u"לוקח בדרך כלל 20–60 שניות · 3 שנ׳"_s);

    // A known share replaces the seconds in the line: 0.426 is 42.6 percent, rounded to 43%. The
    // text passed along goes to the line beneath.
    state.setProgress(0.426, u"טוען תמונה"_s);
    EXPECT_EQ(textOf(f.studio, u"aiStudioBusyLine"_s), u"43%"_s);
    EXPECT_EQ(textOf(f.studio, u"aiStudioBusySubText"_s), u"טוען תמונה"_s);

    state.showFailure(u"נכשל"_s);
    EXPECT_FALSE(shown(overlay, f.studio));
    EXPECT_TRUE(shown(f.studio->findChild<QLabel *>(u"aiStudioError"_s), f.studio));
    f.clock.advance(5s);
    EXPECT_EQ(state.elapsedSeconds, 3); // the ticker stopped with the failure
    // The same key that was ignored while busy closes the studio now, which shows that the failure
    // released the lock as well as hiding the overlay.
    QTest::keyClick(f.studio, Qt::Key_Escape);
    EXPECT_FALSE(f.studio->isVisible());
    EXPECT_FALSE(state.isOpen());
}

TEST(AiStudio, InProgressChipFollowsTheQueue)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    f.open({.tab = StudioTab::ai});
    auto *chip = child<QPushButton>(f.studio, u"aiStudioInProgress"_s);
    EXPECT_FALSE(shown(chip, f.studio));

    // The service holds the transforms until their time limit.
    f.server.script(apiPath("/transform"), testing::ScriptedReply {.hold = true});
    AiJobRequest request;
    request.title = u"ים"_s;
    request.prompt = u"ים"_s;
    request.sourcePath = writeJpeg(f.folder + u"/source.jpg"_s, {600, 400});
    request.cost = 1;
    f.jobs.submit(request);
    EXPECT_TRUE(shown(chip, f.studio));
    EXPECT_TRUE(chip->text().endsWith(u"יצירה אחת בתהליך"_s)) << chip->text().toStdString();
    // The same request sent again is a second job; equal contents are not merged. The chip words a
    // single job and uses a digit from two on.
    f.jobs.submit(request);
    EXPECT_TRUE(chip->text().endsWith(u"2 יצירות בתהליך"_s)) << chip->text().toStdString();

    chip->click();
    EXPECT_EQ(f.studio->state().tab, StudioTab::gallery);
    // Both requests must have reached the server before the clock moves. Otherwise a job whose
    // wait had not begun could miss the jump and stay active. The 201 seconds then pass the time
    // limit at no real cost.
    ASSERT_TRUE(waitUntil([&] { return f.server.requestsTo(apiPath("/transform")).size() == 2; }, 5000));
    f.clock.advance(201s);
    ASSERT_TRUE(waitUntil([&] { return f.jobs.activeCount() == 0; }, 5000));
    EXPECT_FALSE(shown(chip, f.studio));
}

TEST(AiStudio, OpenCountFollowsTheFirstFrameAndTheTeardown)
{
    StudioFixture f;
    ASSERT_TRUE(f.started);
    const qint64 before = AiStudioDialog::openCount().value();
    // Built by hand because the fixture's open() would construct and open in one step, and the
    // count has to be read between the two.
    f.studio = new AiStudioDialog(&f.page, f.services(), {});
    EXPECT_EQ(AiStudioDialog::openCount().value(), before);
    f.studio->open();
    ASSERT_TRUE(waitUntil([&] { return AiStudioDialog::openCount().value() == before + 1; }, 3000));
    delete f.studio;
    f.studio = nullptr;
    EXPECT_EQ(AiStudioDialog::openCount().value(), before + 1); // not during the teardown
    // The count falls in a later turn of the event loop, so it is still raised right after the
    // delete and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return AiStudioDialog::openCount().value() == before; }, 3000));
}

TEST(AiStudio, ChangeCountRisesOnlyForTheResultsThatChangePhotos)
{
    struct Row
    {
        const char *tag;
        std::optional<AiStudioResult> result;
        int raised;
    };
    // A title alone reports a job that was sent, so no photo has changed yet. An empty result or
    // one with an added name means the event's photos did change. Closing with no result raises
    // nothing.
    const Row rows[] = {
        {"closed without a result", std::nullopt, 0},
        {"a creation sent under a title", AiStudioResult {.title = u"ים"_s}, 0},
        {"an empty result", AiStudioResult {}, 1},
        {"a creation added", AiStudioResult {.title = u"ים"_s, .addedName = u"ים"_s, .addedToSpread = true}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        StudioFixture f;
        ASSERT_TRUE(f.started);
        std::optional<std::optional<AiStudioResult>> outcome;
        const qint64 before = AiStudioDialog::changeCount().value();
        auto show = [&]() -> QCoro::Task<> { outcome = co_await showAiStudio(&f.page, f.services(), {}); };
        QCoro::Task<> running = show();
        ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiStudioDialog>() != nullptr; }, 5000));
        // finish() is called on the state directly, which lets each row give a result without the
        // clicks that would lead to it.
        shownTopLevel<AiStudioDialog>()->state().finish(row.result);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(outcome->has_value(), row.result.has_value());
        EXPECT_EQ(AiStudioDialog::changeCount().value(), before + row.raised);
    }
}

TEST(AiStudio, OpensWithTheCreationItIsGiven)
{
    for (const bool matches : {false, true}) {
        SCOPED_TRACE(matches ? "a saved creation" : "a path without a creation");
        StudioFixture f;
        ASSERT_TRUE(f.started);
        AiCreation saved;
        saved.id = u"c1"_s;
        saved.path = writeJpeg(f.folder + u"/c1.jpg"_s, {300, 200});
        saved.title = u"ים"_s;
        f.creations->save({saved});
        // The path that doesn't match is never written to disk and belongs to no saved creation.
        // The gallery still lists the one that was saved, so the count is 1 in both rounds.
        const QString path = matches ? saved.path : f.folder + u"/elsewhere.jpg"_s;
        f.open({.tab = StudioTab::gallery, .creationPath = path});
        EXPECT_TRUE(shown(f.studio->findChild<QWidget *>(u"studioGalleryPanel"_s), f.studio));
        EXPECT_EQ(textOf(f.studio, u"aiStudioGalleryCount"_s), u"1"_s);
        // The round that expects no viewer has to sit out its whole wait, so it gets 300 ms, while
        // the other may take up to 3 seconds and ends as soon as the viewer shows.
        const bool opened
            = waitUntil([] { return shownTopLevel<AiCreationsGallery>() != nullptr; }, matches ? 3000 : 300);
        EXPECT_EQ(opened, matches);
        if (auto *viewer = shownTopLevel<AiCreationsGallery>()) {
            // The viewer's action runs as the gallery's: the creation joins
            // the event and the studio closes saying so.
            child<QPushButton>(viewer, u"creationViewerAdd"_s)->click();
            ASSERT_TRUE(waitUntil([&] { return f.studio->result().has_value(); }, 3000));
            EXPECT_EQ(f.studio->result()->addedName, u"ים"_s);
            EXPECT_TRUE(f.studio->result()->addedToSpread);
            // The event began without photos, so the single image is the creation just added.
            EXPECT_EQ(f.images.images().size(), 1);
        }
    }
}

} // namespace
} // namespace tv
