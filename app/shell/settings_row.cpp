/*
 * Lays out and paints one option row from a SettingsRowLook. The constructor builds the child
 * widgets and applies the first look without animation; later looks come through setLook, which
 * animates a change of selection. applyLook pushes texts, fonts, colours and fading into the
 * children, while paintEvent draws the box from the selected amount that the animation moves
 * between 0 and 1. Both read the current theme anew.
 */
#include "app/shell/settings_row.h"

#include "app/core/text_label.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr char32_t kChevronRight = 0xE5CC;
constexpr char32_t kChevronLeft = 0xE5CB;

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b. Channels
// 0.2 and 0.6 at t = 0.25 give 0.3.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
} // namespace

SettingsRow::SettingsRow(const SettingsRowLook &look, QWidget *trailing, QWidget *extra, QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new TextLabel(this))
    , m_subtitle(new TextLabel(this))
    , m_chevron(new QLabel(this))
    , m_extra(extra)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(u"settingsRow"_s);
    m_title->setObjectName(u"settingsRowTitle"_s);
    m_subtitle->setObjectName(u"settingsRowSubtitle"_s);
    m_subtitle->setWordWrap(true);
    m_icon->setFixedSize(26, 26);
    m_icon->setAlignment(Qt::AlignCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(m_title);
    if (trailing) {
        // The title line does not belong to a widget yet, so setParent is what makes the row the
        // owner at this point.
        trailing->setParent(this);
        titleLine->addWidget(trailing);
    }
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    column->addWidget(m_subtitle);
    if (m_extra) {
        m_extra->setParent(this);
        column->addWidget(m_extra);
    }
    row->addLayout(column, 1);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_selectedAmount = value.toDouble();
        update();
    });
    // Set directly, not through setLook, which would skip a look equal to the default one and
    // would fade in a row that starts selected.
    m_look = look;
    m_selectedAmount = look.selected ? 1 : 0;
    applyLook();
}

void SettingsRow::setLook(const SettingsRowLook &look)
{
    if (look == m_look)
        return;
    // Compared before m_look is overwritten, since the old selection is lost after that.
    const bool selectionChanged = look.selected != m_look.selected;
    m_look = look;
    if (selectionChanged) {
        m_animation->stop();
        // Starting from the present amount avoids a jump when the selection flips midway: a row
        // deselected at 0.4 runs from 0.4 to 0.
        m_animation->setStartValue(m_selectedAmount);
        m_animation->setEndValue(look.selected ? 1.0 : 0.0);
        m_animation->start();
    }
    applyLook();
}

void SettingsRow::applyLook()
{
    const AppColorScheme &c = currentAppTheme().colors;
    QFont iconFont = materialIconFont(26);
    m_icon->setFont(iconFont);
    m_icon->setText(materialIcon(m_look.icon));
    QPalette iconPalette = m_icon->palette();
    iconPalette.setColor(QPalette::WindowText, m_look.tappable ? c.primary : c.outline);
    m_icon->setPalette(iconPalette);

    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(qtWeight(800));
    m_title->setFont(titleFont);
    m_title->setText(m_look.title);

    QFont subtitleFont = font();
    // Pixel sizes are whole; 12.5 rounds up so the line keeps its height.
    subtitleFont.setPixelSize(13);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setText(m_look.subtitle);
    QPalette subtitlePalette = m_subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, withOpacity(c.onSurface, 0.75));
    m_subtitle->setPalette(subtitlePalette);

    m_chevron->setVisible(m_look.tappable);
    m_chevron->setFont(materialIconFont(22));
    m_chevron->setText(materialIcon(layoutDirection() == Qt::RightToLeft ? kChevronLeft : kChevronRight));
    QPalette chevronPalette = m_chevron->palette();
    chevronPalette.setColor(QPalette::WindowText, withOpacity(c.onSurface, 0.4));
    m_chevron->setPalette(chevronPalette);

    setCursor(m_look.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The opacity effect dims the children too, so a row with an extra element stays at full
    // strength even without a tap action.
    const bool faded = !m_look.tappable && !m_extra;
    if (faded && !graphicsEffect()) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else if (!faded && graphicsEffect()) {
        // Passing null also deletes the installed effect, so the next faded look makes a new one.
        setGraphicsEffect(nullptr);
    }
    update();
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    const QColor container = c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
    // At amount 1 the tint has an alpha of 0.25, so the plain surface is filled first and shows
    // through it.
    const QColor background = mix(c.surface, withOpacity(container, 0.25), m_selectedAmount);
    const QColor border = mix(withOpacity(c.outline, 0.3), withOpacity(c.primary, 0.5), m_selectedAmount);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the 1 px border inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, c.surface);
    p.fillPath(box, background);
    p.setPen(QPen(border, 1));
    p.drawPath(box);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release goes to the widget that was pressed even when the cursor has left it, so
    // dragging out cancels the tap.
    if (m_look.tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::changeEvent(QEvent *event)
{
    // applyLook sets palettes on the children, not on the row, so handling a palette change does
    // not set off another one here.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange)
        applyLook();
    QWidget::changeEvent(event);
}

} // namespace tv
