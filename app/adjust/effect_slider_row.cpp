/*
 * Builds the panel's slider rows and the controls that flip between edited and original photos. A
 * slider row sends drags and reset clicks out as signals and leaves its stored value alone; the
 * owner answers with setValue, which refreshes text, reset mark and thumb together. The thickness
 * slider wraps such a row and gives that answer itself before passing the value on. The toggle and
 * the badge hold no state of their own: both flip the look service's flag and follow its change
 * signal, so a click on one updates the other.
 */
#include "app/adjust/effect_slider_row.h"

#include "app/adjust/edit_controls.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// No screen names code points for these; the installed font's glyphs.
constexpr char32_t kResetGlyph = 0xE042; // replay
constexpr char32_t kInfoGlyph = 0xE88E; // info
constexpr char32_t kBeforeGlyph = 0xE8F5; // visibility off: the edits are hidden

} // namespace

// The step size is the effect's range divided by this count, chosen with the value text in mind.
// Exposure spans 200 and gets 400 steps of 0.5, the finest its text shows; hue gets 72 steps of 5
// degrees, and stroke 20 steps that read as 1px each. A contrast row takes the default: 2 / 100 =
// 0.02, or two units of text.
int effectSliderDivisions(EffectType type)
{
    switch (type) {
    case EffectType::exposure:
        return 400;
    case EffectType::grayscale:
    case EffectType::blur:
        return 50;
    case EffectType::hue:
        return 72;
    case EffectType::sharpness:
        return 19;
    case EffectType::stroke:
        return 20;
    case EffectType::strokeColor:
    case EffectType::strokeExternal:
        return 0;
    default:
        return 100;
    }
}

EffectSliderRow::EffectSliderRow(EffectType type, double value, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_value(value)
{
    setObjectName(u"effectRow_"_s + effectTypeName(type));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    m_label = new TextLabel(this);
    QFont semi = m_label->font();
    semi.setWeight(QFont::DemiBold);
    m_label->setFont(semi);
    m_label->setElided();
    // Ignored lets the label shrink below its full text and be elided; otherwise a long
    // translation would force the whole row wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_label, 1);
    if (type == EffectType::sharpness) {
        header->addSpacing(4);
        auto *info = new QLabel(materialIcon(kInfoGlyph), this);
        info->setObjectName(u"sharpnessInfo"_s);
        info->setFont(materialIconFont(14));
        m_info = info;
        header->addWidget(info);
        // Shares the free width with the label, which also has stretch 1, so the icon stays apart
        // from the value text.
        header->addStretch(1);
    }
    m_text = new TextLabel(this);
    m_text->setObjectName(u"effectRowValue"_s);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(40);
    m_text->setStyleSheet(u"QLabel { background: rgba(127,127,127,0.18); border-radius: 6px; padding: 1px 6px; }"_s);
    header->addWidget(m_text);
    m_reset = smallIconButton(kResetGlyph, 14, this);
    m_reset->setObjectName(u"effectRowReset"_s);
    header->addWidget(m_reset);
    column->addLayout(header);
    m_slider = new StepSlider(this);
    const auto [min, max] = effectRange(type);
    m_slider->setRange(min, max, effectSliderDivisions(type));
    column->addWidget(m_slider);
    // Only forwarded: m_value and the header text keep the old value until the owner calls
    // setValue.
    connect(m_slider, &StepSlider::moved, this, &EffectSliderRow::valueChanged);
    connect(m_slider, &StepSlider::released, this, &EffectSliderRow::changeEnded);
    // Sends the exact neutral value rather than a slider position, since neutral need not fall on
    // a step: brightness 0.5 lies between two of its 0.006 steps. No changeEnded follows a reset,
    // so an owner must not wait for one.
    connect(m_reset, &QAbstractButton::clicked, this, [this] { emit valueChanged(neutralValue(m_type)); });
    sync();
}

void EffectSliderRow::setValue(double value)
{
    // An owner that writes back the value the row already holds causes no second refresh, as
    // happens after StrokeSlider has stored a drag step.
    if (value == m_value)
        return;
    m_value = value;
    sync();
}

QLabel *EffectSliderRow::valueLabel() const
{
    return m_text;
}

// Brings every part of the row in line with m_value. Labels and tooltips are looked up here again,
// so they take the language in use at the time of the call.
void EffectSliderRow::sync()
{
    m_label->setText(effectTypeLabel(m_type));
    if (m_info) {
        m_info->setToolTip(tv::tr(
            u"חדות במסך: מופיעה רק בזמן עריכה ונראית בדיוק כמו בהדפסה. בתצוגה/גריד החדות כבויה כדי לשמור התאמה 1:1."_s));
    }
    // In right-to-left text a leading sign could land on the wrong side of its digits, hence the
    // left-to-right run.
    m_text->setText(leftToRightRun(effectValueText(m_type, m_value)));
    m_reset->setToolTip(tv::tr(u"איפוס"_s));
    // Compares the stored value, not the rounded text: contrast 0.004 reads "0" but still shows
    // the reset mark.
    m_reset->setVisible(m_value != neutralValue(m_type));
    m_slider->setDoubleValue(m_value);
}

StrokeSlider::StrokeSlider(double value, QWidget *parent)
    : QWidget(parent)
    , m_row(new EffectSliderRow(EffectType::stroke, value, this))
{
    setObjectName(u"strokeSlider"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    // Receives drag steps and reset clicks alike, as the row reports both through valueChanged.
    connect(m_row, &EffectSliderRow::valueChanged, this, [this](double v) {
        // The copy first, so the row redraws at once whatever the owner does.
        m_row->setValue(v);
        emit valueChanged(v);
    });
    connect(m_row, &EffectSliderRow::changeEnded, this, &StrokeSlider::changeEnded);
}

void StrokeSlider::setValue(double value)
{
    m_row->setValue(value);
}

// Keeps a reference to the look service, which must outlive the widget.
BeforeAfterToggle::BeforeAfterToggle(LrLookService &looks, QWidget *parent)
    : QWidget(parent)
    , m_looks(looks)
{
    setObjectName(u"beforeAfterToggle"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QToolButton(this);
    button->setObjectName(u"beforeAfterButton"_s);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    button->setFont(materialIconFont(18));
    button->setText(materialIcon(kBeforeGlyph));
    button->setCursor(Qt::PointingHandCursor);
    m_button = button;
    layout->addWidget(button);
    // A checkable button flips its own checked state on a click. The sync afterwards sets it from
    // the service's flag, so the two agree even if the flag did not change and no signal came.
    connect(button, &QAbstractButton::clicked, this, [this] {
        m_looks.toggleShowOriginal();
        sync();
    });
    connect(&m_looks.showOriginal(), &BoolNotifier::changed, this, &BeforeAfterToggle::sync);
    sync();
}

void BeforeAfterToggle::sync()
{
    const bool original = m_looks.showOriginal().value();
    // setChecked does not emit clicked, so following the flag cannot toggle it again.
    m_button->setChecked(original);
    m_button->setToolTip(original ? tv::tr(u"מציג לפני העריכה — חזרה לאחרי (\\)"_s) : tv::tr(u"לפני העריכה (\\)"_s));
}

BeforeBadge::BeforeBadge(LrLookService &looks, QWidget *parent)
    : QWidget(parent)
    , m_looks(looks)
{
    setObjectName(u"beforeBadge"_s);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a layout gives the badge exactly its sizeHint, which
    // paintEvent's spacing relies on.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    BoolNotifier &showOriginal = m_looks.showOriginal();
    connect(&showOriginal, &BoolNotifier::changed, this, [this] { setVisible(m_looks.showOriginal().value()); });
    // Hidden takes no room in the layout that holds the badge.
    setVisible(showOriginal.value());
}

QString BeforeBadge::text() const
{
    return tv::tr(u"לפני העריכה  •  \\ לחזרה"_s);
}

// Used for both measuring and drawing; with two different fonts the text would no longer fit the
// width sizeHint reserves.
QFont BeforeBadge::textFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

namespace {
// Shared by sizeHint and paintEvent, which must add up the same parts: a change to the layout in
// one needs the same change in the other.
constexpr int kBadgePaddingX = 14;
constexpr int kBadgeHeight = 30;
constexpr int kBadgeIcon = 15;
constexpr int kBadgeGap = 8;
} // namespace

// A text 100 px wide gives 14 + 15 + 8 + 100 + 14 = 151 px, by 30 px high.
QSize BeforeBadge::sizeHint() const
{
    const int textWidth = QFontMetrics(textFont()).horizontalAdvance(text());
    return QSize(kBadgePaddingX + kBadgeIcon + kBadgeGap + textWidth + kBadgePaddingX, kBadgeHeight);
}

void BeforeBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, qRound(255 * 0.7)));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Qt::white);
    // Icon leading, in the language's direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF iconRect(rtl ? box.right() - kBadgePaddingX - kBadgeIcon : box.left() + kBadgePaddingX, 0, kBadgeIcon,
                    box.height());
    p.setFont(materialIconFont(kBadgeIcon));
    p.drawText(iconRect, Qt::AlignCenter, materialIcon(kBeforeGlyph));
    // The text gets what is left between the icon's gap and the far padding. In a badge 151 px
    // wide, right to left, the icon starts at 122 and the text takes 14 to 114; left to right, the
    // icon ends at 29 and the text takes 37 to 137.
    QRectF textRect = rtl
        ? QRectF(box.left() + kBadgePaddingX, 0, iconRect.left() - kBadgeGap - kBadgePaddingX, box.height())
        : QRectF(iconRect.right() + kBadgeGap, 0, box.right() - kBadgePaddingX - iconRect.right() - kBadgeGap,
                 box.height());
    p.setFont(textFont());
    // The forced direction keeps the bullet and backslash in the order of the interface language
    // instead of leaving it to the characters around them.
    p.drawText(textRect, Qt::AlignCenter | (rtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight), text());
}

// Acts on release and only while the pointer is still inside, so dragging off the badge cancels
// the click. The badge shows only while the flag is set, so toggling turns the flag off, and the
// change signal then hides the badge.
void BeforeBadge::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_looks.toggleShowOriginal();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tv
