/*
 * Shows a website in a Qt WebEngine view and reports what the site does to its owner through a set
 * of callbacks. Calls from page scripts travel through a web channel to a bridge object, which
 * hands them to the owner as a handler name, arguments and an origin. A fetch is only queued at
 * first: the shared profile then offers the download, the factory finds the browser whose page it
 * belongs to, and that browser matches it to the queue by URL. The factory must outlive its
 * browsers, because they use its profile and take themselves off its list when destroyed.
 */
#include "qt_web_browser.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tv::platform {

namespace {

// Qt 6.4 gives the web channel's transport to the main frame only, so
// sub-frames post their calls to the top frame, which passes them on with
// the origin the engine stamped on the message (a frame cannot forge it).
// Calls made before the channel is up wait in a queue.
constexpr const char *kHandlerBootstrap = R"JS(
(function () {
    if (window.tessavoraCallHandler) return;
    if (window !== window.top) {
        window.tessavoraCallHandler = function (name) {
            var args = Array.prototype.slice.call(arguments, 1);
            try {
                window.top.postMessage({ __tessavoraRelay: true, handler: String(name), args: JSON.stringify(args) }, '*');
            } catch (e) {}
        };
        return;
    }
    var queue = [];
    var bridge = null;
    function send(item) { try { bridge.call(item[0], item[1], item[2]); } catch (e) {} }
    function post(item) { if (bridge) send(item); else queue.push(item); }
    window.tessavoraCallHandler = function (name) {
        post([String(name), JSON.stringify(Array.prototype.slice.call(arguments, 1)), location.origin]);
    };
    window.addEventListener('message', function (event) {
        var data = event.data;
        if (!data || data.__tessavoraRelay !== true || event.source === window) return;
        post([String(data.handler), String(data.args), String(event.origin)]);
    }, true);
    var tries = 0;
    function connect() {
        if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) {
            if (++tries < 200) setTimeout(connect, 25);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.tessavoraBridge;
            var waiting = queue;
            queue = [];
            waiting.forEach(send);
        });
    }
    connect();
})();
)JS";

class QtWebBrowser;

// The object that page scripts see on the web channel. Since it is declared in a source file, the
// moc output has to be included at the end of that file.
class HandlerBridge : public QObject
{
    Q_OBJECT
public:
    // The channel owns the bridge through parent, so the callback may use whatever lives at least
    // as long as the channel.
    explicit HandlerBridge(std::function<void(const QString &, const QVariantList &, const QUrl &)> onCall,
                           QObject *parent)
        : QObject(parent)
        , m_onCall(std::move(onCall))
    {
    }

    // Invoked by the bootstrap script with three strings, so the channel never has to convert the
    // arguments itself. A call with 3 and "a" arrives as the text [3,"a"] and leaves as a list of
    // two variants.
    Q_INVOKABLE void call(const QString &handler, const QString &argumentsJson, const QString &origin)
    {
        // Text that is not a JSON array gives an empty list here, so the handler is still called,
        // only without arguments.
        const QJsonDocument doc = QJsonDocument::fromJson(argumentsJson.toUtf8());
        m_onCall(handler, doc.array().toVariantList(), QUrl(origin));
    }

private:
    std::function<void(const QString &, const QVariantList &, const QUrl &)> m_onCall;
};

// A page asked for a new window: this stand-in takes its first navigation,
// reports the URL and goes, so no window ever opens.
class NewWindowCatcher : public QWebEnginePage
{
public:
    // Shares the profile of the opening page. The parent deletes the catcher if no navigation ever
    // reaches it.
    NewWindowCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> onUrl, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_onUrl(std::move(onUrl))
    {
    }

protected:
    // Always refuses the navigation; its only use is to learn the URL. The callback runs at most
    // once, even if a second request comes before the deferred deletion.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (m_onUrl) {
            // Moved to a local first, so a navigation that arrives while the callback runs finds
            // nothing left to call.
            auto onUrl = std::move(m_onUrl);
            // A moved-from std::function is in an unspecified state, so it is emptied explicitly
            // for the test above to hold.
            m_onUrl = {};
            onUrl(url);
        }
        // The engine is still inside a call on this page, so deletion has to wait for the event
        // loop.
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl &)> m_onUrl;
};

// The page behind the view. It puts navigations to the owner and turns requests for new windows
// into a plain URL report.
class SitePage : public QWebEnginePage
{
public:
    // Keeps a pointer to the browser's events rather than a copy, so callbacks set later take
    // effect without rebuilding the page.
    SitePage(QWebEngineProfile *profile, const WebBrowserEvents *events, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_events(events)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Without a callback every navigation is allowed; with one, its answer decides for the
        // main frame and sub-frames alike.
        return !m_events->navigationRequested || m_events->navigationRequested(url, isMainFrame);
    }

    // The engine sends the new window's first navigation to the page returned here, which is how
    // the URL becomes known.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // The lambda captures this pointer instead of the page, and checks the callback only when
        // the URL arrives.
        const WebBrowserEvents *events = m_events;
        return new NewWindowCatcher(
            profile(),
            [events](const QUrl &url) {
                if (events->newWindowRequested)
                    events->newWindowRequested(url);
            },
            this);
    }

private:
    const WebBrowserEvents *m_events;
};

// A fetch between the call that asked for it and the moment the engine offers the matching
// download.
struct PendingFetch
{
    // The key for matching: it is compared for equality with the URL of the offered download.
    QUrl url;
    QString folder;
    WebFetchLimits limits;
    std::function<void(const WebFetchResult &)> done;
};

// One embedded browser. The view owns the page, the page owns the channel and the channel owns the
// bridge, so deleting the view takes them all down.
class QtWebBrowser : public WebBrowser
{
public:
    // Wires everything up before any load, so the first document already has the channel and the
    // bootstrap script.
    QtWebBrowser(QWebEngineProfile *profile, QWidget *parent)
        : m_view(new QWebEngineView(parent))
    {
        m_page = new SitePage(profile, &m_events, m_view);
        m_view->setPage(m_page);
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        auto *channel = new QWebChannel(m_page);
        // The bootstrap looks the bridge up under exactly this name, so the two must change
        // together.
        channel->registerObject(u"tessavoraBridge"_s,
                                new HandlerBridge(
                                    [this](const QString &handler, const QVariantList &args, const QUrl &origin) {
                                        if (m_events.pageCall)
                                            m_events.pageCall(handler, args, origin);
                                    },
                                    channel));
        // The transport must be in the same script world as the bootstrap, otherwise the script
        // would never find it.
        m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

        QString bootstrap;
        // The client side of the channel comes from Qt's own resources. If it cannot be opened,
        // the bootstrap looks for it about 200 times at 25 ms, some 5 seconds, then stops and
        // calls stay queued.
        QFile channelScript(u":/qtwebchannel/qwebchannel.js"_s);
        if (channelScript.open(QIODevice::ReadOnly))
            bootstrap = QString::fromUtf8(channelScript.readAll());
        // The library goes first in the combined source, so its class is defined when the
        // bootstrap first tries to connect.
        bootstrap += QString::fromUtf8(kHandlerBootstrap);
        addUserScript({u"tessavora-handlers"_s, bootstrap});

        // The view is the context object of these connections, so they end with it. Each lambda
        // tests its callback at the time of the signal, as the owner may set or replace events
        // later.
        QObject::connect(m_page, &QWebEnginePage::loadStarted, m_view, [this] {
            if (m_events.loadStarted)
                m_events.loadStarted(m_page->requestedUrl());
        });
        QObject::connect(m_page, &QWebEnginePage::loadProgress, m_view, [this](int percent) {
            if (m_events.loadProgress)
                m_events.loadProgress(percent);
        });
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && m_events.loadFailed) {
                // Qt reports main-frame loads here; an error page of the
                // engine's own is not a failure of the site.
                const QString why = info.errorString().isEmpty() ? u"load failed"_s : info.errorString();
                m_events.loadFailed(info.url(), why, true);
            }
            // A failed load therefore gives loadFailed and then loadFinished with false, while a
            // stopped load gives only loadFinished with false.
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && m_events.loadFinished)
                m_events.loadFinished(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        });
    }

    // Fetches still in the queue are answered with a failure, so their callers are not left
    // waiting.
    ~QtWebBrowser() override
    {
        for (const PendingFetch &fetch : std::as_const(m_fetches))
            if (fetch.done)
                fetch.done({false, u"the browser closed"_s, {}});
        // The pointer is null if a parent widget has already deleted the view, and deleting null
        // does nothing. The view goes before the members, since its page still points to m_events.
        delete m_view.data();
    }

    QWidget *widget() override { return m_view; }
    void setEvents(WebBrowserEvents events) override { m_events = std::move(events); }

    // Scripts are injected as a document is created, before the page's own scripts run, so one
    // added now first takes effect with the next document.
    void addUserScript(const WebUserScript &script) override
    {
        QWebEngineScript s;
        s.setName(script.name);
        s.setSourceCode(script.source);
        s.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // Sub-frames need the bootstrap too: there it installs the version that relays calls to
        // the top frame.
        s.setRunsOnSubFrames(true);
        // In the main world the page's own scripts can see and call what the script defines.
        s.setWorldId(QWebEngineScript::MainWorld);
        m_page->scripts().insert(s);
    }

    void setTransparentBackground() override { m_page->setBackgroundColor(Qt::transparent); }
    void load(const QUrl &url) override { m_page->load(url); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }
    void goBack() override { m_page->triggerAction(QWebEnginePage::Back); }
    void goForward() override { m_page->triggerAction(QWebEnginePage::Forward); }
    bool canGoBack() const override { return m_page->history()->canGoBack(); }
    bool canGoForward() const override { return m_page->history()->canGoForward(); }
    QUrl url() const override { return m_page->url(); }
    // Runs in the page's own world, so the source can use the page's functions. Its result is
    // dropped.
    void runScript(const QString &source) override { m_page->runJavaScript(source, QWebEngineScript::MainWorld); }

    // Returns at once; done is called later with the path of the file or the reason for the
    // failure.
    void fetch(const QUrl &url, const QString &folder, const WebFetchLimits &limits,
               std::function<void(const WebFetchResult &)> done) override
    {
        // Queued before the download is requested, because an offer without a queue entry is
        // treated as the engine's own and cancelled.
        m_fetches.append({url, folder, limits, std::move(done)});
        m_page->download(url);
    }

    QWebEnginePage *page() const { return m_page; }

    // The profile offers every download of this page here: one this browser
    // asked for is taken into its folder, any other is the engine's own and
    // goes to the owner instead of to disk.
    void onDownload(QWebEngineDownloadRequest *download)
    {
        qsizetype index = -1;
        // The first match wins, so equal URLs are served in the order asked: with A, B, A waiting,
        // an offer of A takes the first and leaves B, A.
        for (qsizetype i = 0; i < m_fetches.size(); ++i)
            if (m_fetches[i].url == download->url()) {
                index = i;
                break;
            }
        if (index < 0) {
            // The details are copied out before the request is cancelled, so the owner gets them
            // whatever becomes of the request.
            const WebDownloadStart start {download->url(), download->suggestedFileName(), download->mimeType()};
            download->cancel();
            if (m_events.downloadStarted)
                m_events.downloadStarted(start);
            return;
        }
        // Taken off the queue so that a second offer of the same URL goes to the next entry or to
        // the owner.
        PendingFetch fetch = m_fetches.takeAt(index);
        // The report lambda is copied into a signal handler below. Sharing the callback lets all
        // copies see that it has been used.
        auto finish = std::make_shared<std::function<void(const WebFetchResult &)>>(std::move(fetch.done));
        auto report = [finish](const WebFetchResult &result) {
            if (*finish) {
                // Emptied before the call, so later state changes report nothing and done runs
                // only once.
                auto done = std::move(*finish);
                *finish = {};
                done(result);
            }
        };
        const qint64 cap = fetch.limits.sizeCap;
        // A cap of 0 or less means no limit. With a cap of 1000, an announced size of 1500 is
        // refused here; an unknown size is negative, passes, and is caught by the running count
        // below.
        if (cap > 0 && download->totalBytes() > cap) {
            download->cancel();
            report({false, u"the file exceeds the download size limit"_s, {}});
            return;
        }
        // Folder and name must be set before accept(), after which Qt no longer lets them change.
        download->setDownloadDirectory(fetch.folder);
        // The counter keeps names apart within this browser: the first file is download-1.part,
        // the next download-2.part.
        download->setDownloadFileName(u"download-%1.part"_s.arg(++m_fetchCount));
        // Both limits end in a plain cancel, so shared flags tell the state handler which one was
        // the cause.
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, download,
                         [download, cap, tooLarge] {
                             if (cap > 0 && download->receivedBytes() > cap) {
                                 *tooLarge = true;
                                 download->cancel();
                             }
                         });
        // A child of the request, so it goes with it and cannot fire on a deleted download.
        auto *timer = new QTimer(download);
        timer->setSingleShot(true);
        auto timedOut = std::make_shared<bool>(false);
        QObject::connect(timer, &QTimer::timeout, download, [download, timedOut] {
            *timedOut = true;
            download->cancel();
        });
        timer->start(fetch.limits.timeLimitMs);
        // Connected before accept(), so no change of state is missed. On success the file stays in
        // place for the caller.
        QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                         [download, report, tooLarge, timedOut](QWebEngineDownloadRequest::DownloadState state) {
                             const QString path = download->downloadDirectory() + u'/' + download->downloadFileName();
                             if (state == QWebEngineDownloadRequest::DownloadCompleted) {
                                 report({true, {}, path});
                             } else if (state == QWebEngineDownloadRequest::DownloadCancelled
                                        || state == QWebEngineDownloadRequest::DownloadInterrupted) {
                                 // What was written so far is removed, so a failed fetch leaves no
                                 // partial file in the folder.
                                 QFile::remove(path);
                                 // The engine's own reason is used only when neither limit was
                                 // hit, since it would not mention them.
                                 QString why = download->interruptReasonString();
                                 if (*tooLarge)
                                     why = u"the file exceeds the download size limit"_s;
                                 else if (*timedOut)
                                     why = u"the download took too long"_s;
                                 else if (why.isEmpty())
                                     why = u"the download was cancelled"_s;
                                 report({false, why, {}});
                             }
                         });
        // Comes last: the transfer starts here, with all limits and handlers already in place.
        download->accept();
    }

private:
    // Guarded because the parent widget may delete the view before this browser is destroyed.
    QPointer<QWebEngineView> m_view;
    // A child of the view, so it is valid only as long as the view is.
    SitePage *m_page = nullptr;
    // The page holds the address of this member, so new callbacks are assigned into it in place.
    WebBrowserEvents m_events;
    QList<PendingFetch> m_fetches;
    int m_fetchCount = 0;
};

// Makes the browsers and owns the one profile they share, so they have cookies and storage in
// common.
class QtWebViewFactory : public WebViewFactory
{
public:
    ~QtWebViewFactory() override { delete m_profile; }

    // Null when the engine cannot be started in this environment, so callers must be ready to go
    // without a browser.
    std::unique_ptr<WebBrowser> createBrowser(QWidget *parent) override
    {
        // Chromium ends the whole process when it runs as root with its
        // sandbox on; the view is left out instead of taking the
        // photographer's work with it.
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")
            && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
            qWarning("The embedded browser does not run as root without QTWEBENGINE_DISABLE_SANDBOX=1");
            return nullptr;
        }
        if (!m_profile) {
            // A profile with a name keeps its data on disk; one without would be off the record.
            m_profile = new QWebEngineProfile(u"frame-site"_s);
            QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                             [this](QWebEngineDownloadRequest *download) {
                                 // The signal comes from the shared profile, so the page tells
                                 // which browser the download belongs to.
                                 for (QtWebBrowser *browser : std::as_const(m_browsers))
                                     if (browser->page() == download->page()) {
                                         browser->onDownload(download);
                                         return;
                                     }
                                 // No living browser has this page, so nobody could receive the
                                 // file.
                                 download->cancel();
                             });
        }
        auto browser = std::make_unique<TrackedBrowser>(this, m_profile, parent);
        m_browsers.append(browser.get());
        return browser;
    }

private:
    // A browser that is on the factory's list for exactly as long as it exists.
    class TrackedBrowser : public QtWebBrowser
    {
    public:
        TrackedBrowser(QtWebViewFactory *factory, QWebEngineProfile *profile, QWidget *parent)
            : QtWebBrowser(profile, parent)
            , m_factory(factory)
        {
        }
        // Runs before the base destructor deletes the page, so a download is never routed to a
        // half-destroyed browser.
        ~TrackedBrowser() override { m_factory->m_browsers.removeOne(this); }

    private:
        QtWebViewFactory *m_factory;
    };

    QWebEngineProfile *m_profile = nullptr;
    // Not owned: the caller of createBrowser holds the browsers, and this list only serves to
    // route downloads.
    QList<QtWebBrowser *> m_browsers;
};

} // namespace

// Cheap to call, since no profile is created until the first browser is asked for.
std::unique_ptr<WebViewFactory> createQtWebViewFactory()
{
    return std::make_unique<QtWebViewFactory>();
}

} // namespace tv::platform

#include "qt_web_browser.moc"
