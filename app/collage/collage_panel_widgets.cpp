/*
 * Builds the side panels' controls and turns user input into signals. The controls that hold a
 * choice show the state their owner last set: a click only emits a request, and the look changes
 * when the owner answers through the setter. Those setters do not emit the request signals, so an
 * owner can call them from its own handler without starting a loop. The slider differs in that its
 * thumb moves at once under the user's hand, and values set by the owner are ignored until it is
 * released.
 */
#include "app/collage/collage_panel_widgets.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps a heading that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(13); // 12.5 rounded: widget fonts take whole pixels
    font.setWeight(qtWeight(800));
    label->setFont(font);
    label->setContentsMargins(0, 0, 0, 8);
    return label;
}

QVBoxLayout *scrollingColumn(QWidget *panel)
{
    // The panel must not have a layout yet, because this one is installed on it.
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(panel);
    // The body follows the viewport's width, so with the horizontal bar off the rows have to fit
    // the panel's width; only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    // The body gets its layout before it is handed to the scroll area: QScrollArea does not show a
    // widget whose layout is added afterwards. Rows may still be added to the returned column
    // later.
    scroll->setWidget(body);
    return column;
}

QToolButton *iconButton(char32_t icon, const QString &tooltip, QWidget *parent, int pixelSize)
{
    auto *button = new QToolButton(parent);
    button->setText(materialIcon(icon));
    button->setFont(materialIconFont(pixelSize));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The icon font's line box is far wider than its glyphs.
    button->setFixedSize(pixelSize + 12, pixelSize + 12);
    return button;
}

ColorSwatch::ColorSwatch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kDiameter, kDiameter);
}

void ColorSwatch::setLook(QColor color, bool selected, bool custom)
{
    // Owners may set the same look repeatedly, for instance on each selection change for a whole
    // row; only a real difference costs a repaint.
    if (m_color == color && m_selected == selected && m_custom == custom)
        return;
    m_color = color;
    m_selected = selected;
    m_custom = custom;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    const AppColorScheme &colors = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = m_selected ? 2.5 : 1.0;
    // A pen is drawn centred on its path, so the circle is inset by half the border to keep the
    // ring inside the widget. Selected, 2.5 px of border leaves a 25.5 px circle in the 28 px
    // square, whose outer edge just touches the sides.
    const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(m_selected ? colors.primary : withOpacity(colors.outline, 0.35), border));
    p.setBrush(showsIcon() ? QColor(Qt::transparent) : m_color);
    p.drawEllipse(circle);
    if (showsIcon()) {
        p.setFont(materialIconFont(15));
        p.setPen(colors.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter, materialIcon(0xE40A));
    }
}

ColorSwatchRow::ColorSwatchRow(QList<std::uint32_t> palette, QString customLabel, QWidget *parent)
    : QWidget(parent)
    , m_palette(std::move(palette))
    , m_customLabel(std::move(customLabel))
{
    auto *flow = new FlowLayout(7, 7, this);
    for (std::uint32_t argb : m_palette) {
        auto *swatch = new ColorSwatch(this);
        // The colour is captured by value, so each swatch reports its own. The click does not move
        // the selection; that waits for setSelected.
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] { emit colorChosen(argb); });
        flow->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    m_custom = new ColorSwatch(this);
    m_custom->setToolTip(m_customLabel);
    connect(m_custom, &QAbstractButton::clicked, this, &ColorSwatchRow::openCustomDialog);
    flow->addWidget(m_custom);
    m_selected = m_palette.value(0, 0xFFFFFFFFu) ^ 1; // differs, so the first setSelected paints
    // An empty palette falls back to opaque white, which is then not in the palette, so the custom
    // swatch starts out selected.
    setSelected(m_palette.value(0, 0xFFFFFFFFu));
}

void ColorSwatchRow::setSelected(std::uint32_t argb)
{
    m_selected = argb;
    // A colour outside the palette lights the custom swatch and no other. The swatches were
    // created in palette order, so index i means the same colour in both lists.
    const bool inPalette = m_palette.contains(argb);
    for (size_t i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setLook(argbColor(m_palette.at(qsizetype(i))), m_palette.at(qsizetype(i)) == argb, false);
    m_custom->setLook(argbColor(argb), !inPalette, true);
}

void ColorSwatchRow::openCustomDialog()
{
    if (m_dialog)
        return;
    m_dialog = new QColorDialog(argbColor(m_selected), this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is needed for the button lookup below, since a native one has no
    // QDialogButtonBox to find.
    m_dialog->setOption(QColorDialog::DontUseNativeDialog);
    m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    m_dialog->setWindowTitle(m_customLabel);
    m_dialog->setLayoutDirection(appTextDirection());
    // A button that is not found simply keeps Qt's caption.
    if (auto *box = m_dialog->findChild<QDialogButtonBox *>()) {
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(tv::tr(u"אישור"_s));
        if (QPushButton *cancel = box->button(QDialogButtonBox::Cancel))
            cancel->setText(tv::tr(u"ביטול"_s));
    }
    // Emitted only when the dialog is accepted. The starting colour may carry an alpha the user
    // cannot see or edit here, so the result is forced opaque before it is reported.
    connect(m_dialog, &QColorDialog::colorSelected, this, [this](const QColor &color) {
        QColor opaque = color;
        opaque.setAlpha(255);
        emit colorChosen(colorArgb(opaque));
    });
    // open() returns at once, so the choice arrives through the signal connected above and not as
    // a return value.
    m_dialog->open();
}

ChoiceChip::ChoiceChip(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    // Checkable only for the chosen look: nextCheckState is overridden to do nothing, so a click
    // leaves the state alone and just emits chosen().
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &ChoiceChip::chosen);
}

void ChoiceChip::setChosen(bool chosen)
{
    m_chosen = chosen;
    // setChecked sets the state directly, without nextCheckState, and does not emit clicked, so
    // chosen() is not sent from here.
    setChecked(chosen);
}

SegmentedSelector::SegmentedSelector(const QStringList &labels, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *segment = new QPushButton(this);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        // Equal shares of the row whatever their texts; the app's wide side
        // padding would leave a third of a side panel too little for a name.
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        segment->setStyleSheet(u"QPushButton { padding-left: 4px; padding-right: 4px; }"_s);
        // By the time clicked arrives the button has already toggled itself, so it is put back to
        // match m_current before the owner hears of the click.
        connect(segment, &QPushButton::clicked, this, [this, i, segment] {
            // The owner decides; the click alone changes nothing.
            segment->setChecked(i == m_current);
            emit segmentClicked(i);
        });
        row->addWidget(segment);
        m_segments.push_back(segment);
    }
    // Needs the segments to exist. The widths are provisional until the first layout; resizeEvent
    // then fits the names again.
    setLabels(labels);
}

void SegmentedSelector::setLabels(const QStringList &labels)
{
    // The number of segments is fixed by the constructor. Surplus labels are ignored, and segments
    // without a label keep their text. The full names are stored because fitLabels shortens only
    // what is shown.
    m_labels = labels;
    fitLabels();
}

void SegmentedSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLabels();
}

void SegmentedSelector::fitLabels()
{
    // A name longer than its segment ends in an ellipsis, the whole name in
    // the tooltip.
    for (size_t i = 0; i < m_segments.size() && qsizetype(i) < m_labels.size(); ++i) {
        QPushButton *segment = m_segments[i];
        const QString &label = m_labels.at(qsizetype(i));
        QStyleOptionButton option;
        option.initFrom(segment);
        option.text = label;
        // The style is asked for the contents width so that frame and padding are taken off. The
        // option carries the full label rather than the button's current, perhaps shortened, text,
        // so a name comes back whole when the row widens.
        const int room = segment->style()->subElementRect(QStyle::SE_PushButtonContents, &option, segment).width();
        const QString shown = segment->fontMetrics().elidedText(label, Qt::ElideRight, std::max(0, room));
        segment->setText(shown);
        segment->setToolTip(shown == label ? QString() : label);
    }
}

void SegmentedSelector::setCurrent(int index)
{
    m_current = index;
    // The segments are not auto-exclusive, so each is set here; an index that matches none, such
    // as -1, leaves them all unchecked.
    for (size_t i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(int(i) == index);
}

ContinuousSlider::ContinuousSlider(double minimum, double maximum, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_min(minimum)
    , m_max(maximum)
{
    // QSlider counts in whole numbers, so the range is spread over kSteps. On a slider from 1 to
    // 8, position 2500 stands for 1 + 7 * 0.25 = 2.75.
    setRange(0, kSteps);
    setTracking(true);
    connect(this, &QSlider::sliderPressed, this, &ContinuousSlider::dragStarted);
    connect(this, &QSlider::sliderMoved, this,
            [this](int position) { emit dragMoved(m_min + (m_max - m_min) * position / double(kSteps)); });
    connect(this, &QSlider::sliderReleased, this, &ContinuousSlider::dragEnded);
    // Keys and clicks beside the thumb move it without a drag; each such
    // step is a change of its own, or the thumb would show a value the
    // collage never got.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // A thumb drag is already reported by the three connections above, so its moves are
        // skipped here to avoid sending them twice.
        if (isSliderDown() || action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
            return;
        emit dragStarted();
        // At this signal Qt has updated sliderPosition() but not yet value(), which would still
        // give the old number.
        emit dragMoved(m_min + (m_max - m_min) * sliderPosition() / double(kSteps));
        emit dragEnded();
    });
}

void ContinuousSlider::setValueF(double value)
{
    // The thumb under the pointer is the user's; the project follows it.
    if (isSliderDown())
        return;
    // Values outside the range land on its nearer end, and an empty range gives 0 instead of
    // dividing by zero.
    const double t = m_max > m_min ? (std::clamp(value, m_min, m_max) - m_min) / (m_max - m_min) : 0;
    // Blocking the signals keeps an owner's update from coming back as if the user had made it.
    const QSignalBlocker block(this);
    setValue(int(std::lround(t * kSteps)));
}

double ContinuousSlider::valueF() const
{
    return m_min + (m_max - m_min) * value() / double(kSteps);
}

} // namespace tv
