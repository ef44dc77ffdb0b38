/*
 * Shows one effect value as a compact slider row and reports the user's wishes for it. A drag or a
 * click on the reset mark just emits valueChanged; the stored value changes when the owner answers
 * with setValue, which refreshes the row through sync. The slider's range and the number's format
 * come from two lookups by effect type, which can be used without the widget.
 */
#include "app/adjust/quick_effect_slider.h"

#include "app/adjust/edit_controls.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kResetGlyph = 0xE042; // replay

// "0", "+N", or a negative number with its own minus.
QString signedWhole(double value)
{
    // Rounding comes before the sign is chosen, so -0.4 reads "0" and not "-0". Halves round away
    // from zero: 12.5 gives "+13".
    const long long n = std::llround(value);
    if (n == 0)
        return u"0"_s;
    return (n > 0 ? u"+"_s : QString()) + QString::number(n);
}

} // namespace

QuickSliderScale quickSliderScale(EffectType type)
{
    switch (type) {
    case EffectType::exposure:
        // 400 steps over a span of 200 make half a unit per step, finer than the whole numbers the
        // text shows.
        return {-100, 100, 400};
    case EffectType::brightness:
        return {0, 0.6, 0};
    case EffectType::contrast:
        return {-1, 1, 200};
    case EffectType::sharpness:
        return {0, 1, 100};
    case EffectType::strokeColor:
        return {0, 4294967295.0, 0};
    case EffectType::shadow:
    case EffectType::highlight:
    case EffectType::temperature:
    case EffectType::wbTint:
        return {-1, 1, 0};
    default:
        return {0, 1, 0};
    }
}

QString quickEffectValueText(EffectType type, double value)
{
    switch (type) {
    case EffectType::exposure:
        return signedWhole(value);
    case EffectType::contrast: {
        const QString n = signedWhole(value * 100);
        // Zero stands without a percent sign: 0.004 gives "0", while 0.126 gives "+13%".
        return n == u"0"_s ? n : n + u"%"_s;
    }
    case EffectType::sharpness: {
        const long long n = std::llround(value * 100);
        return n == 0 ? u"0"_s : u"+"_s + QString::number(n);
    }
    default:
        return effectValueText(type, value);
    }
}

QuickEffectSlider::QuickEffectSlider(EffectType type, double value, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_value(value)
{
    setObjectName(u"quickEffectSlider_"_s + effectTypeName(type));
    setFixedSize(kWidth, kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(4);
    m_label = new TextLabel(this);
    m_label->setMinimumWidth(32);
    QFont small = m_label->font();
    small.setPixelSize(11);
    m_label->setFont(small);
    row->addWidget(m_label);
    m_slider = new StepSlider(this);
    const QuickSliderScale scale = quickSliderScale(type);
    m_slider->setRange(scale.min, scale.max, scale.divisions);
    row->addWidget(m_slider, 1);
    m_text = new TextLabel(this);
    m_text->setMinimumWidth(28);
    m_text->setFont(small);
    m_text->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(m_text);
    m_reset = smallIconButton(kResetGlyph, 12, this);
    m_reset->setObjectName(u"quickEffectReset"_s);
    row->addWidget(m_reset);
    // The signal is passed on without touching m_value, so the text and the reset mark wait for
    // the owner's setValue.
    connect(m_slider, &StepSlider::moved, this, &QuickEffectSlider::valueChanged);
    connect(m_reset, &QAbstractButton::clicked, this, [this] { emit valueChanged(neutralValue(m_type)); });
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &QuickEffectSlider::sync);
    sync();
}

void QuickEffectSlider::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    sync();
}

QString QuickEffectSlider::valueText() const
{
    return quickEffectValueText(m_type, m_value);
}

void QuickEffectSlider::sync()
{
    const QString label = effectTypeLabel(m_type);
    m_label->setText(label);
    m_slider->setDoubleValue(m_value);
    m_text->setText(leftToRightRun(quickEffectValueText(m_type, m_value)));
    // The comparison is exact, so the mark can stay visible beside a text that has already rounded
    // to the neutral number.
    m_reset->setVisible(m_value != neutralValue(m_type));
    m_reset->setToolTip(tv::tr(u"איפוס {0}"_s, {label}));
}

void QuickEffectSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentAppTheme().colors.surfaceContainerHigh);
    // A radius of half the height, 12 px here, turns the ends into full semicircles.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

} // namespace tv
