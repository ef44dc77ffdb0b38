/*
 * The small widgets of the editing panel, painted with the current theme. Values go down through
 * setters that emit nothing, and user input comes up as signals, so an owner can write a value
 * back without starting a loop. StepSlider maps real values onto QSlider's whole positions;
 * GradientSlider adds label, value text and reset to it, and WhiteBalanceControl pairs two of
 * those. EditModeNotifier holds the chosen mode and EditModeSwitch follows it. Hand-painted
 * widgets mirror themselves for right-to-left layouts, while the sliders stay left to right.
 */
#include "app/adjust/edit_controls.h"

#include "app/adjust/effect_type.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/shell/app_theme.h"
#include "app/shell/dot_slider_thumb.h"
#include "app/shell/material_icons.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// No screen names code points for these; the installed font's glyphs.
constexpr char32_t kResetGlyph = 0xE042; // replay
constexpr char32_t kBasicGlyph = 0xE3A5; // tune
constexpr char32_t kAdvancedGlyph = 0xE429; // tonality

// One accent per mode, shared by the option's icon and the highlight beneath it.
const QColor kBasicAccent(0xFF, 0x9F, 0x0A);
const QColor kAdvancedAccent(0x31, 0xA8, 0xFF);

} // namespace

StepSlider::StepSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setStyle(new DotSliderStyle);
    // QWidget::setStyle() does not take ownership, so the slider becomes the style's parent and
    // deletes it along with itself.
    style()->setParent(this);
    // Minimum at the left in both languages, as the camera-raw sliders and
    // the colour tracks are: the same drag gives the same sign everywhere.
    setLayoutDirection(Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    setRange(0, 1, 0);
    // setRange() and setDoubleValue() block signals, so their changes do not reach moved.
    // Connecting after the first setRange() keeps construction silent as well.
    connect(this, &QSlider::valueChanged, this, [this] { emit moved(doubleValue()); });
    connect(this, &QSlider::sliderReleased, this, &StepSlider::released);
}

void StepSlider::setRange(double min, double max, int divisions)
{
    // Read with the old bounds, before they change: the same position would mean another value
    // under the new ones. Going from 0..1 to 0..2 at 0.5 moves the thumb to a quarter of the way.
    const double value = doubleValue();
    m_min = min;
    m_max = max;
    m_divisions = divisions;
    const QSignalBlocker quiet(this);
    // With divisions the positions are the steps themselves; 0 stands for a continuous slider,
    // which gets a fine grid of kContinuousSteps.
    QSlider::setRange(0, divisions > 0 ? divisions : kContinuousSteps);
    // A tenth of the track, but at least one step, which short scales such as 5 divisions need.
    setPageStep(std::max(1, maximum() / 10));
    setDoubleValue(value);
}

void StepSlider::setDoubleValue(double value)
{
    // While the user holds the thumb, values from outside are dropped so that they do not fight
    // the drag.
    if (isSliderDown())
        return;
    const double clamped = std::clamp(value, m_min, m_max);
    const double span = m_max - m_min;
    // Snaps to the nearest step: on 0.1..1.0 with 18 divisions 0.77 lands on position 13, which
    // reads back as 0.75. An empty range maps to position 0 instead of dividing by zero.
    const int position = span > 0 ? int(std::lround((clamped - m_min) / span * maximum())) : 0;
    const QSignalBlocker quiet(this);
    setValue(position);
}

double StepSlider::doubleValue() const
{
    if (maximum() <= 0)
        return m_min;
    // The inverse of setDoubleValue(): position 13 of 18 on 0.1..1.0 gives 0.75.
    return m_min + (m_max - m_min) * double(value()) / double(maximum());
}

QString editModeText(EditMode mode)
{
    // Fixed text that does not go through tr(), so it is the same in both languages.
    return mode == EditMode::basic ? u"EditMode.basic"_s : u"EditMode.advanced"_s;
}

EditModeNotifier::EditModeNotifier(LrLookService &looks, QObject *parent)
    : QObject(parent)
    , m_looks(looks)
{
}

void EditModeNotifier::setValue(EditMode mode)
{
    // Setting the current mode again emits nothing.
    if (mode == m_mode)
        return;
    // Stored before anything is announced, so listeners to showOriginal() and to changed() already
    // read the new mode.
    m_mode = mode;
    // Leaving the advanced mode also switches off the view of the original.
    if (mode != EditMode::advanced)
        m_looks.showOriginal().setValue(false);
    emit changed();
}

namespace {

// One option of the mode switch: icon and label over the sliding highlight
// the switch paints.
class ModeOption : public QAbstractButton
{
public:
    ModeOption(EditMode mode, QWidget *parent)
        : QAbstractButton(parent)
        , m_mode(mode)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setObjectName(mode == EditMode::basic ? u"editModeBasic"_s : u"editModeAdvanced"_s);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Leaves room for the switch's 3-pixel margin above and below.
    QSize sizeHint() const override { return QSize(100, EditModeSwitch::kHeight - 6); }

    EditMode mode() const { return m_mode; }
    QColor accent() const { return m_mode == EditMode::basic ? kBasicAccent : kAdvancedAccent; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont f = font();
        f.setPixelSize(13);
        // The weight is set before measuring, as the bold text of the checked option is wider.
        f.setWeight(isChecked() ? QFont::Bold : QFont::Normal);
        const QFontMetrics metrics(f);
        const int textWidth = metrics.horizontalAdvance(text());
        const int iconSize = 16;
        const int gap = 6;
        const int total = iconSize + gap + textWidth;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Icon, gap and text are centred as one block, and the sides are swapped by hand because a
        // painter does not mirror. Width 120 with a 40-pixel text starts at 29: left to right the
        // icon is at 29 and the text at 51, right to left the text is at 29 and the icon at 75.
        const int start = (width() - total) / 2;
        QRect iconRect(rtl ? start + textWidth + gap : start, 0, iconSize, height());
        QRect textRect(rtl ? start : start + iconSize + gap, 0, textWidth, height());
        p.setFont(materialIconFont(iconSize));
        QColor dim = c.onSurfaceVariant;
        dim.setAlphaF(0.6);
        p.setPen(isChecked() ? accent() : dim);
        p.drawText(iconRect, Qt::AlignCenter, materialIcon(m_mode == EditMode::basic ? kBasicGlyph : kAdvancedGlyph));
        p.setFont(f);
        p.setPen(isChecked() ? c.onSurface : c.onSurfaceVariant);
        p.drawText(textRect, Qt::AlignCenter, text());
    }

private:
    EditMode m_mode;
};

} // namespace

EditModeSwitch::EditModeSwitch(EditModeNotifier &mode, QWidget *parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setObjectName(u"editModeSwitch"_s);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    // paintEvent() places the highlight by the same 3 pixels; the two must change together.
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    for (EditMode m : {EditMode::basic, EditMode::advanced}) {
        auto *option = new ModeOption(m, this);
        // The mode's number is the index, basic 0 and advanced 1; the label and tip tables in
        // sync() rely on the same order.
        m_options[int(m)] = option;
        row->addWidget(option, 1);
        connect(option, &QAbstractButton::clicked, this, [this, m] {
            // The selected option has no action.
            if (m_mode.value() != m)
                m_mode.setValue(m);
            // Qt toggles a checkable button before it emits clicked, so a click on the selected
            // option unchecks it. This puts the check marks back in line with the mode.
            sync();
        });
    }
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    m_slide->setEasingCurve(curve);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The animation only feeds m_position; paintEvent() turns it into a place.
        m_position = v.toDouble();
        update();
    });
    connect(&m_mode, &EditModeNotifier::changed, this, &EditModeSwitch::sync);
    // Set before sync(), so the highlight starts on the current mode without sliding there.
    m_position = m_mode.value() == EditMode::advanced ? 1.0 : 0.0;
    sync();
}

QAbstractButton *EditModeSwitch::option(EditMode mode) const
{
    return m_options[int(mode)];
}

void EditModeSwitch::sync()
{
    static const char *const labels[2] = {"בסיסי", "מתקדם"};
    static const char *const tips[2]
        = {"מהיר ופשוט: כל שינוי מופיע מיד", "כמו לייטרום: פריסטים וכל הסליידרים, תוצאה מדויקת (לוקח רגע לעבד)"};
    for (int i = 0; i < 2; ++i) {
        QAbstractButton *option = m_options[i];
        option->setText(tv::tr(QString::fromUtf8(labels[i])));
        option->setToolTip(tv::tr(QString::fromUtf8(tips[i])));
        option->setAccessibleName(option->text());
        // The check mark is set from the mode here, so it must not be announced as if the user had
        // toggled it.
        const QSignalBlocker quiet(option);
        option->setChecked(int(m_mode.value()) == i);
        option->update();
    }
    const double target = m_mode.value() == EditMode::advanced ? 1.0 : 0.0;
    if (target != m_position && m_slide->endValue().toDouble() != target) {
        m_slide->stop();
        // Starts from where the highlight is now, so that a change of mode halfway does not make
        // it jump.
        m_slide->setStartValue(m_position);
        m_slide->setEndValue(target);
        m_slide->start();
    }
}

QSize EditModeSwitch::sizeHint() const
{
    return QSize(240, kHeight);
}

void EditModeSwitch::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, inside the widget.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.outlineVariant, 1));
    p.setBrush(c.surfaceContainer);
    p.drawRoundedRect(bar, 10, 10);
    // The highlight runs under the option in reading order: basic leads.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Half the space inside the margins, the width of one option. A switch 246 wide has halves of
    // 120: the highlight runs from x = 3 to x = 123.
    const double half = (width() - 6) / 2.0;
    const double along = rtl ? 1.0 - m_position : m_position;
    const QRectF highlight(3 + along * half, 3, half, height() - 6);
    // The colour changes at once with the mode, while the place catches up over the slide.
    const QColor accent = m_mode.value() == EditMode::basic ? kBasicAccent : kAdvancedAccent;
    QColor fill = accent;
    fill.setAlphaF(0.14);
    p.setPen(QPen(accent, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(highlight, 8, 8);
}

void EditModeSwitch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void EditModeSwitch::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The mirrored side is worked out in paintEvent(), so a new direction needs a repaint.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
}

GrayscaleToggle::GrayscaleToggle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"grayscaleToggle"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new TextLabel(tv::tr(u"שחור לבן"_s), this);
    row->addWidget(m_label, 1);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName(u"grayscaleSwitch"_s);
    m_switch->setAccessibleName(m_label->text());
    row->addWidget(m_switch);
    connect(m_switch, &QCheckBox::toggled, this, &GrayscaleToggle::toggled);
}

void GrayscaleToggle::setOn(bool on)
{
    // The label is translated anew on each call, which lets the owner refresh it after a change of
    // language.
    m_label->setText(tv::tr(u"שחור לבן"_s));
    // toggled is forwarded from the switch, so blocking the switch keeps setOn() silent to the
    // owner.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

bool GrayscaleToggle::isOn() const
{
    return m_switch->isChecked();
}

QAbstractButton *GrayscaleToggle::switchButton() const
{
    return m_switch;
}

BusyRing::BusyRing(int side, double lineWidth, QWidget *parent)
    : QWidget(parent)
    , m_lineWidth(lineWidth)
{
    setFixedSize(side, side);
}

void BusyRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(currentAppTheme().colors.primary, m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen's width inwards, so that the stroke is not cut at the widget's edge.
    const double inset = m_lineWidth / 2;
    // drawArc() counts sixteenths of a degree, counter-clockwise. The minus sign makes the ring
    // turn clockwise, and the 270-degree arc leaves a quarter open.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void BusyRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only while the ring is shown. An id of 0 means no timer, and the test keeps a
    // repeated show event from starting a second one that could no longer be stopped.
    if (!m_timer)
        m_timer = startTimer(40);
}

void BusyRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Cleared so that the next showEvent() starts a new timer.
    m_timer = 0;
}

void BusyRing::timerEvent(QTimerEvent *)
{
    // 24 degrees every 40 ms make a full turn in 15 ticks, about 0.6 s.
    m_angle = (m_angle + 24) % 360;
    update();
}

QAbstractButton *smallIconButton(char32_t icon, int iconSize, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(materialIconFont(iconSize));
    // The icon is a character of the icon font, so it takes its size from the font and its colour
    // from the ButtonText role below.
    button->setText(materialIcon(icon));
    button->setFixedSize(iconSize + 8, iconSize + 8);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, currentAppTheme().colors.onSurfaceVariant);
    button->setPalette(palette);
    return button;
}

namespace {

// The gradient under a transparent slider: first colour at the left edge,
// last at the right, whatever the text direction.
class GradientTrack : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QColor> colors;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (colors.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by the thumb's radius on both sides, so the gradient's ends lie under the thumb's
        // centre at the minimum and the maximum.
        const QRectF track(DotSliderThumb::kRadius, (height() - 6) / 2.0, width() - 2 * DotSliderThumb::kRadius, 6);
        QLinearGradient gradient(track.topLeft(), track.topRight());
        // Colours are spread evenly: five sit at 0, 0.25, 0.5, 0.75 and 1. A single colour is
        // placed at 0, which avoids dividing by zero.
        for (qsizetype i = 0; i < colors.size(); ++i)
            gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(track, 3, 3);
    }
};

} // namespace

GradientSlider::GradientSlider(GradientSliderLook look, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label = new TextLabel(this);
    row->addWidget(m_label);
    auto *track = new GradientTrack(this);
    m_track = track;
    // Matches StepSlider's own fixed direction, so colours and values run the same way.
    track->setLayoutDirection(Qt::LeftToRight);
    track->setMinimumHeight(DotSliderThumb::layoutSize().height());
    auto *stack = new QHBoxLayout(track);
    stack->setContentsMargins(0, 0, 0, 0);
    // The slider is a child of the track and lies over it; its transparent groove lets the
    // gradient show through.
    m_slider = new StepSlider(track);
    m_slider->setObjectName(u"gradientSliderSlider"_s);
    m_slider->setStyleSheet(u"QSlider::groove:horizontal { background: transparent; }"_s);
    stack->addWidget(m_slider);
    row->addWidget(track, 1);
    m_value = new TextLabel(this);
    m_value->setObjectName(u"gradientSliderValue"_s);
    m_value->setFixedWidth(44);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_value);
    // The box keeps its 24 pixels when the reset button is hidden, so the track does not change
    // width as the value reaches or leaves neutral.
    auto *resetBox = new QWidget(this);
    resetBox->setFixedWidth(24);
    auto *resetLayout = new QHBoxLayout(resetBox);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    m_reset = smallIconButton(kResetGlyph, 14, resetBox);
    m_reset->setObjectName(u"gradientSliderReset"_s);
    resetLayout->addWidget(m_reset);
    row->addWidget(resetBox);
    connect(m_slider, &StepSlider::moved, this, &GradientSlider::valueChanged);
    // Reset only asks for the neutral value. The slider, the text and this button change when the
    // owner comes back with setLook().
    connect(m_reset, &QAbstractButton::clicked, this, [this] { emit valueChanged(m_look.neutral); });
    // The first look is applied even when it equals the default one.
    m_look.labelWidth = -1;
    setLook(std::move(look));
}

void GradientSlider::setLook(const GradientSliderLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    m_label->setText(look.label);
    // The column the labels line up on, wider where a language's word needs
    // it: a label is never cut.
    m_label->setFixedWidth(std::max({0, look.labelWidth, m_label->sizeHint().width()}));
    // The cast holds because the constructor stores a GradientTrack in m_track; its type is local
    // to this file.
    static_cast<GradientTrack *>(m_track)->colors = look.trackColors;
    m_track->update();
    // The range comes first, since the position of the value is worked out from it.
    m_slider->setRange(look.min, look.max, kDivisions);
    m_slider->setDoubleValue(look.value);
    m_value->setText(look.valueText);
    // Nothing to reset at neutral. The comparison is exact, so any deviation shows the button.
    m_reset->setVisible(look.value != look.neutral);
}

QLabel *GradientSlider::valueLabel() const
{
    return m_value;
}

WhiteBalanceControl::WhiteBalanceControl(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"whiteBalanceControl"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = new TextLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    m_temperature = new GradientSlider({}, this);
    m_temperature->setObjectName(u"whiteBalanceTemperature"_s);
    m_tint = new GradientSlider({}, this);
    m_tint->setObjectName(u"whiteBalanceTint"_s);
    column->addWidget(m_temperature);
    column->addWidget(m_tint);
    connect(m_temperature, &GradientSlider::valueChanged, this, &WhiteBalanceControl::temperatureChanged);
    connect(m_tint, &GradientSlider::valueChanged, this, &WhiteBalanceControl::tintChanged);
    // Gives both sliders and the title their first texts, so the control is complete before an
    // owner sets values.
    setValues(0, 0);
}

void WhiteBalanceControl::setValues(double temperature, double tint)
{
    m_title->setText(tv::tr(u"איזון לבן (WB)"_s));
    // Fields not named here keep the defaults of GradientSliderLook, the bounds and the neutral
    // value among them if they have any. The six-digit colours are opaque, as QColor ignores the
    // alpha of a plain QRgb.
    m_temperature->setLook(
        {.label = u"Temp"_s,
         .value = temperature,
         .trackColors = {QColor(0x4A90D9), QColor(0x8AB4D9), QColor(0x9E9E9E), QColor(0xE8C07A), QColor(0xE07820)},
         .valueText = leftToRightRun(effectValueText(EffectType::temperature, temperature))});
    m_tint->setLook(
        {.label = u"Tint"_s,
         .value = tint,
         .trackColors = {QColor(0x3AA86C), QColor(0x82C89A), QColor(0x9E9E9E), QColor(0xD98AB4), QColor(0xBF3A7E)},
         .valueText = leftToRightRun(effectValueText(EffectType::wbTint, tint))});
}

StatusChip::StatusChip(char32_t icon, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_text(text)
{
    // Fixed both ways, so the layout gives the chip exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusChip::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // A new text changes sizeHint(), so the layout has to ask again; update() repaints even when
    // the width stays the same.
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(12);
    // Margin, icon, gap, text, margin. paintEvent() uses the same numbers, so both must change
    // together or the text no longer fits.
    return QSize(10 + 14 + 6 + QFontMetrics(f).horizontalAdvance(m_text) + 10, 24);
}

void StatusChip::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceContainerHigh);
    // A radius of half the height makes the ends full half circles.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(c.onSurfaceVariant);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Mirrored by hand: with a text 50 wide the chip is 90, and the icon sits at 10 left to right
    // or at 66 right to left.
    const QRect iconRect(rtl ? width() - 10 - 14 : 10, 0, 14, height());
    const QRect textRect(rtl ? 10 : 10 + 14 + 6, 0, width() - 10 - 14 - 6 - 10, height());
    p.setFont(materialIconFont(14));
    p.drawText(iconRect, Qt::AlignCenter, materialIcon(m_icon));
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(textRect, Qt::AlignCenter, m_text);
}

} // namespace tv
