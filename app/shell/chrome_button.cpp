/*
 * Sizes and paints a small button by its kind, without help from the widget style. sizeHint and
 * paintEvent share labelFont and the spacing constants, so the room reserved matches what is
 * drawn. Hover is kept as a flag by the enter and leave events, while colours are read from the
 * current theme at each paint, so a theme change needs no more than a repaint.
 */
#include "app/shell/chrome_button.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace tv {

namespace {
constexpr int kChipHeight = 32;
constexpr int kChipPadding = 10;
constexpr int kIconTextGap = 6;
} // namespace

ChromeButton::ChromeButton(Kind kind, char32_t icon, int iconSize, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_icon(icon)
    , m_iconSize(iconSize)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Neither a click nor the Tab key moves focus here, so a text field being edited keeps it.
    setFocusPolicy(Qt::NoFocus);
    // With a fixed policy a layout gives the button exactly its sizeHint, on which the painting
    // relies.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Starts from the widget's font to keep its family. Both measuring and drawing must use this font,
// or labels would be cut off or leave a gap.
QFont ChromeButton::labelFont() const
{
    QFont f = font();
    // Chip labels are small and bold; the text button is a label-large.
    if (m_kind == Kind::outlinedChip || m_kind == Kind::actionChip) {
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
    } else {
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
    }
    return f;
}

// Icon kinds are square: an 18-unit icon gives max(40, 34) = 40, a 28-unit one gives 44. The other
// kinds add up their parts: a 16-unit icon with a 50-unit label needs 20 + 50 + 16 + 6 = 92. An
// icon of 0 means none and takes no room, and the gap counts only when icon and label are both
// present.
QSize ChromeButton::sizeHint() const
{
    if (m_kind == Kind::icon || m_kind == Kind::filledIcon) {
        const int side = qMax(m_minimumSide, m_iconSize + 16);
        return QSize(side, side);
    }
    const QFontMetrics metrics(labelFont());
    int width = 2 * kChipPadding + (text().isEmpty() ? 0 : metrics.horizontalAdvance(text()));
    if (m_icon)
        width += m_iconSize + (text().isEmpty() ? 0 : kIconTextGap);
    return QSize(width, kChipHeight);
}

void ChromeButton::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a unit because a pen one unit wide straddles the edge; without it the outer
    // half of the outline would be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor content = c.onSurface;
    switch (m_kind) {
    case Kind::icon:
        if (m_hovered && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.onSurface, 0.08));
            p.drawEllipse(box);
        }
        break;
    case Kind::filledIcon:
        p.setPen(Qt::NoPen);
        p.setBrush(m_hovered ? c.primary.lighter(110) : c.primary);
        p.drawEllipse(box);
        content = c.onPrimary;
        break;
    case Kind::outlinedChip:
        p.setPen(QPen(c.outlineVariant, 1));
        p.setBrush(m_hovered && isEnabled() ? withOpacity(c.onSurface, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 8, 8);
        content = c.onSurfaceVariant;
        break;
    case Kind::actionChip:
        p.setPen(Qt::NoPen);
        p.setBrush(m_hovered ? c.primaryContainer.darker(105) : c.primaryContainer);
        p.drawRoundedRect(box, 8, 8);
        content = c.onPrimaryContainer;
        break;
    case Kind::text:
        if (m_hovered && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.primary, 0.08));
            p.drawRoundedRect(box, 8, 8);
        }
        content = c.primary;
        break;
    }
    // Placed after the switch so that it overrides the content colour chosen for whichever kind
    // this is.
    if (!isEnabled())
        content = withOpacity(c.onSurface, 0.38);
    p.setPen(content);

    // Icon kinds end here, so text passed to one of them is not drawn.
    if (m_kind == Kind::icon || m_kind == Kind::filledIcon) {
        p.setFont(materialIconFont(m_iconSize));
        p.drawText(rect(), Qt::AlignCenter, materialIcon(m_icon));
        return;
    }
    // Icon leading, text after it, in the language's direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect inner = rect().adjusted(kChipPadding, 0, -kChipPadding, 0);
    // The icon takes its share of inner first and the label gets the rest. Left to right, a
    // 16-unit icon covers 10 to 25 and the label starts at 32.
    if (m_icon) {
        QRect iconRect(rtl ? inner.right() - m_iconSize + 1 : inner.left(), 0, m_iconSize, height());
        p.setFont(materialIconFont(m_iconSize));
        p.drawText(iconRect, Qt::AlignCenter, materialIcon(m_icon));
        if (rtl)
            inner.setRight(iconRect.left() - kIconTextGap);
        else
            inner.setLeft(iconRect.right() + 1 + kIconTextGap);
    }
    if (!text().isEmpty()) {
        p.setFont(labelFont());
        const int flags = Qt::AlignVCenter
            | (rtl ? Qt::AlignRight | Qt::TextForceRightToLeft : Qt::AlignLeft | Qt::TextForceLeftToRight);
        p.drawText(inner, flags, text());
    }
}

void ChromeButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// A direction change swaps the sides of icon and label but not the size, so repainting is enough.
void ChromeButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace tv
