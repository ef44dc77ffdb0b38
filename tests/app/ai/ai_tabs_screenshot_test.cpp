// Screenshots of the studio's three tabs as a photographer meets them, in
// Hebrew and in English, saved into TV_SCREENSHOT_DIR (else the test's
// temporary folder): the styles with a background chosen, the fixes, the
// offline panel, the backgrounds with an own one, and the gallery with a
// pending job. Each also checks that the create button sits at the end the
// language reads toward.

#include "studio_tabs_test_support.h"

#include "app/ai/studio/ai_studio_creation_tab.h"

#include <QDir>
#include <QTest>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::ScriptedReply;

// Lets the layout settle before grabbing, and takes the card alone, without the page around it.
// The language ends up in the file name, so the two parameter runs don't overwrite each other's
// pictures.
void save(AiStudioDialog *studio, bool english, const QString &name)
{
    settleForScreenshot();
    const QImage shot = studio->card()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(studioScreenshotPath(name + (english ? u"_en.png"_s : u"_he.png"_s))));
}

class AiTabScreens : public ::testing::TestWithParam<bool>
{
protected:
    // The language is set for the whole application. Resetting it here, not at the end of the
    // tests, also covers a test that an ASSERT ended early.
    void TearDown() override { setAppLanguage(false); }
};

TEST_P(AiTabScreens, EachTabAsItIsMet)
{
    const bool english = GetParam();
    TabsFixture f;
    setAppLanguage(english);
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(12, fourPacks(),
                              R"(, "cost_fx": 1, "cost_bg": 2, "fx_styles": [{"id": "anime", "name": "Anime"},)"
                              R"( {"id": "oil", "name": "Oil"}], "styles": [{"id": "beach", "name": "Beach",)"
                              R"( "icon": "beach"}, {"id": "neon", "name": "Neon"}])"));
    f.loadStatus();
    auto load = [&f]() -> QCoro::Task<bool> {
        co_await f.matting.loadModels();
        co_return true;
    };
    // Loading is waited for before the studio opens, so the pictures don't depend on how far the
    // models had come.
    testing::awaitTask(load());
    const ImageItem photo = f.addPhoto(u"guests.jpg"_s, personPicture({600, 400}));
    f.page.resize(1280, 900);

    f.open({.tab = StudioTab::ai, .imageId = photo.id()});
    selectStyle(f.state(), styleChoices(f.state()).at(1));
    save(f.studio, english, u"tab_ai_styles"_s);
    QWidget *card = f.studio->card();
    QWidget *create = f.find<QWidget>(u"aiCreateButton"_s);
    // The button's horizontal centre, mapped into the card, is compared with half the card's
    // width: English reads toward the right, so it must lie beyond the middle, and Hebrew the
    // other way round.
    const int x = create->mapTo(card, QPoint(create->width() / 2, 0)).x();
    if (english) {
        EXPECT_GT(x, card->width() / 2);
    } else {
        EXPECT_LT(x, card->width() / 2);
    }
    setFixMode(f.state(), true);
    save(f.studio, english, u"tab_ai_fixes"_s);

    QDir().mkpath(f.folder + u"/own"_s);
    const QString own = f.folder + u"/own/garden.jpg"_s;
    ASSERT_TRUE(testing::writeFile(
        own, encodedPicture(testing::drawn(320, 200, [](int, int y) { return qRgb(40, 140 + y / 4, 60); }), "JPEG")));
    // The background is registered before the studio opens on the ready tab, so it is there when
    // that tab is built.
    ASSERT_TRUE(f.services().userBackgrounds->add(own));
    f.open({.tab = StudioTab::ready, .imageId = photo.id()});
    save(f.studio, english, u"tab_ready"_s);

    // The reply is held so that the job is still pending when the gallery is captured. An answered
    // one would turn into a finished creation.
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    AiJobRequest held;
    held.imageId = photo.id();
    held.sourcePath = photo.path();
    held.originalPath = photo.path();
    held.thumbPath = photo.path();
    held.title = english ? u"Cowboys"_s : u"קאובויים"_s;
    held.prompt = held.title;
    held.cost = 1;
    f.jobs.submit(held);
    QDir().mkpath(f.creations->directory());
    AiCreation made;
    made.id = u"c1"_s;
    made.path = f.creations->directory() + u"/c1.jpg"_s;
    ASSERT_TRUE(testing::writeFile(made.path, encodedPicture(personPicture({360, 540}), "JPEG")));
    made.title = english ? u"Anime"_s : u"אנימה"_s;
    made.created = QDateTime::currentDateTime();
    // Saved before the gallery opens, and with a real file behind its path, so the picture has a
    // finished creation beside the pending job.
    f.creations->save({made});
    f.open({.tab = StudioTab::gallery});
    save(f.studio, english, u"tab_gallery"_s);
}

TEST_P(AiTabScreens, OfflinePanel)
{
    const bool english = GetParam();
    TabsFixture f;
    setAppLanguage(english);
    ASSERT_TRUE(f.started);
    // Nothing listens on this local port, so the connection fails at once instead of running into
    // a timeout. The address must be changed before the studio opens and asks for the status.
    f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey),
                            u"http://127.0.0.1:%1/"_s.arg(testing::TestHttpServer::closedPort()));
    const ImageItem photo = f.addPhoto(u"guests.jpg"_s, personPicture({600, 400}));
    f.open({.tab = StudioTab::ai, .imageId = photo.id()});
    // The panel is captured only after the attempt has ended, and the missing status then proves
    // it failed; earlier the studio would still be loading.
    ASSERT_TRUE(waitUntil([&] { return !f.service.isLoading(); }));
    ASSERT_FALSE(f.service.status());
    save(f.studio, english, u"tab_ai_offline"_s);
}

// The lambda gives the two runs readable names, where gtest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Languages, AiTabScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

} // namespace
} // namespace tv
