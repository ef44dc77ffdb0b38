// Screenshots of the site view in Hebrew and in English: the panel with a
// page of the site, the full-screen page, the offline page and a notice.
// They go to TV_SCREENSHOT_DIR, else "screenshots" in the temporary folder.

#include "app/core/texts.h"
#include "app/frames/browser/frame_design_site_panel.h"
#include "fake_web_browser.h"
#include "live_engine.h"
#include "platform/qt_web_browser.h"
#include "support/test_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using tv::testing::ScriptedReply;
using tv::testing::TestHttpServer;
using tv::testing::waitFor;

namespace {

// Creates the folder if needed, since saving an image does not create it. The variable wins as
// soon as it is set, even over an existing temporary folder.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The parameter is true for English and false for Hebrew.
class SiteScreenshot : public ::testing::TestWithParam<bool>
{
};

TEST_P(SiteScreenshot, PanelFullScreenOfflineAndNotice)
{
    ASSERT_TRUE(tv::testing::kLiveEngineReady);
    const bool english = GetParam();
    const QString language = english ? u"en"_s : u"he"_s;
    // Set before any widget is built, so that texts chosen during construction are already in this
    // language. The setting outlives the test, which is why the last line switches it back.
    tv::setAppLanguage(english);
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.script("/dashboard",
                  ScriptedReply::html(200,
                                      "<!doctype html><html><body style='font-family:sans-serif;"
                                      "background:#f4efe6'><h1>Frames</h1><p>A page of the site.</p>"
                                      "</body></html>"));
    auto factory = tv::platform::createQtWebViewFactory();
    tv::testing::FakeSavePicker picker;
    // The middle field is the list of sign-in hosts, left empty because these pages have no
    // sign-in.
    tv::FrameDesignWebViewServices services {
        {u"http://www.site.localhost:%1"_s.arg(server.port()), {}, u"ברבנטה פלוס"_s}, factory.get(), &picker, nullptr};

    QWidget chooser;
    chooser.setLayoutDirection(english ? Qt::LeftToRight : Qt::RightToLeft);
    chooser.resize(1100, 900);
    // The chooser is the parent and deletes the panel. The geometry leaves 50 pixels free at the
    // left and right of 1100, and 20 above and below within 900.
    auto *panel = new tv::FrameDesignSitePanel(services, &chooser);
    panel->setGeometry(50, 20, 1000, 860);
    chooser.show();
    ASSERT_TRUE(waitFor([&] { return !panel->webView()->loading(); }));
    // The end of loading does not mean that the page is painted. This wait keeps the event loop
    // running so the picture can reach the widget before it is grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(chooser.grab().save(screenshotPath(u"site_panel_"_s + language + u".png"_s)));

    // The notice is raised directly, without a blocked navigation. tr() picks the language and
    // puts the brand name in place of {0}.
    panel->webView()->showNotice(tv::tr(u"ניתן לגלוש כאן רק באתר {0}"_s, {services.site.brandName}));
    QTest::qWait(100);
    EXPECT_TRUE(chooser.grab().save(screenshotPath(u"site_notice_"_s + language + u".png"_s)));

    tv::FrameDesignSiteScreen screen(services);
    // A window of its own does not inherit the chooser's direction, so it is copied across.
    screen.setLayoutDirection(chooser.layoutDirection());
    screen.resize(1280, 800);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.webView()->loading(); }));
    QTest::qWait(300);
    EXPECT_TRUE(screen.grab().save(screenshotPath(u"site_full_screen_"_s + language + u".png"_s)));

    // Nothing listens on this port, so the connection fails and the offline page appears. The
    // address is changed only now, after the panel and the full screen have loaded from the
    // working server.
    services.site.baseAddress = u"http://www.site.localhost:%1"_s.arg(TestHttpServer::closedPort());
    tv::FrameDesignSiteScreen offline(services);
    offline.setLayoutDirection(chooser.layoutDirection());
    offline.resize(1280, 800);
    offline.show();
    ASSERT_TRUE(waitFor([&] { return offline.webView()->loadError().has_value(); }));
    QTest::qWait(100);
    EXPECT_TRUE(offline.grab().save(screenshotPath(u"site_offline_"_s + language + u".png"_s)));
    tv::setAppLanguage(false);
}

// The names replace the numbers 0 and 1 in the test names, so a run can be filtered by language.
INSTANTIATE_TEST_SUITE_P(Languages, SiteScreenshot, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

} // namespace
