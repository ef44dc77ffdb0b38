#pragma once

// The browser area of the frame-design site: the embedded browser held to
// the site, its progress line, the offline page and the notice banner. The
// panel and the full-screen page each own one.

#include "app/frames/browser/frame_design_site.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tv {

class Clock;
class ClockTimer;
class WebDownloadHandler;

namespace platform {
class FilePicker;
class WebBrowser;
class WebViewFactory;
} // namespace platform

struct WebNavigationState
{
    bool loading = false;
    double progress = 0.0;
    bool canGoBack = false;
    bool canGoForward = false;
    friend bool operator==(const WebNavigationState &, const WebNavigationState &) = default;
};

// Through this the host's buttons drive its web view; each does nothing
// until the view has started.
class FrameDesignWebViewHandle
{
public:
    void reload();
    void goBack();
    void goForward();
    void goHome();

private:
    friend class FrameDesignWebView;
    platform::WebBrowser *m_browser = nullptr;
    std::function<void()> m_goHome;
};

struct FrameDesignWebViewServices
{
    FrameDesignSite site = {};
    platform::WebViewFactory *browsers = nullptr;
    platform::FilePicker *picker = nullptr;
    Clock *clock = nullptr; // the system clock when null
};

class FrameDesignWebView : public QWidget
{
    Q_OBJECT
public:
    FrameDesignWebView(const FrameDesignWebViewServices &services, FrameDesignWebViewHandle &handle,
                       std::function<void(const WebNavigationState &)> onNavigationState, QWidget *parent = nullptr);
    ~FrameDesignWebView() override;

    void goHome();
    void showNotice(const QString &text);
    void onBlockedNavigation(const std::optional<QUrl> &url);

    // What the view shows, for its host and tests.
    std::optional<QString> notice() const { return m_notice; }
    std::optional<QString> loadError() const { return m_loadError; }
    bool loading() const { return m_loading; }
    double progress() const { return m_progress; }
    platform::WebBrowser *browser() const { return m_browser.get(); }
    WebDownloadHandler *downloads() const { return m_downloads; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void wireBrowser();
    void refreshNavigationState();
    void redraw();

    FrameDesignSite m_site;
    Clock &m_clock;
    FrameDesignWebViewHandle &m_handle;
    std::function<void(const WebNavigationState &)> m_onNavigationState;
    std::unique_ptr<platform::WebBrowser> m_browser;
    WebDownloadHandler *m_downloads = nullptr;
    double m_progress = 0.0;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<QString> m_notice;
    std::vector<std::unique_ptr<ClockTimer>> m_noticeTimers;

    QProgressBar *m_progressBar = nullptr;
    QWidget *m_offline = nullptr;
    QLabel *m_offlineTitle = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
};

} // namespace tv
