#pragma once

// The frame-design site in two forms: the inline panel of the designer's
// chooser and the full-screen page it opens (route routes::frameDesignSite).
// Each has its own browser and history.

#include "app/frames/browser/frame_design_web_view.h"

#include <QWidget>

class QToolButton;

namespace tv {

// Home, back, forward and refresh, following the view's navigation state.
class SiteNavigationButtons : public QWidget
{
    Q_OBJECT
public:
    SiteNavigationButtons(FrameDesignWebViewHandle &handle, QWidget *parent = nullptr);
    void setState(const WebNavigationState &state);
    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }

private:
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
};

class FrameDesignSitePanel : public QWidget
{
    Q_OBJECT
public:
    explicit FrameDesignSitePanel(const FrameDesignWebViewServices &services, QWidget *parent = nullptr);
    ~FrameDesignSitePanel() override;
    FrameDesignWebView *webView() const { return m_view; }
    SiteNavigationButtons *buttons() const { return m_buttons; }

signals:
    void fullScreenRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitHeight();

    FrameDesignWebViewHandle m_handle;
    SiteNavigationButtons *m_buttons = nullptr;
    QWidget *m_frame = nullptr;
    FrameDesignWebView *m_view = nullptr;
};

class FrameDesignSiteScreen : public QWidget
{
    Q_OBJECT
public:
    explicit FrameDesignSiteScreen(const FrameDesignWebViewServices &services, QWidget *parent = nullptr);
    ~FrameDesignSiteScreen() override;
    FrameDesignWebView *webView() const { return m_view; }
    SiteNavigationButtons *buttons() const { return m_buttons; }

signals:
    void closeRequested();

private:
    FrameDesignWebViewHandle m_handle;
    SiteNavigationButtons *m_buttons = nullptr;
    FrameDesignWebView *m_view = nullptr;
};

} // namespace tv
