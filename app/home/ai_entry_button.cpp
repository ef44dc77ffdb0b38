/*
 * Paints a pill-shaped button with an icon and a label, and lets its owner shrink it as a whole.
 * The layout is computed at natural size from the label's font; sizeHint multiplies that size by
 * the scale, and paintEvent applies the same scale to the painter. The two must use the same
 * natural size, or the pill would no longer fill the widget.
 */
#include "app/home/ai_entry_button.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr int kHeight = 36;
constexpr int kPadding = 12;
constexpr int kIconSize = 18;
constexpr int kGap = 4;
constexpr double kRadius = 10;
} // namespace

AiEntryButton::AiEntryButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"aiButton"_s);
    setToolTip(tv::tr(u"יצירה ב-AI — סגנונות, תיקון תמונה והתמונות שיצרתי"_s));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont AiEntryButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(17);
    f.setWeight(QFont::Black);
    return f;
}

QSize AiEntryButton::naturalSize() const
{
    // Measured with the font used for painting, so the pill is exactly as wide as its parts: 24 of
    // padding, 18 of icon, 4 of gap and the text.
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(u"AI"_s);
    return QSize(2 * kPadding + kIconSize + kGap + textWidth, kHeight);
}

void AiEntryButton::setContentScale(double scale)
{
    // The lower bound keeps the painter's scale above zero.
    scale = std::clamp(scale, 0.05, 1.0);
    if (scale == m_scale)
        return;
    m_scale = scale;
    updateGeometry();
    update();
}

QSize AiEntryButton::sizeHint() const
{
    const QSize natural = naturalSize();
    // Rounded up so the scaled pill is not cut off: a height of 36 at 0.7 is 25.2 and takes 26.
    return QSize(int(std::ceil(natural.width() * m_scale)), int(std::ceil(natural.height() * m_scale)));
}

void AiEntryButton::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on the coordinates are in natural units.
    p.scale(m_scale, m_scale);
    const QSize natural = naturalSize();
    const QRectF box(0, 0, natural.width(), natural.height());
    p.setPen(Qt::NoPen);
    p.setBrush(m_hovered ? c.primary.lighter(112) : c.primary);
    p.drawRoundedRect(box, kRadius, kRadius);

    // The pill reads left to right in both languages: icon, then "AI".
    p.setPen(c.onPrimary);
    p.setFont(materialIconFont(kIconSize));
    const QRectF iconRect(kPadding, 0, kIconSize, natural.height());
    p.drawText(iconRect, Qt::AlignCenter, materialIcon(0xE0B7));
    p.setFont(labelFont());
    // The text starts at 34 (12 + 18 + 4), and the width left before the end padding is the
    // measured text width.
    const QRectF textRect(iconRect.right() + kGap, 0, box.right() - kPadding - iconRect.right() - kGap,
                          natural.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextForceLeftToRight, u"AI"_s);
}

void AiEntryButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AiEntryButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AiEntryButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace tv
