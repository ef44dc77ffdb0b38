/*
 * Embeds a browser in a widget, holds its main page to the addresses isAllowedUrl() accepts, and
 * lays a progress line, an offline page and a notice banner over it. Browser events change the
 * loading, progress, error and notice fields; redraw() turns these into what is visible, and
 * refreshNavigationState() reports to the host. The host's buttons come in through the handle,
 * which the constructor fills and the destructor empties, so the handle must outlive the view.
 * Downloads and calls from the page are passed on to WebDownloadHandler.
 */
#include "app/frames/browser/frame_design_web_view.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/frames/browser/download_bridge_script.h"
#include "app/frames/browser/web_download_handler.h"
#include "app/shell/material_icons.h"
#include "platform/plugins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {

namespace {

constexpr auto kNoticeShown = 3s;
constexpr int kBannerMargin = 16;

} // namespace

// The pointer is null before a view exists, after it is destroyed, and when no browser could be
// made; the click is then ignored. Back and forward follow the same rule.
void FrameDesignWebViewHandle::reload()
{
    if (m_browser)
        m_browser->reload();
}

void FrameDesignWebViewHandle::goBack()
{
    if (m_browser)
        m_browser->goBack();
}

void FrameDesignWebViewHandle::goForward()
{
    if (m_browser)
        m_browser->goForward();
}

// Goes through the view and not straight to the browser, because the view also has to clear its
// error and show the loading state.
void FrameDesignWebViewHandle::goHome()
{
    if (m_goHome)
        m_goHome();
}

// The site is copied, but the clock and the handle are kept by reference and must outlive the
// view. Without a factory, or when it returns no browser, the view still builds and shows its
// offline page.
FrameDesignWebView::FrameDesignWebView(const FrameDesignWebViewServices &services, FrameDesignWebViewHandle &handle,
                                       std::function<void(const WebNavigationState &)> onNavigationState,
                                       QWidget *parent)
    : QWidget(parent)
    , m_site(services.site)
    , m_clock(services.clock ? *services.clock : systemClock())
    , m_handle(handle)
    , m_onNavigationState(std::move(onNavigationState))
{
    setAttribute(Qt::WA_StyledBackground, false);
    // Made before the browser, whose download and page-call events are sent to it.
    m_downloads = new WebDownloadHandler(m_site, services.picker, this, m_clock, this);
    m_downloads->setNoticeAction([this](const QString &text) { showNotice(text); });

    if (services.browsers)
        m_browser = services.browsers->createBrowser(this);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(2);
    m_progressBar->setStyleSheet(u"QProgressBar { background: transparent; border: none; }"_s);

    m_offline = new QWidget(this);
    m_offline->setObjectName(u"frameSiteOffline"_s);
    // Without a filled background the browser underneath would show through the offline page.
    m_offline->setAutoFillBackground(true);
    auto *offlineLayout = new QVBoxLayout(m_offline);
    offlineLayout->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(materialIcon(0xe1da), m_offline); // signal_wifi_off
    icon->setFont(materialIconFont(44));
    icon->setStyleSheet(u"color: grey;"_s);
    icon->setAlignment(Qt::AlignCenter);
    m_offlineTitle = new QLabel(m_offline);
    m_offlineTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_offlineTitle->font();
    bold.setBold(true);
    m_offlineTitle->setFont(bold);
    m_offlineTitle->setAlignment(Qt::AlignCenter);
    auto *offlineText = new QLabel(m_offline);
    offlineText->setTextFormat(Qt::PlainText);
    offlineText->setWordWrap(true);
    offlineText->setAlignment(Qt::AlignCenter);
    auto *retry = new QPushButton(m_offline);
    retry->setObjectName(u"frameSiteRetry"_s);
    retry->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    retry->setFlat(true);
    // Retry loads the start page, not the address that failed.
    connect(retry, &QPushButton::clicked, this, &FrameDesignWebView::goHome);
    const auto retranslate = [this, offlineText, retry] {
        m_offlineTitle->setText(tv::tr(u"לא ניתן לטעון את {0}"_s, {m_site.brandName}));
        offlineText->setText(tv::tr(u"האזור הזה דורש חיבור לאינטרנט. בדוק את החיבור ונסה שוב."_s));
        retry->setText(tv::tr(u"נסה שוב"_s));
    };
    retranslate();
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, retranslate);
    offlineLayout->addWidget(icon);
    offlineLayout->addWidget(m_offlineTitle);
    offlineLayout->addWidget(offlineText);
    offlineLayout->addWidget(retry, 0, Qt::AlignCenter);

    m_banner = new QWidget(this);
    m_banner->setObjectName(u"frameSiteNotice"_s);
    m_banner->setAttribute(Qt::WA_StyledBackground, true);
    // An alpha of 209 out of 255 is about 82 per cent, so the page stays faintly visible behind
    // the notice.
    m_banner->setStyleSheet(u"#frameSiteNotice { background: rgba(0, 0, 0, 209); border-radius: 8px; }"
                            u" QLabel { color: white; }"_s);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 10, 12, 10);
    auto *info = new QLabel(materialIcon(0xe88e), m_banner); // info
    info->setFont(materialIconFont(16));
    m_bannerText = new QLabel(m_banner);
    // Notices can contain file names that came from a page; as plain text they are never read as
    // markup.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    QFont noticeFont = m_bannerText->font();
    noticeFont.setPixelSize(13);
    m_bannerText->setFont(noticeFont);
    bannerLayout->addWidget(info, 0, Qt::AlignTop);
    bannerLayout->addWidget(m_bannerText, 1);

    m_handle.m_goHome = [this] { goHome(); };
    if (m_browser) {
        m_handle.m_browser = m_browser.get();
        // Events, page script and download handler are all in place before load(), so the first
        // page already has them and none of its events is missed.
        wireBrowser();
        m_browser->setTransparentBackground();
        m_browser->addUserScript({QString::fromLatin1(kDownloadScriptGroup), downloadBridgeScript(m_site.domain())});
        m_downloads->attachToWebView(m_browser.get());
        m_browser->load(m_site.startPage());
    } else {
        // Nothing will ever load, so the loading flag is cleared by hand and the error text makes
        // redraw() show the offline page.
        m_loading = false;
        m_loadError = tv::tr(u"לא ניתן לטעון את {0}"_s, {m_site.brandName});
    }
    redraw();
}

FrameDesignWebView::~FrameDesignWebView()
{
    // The handle is emptied first, so a button pressed from here on finds nothing to call.
    m_handle.m_browser = nullptr;
    m_handle.m_goHome = {};
    // The browser goes before the handler its events reach.
    m_browser.reset();
}

void FrameDesignWebView::wireBrowser()
{
    platform::WebBrowserEvents events;
    events.navigationRequested = [this](const QUrl &url, bool mainFrame) {
        // Frames inside a page may load any address; the site rule applies to the main frame.
        // Returning false makes the browser drop the navigation.
        if (!mainFrame || isAllowedUrl(url, m_site))
            return true;
        onBlockedNavigation(url);
        return false;
    };
    // A page that asks for a new window gets no second one: an allowed address replaces the
    // current page.
    events.newWindowRequested = [this](const QUrl &url) {
        if (isAllowedUrl(url, m_site))
            m_browser->load(url);
        else
            onBlockedNavigation(url);
    };
    events.loadStarted = [this](const QUrl &url) {
        // A new load clears the error of the last one, which hides the offline page.
        m_loading = true;
        m_loadError.reset();
        redraw();
        if (!isAllowedUrl(url, m_site)) {
            // The address is checked again once a load has begun. A disallowed one is stopped
            // before the view steps back, or goes to the start page when there is no history to
            // step back to.
            m_browser->stop();
            onBlockedNavigation(url);
            if (m_browser->canGoBack())
                m_browser->goBack();
            else
                goHome();
        }
        refreshNavigationState();
    };
    // The success flag is not used: errors arrive through loadFailed, and the error is left
    // standing here, so a finish reported after a failure does not hide the offline page.
    events.loadFinished = [this](const QUrl &, bool) {
        m_loading = false;
        redraw();
        refreshNavigationState();
    };
    events.loadProgress = [this](int percent) {
        m_progress = percent / 100.0;
        redraw();
    };
    // A failed frame inside the page is ignored, since the page around it may be perfectly usable.
    events.loadFailed = [this](const QUrl &, const QString &description, bool mainFrame) {
        if (!mainFrame)
            return;
        m_loading = false;
        m_loadError = description;
        redraw();
        refreshNavigationState();
    };
    events.downloadStarted
        = [this](const platform::WebDownloadStart &request) { m_downloads->onEngineDownload(request); };
    events.pageCall = [this](const QString &handler, const QVariantList &arguments, const QUrl &origin) {
        m_downloads->onPageCall(handler, arguments, origin);
    };
    m_browser->setEvents(std::move(events));
}

// The state is reset before the load, so the offline page disappears at once and not when the
// browser first answers.
void FrameDesignWebView::goHome()
{
    m_loadError.reset();
    m_loading = true;
    redraw();
    if (m_browser)
        m_browser->load(m_site.startPage());
}

void FrameDesignWebView::showNotice(const QString &text)
{
    m_notice = text;
    redraw();
    auto timer = m_clock.createTimer();
    // Each notice has its own timer, and a timer clears only its own text:
    // a newer notice is never cut short by an older one.
    timer->startSingleShot(kNoticeShown, [this, text] {
        // With notice A shown at 0 s and a different notice B at 2 s, A's timer fires at 3 s,
        // finds B and leaves it; B goes at 5 s.
        if (m_notice == text) {
            m_notice.reset();
            redraw();
        }
    });
    // Timers that have run out are dropped here and not in their own callback, where a timer would
    // destroy itself while running.
    std::erase_if(m_noticeTimers, [](const std::unique_ptr<ClockTimer> &t) { return !t->isActive(); });
    // The list owns the timer; otherwise it would be destroyed on return and the notice would stay
    // up.
    m_noticeTimers.push_back(std::move(timer));
}

// Without an address there is nothing to log, but the user still sees the notice.
void FrameDesignWebView::onBlockedNavigation(const std::optional<QUrl> &url)
{
    if (url)
        logLine(u"BrevantaWebView: blocked navigation to "_s + loggableUrl(url->toString()));
    showNotice(tv::tr(u"ניתן לגלוש כאן רק באתר {0}"_s, {m_site.brandName}));
}

void FrameDesignWebView::refreshNavigationState()
{
    if (!m_browser || !m_onNavigationState)
        return;
    // The values are positional and must keep the order of the fields in WebNavigationState.
    m_onNavigationState({m_loading, m_progress, m_browser->canGoBack(), m_browser->canGoForward()});
}

void FrameDesignWebView::redraw()
{
    // The bar counts in thousandths: 50 per cent arrives as 0.5 and is set as 500. At exactly 0
    // and 1 the line is hidden.
    m_progressBar->setValue(int(m_progress * 1000));
    m_progressBar->setVisible(m_progress > 0.0 && m_progress < 1.0);
    m_offline->setVisible(m_loadError.has_value());
    m_banner->setVisible(m_notice.has_value());
    m_bannerText->setText(m_notice.value_or(QString()));
    // The banner's height depends on the text just set, yet the view itself has not changed size,
    // so the layout below is run by hand.
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

// The parts lie on top of each other, which is why they are placed here and not by a layout.
void FrameDesignWebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect area = rect();
    if (m_browser && m_browser->widget())
        m_browser->widget()->setGeometry(area);
    m_progressBar->setGeometry(0, 0, area.width(), 2);
    m_offline->setGeometry(area);
    // The lower bound matters for a very narrow view: a width of 20 less two margins would be -12.
    const int bannerWidth = std::max(0, area.width() - 2 * kBannerMargin);
    // heightForWidth() gives -1 when a layout's height does not depend on its width; the size hint
    // is used then.
    const int bannerHeight = m_banner->layout()->heightForWidth(bannerWidth) > 0
        ? m_banner->layout()->heightForWidth(bannerWidth)
        : m_banner->sizeHint().height();
    m_banner->setGeometry(kBannerMargin, area.height() - kBannerMargin - bannerHeight, bannerWidth, bannerHeight);
    // The last one raised is on top: the offline page covers browser and progress line, and a
    // notice remains readable even over the offline page.
    m_progressBar->raise();
    m_offline->raise();
    m_banner->raise();
}

// The page scrolls, never the chooser around it.
void FrameDesignWebView::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

} // namespace tv
