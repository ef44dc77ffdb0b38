/*
 * Builds two hosts for the site's web view: a framed panel to sit inside another page, and a
 * full-screen page with a title bar of its own. Each host owns a FrameDesignWebViewHandle and
 * makes its navigation buttons before its view: clicks travel from the buttons through the handle
 * to the browser, and navigation states come back through a callback into setState(). Neither host
 * opens or leaves full screen itself; it emits a signal and leaves the rest to the listener. On
 * destruction the view has to go first, while the handle and the buttons still exist.
 */
#include "app/frames/browser/frame_design_site_panel.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// The symbol is a character of the icon font, so text and font have to be set together. Callers
// here pass an empty tip; where a tip is wanted, keepTranslated() sets it in the current language.
QToolButton *iconButton(char32_t icon, const QString &tip, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(materialIcon(icon));
    button->setFont(materialIconFont(size));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Plain text keeps a brand name or translation that holds angle brackets from being rendered as
// markup. Both callers start with an empty title and fill it through keepTranslated().
QLabel *boldTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Sets the texts now and again at every change of language.
void keepTranslated(QWidget *owner, const std::function<void()> &apply)
{
    apply();
    // The owner is the context of the connection, which therefore ends with it. The callbacks
    // capture bare pointers to the owner's children and must not run after those are deleted.
    QObject::connect(&isEnglishNotifier(), &BoolNotifier::changed, owner, apply);
}

} // namespace

// The click handlers keep a reference to the handle, so the handle must live for as long as the
// buttons can be clicked. It may still be empty at this point, since the view that fills it is
// made later.
SiteNavigationButtons::SiteNavigationButtons(FrameDesignWebViewHandle &handle, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *home = iconButton(0xe88a, {}, 19, this); // home
    m_back = iconButton(0xe5c4, {}, 19, this); // arrow_back
    m_forward = iconButton(0xe5c8, {}, 19, this); // arrow_forward
    auto *reload = iconButton(0xe5d5, {}, 19, this); // refresh
    home->setObjectName(u"siteHome"_s);
    m_back->setObjectName(u"siteBack"_s);
    m_forward->setObjectName(u"siteForward"_s);
    reload->setObjectName(u"siteReload"_s);
    // In a right-to-left page the arrows point the way the page reads.
    if (layoutDirection() == Qt::RightToLeft) {
        m_back->setText(materialIcon(0xe5c8));
        m_forward->setText(materialIcon(0xe5c4));
    }
    connect(home, &QToolButton::clicked, this, [&handle] { handle.goHome(); });
    connect(m_back, &QToolButton::clicked, this, [&handle] { handle.goBack(); });
    connect(m_forward, &QToolButton::clicked, this, [&handle] { handle.goForward(); });
    connect(reload, &QToolButton::clicked, this, [&handle] { handle.reload(); });
    for (QToolButton *button : {home, m_back, m_forward, reload})
        row->addWidget(button);
    keepTranslated(this, [home, this, reload] {
        home->setToolTip(tv::tr(u"חזרה לעמוד הראשי"_s));
        m_back->setToolTip(tv::tr(u"אחורה"_s));
        m_forward->setToolTip(tv::tr(u"קדימה"_s));
        reload->setToolTip(tv::tr(u"רענן"_s));
    });
    // A default state has no history in either direction, so back and forward start disabled until
    // the view reports otherwise. Home and reload do not depend on the state and stay enabled.
    setState({});
}

void SiteNavigationButtons::setState(const WebNavigationState &state)
{
    m_back->setEnabled(state.canGoBack);
    m_forward->setEnabled(state.canGoForward);
}

FrameDesignSitePanel::FrameDesignSitePanel(const FrameDesignWebViewServices &services, QWidget *parent)
    : QWidget(parent)
{
    setMaximumWidth(1000);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *icon = new QLabel(materialIcon(0xe894), this); // language
    icon->setFont(materialIconFont(20));
    header->addWidget(icon);
    header->addSpacing(4);
    QLabel *title = boldTitle({}, this);
    header->addWidget(title);
    header->addSpacing(10);
    auto *hint = new TextLabel(this);
    hint->setObjectName(u"siteHint"_s);
    hint->setElided();
    hint->setEnabled(false);
    // With an ignored width the hint never widens the header: it takes what the title and buttons
    // leave over and is elided when that is too little.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(hint, 1);
    // The buttons have to exist before the view is made, because the view's callback below uses
    // m_buttons without a null check and a load begins in the view's constructor.
    m_buttons = new SiteNavigationButtons(m_handle, this);
    header->addWidget(m_buttons);
    header->addSpacing(4);
    auto *fullScreen = new QToolButton(this);
    fullScreen->setObjectName(u"siteFullScreen"_s);
    // This button also carries a label in the ordinary font, and a button has one font for its
    // text, so the symbol is drawn as an image here.
    fullScreen->setIcon(materialIconImage(0xe5d0, 19, fullScreen->palette().color(QPalette::ButtonText))); // fullscreen
    fullScreen->setIconSize(QSize(19, 19));
    fullScreen->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fullScreen->setAutoRaise(true);
    connect(fullScreen, &QToolButton::clicked, this, &FrameDesignSitePanel::fullScreenRequested);
    header->addWidget(fullScreen);
    column->addLayout(header);
    // A copy for the callback, which runs again at later language changes, when the services
    // reference may no longer be valid.
    const QString brand = services.site.brandName;
    keepTranslated(this, [title, hint, fullScreen, brand] {
        title->setText(tv::tr(u"עיצוב ברבנטה אונליין"_s));
        hint->setText(tv::tr(u"({0} — דורש חיבור לאינטרנט)"_s, {brand}));
        fullScreen->setText(tv::tr(u"מסך מלא"_s));
    });

    auto *frame = new QFrame(this);
    frame->setObjectName(u"siteFrame"_s);
    // The selector names this one frame, so the border is not passed on to the widgets inside it.
    frame->setStyleSheet(u"#siteFrame { border: 1px solid rgba(128, 128, 128, 90); border-radius: 10px; }"_s);
    auto *frameLayout = new QVBoxLayout(frame);
    // One pixel on each side keeps the view from covering the border.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_view = new FrameDesignWebView(
        services, m_handle, [this](const WebNavigationState &state) { m_buttons->setState(state); }, frame);
    frameLayout->addWidget(m_view);
    m_frame = frame;
    column->addWidget(frame);
}

// The view unregisters itself from the handle, which is a member and would
// be gone by the time the children are deleted.
FrameDesignSitePanel::~FrameDesignSitePanel()
{
    delete m_view;
}

// Takes 78 per cent of the window's height, rounded down and held between 560 and 1000 pixels. A
// window 810 high gives 631; one 600 high would give 468 and gets 560; one 1400 high would give
// 1092 and gets 1000.
void FrameDesignSitePanel::fitHeight()
{
    const QWidget *top = window();
    const int height = std::clamp(int(top->height() * 0.78), 560, 1000);
    m_frame->setFixedHeight(height);
}

void FrameDesignSitePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height follows from the window and not from the panel, so the further resize this may
    // cause sets the same value again while the window keeps its height.
    fitHeight();
}

void FrameDesignSitePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The panel may have been built before it was placed in its final window, so the height is
    // worked out again once it is shown.
    fitHeight();
}

// Unlike the panel, this page sets no height: the view has the stretch factor and fills whatever
// the bar leaves.
FrameDesignSiteScreen::FrameDesignSiteScreen(const FrameDesignWebViewServices &services, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 6, 12, 6);
    QLabel *title = boldTitle({}, this);
    bar->addWidget(title, 1);
    m_buttons = new SiteNavigationButtons(m_handle, this);
    bar->addWidget(m_buttons);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    bar->addWidget(separator);
    auto *leave = iconButton(0xe5d1, {}, 19, this); // fullscreen_exit
    const QString brand = services.site.brandName;
    keepTranslated(this, [title, leave, brand] {
        title->setText(tv::tr(u"עיצוב ברבנטה אונליין — {0}"_s, {brand}));
        leave->setToolTip(tv::tr(u"צא ממסך מלא"_s));
    });
    leave->setObjectName(u"siteLeaveFullScreen"_s);
    connect(leave, &QToolButton::clicked, this, &FrameDesignSiteScreen::closeRequested);
    bar->addWidget(leave);
    bar->addSpacing(4);
    column->addLayout(bar);
    m_view = new FrameDesignWebView(
        services, m_handle, [this](const WebNavigationState &state) { m_buttons->setState(state); }, this);
    column->addWidget(m_view, 1);
}

FrameDesignSiteScreen::~FrameDesignSiteScreen()
{
    // Deleted by hand before the base class deletes the children, so that no navigation callback
    // can reach m_buttons after it is gone.
    delete m_view;
}

} // namespace tv
