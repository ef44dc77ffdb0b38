// The site view on the real engine against a server on this computer. The
// site is www.site.localhost (the engine sends *.localhost to loopback by
// itself), 127.0.0.1 is the sign-in host, other.localhost is off the site.

#include "app/core/log.h"
#include "app/frames/browser/frame_design_site_panel.h"
#include "app/frames/browser/frame_design_web_view.h"
#include "fake_web_browser.h"
#include "live_engine.h"
#include "platform/qt_web_browser.h"
#include "support/test_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using tv::testing::ScriptedReply;
using tv::testing::TestHttpServer;
using tv::testing::waitFor;

namespace {

// The name at the end must equal the brand set in SetUp, because the tests compare the whole
// notice with this text.
const QString kBlocked = u"ניתן לגלוש כאן רק באתר Brand"_s;

// Runs the real view and engine against a scripted local server; the save dialog is the part that
// is faked. A test scripts its pages, calls open(), then acts through run() and waits for a file,
// a notice or a log line. The waits are needed because the engine works asynchronously.
class SiteLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test body be skipped, so no test goes on without the
        // engine, the folder or the server.
        ASSERT_TRUE(tv::testing::kLiveEngineReady);
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previousSink = tv::setLogSink([this](const QString &line) { log.append(line); });
        // The port is known once the server has started, so both addresses are built after that.
        site = u"http://www.site.localhost:%1"_s.arg(server.port());
        other = u"http://other.localhost:%1"_s.arg(server.port());
        services.site = {site, {u"127.0.0.1"_s}, u"Brand"_s};
        services.browsers = factory.get();
        services.picker = &picker;
    }
    void TearDown() override
    {
        // The view goes first, so lines it logs while closing still reach this fixture's sink and
        // the services it was given are still alive.
        view.reset();
        tv::setLogSink(previousSink);
    }

    void page(const QByteArray &path, const QString &body)
    {
        server.script(
            path, ScriptedReply::html(200, (u"<!doctype html><html><body>"_s + body + u"</body></html>"_s).toUtf8()));
    }
    // Pages must be scripted before this call, since creating the view starts the load of the
    // start page. The wait ends when loading is over, whether it succeeded or failed; a test that
    // expects a failure checks loadError() afterwards.
    void open()
    {
        view = std::make_unique<tv::FrameDesignWebView>(services, handle, [](const tv::WebNavigationState &) {});
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(waitFor([&] { return !view->loading(); }));
    }
    void run(const QString &script) { view->browser()->runScript(script); }
    bool logged(const QString &text) const
    {
        return std::any_of(log.begin(), log.end(), [&](const QString &line) { return line.contains(text); });
    }

    QTemporaryDir folder;
    TestHttpServer server;
    std::unique_ptr<tv::platform::WebViewFactory> factory = tv::platform::createQtWebViewFactory();
    tv::testing::FakeSavePicker picker;
    tv::FrameDesignWebViewServices services;
    tv::FrameDesignWebViewHandle handle;
    // Declared after the factory, the picker and the services, so it would also be destroyed
    // before them if TearDown had not already reset it.
    std::unique_ptr<tv::FrameDesignWebView> view;
    QString site;
    QString other;
    QStringList log;
    tv::LogSink previousSink;
};

TEST_F(SiteLiveTest, OffSiteLinksAreCancelledInTheMainFrameOnly)
{
    page("/dashboard", u"<a id=off href='%1/off'>off</a><iframe src='%1/framed'></iframe>"_s.arg(other));
    page("/framed", u"framed"_s);
    page("/off", u"off"_s);
    open();
    // Two requests are the start page and the framed page. The second shows that an address off
    // the site may still load inside a frame.
    ASSERT_TRUE(server.waitForRequests(2)) << "the frame loads";
    EXPECT_EQ(server.requestsTo("/framed").size(), 1);
    run(u"document.getElementById('off').click()"_s);
    // Waiting for the notice first gives the check on /off its meaning: by then the view has
    // already decided about the click.
    ASSERT_TRUE(waitFor([&] { return view->notice() == kBlocked; }));
    EXPECT_TRUE(logged(u"BrevantaWebView: blocked navigation to "_s + other + u"/off"_s));
    EXPECT_TRUE(server.requestsTo("/off").isEmpty());
}

TEST_F(SiteLiveTest, FramesReachTheHandlersThroughTheTopFrameWithTheirOrigin)
{
    // arg() replaces both places marked %1, so "inner" gives the address data:,inner and the file
    // name inner.txt.
    const QString call = u"<script>tessavoraCallHandler('tessavoraDownloadRequest', 'data:,%1', '%1.txt')</script>"_s;
    // The relative address keeps the first frame on the site's origin, while the absolute one puts
    // the second frame on the other host. Both make the same call, so the origin alone decides the
    // outcome.
    page("/dashboard", u"<iframe src='/inner'></iframe><iframe src='%1/outer'></iframe>"_s.arg(other));
    page("/inner", call.arg(u"inner"_s));
    page("/outer", call.arg(u"outer"_s));
    picker.intoFolder = folder.path();
    open();
    // The refusal of the outer frame is awaited before the inner name, so the last check does not
    // pass just because the outer call had not arrived yet.
    ASSERT_TRUE(waitFor([&] { return logged(u"refused tessavoraDownloadRequest from "_s + other); }))
        << log.join(u'\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return picker.proposed.contains(u"inner.txt"_s); })) << log.join(u'\n').toStdString();
    EXPECT_FALSE(picker.proposed.contains(u"outer.txt"_s));
}

TEST_F(SiteLiveTest, WindowOpenOnTheSiteLoadsInTheView)
{
    page("/dashboard", u"home"_s);
    page("/editor", u"editor"_s);
    open();
    // The refused address comes first. Its notice shows that the view has dealt with that window
    // before the allowed one is opened.
    run(u"window.open('%1/editor')"_s.arg(other));
    ASSERT_TRUE(waitFor([&] { return view->notice() == kBlocked; }));
    run(u"window.open('/editor')"_s);
    ASSERT_TRUE(waitFor([&] { return view->browser()->url().path() == u"/editor"_s; }));
    EXPECT_EQ(server.requestsTo("/editor").size(), 1);
}

TEST_F(SiteLiveTest, RevokedObjectUrlIsSavedAndThePageClickNeverRuns)
{
    // The six bytes include 250, which is not valid UTF-8 here, and a zero, so any detour through
    // text would damage them. The object URL is revoked right after the click, so the bytes must
    // be secured without depending on a later read of that URL. The page's own click listener
    // would ask for /page-click, which makes it visible on the server if it runs.
    page("/dashboard",
         u"<script>function go() {"
         u" var blob = new Blob([new Uint8Array([1, 2, 3, 250, 0, 7])], {type: 'image/png'});"
         u" var url = URL.createObjectURL(blob);"
         u" var a = document.createElement('a'); a.href = url; a.download = 'design.png';"
         u" a.addEventListener('click', function () { fetch('/page-click'); });"
         u" a.click(); URL.revokeObjectURL(url); }</script>"_s);
    open();
    picker.answer = folder.filePath(u"design.png"_s);
    run(u"go()"_s);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(picker.answer); })) << log.join(u'\n').toStdString();
    QFile file(picker.answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The length is given because the data holds a zero byte; without it the literal would end
    // after four bytes.
    EXPECT_EQ(file.readAll(), QByteArray("\x01\x02\x03\xfa\x00\x07", 6));
    EXPECT_EQ(picker.proposed, QStringList {u"design.png"_s});
    EXPECT_TRUE(server.requestsTo("/page-click").isEmpty());
}

TEST_F(SiteLiveTest, SiteFilesBehindTheSignInCookie)
{
    // The reply is written out as raw HTTP because it has to carry a Set-Cookie line.
    // Content-Length must match the body: "signed in" is 9 bytes.
    server.script("/dashboard",
                  {200,
                   {},
                   {},
                   false,
                   "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: session=s3cret; Path=/\r\n"
                   "Content-Length: 9\r\nConnection: close\r\n\r\nsigned in"});
    server.script("/files/frame.png", {200, QByteArray("FRAMEBYTES"), "image/png"});
    open();
    picker.answer = folder.filePath(u"frame.png"_s);
    // The last argument, the file name, is empty, and the address is built from location.origin so
    // that it carries the server's port.
    run(u"tessavoraCallHandler('tessavoraDownloadRequest', location.origin + '/files/frame.png', '')"_s);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(picker.answer); })) << log.join(u'\n').toStdString();
    QFile file(picker.answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "FRAMEBYTES");
    ASSERT_FALSE(server.requestsTo("/files/frame.png").isEmpty());
    // The last request is the one examined, as the path may have been asked for more than once.
    // Its cookie shows that the download shares the session of the page.
    EXPECT_EQ(server.requestsTo("/files/frame.png").last().headers.value("cookie"), "session=s3cret");

    // No reply is scripted for this path, so the download has to end in the failure notice.
    run(u"tessavoraCallHandler('tessavoraDownloadRequest', location.origin + '/files/missing.png', '')"_s);
    ASSERT_TRUE(waitFor([&] { return view->notice() == u"ההורדה נכשלה"_s; })) << log.join(u'\n').toStdString();
}

TEST_F(SiteLiveTest, OfflineThenRetryShowsTheStartPage)
{
    // A reply the engine cannot read stands for a site that cannot be
    // reached; the next one is the site back again.
    server.script("/dashboard", {200, {}, {}, false, "garbage\r\n\r\n"});
    page("/dashboard", u"<p id=home>home</p>"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return view->loadError().has_value(); }));
    auto *retry = view->findChild<QPushButton *>(u"frameSiteRetry"_s);
    ASSERT_TRUE(retry && retry->isVisible());
    retry->click();
    ASSERT_TRUE(waitFor([&] { return !view->loading(); }));
    EXPECT_FALSE(view->loadError());
    EXPECT_EQ(view->browser()->url().path(), u"/dashboard"_s);
    // One request is the failed load and the other is the retry. A higher count would mean that
    // something else loaded the page again.
    EXPECT_EQ(server.requestsTo("/dashboard").size(), 2);
}

TEST_F(SiteLiveTest, AnAttachmentTheEngineStartsIsSavedOnce)
{
    // The link has no download attribute, so the click begins as an ordinary navigation and
    // becomes a download when the reply's Content-Disposition arrives.
    page("/dashboard", u"<a id=file href='/files/a.bin'>file</a>"_s);
    server.script("/files/a.bin",
                  {200,
                   {},
                   {},
                   false,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Disposition: attachment; filename=\"pack.bin\"\r\n"
                   "Content-Length: 4\r\nConnection: close\r\n\r\nPACK"});
    open();
    picker.answer = folder.filePath(u"pack.bin"_s);
    run(u"document.getElementById('file').click()"_s);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(picker.answer); })) << log.join(u'\n').toStdString();
    QFile file(picker.answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PACK");
    // Comparing the whole list also proves that just one dialog was opened. The name comes from
    // the header, pack.bin, and not from a.bin in the address.
    EXPECT_EQ(picker.proposed, QStringList {u"pack.bin"_s});
    EXPECT_FALSE(view->loadError()) << "a link that turned into a download is no failed page";
    // The folder "files" is shortened to "…" in the log, while the last part of the path stays
    // readable.
    EXPECT_TRUE(logged(u"WebDownloadHandler: engine reported download "_s + site + u"/…/a.bin"_s));
}

TEST_F(SiteLiveTest, TwoBlobDownloadsAtOnceEachKeepTheirBytes)
{
    page("/dashboard",
         u"<script>function save(text, name) {"
         u" var url = URL.createObjectURL(new Blob([text]));"
         u" var a = document.createElement('a'); a.href = url; a.download = name; a.click();"
         u" URL.revokeObjectURL(url); }</script>"_s);
    open();
    // A single fixed answer would send both downloads to the same path, so each is saved under its
    // proposed name instead.
    picker.intoFolder = folder.path();
    // Both saves are in one script, so the second starts without waiting for the first to be
    // finished.
    run(u"save('first bytes', 'first.txt'); save('second bytes', 'second.txt')"_s);
    ASSERT_TRUE(waitFor([&] { return picker.proposed.size() == 2; }));
    // The two dialogs may come in either order, so the expected bytes are chosen by file name.
    // Mixed-up contents would show as "second bytes" in first.txt.
    for (const QString &name : picker.proposed) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(file.readAll(), name == u"first.txt"_s ? "first bytes" : "second bytes");
    }
}

TEST_F(SiteLiveTest, AMouseClickInsideADownloadAnchor)
{
    // The anchor covers the whole page and a span fills it, so the mouse hits the span and the
    // download must be found through the enclosing anchor. The address decodes to <svg/>.
    page("/dashboard",
         u"<a download='dot.svg' href='data:image/svg+xml,%3Csvg%2F%3E'"
         u" style='position:fixed;inset:0;display:block'><span style='display:block;height:100%'>"
         u"save</span></a><a id=empty download href=''>empty</a>"_s);
    open();
    picker.answer = folder.filePath(u"dot.svg"_s);
    // The engine takes mouse input on an inner widget, reached through the focus proxy; clicks
    // sent to the outer widget would not arrive at the page.
    QWidget *surface = view->browser()->widget()->focusProxy();
    ASSERT_TRUE(surface);
    // A page that has loaded may not take input yet, so the click is repeated, with up to a second
    // of waiting for the file after each try. The point (400, 300) is the middle of the 800 by 600
    // view.
    ASSERT_TRUE(waitFor([&] {
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(400, 300));
        return waitFor([&] { return QFile::exists(picker.answer); }, 1000);
    })) << log.join(u'\n').toStdString();
    QFile file(picker.answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "<svg/>");

    // The probe is sent after the click on the empty link and serves as a marker: once it is
    // logged, a request from that click should have been seen as well. The log is cleared first so
    // that the marker is sure to be new.
    log.clear();
    run(u"document.getElementById('empty').click()"_s);
    run(u"tessavoraCallHandler('tessavoraDownloadRequest', 'probe', '')"_s);
    ASSERT_TRUE(waitFor([&] { return logged(u"url=probe"_s); }));
    EXPECT_EQ(picker.proposed.size(), 1) << "an empty href is left to the page";
}

} // namespace
