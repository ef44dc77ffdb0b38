/*
 * Plays the engine, the page and the user against a site view that runs on a fake browser: a test
 * fires engine events by hand, moves a fake clock, and reads back what reached the browser, the
 * save picker, the log and the notice. The fixture builds one view per test and keeps the first
 * browser the factory made. Page messages go in as a handler name, arguments and an origin. A blob
 * download takes several of them in order: the request, then a size, then data, the last two
 * carrying the id found in the script the app ran last.
 */
#include "app/frames/browser/frame_design_web_view.h"

#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/frames/browser/download_bridge_script.h"
#include "app/frames/browser/frame_design_site_panel.h"
#include "app/frames/browser/web_download_handler.h"
#include "app/shell/material_icons.h"
#include "fake_web_browser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using tv::FrameDesignWebView;
using tv::WebNavigationState;
using tv::testing::FakeWebBrowser;

namespace {

const QString kBlocked = u"ניתן לגלוש כאן רק באתר Brand"_s;
// Begins with the same words as kFailed, so tests compare notices for equality; a substring check
// could not tell the two apart.
const QString kNoData = u"ההורדה נכשלה — לא התקבלו נתונים"_s;
const QString kFailed = u"ההורדה נכשלה"_s;
const QUrl kStart(u"https://www.frames.test/dashboard"_s);
const QUrl kSiteOrigin(u"https://www.frames.test"_s);

class SiteViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The sink captures this fixture, so it has to be replaced before the fixture dies;
        // TearDown does that with the sink kept here.
        previousSink = tv::setLogSink([this](const QString &line) { log.append(line); });
        services.site = {u"https://www.frames.test"_s, {u"accounts.signin.test"_s}, u"Brand"_s};
        services.browsers = &factory;
        services.picker = &picker;
        services.clock = &clock;
        // Building the view is what creates its browser and starts the first load, so the services
        // must be filled in before this line.
        view = std::make_unique<FrameDesignWebView>(services, handle,
                                                    [this](const WebNavigationState &s) { states.append(s); });
        ASSERT_EQ(factory.made.size(), 1);
        browser = factory.made.front();
        // The page shown is set by hand. DownloadFailuresAndRefusals changes it to a sign-in page
        // to see a request turned down.
        browser->current = kStart;
    }
    void TearDown() override
    {
        // The view goes while the sink, clock and picker still exist, so anything it logs or calls
        // on its way out still has a live target.
        view.reset();
        tv::setLogSink(previousSink);
    }

    // Searches the lines since the last log.clear(), so a negative check says nothing about lines
    // logged before that.
    bool logged(const QString &text) const
    {
        return std::any_of(log.begin(), log.end(), [&](const QString &line) { return line.contains(text); });
    }
    // Stands for a page script calling into the app. The origin is a separate argument because the
    // app judges the sender as well as the message.
    void pageCall(const QString &handler, const QVariantList &args, const QUrl &origin = kSiteOrigin)
    {
        browser->events.pageCall(handler, args, origin);
    }
    void requestDownload(const QString &url, const QString &name = {})
    {
        pageCall(QString::fromLatin1(tv::kDownloadRequestHandler), {url, name});
    }
    // The id the app gave its last blob read script.
    quint64 lastBlobId() const
    {
        // The number is read out of the script text, so this works just after a script that
        // declares the id has run. Without a match the capture is empty and the result is 0.
        const auto match = QRegularExpression(u"var id = (\\d+);"_s).match(browser->ran.last());
        return match.captured(1).toULongLong();
    }
    QByteArray saved(const QString &name) const
    {
        QFile file(folder.filePath(name));
        // The marker text keeps a file that was never written apart from one that was written
        // empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    // The services hold plain pointers to the clock, factory and picker, so these are declared
    // before the view and outlive it.
    tv::FakeClock clock;
    tv::testing::FakeWebViewFactory factory;
    tv::testing::FakeSavePicker picker;
    tv::FrameDesignWebViewServices services;
    tv::FrameDesignWebViewHandle handle;
    QList<WebNavigationState> states;
    QStringList log;
    tv::LogSink previousSink;
    std::unique_ptr<FrameDesignWebView> view;
    FakeWebBrowser *browser = nullptr;
};

TEST_F(SiteViewTest, StartsAtTheStartPageWithTheBridgeInstalled)
{
    EXPECT_EQ(browser->loads, QList<QUrl> {kStart});
    ASSERT_EQ(browser->scripts.size(), 1);
    EXPECT_EQ(browser->scripts.front().name, u"tessavora-downloads"_s);
    EXPECT_TRUE(browser->scripts.front().source.contains(u"\"frames.test\""_s));
    // No load event has been fired yet: the view counts as loading from its construction on.
    EXPECT_TRUE(view->loading());
    EXPECT_FALSE(view->notice());
}

TEST_F(SiteViewTest, OnlyMainFrameNavigationsOffTheSiteAreCancelled)
{
    struct Row
    {
        const char *tag;
        QString url;
        bool mainFrame;
        bool proceeds;
    };
    // A subdomain, the sign-in host and a blob of the site may fill the main frame. A mailto link
    // is cancelled like a foreign site, while the same foreign site inside a frame passes, because
    // pages embed content from elsewhere.
    const Row rows[] = {
        {"site page", u"https://shop.frames.test/x"_s, true, true},
        {"sign-in page", u"https://accounts.signin.test/"_s, true, true},
        {"blob", u"blob:https://www.frames.test/1"_s, true, true},
        {"another site", u"https://other.test/a?token=1"_s, true, false},
        {"mailto", u"mailto:a@b.test"_s, true, false},
        {"another site in a frame", u"https://other.test/a"_s, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        log.clear();
        // The returned bool is the answer to the engine: true lets the navigation go on, false
        // cancels it.
        const bool proceeds = browser->events.navigationRequested(QUrl(row.url), row.mainFrame);
        EXPECT_EQ(proceeds, row.proceeds);
        // Comparing two bools checks both directions: a cancelled row must show the notice, and an
        // allowed row must not.
        EXPECT_EQ(view->notice() == kBlocked, !row.proceeds);
        EXPECT_EQ(logged(u"BrevantaWebView: blocked navigation to "_s), !row.proceeds);
        // A notice lives three seconds. Letting it run out here keeps one row's notice from being
        // taken for the next row's.
        clock.advance(3s);
    }
    EXPECT_FALSE(logged(u"token"_s)) << "the log never carries a query";
}

TEST_F(SiteViewTest, NewWindowsLoadInTheSameViewOrNotAtAll)
{
    browser->events.newWindowRequested(QUrl(u"https://www.frames.test/editor"_s));
    EXPECT_EQ(browser->loads.last(), QUrl(u"https://www.frames.test/editor"_s));
    // Counted after the allowed window has loaded, so an unchanged count proves that the refused
    // address was not loaded in this view either.
    const auto loads = browser->loads.size();
    browser->events.newWindowRequested(QUrl(u"https://ads.test/"_s));
    EXPECT_EQ(browser->loads.size(), loads);
    EXPECT_EQ(view->notice(), kBlocked);
}

TEST_F(SiteViewTest, ABlockedPageLoadGoesBackOrHome)
{
    // Here the load has already begun, so there is no request left to answer with false; the view
    // has to stop it and then leave the page itself.
    browser->events.loadStarted(QUrl(u"https://other.test/"_s));
    EXPECT_EQ(browser->stops, 1);
    EXPECT_EQ(browser->backs, 0);
    EXPECT_EQ(browser->loads.last(), kStart) << "no history: home";
    // The two loads are the first one from construction and the return to the start page.
    EXPECT_EQ(browser->loads.size(), 2);

    // With history to go back to, the view steps back and loads nothing, so the count stays at 2
    // while backs rises to 1.
    browser->history = true;
    browser->events.loadStarted(QUrl(u"https://other.test/"_s));
    EXPECT_EQ(browser->backs, 1);
    EXPECT_EQ(browser->loads.size(), 2);
}

TEST_F(SiteViewTest, ButtonsFollowTheReportedHistory)
{
    tv::FrameDesignSitePanel panel(services);
    // The fixture's view already owns the first browser, so the panel's is the newest one; it must
    // be picked up before anything else creates another.
    FakeWebBrowser *panelBrowser = factory.made.last();
    EXPECT_FALSE(panel.buttons()->backButton()->isEnabled());
    EXPECT_FALSE(panel.buttons()->forwardButton()->isEnabled());
    panelBrowser->events.loadStarted(kStart);
    panelBrowser->events.loadFinished(kStart, true);
    EXPECT_FALSE(panel.buttons()->backButton()->isEnabled()) << "one page is no history";
    // Set before the event fires, because the buttons are checked right after loadFinished with
    // nothing else to refresh them.
    panelBrowser->history = true;
    panelBrowser->events.loadFinished(QUrl(u"https://www.frames.test/b"_s), true);
    EXPECT_TRUE(panel.buttons()->backButton()->isEnabled());
    EXPECT_FALSE(panel.buttons()->forwardButton()->isEnabled());
    panel.buttons()->backButton()->click();
    EXPECT_EQ(panelBrowser->backs, 1);
}

TEST_F(SiteViewTest, PanelHeaderDrawsItsIconInTheIconFontAndCutsItsHint)
{
    tv::FrameDesignSitePanel panel(services);
    auto *full = panel.findChild<QToolButton *>(u"siteFullScreen"_s);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->text(), u"מסך מלא"_s);
    const QImage icon = full->icon().pixmap(19, 19).toImage();
    ASSERT_FALSE(icon.isNull());
    // An icon of the right size can still be blank, so pixels that are not fully transparent are
    // counted.
    int ink = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            ink += qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_GT(ink, 0) << "the icon font has the full-screen glyph";
    // Ink alone could come from a placeholder box, so the font is also asked whether it holds this
    // code point.
    EXPECT_TRUE(QFontMetrics(tv::materialIconFont(19)).inFontUcs4(0xe5d0));

    auto *hint = panel.findChild<tv::TextLabel *>(u"siteHint"_s);
    ASSERT_NE(hint, nullptr);
    // Sixty pixels are too narrow for the hint, which forces the cut. value(0) gives an empty
    // string when there are no lines, so the check then fails instead of reading past the list.
    hint->resize(60, hint->height());
    EXPECT_TRUE(hint->shownLines().value(0).endsWith(u'…'));
}

TEST_F(SiteViewTest, PanelAndFullScreenHaveTheirOwnBrowsers)
{
    tv::FrameDesignSitePanel panel(services);
    tv::FrameDesignSiteScreen screen(services);
    // Browsers are listed in order of creation: index 0 is the fixture's view, 1 the panel, 2 the
    // full screen. The event below goes to index 2 alone, so the panel's back button must not
    // react.
    ASSERT_EQ(factory.made.size(), 3);
    EXPECT_NE(factory.made[1], factory.made[2]);
    factory.made[2]->history = true;
    factory.made[2]->events.loadFinished(kStart, true);
    EXPECT_TRUE(screen.buttons()->backButton()->isEnabled());
    EXPECT_FALSE(panel.buttons()->backButton()->isEnabled());
}

TEST_F(SiteViewTest, ANewerNoticeIsNotCutShortByAnOlderTimer)
{
    // The first notice is due to end at 3 s, the second, shown at 1 s, at 4 s. The checks fall at
    // 3 s, 3.999 s and 4 s, so a leftover first timer would be caught by the earliest one.
    view->showNotice(u"first"_s);
    clock.advance(1s);
    view->showNotice(u"second"_s);
    clock.advance(2s); // the first one's timer
    EXPECT_EQ(view->notice(), u"second"_s);
    clock.advance(999ms);
    EXPECT_EQ(view->notice(), u"second"_s);
    clock.advance(1ms);
    EXPECT_FALSE(view->notice());
}

TEST_F(SiteViewTest, MainFrameLoadErrorShowsTheOfflinePageUntilRetry)
{
    // The last argument tells whether the main frame failed. A broken frame inside the page must
    // not replace the whole page with the error.
    browser->events.loadFailed(QUrl(u"https://www.frames.test/frame"_s), u"sub"_s, false);
    EXPECT_FALSE(view->loadError());
    browser->events.loadFailed(kStart, u"net::ERR_CONNECTION_REFUSED"_s, true);
    EXPECT_EQ(view->loadError(), u"net::ERR_CONNECTION_REFUSED"_s);
    EXPECT_FALSE(view->loading());
    auto *retry = view->findChild<QPushButton *>(u"frameSiteRetry"_s);
    ASSERT_TRUE(retry);
    const auto loads = browser->loads.size();
    retry->click();
    // The error goes on the click itself, before any event of the new load has arrived.
    EXPECT_FALSE(view->loadError());
    EXPECT_EQ(browser->loads.size(), loads + 1);
    EXPECT_EQ(browser->loads.last(), kStart);
}

TEST_F(SiteViewTest, DataUrlsAreSavedWhereThePhotographerChooses)
{
    struct Row
    {
        const char *tag;
        QString url;
        QString name;
        QString proposed;
        QByteArray bytes;
    };
    // AAEC decodes to the bytes 0, 1 and 2, and the explicit length 3 keeps the leading zero from
    // ending the array. In the text row %20 becomes a space and the plus stays. That row has no
    // name, so it gets the default name with .png although its URL says text/plain.
    const Row rows[] = {
        {"base64", u"data:image/png;base64,AAEC"_s, u"a.png"_s, u"a.png"_s, QByteArray("\x00\x01\x02", 3)},
        {"percent text", u"data:text/plain,a%20b+c"_s, {}, u"brevanta.png"_s, QByteArray("a b+c")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The fake picker answers during the request, so its answer has to be in place before the
        // page asks.
        picker.answer = folder.filePath(row.proposed);
        requestDownload(row.url, row.name);
        EXPECT_EQ(picker.proposed.last(), row.proposed);
        EXPECT_EQ(picker.titles.last(), u"שמירת הקובץ"_s);
        EXPECT_EQ(saved(row.proposed), row.bytes);
        EXPECT_EQ(view->notice(), u"הקובץ נשמר: "_s + tv::nameRun(row.proposed));
        // A file that came from a web page must not be saved with the owner's execute permission.
        EXPECT_FALSE(QFileInfo(picker.answer).permissions() & QFileDevice::ExeOwner);
        clock.advance(3s);
    }
}

TEST_F(SiteViewTest, DownloadFailuresAndRefusals)
{
    struct Row
    {
        const char *tag;
        QString pageUrl;
        QUrl origin;
        QString url;
        // An empty optional means that no notice may appear: requests refused for their address or
        // sender are logged only, while the two broken data URLs also tell the user.
        std::optional<QString> notice;
        QString logLine;
    };
    // The sign-in host may be browsed to but is no source of files, so its row is refused like a
    // foreign site. The last two rows use a harmless data URL, so the refusal can come only from
    // who is asking or which page is shown.
    const Row rows[] = {
        {"no comma", kStart.toString(), kSiteOrigin, u"data:image/png;base64"_s, kNoData, u"no bytes for data"_s},
        {"bad base64", kStart.toString(), kSiteOrigin, u"data:;base64,@@"_s, kFailed, u"failed: invalid Base64"_s},
        {"off-site file", kStart.toString(), kSiteOrigin, u"https://other.test/a.png"_s, std::nullopt,
         u"refused a download off the site"_s},
        {"sign-in host file", kStart.toString(), kSiteOrigin, u"https://accounts.signin.test/a.png"_s, std::nullopt,
         u"refused a download off the site"_s},
        {"frame off the site", kStart.toString(), QUrl(u"https://ads.test"_s), u"data:,x"_s, std::nullopt,
         u"refused tessavoraDownloadRequest from https://ads.test"_s},
        {"sign-in page shown", u"https://accounts.signin.test/login"_s, QUrl(u"https://accounts.signin.test"_s),
         u"data:,x"_s, std::nullopt, u"refused tessavoraDownloadRequest"_s},
    };
    // A usable path is offered on purpose: a request let through by mistake would reach the picker
    // and show up in the final checks.
    picker.answer = folder.filePath(u"never.bin"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        log.clear();
        browser->current = QUrl(row.pageUrl);
        pageCall(QString::fromLatin1(tv::kDownloadRequestHandler), {row.url, QString()}, row.origin);
        EXPECT_EQ(view->notice(), row.notice);
        EXPECT_TRUE(logged(row.logLine)) << log.join(u'\n').toStdString();
        clock.advance(3s);
    }
    // Neither list is cleared inside the loop, so these two checks cover all the rows together.
    EXPECT_TRUE(picker.proposed.isEmpty());
    EXPECT_TRUE(browser->fetches.isEmpty());
}

TEST_F(SiteViewTest, CancelledSaveWritesAndShowsNothing)
{
    // An empty answer is how the fake picker says that the user cancelled.
    picker.answer.clear();
    requestDownload(u"data:,hello"_s, u"x.txt"_s);
    EXPECT_EQ(picker.proposed, QStringList {u"x.txt"_s});
    EXPECT_FALSE(view->notice());
    EXPECT_TRUE(logged(u"WebDownloadHandler: save cancelled by user"_s));
    // The folder must be quite empty, so a partly written or temporary file would fail this too.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(SiteViewTest, OverlappingBlobReadsEachGetTheirOwnBytes)
{
    const QString result = QString::fromLatin1(tv::kBlobResultHandler);
    requestDownload(u"blob:https://www.frames.test/one"_s, u"one.txt"_s);
    const quint64 first = lastBlobId();
    requestDownload(u"blob:https://www.frames.test/two"_s, u"two.txt"_s);
    const quint64 second = lastBlobId();
    ASSERT_NE(first, second);
    EXPECT_TRUE(browser->ran.last().contains(u"\"blob:https://www.frames.test/two\""_s));

    picker.answer = folder.filePath(u"two.txt"_s);
    // A number as the answer is the blob's size. It makes the app ask for bytes 0 to 3, and the
    // data then arrives as a data URL.
    pageCall(result, {second, 3});
    EXPECT_TRUE(browser->ran.last().contains(u"__tessavoraReadBlob(id, 0, 3)"_s)) << browser->ran.last().toStdString();
    // The first blob's size comes after the second's, so both reads are open at once and only the
    // id tells their data apart.
    pageCall(result, {first, 3});
    pageCall(result, {second, u"data:;base64,dHdv"_s});
    pageCall(result, {second, u"data:;base64,Zm9yZ2Vk"_s}); // once only
    picker.answer = folder.filePath(u"one.txt"_s);
    pageCall(result, {first, u"data:;base64,b25l"_s});
    EXPECT_EQ(saved(u"two.txt"_s), "two");
    EXPECT_EQ(saved(u"one.txt"_s), "one");
    EXPECT_EQ(picker.proposed, (QStringList {u"two.txt"_s, u"one.txt"_s}));
    // One close script per blob: the page holds each object until it is told to drop it.
    EXPECT_EQ(browser->ran.filter(u"__tessavoraCloseBlob("_s).size(), 2) << "the page lets both objects go";
    // One second past the 30-second wait, so a timer still running for either read would have
    // logged by now.
    clock.advance(31s);
    EXPECT_FALSE(logged(u"blob read timed out"_s)) << "answered reads leave no timer behind";
}

TEST_F(SiteViewTest, LargeBlobsAreRefusedUnreadAndTheRestComesInSlices)
{
    const QString result = QString::fromLatin1(tv::kBlobResultHandler);
    // 300 MB: refused on its size, before the page reads a byte of it.
    requestDownload(u"blob:https://www.frames.test/huge"_s, u"huge.png"_s);
    pageCall(result, {lastBlobId(), qint64(300) * 1000 * 1000});
    EXPECT_EQ(view->notice(), kFailed);
    EXPECT_TRUE(logged(u"failed: the data exceeds the download size limit"_s));
    // The page was asked to close the blob but never to read from it, so the refusal costs no
    // transfer.
    EXPECT_TRUE(browser->ran.filter(u"__tessavoraReadBlob("_s).isEmpty());
    EXPECT_TRUE(browser->ran.last().contains(u"__tessavoraCloseBlob("_s));
    EXPECT_TRUE(picker.proposed.isEmpty());

    // Just over one slice: a second slice asked for where the first ended.
    const qint64 slice = 4 * 1024 * 1024;
    const QByteArray first(slice, 'a');
    requestDownload(u"blob:https://www.frames.test/big"_s, u"big.bin"_s);
    const quint64 id = lastBlobId();
    // Three bytes over a slice of 4194304, so 4194307 are announced. The app asks for 0 to
    // 4194304, then 4194304 to 4194307: the third argument of the read call is an end position,
    // not a length.
    pageCall(result, {id, slice + 3});
    EXPECT_TRUE(browser->ran.last().contains(u"(id, 0, %1)"_s.arg(slice)));
    pageCall(result, {id, u"data:;base64,"_s + QString::fromLatin1(first.toBase64())});
    EXPECT_TRUE(browser->ran.last().contains(u"(id, %1, %2)"_s.arg(slice).arg(slice + 3)));
    picker.answer = folder.filePath(u"big.bin"_s);
    pageCall(result, {id, u"data:;base64,YWJj"_s});
    // The slices are joined in the order they were asked for; the three bytes of the second one
    // end the file.
    EXPECT_EQ(saved(u"big.bin"_s), first + "abc");

    // A page that hands over more than it announced is not believed.
    requestDownload(u"blob:https://www.frames.test/liar"_s, u"liar.bin"_s);
    // Two bytes are announced and three are handed over. The read fails on the mismatch instead of
    // saving the surplus or cutting it off.
    pageCall(result, {lastBlobId(), 2});
    pageCall(result, {lastBlobId(), u"data:;base64,YWJj"_s});
    EXPECT_TRUE(logged(u"failed: the page handed over other bytes than it announced"_s));
    // Only the good blob reached the picker, so both the size limit and the length check come
    // before the user is asked.
    EXPECT_EQ(picker.proposed, QStringList {u"big.bin"_s});
}

TEST_F(SiteViewTest, ABlobReadThatNeverAnswersEndsInTheNoDataNotice)
{
    requestDownload(u"blob:https://www.frames.test/slow"_s);
    const quint64 id = lastBlobId();
    // The wait is 30 seconds: nothing may show at 29, and the next second ends the read.
    clock.advance(29s);
    EXPECT_FALSE(view->notice());
    clock.advance(1s);
    EXPECT_TRUE(logged(u"WebDownloadHandler: blob read timed out"_s));
    EXPECT_EQ(view->notice(), kNoData);
    pageCall(QString::fromLatin1(tv::kBlobResultHandler), {id, 4});
    EXPECT_TRUE(picker.proposed.isEmpty()) << "a late answer is ignored";

    // Each slice gets its own wait.
    requestDownload(u"blob:https://www.frames.test/stalls"_s);
    pageCall(QString::fromLatin1(tv::kBlobResultHandler), {lastBlobId(), 4});
    clock.advance(29s);
    // Two of the four announced bytes, so the read stays open and a new 30-second wait starts. By
    // the next check 58 seconds have passed since the size answer, which a single timer for the
    // whole read would not have survived.
    pageCall(QString::fromLatin1(tv::kBlobResultHandler), {lastBlobId(), u"data:,ab"_s});
    // The first read left a timeout line in the log, which would spoil the negative check below.
    log.clear();
    clock.advance(29s);
    EXPECT_FALSE(logged(u"timed out"_s));
    clock.advance(1s);
    EXPECT_TRUE(logged(u"no bytes for blob: url (blob:https://www.frames.test/stalls)"_s));

    requestDownload(u"blob:https://www.frames.test/gone"_s);
    // A null answer means the page could not read the blob. It ends the read at once, without the
    // clock moving.
    pageCall(QString::fromLatin1(tv::kBlobResultHandler), {lastBlobId(), QVariant()});
    EXPECT_TRUE(logged(u"no bytes for blob: url (blob:https://www.frames.test/gone)"_s));
}

TEST_F(SiteViewTest, SiteFilesComeThroughTheEnginesOwnDownload)
{
    requestDownload(u"https://www.frames.test/files/design.png?sig=abc"_s);
    ASSERT_EQ(browser->fetches.size(), 1);
    // Taking the entry out leaves the list empty, so the second request can again be checked
    // against a size of 1.
    const auto fetch = browser->fetches.takeFirst();
    EXPECT_TRUE(fetch.folder.startsWith(QDir::tempPath())) << fetch.folder.toStdString();
    QFile part(fetch.folder + u"/d.part"_s);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("PNGDATA");
    // Closed before done is called, so the bytes are on disk when the app picks the file up.
    part.close();
    picker.answer = folder.filePath(u"design.png"_s);
    // Reports success, no error text and the path of the finished file. The app asks for a place
    // and saves within this call, so the picker's answer is set beforehand.
    fetch.done({true, {}, part.fileName()});
    EXPECT_EQ(saved(u"design.png"_s), "PNGDATA");
    EXPECT_FALSE(QFileInfo::exists(fetch.folder)) << "the job folder goes once the file is saved";
    EXPECT_FALSE(logged(u"sig=abc"_s));

    requestDownload(u"https://www.frames.test/files/missing.png"_s);
    ASSERT_EQ(browser->fetches.size(), 1);
    browser->fetches.takeFirst().done({false, u"Server responded with 404"_s, {}});
    EXPECT_EQ(view->notice(), kFailed);
    // The log shortens the address to its host and file name, with the folders between them
    // replaced by an ellipsis.
    EXPECT_TRUE(logged(u"https://www.frames.test/…/missing.png failed: Server responded with 404"_s));
}

TEST_F(SiteViewTest, EngineDownloadsGoThroughTheSameRoad)
{
    browser->events.downloadStarted({QUrl(u"data:,abc"_s), QString(), u"image/jpeg; charset=binary"_s});
    EXPECT_TRUE(logged(u"WebDownloadHandler: engine reported download data:,…"_s));
    // The name comes from the MIME type the engine reported: the parameter after the semicolon is
    // dropped and "jpeg" becomes the extension. The log line above shows the data URL without its
    // payload.
    EXPECT_EQ(picker.proposed, QStringList {u"brevanta.jpeg"_s});
}

} // namespace
