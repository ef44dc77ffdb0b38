/*
 * Draws the title bar's minimise, maximise and close buttons and passes their clicks to the host's
 * window manager. Each button paints itself: hover events start an animation, its ticks move a
 * level between 0 and 1, and painting scales the background by that level. A press is only
 * remembered; the action runs on release. The window manager is looked up at each click, so
 * without the host's plug-ins the buttons show but do nothing.
 */
#include "app/shell/window_buttons.h"

#include "app/core/host_link.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "platform/plugins.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
const QColor kCloseHover(0xF4, 0x43, 0x36);
constexpr int kIconSize = 16;
} // namespace

platform::WindowManager *appWindowManager()
{
    return hostLink().plugins ? hostLink().plugins->windowManager() : nullptr;
}

void toggleMaximized()
{
    auto *wm = appWindowManager();
    if (!wm)
        return;
    if (wm->isMaximized())
        wm->restore();
    else
        wm->maximize();
}

WindowButton::WindowButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed, bool isClose,
                           QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_onPressed(std::move(onPressed))
    , m_isClose(isClose)
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
    m_fade.setDuration(120);
    // The full range is only a starting point: setHovered replaces both ends before it starts a
    // run.
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_level = value.toReal();
        update();
    });
}

void WindowButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // From wherever the fade is now, so a quick in-and-out never jumps.
    m_fade.stop();
    // Leaving at level 0.4 runs from 0.4 to 0 in the same 120 ms, so a part-way fade moves more
    // slowly than a full one.
    m_fade.setStartValue(m_level);
    m_fade.setEndValue(hovered ? 1.0 : 0.0);
    m_fade.start();
    update();
}

void WindowButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void WindowButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The left button must have gone down on this widget and come up inside it; dragging off
    // before the release cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback, so no press is left over while the action changes the window.
    m_pressed = false;
    if (click && m_onPressed)
        m_onPressed();
}

void WindowButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void WindowButton::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    if (m_level > 0) {
        // Close fades to solid red, the others to a 10 percent tint of the text colour. At level
        // 0.5 the fill is asked for at alpha 0.5 for close and about 0.05 for the others.
        const QColor full = m_isClose ? kCloseHover : withOpacity(c.onSurface, 0.10);
        p.fillRect(rect(), withOpacity(full, full.alphaF() * m_level));
    }
    // The close icon turns white at once on hover; only the background fades.
    p.setPen(m_isClose && m_hovered ? QColor(Qt::white) : c.onSurface);
    p.setFont(materialIconFont(kIconSize));
    p.drawText(rect(), Qt::AlignCenter, materialIcon(m_icon));
}

WindowButtons::WindowButtons(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"windowButtons"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *minimize = new WindowButton(
        0xE516, tv::tr(u"מזעור"_s),
        [] {
            if (auto *wm = appWindowManager())
                wm->minimize();
        },
        false, this);
    minimize->setObjectName(u"minimizeButton"_s);
    auto *maximize = new WindowButton(0xEF9D, tv::tr(u"הגדל"_s), &toggleMaximized, false, this);
    maximize->setObjectName(u"maximizeButton"_s);
    auto *close = new WindowButton(
        0xE16A, tv::tr(u"סגור"_s),
        [] {
            if (auto *wm = appWindowManager())
                wm->close();
        },
        true, this);
    close->setObjectName(u"closeButton"_s);
    for (QWidget *button :
         {static_cast<QWidget *>(minimize), static_cast<QWidget *>(maximize), static_cast<QWidget *>(close)})
        layout->addWidget(button);
    // The tooltips hold text translated at construction, so a language switch has to set them
    // again.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, [minimize, maximize, close] {
        minimize->setToolTip(tv::tr(u"מזעור"_s));
        maximize->setToolTip(tv::tr(u"הגדל"_s));
        close->setToolTip(tv::tr(u"סגור"_s));
    });
}

} // namespace tv
