// Screenshots of the studio on each tab, the purchase dialog in each phase
// with four packs and the viewer comparing, in Hebrew and in English, saved
// into TV_SCREENSHOT_DIR (else the test's temporary folder). Each also
// checks that the close button sits at the end the language reads toward.

#include "studio_test_support.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/studio/ai_creations_viewer.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/photos/image_store.h"

#include <QDir>
#include <QToolButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::ScriptedReply;

// Writes a picture in one colour with an upright stripe of another across its middle third: at a
// width of 600 the stripe covers x from 200 to 399. The format follows the extension of the path.
// Returns the path so that calls can be nested.
QString writePicture(const QString &path, QSize size, QColor a, QColor b)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(a);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 3; x < 2 * size.width() / 3; ++x)
            image.setPixelColor(x, y, b);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Saves the card and checks where its close button lies.
void saveCard(AiVeilDialog *dialog, QWidget *close, bool english, const QString &name)
{
    // Has to come before the grab, which takes the card as it is at that moment.
    settleForScreenshot();
    QWidget *card = dialog->card();
    const QImage shot = card->grab().toImage();
    // A failed ASSERT leaves this helper only; the calling test goes on to its next picture.
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(studioScreenshotPath(name + (english ? u"_en.png"_s : u"_he.png"_s))));
    // Checked after saving, so the picture is there to look at even when the button is not found.
    ASSERT_TRUE(close);
    // The middle of the button in the card's own coordinates, whatever widgets lie between them.
    // English reads to the right, so it has to be in the right half, and for Hebrew in the left.
    const int x = close->mapTo(card, QPoint(close->width() / 2, 0)).x();
    if (english)
        EXPECT_GT(x, card->width() / 2) << name.toStdString();
    else
        EXPECT_LT(x, card->width() / 2) << name.toStdString();
}

// Runs each screenshot test once per language; the parameter is true for English and false for
// Hebrew.
class AiScreens : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { useLanguage(GetParam()); }
    // The language outlives the test, so it is put back to Hebrew for those that follow.
    void TearDown() override { useLanguage(false); }
};

TEST_P(AiScreens, StudioOnEachTab)
{
    const bool english = GetParam();
    StudioScreenFixture f;
    // Set again after the fixture is built, so the screens use the test's language whatever that
    // did.
    useLanguage(english);
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(12, fourPacks(), R"(, "starter_credits": 3, "total_used": 2)"));
    f.loadStatus();
    // Declared before the jobs service, which gets a pointer to it and so has to be destroyed
    // first.
    ImageStore images(f.clock);
    auto creations = std::make_shared<AiCreationsStore>(f.preferences, f.folder, f.clock);
    AiJobsService jobs(AiJobsService::Links {.credits = &f.service,
                                             .refiner = {},
                                             .compositor = nullptr,
                                             .creations = creations,
                                             .images = &images,
                                             .clock = &f.clock});
    // Three photos of 600 x 400, 600 x 500 and 600 x 600, each with a different shade behind the
    // stripe, so they can be told apart in the pictures.
    for (int i = 0; i < 3; ++i) {
        const QString path = writePicture(f.folder + u"/photo%1.jpg"_s.arg(i), QSize(600, 400 + 100 * i),
                                          QColor(40 + 60 * i, 120, 200), QColor(240, 200, 60));
        // Waits for each photo to be added, since one of them is chosen by its index further down.
        ASSERT_TRUE(f.run(images.addImageFile(path)).value().isSuccess());
    }
    AiStudioServices services {.images = images,
                               .credits = f.service,
                               .jobs = jobs,
                               .creations = creations,
                               .aiBackgrounds = std::make_shared<AiBackgroundsStore>(f.preferences, f.folder, f.clock),
                               .userBackgrounds = std::make_shared<UserBackgroundsStore>(f.preferences),
                               .picker = nullptr,
                               .clock = f.clock};
    auto *studio = new AiStudioDialog(&f.page, services, {.tab = StudioTab::ai});
    studio->open();
    settleForScreenshot();
    // Taken before a photo is chosen, which is when the studio shows its chooser.
    saveCard(studio, studio->findChild<QPushButton *>(u"aiStudioClose"_s), english, u"ai_studio_chooser"_s);
    studio->state().choosePhoto(images.images()[1].id());
    const std::pair<StudioTab, QString> tabs[] = {{StudioTab::ready, u"ai_studio_ready"_s},
                                                  {StudioTab::ai, u"ai_studio_ai"_s},
                                                  {StudioTab::gallery, u"ai_studio_gallery"_s}};
    for (const auto &[tab, name] : tabs) {
        studio->state().selectTab(tab);
        saveCard(studio, studio->findChild<QPushButton *>(u"aiStudioClose"_s), english, name);
    }
    // Comes last, because nothing here ends the busy state again.
    studio->state().startBusy(tv::tr(u"מוסיף את התמונה…"_s));
    saveCard(studio, studio->findChild<QPushButton *>(u"aiStudioClose"_s), english, u"ai_studio_busy"_s);
    // Deleted by hand, as its parent page belongs to the fixture, which is destroyed after the
    // jobs and the images. Left to the page, the studio would outlive both while its services
    // refer to them.
    delete studio;
}

TEST_P(AiScreens, CreditsDialogInEachPhase)
{
    const bool english = GetParam();
    StudioScreenFixture f;
    useLanguage(english);
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(10));
    f.scriptStatus(statusJson(60));
    // The reply is held back, so the dialog stays in its opening phase long enough for the
    // picture.
    f.server.script(apiPath("/checkout-link"), ScriptedReply {.hold = true});
    f.loadStatus();
    auto *dialog = new AiCreditsDialog(&f.page, f.service, f.clock, std::nullopt, u"p50"_s);
    dialog->open();
    auto *close = dialog->findChild<QPushButton *>(u"aiCreditsClose"_s);
    saveCard(dialog, close, english, u"ai_credits_choose"_s);
    child<QPushButton>(dialog, u"aiCreditsContinue"_s)->click();
    ASSERT_EQ(dialog->phase(), AiCreditsPhase::opening);
    saveCard(dialog, close, english, u"ai_credits_opening"_s);
    delete dialog;

    // A second dialog gets its page and goes on to waiting and done.
    StudioScreenFixture g;
    useLanguage(english);
    ASSERT_TRUE(g.started);
    // The balance of 10 answers the load below. The 60 is left for the poll, where the higher
    // balance takes the dialog to done.
    g.scriptStatus(statusJson(10));
    g.scriptStatus(statusJson(60));
    g.server.script(apiPath("/checkout-link"),
                    ScriptedReply::json(200, R"({"ok": true, "url": "https://pay.example.test/c"})"));
    g.loadStatus();
    dialog = new AiCreditsDialog(&g.page, g.service, g.clock, std::nullopt, u"p50"_s);
    dialog->open();
    // Looked up again, because the earlier button was deleted together with its dialog.
    close = dialog->findChild<QPushButton *>(u"aiCreditsClose"_s);
    child<QPushButton>(dialog, u"aiCreditsContinue"_s)->click();
    // Waits in real time, up to 5 seconds, for the reply to come through the server.
    ASSERT_TRUE(waitUntil([&] { return dialog->phase() == AiCreditsPhase::waiting; }, 5000));
    saveCard(dialog, close, english, u"ai_credits_waiting"_s);
    // Polling follows the fixture's clock, so one step of a full interval sets off the next poll
    // without any real waiting.
    g.clock.advance(AiCreditsDialog::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return dialog->phase() == AiCreditsPhase::done; }, 5000));
    saveCard(dialog, close, english, u"ai_credits_done"_s);
    delete dialog;
}

TEST_P(AiScreens, ViewerComparing)
{
    const bool english = GetParam();
    const QString folder = QString::fromStdString(testing::makeTempDir("viewer_shot"));
    // A plain page is enough here, as the viewer gets its creations directly and needs neither
    // server nor service.
    QWidget page;
    page.resize(1280, 860);
    page.show();
    AiCreation c;
    c.id = u"c1"_s;
    c.path = writePicture(folder + u"/after.png"_s, QSize(900, 600), QColor(30, 60, 160), QColor(250, 120, 200));
    // The before picture gives the viewer something to compare; its dull colours set it apart from
    // the result.
    c.before = writePicture(folder + u"/before.jpg"_s, QSize(900, 600), QColor(120, 120, 110), QColor(200, 200, 190));
    c.title = u"חוף בשקיעה"_s;
    c.kind = u"style"_s;
    c.created = QDateTime::currentDateTime();
    // The same creation twice makes a gallery of two entries, opened at the first.
    auto *viewer = new AiCreationsGallery(&page, {c, c}, 0);
    viewer->open();
    saveCard(viewer, viewer->findChild<QToolButton *>(u"creationViewerClose"_s), english, u"ai_viewer_compare"_s);
    delete viewer;
}

// The function at the end names the runs by language, so a failure reads Hebrew or English and not
// a bare index.
INSTANTIATE_TEST_SUITE_P(Languages, AiScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("English") : std::string("Hebrew");
                         });

} // namespace
} // namespace tv
