/*
 * Stacks a message, an optional count line for edits, a progress ring and an optional cancel
 * button. setInputs replaces all inputs at once, and rebuild then empties the column and fills it
 * again, keeping the message and ring widgets but making the count line and the button anew. The
 * message breaks its own lines for its current width and sets its height to match, so it has to be
 * laid out again after a resize. The count line paints its texts itself and leaves the bar and the
 * spinner to child widgets.
 */
#include "app/gallery/print_progress_panel.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "app/shell/progress_ring.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Shared by the spinner and the glyph that replaces it, so both fill the same square and the label
// starts at the same place.
constexpr int kIndicatorSide = 16;

// The turning arc shown while edits are still being processed.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"editsSpinner"_s);
        setFixedSize(kIndicatorSide, kIndicatorSide);
        // One turn a second without end. 0 and 360 degrees look the same, so the restart shows no
        // jump. The animation is a child of the spinner and ends with it.
        auto *turn = new QVariantAnimation(this);
        turn->setStartValue(0.0);
        turn->setEndValue(360.0);
        turn->setDuration(1000);
        turn->setLoopCount(-1);
        connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toReal();
            update();
        });
        turn->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentAppTheme().colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // The pen is 2 wide and reaches 1 pixel beyond the box, so the inset of 2 keeps the round
        // caps inside the widget.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // drawArc counts in sixteenths of a degree, counter-clockwise. The minus sign makes the
        // arc turn clockwise: an angle of 90 starts it at -1440, and it spans three quarters of
        // the circle.
        p.drawArc(box, qRound(-m_angle * 16), 270 * 16);
    }

private:
    qreal m_angle = 0;
};

// Used for both measuring and painting. If the two fonts differed, lines broken to fit the width
// could overrun it.
QFont messageFont(const QFont &base)
{
    QFont f = currentAppTheme().text.titleMedium.font(base);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return f;
}

} // namespace

// The message: centred lines, at most four, the last one cut with an
// ellipsis when more would follow.
class PrintProgressPanel::MessageLabel : public QWidget
{
public:
    explicit MessageLabel(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"progressMessage"_s);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString &text)
    {
        m_text = text;
        relayout();
    }

    QStringList lines() const { return m_lines; }

    void relayout()
    {
        const QFont f = messageFont(font());
        // A width of 0 is replaced by 260 so that the text is not broken into slivers; resizeEvent
        // breaks it again once the real width is known.
        const int width = qMax(1, this->width() > 0 ? this->width() : 260);
        m_lines.clear();
        QTextLayout layout(m_text, f);
        QTextOption option;
        // A word wider than the label is broken inside rather than running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        const QFontMetrics metrics(f);
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            const QString part = m_text.mid(line.textStart(), line.textLength());
            // The last permitted line takes all of the remaining text, not just the part that
            // fits, so elidedText can tell whether an ellipsis is needed. Text that fits is kept
            // whole.
            if (m_lines.size() == kMessageMaxLines - 1) {
                const QString rest = m_text.mid(line.textStart()).simplified();
                m_lines << metrics.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            m_lines << part.trimmed();
        }
        layout.endLayout();
        // An empty message still takes one line's height. The new height can cause a resizeEvent
        // and another relayout; with the width unchanged that gives the same height, and it ends
        // there.
        setFixedHeight(qMax(1, int(m_lines.size())) * metrics.height());
        update();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont f = messageFont(font());
        const QFontMetrics metrics(f);
        p.setFont(f);
        p.setPen(currentAppTheme().text.titleMedium.color);
        // The direction comes from the layout and not from the text, so a message that begins with
        // a foreign word or a number keeps its order.
        const int flags = Qt::AlignHCenter | Qt::AlignVCenter
            | (layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
        for (int i = 0; i < m_lines.size(); ++i)
            p.drawText(QRect(0, i * metrics.height(), width(), metrics.height()), flags, m_lines[i]);
    }

private:
    QString m_text;
    QStringList m_lines;
};

EditsProgressLine::EditsProgressLine(int done, int total, QWidget *parent)
    : QWidget(parent)
    , m_done(done)
    , m_total(total)
    , m_bar(new QProgressBar(this))
{
    setObjectName(u"editsProgressLine"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QWidget(this);
    row->setFixedHeight(20);
    column->addWidget(row);
    column->addSpacing(6);
    // The spinner is made only for unfinished work; without it, paintEvent draws a glyph in its
    // place. Rebuilding the panel makes a new line, so the choice is made afresh for new counts.
    if (!isComplete()) {
        m_spinner = new Spinner(this);
    }
    m_bar->setObjectName(u"editsBar"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(4);
    if (total < 1) {
        // Qt's busy bar: a range of 0..0 moves on its own.
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, total);
        // A count beyond the total fills the bar: 12 of 10 is set as 10.
        m_bar->setValue(std::clamp(done, 0, total));
    }
    const AppColorScheme &c = currentAppTheme().colors;
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                             .arg(withOpacity(c.primary, 0.2).name(QColor::HexArgb), c.primary.name()));
    column->addWidget(m_bar);
    // The label is translated while painting, so a repaint is enough to change its language.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, qOverload<>(&QWidget::update));
}

QString EditsProgressLine::countText() const
{
    // std::clamp needs an upper bound that is not below the lower one, hence the qMax. 12 of 10
    // reads "10/10", and -1 of 10 reads "0/10".
    const int total = qMax(0, m_total);
    return QString::number(std::clamp(m_done, 0, total)) + u'/' + QString::number(m_total);
}

QSize EditsProgressLine::sizeHint() const
{
    // The height is the row of 20, the gap of 6 and the bar of 4.
    return QSize(240, 30);
}

void EditsProgressLine::paintEvent(QPaintEvent *)
{
    // The row is painted here (indicator, label, count) in the language's
    // direction; the spinner is a child placed at the indicator's spot.
    const AppColorScheme &c = currentAppTheme().colors;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int rowHeight = 20;
    QRect indicator(rtl ? width() - kIndicatorSide : 0, (rowHeight - kIndicatorSide) / 2, kIndicatorSide,
                    kIndicatorSide);
    if (m_spinner)
        m_spinner->move(indicator.topLeft());
    else {
        p.setPen(c.primary);
        p.setFont(materialIconFont(kIndicatorSide));
        p.drawText(indicator, Qt::AlignCenter, materialIcon(0xF635));
    }

    QFont countFont = font();
    countFont.setPixelSize(12);
    countFont.setWeight(QFont::Bold);
    // Qt 6.4 cannot ask for tabular figures; the count's box is sized for
    // the widest digits instead, so it does not jitter as it counts.
    const QString count = countText();
    // "7/25" is measured as "0/00", so going from 11 to 12 leaves the box as it is; one more digit
    // widens it.
    QString widest = count;
    for (QChar &ch : widest) {
        if (ch.isDigit())
            ch = u'0';
    }
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(widest) + 2;
    QRect countRect(rtl ? 0 : width() - countWidth, 0, countWidth, rowHeight);
    p.setFont(countFont);
    p.setPen(c.primary);
    // Left-to-right is forced so that the done count stays in front of the total in a
    // right-to-left layout.
    p.drawText(countRect, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextForceLeftToRight, count);

    QFont labelFont = font();
    labelFont.setPointSizeF(-1);
    labelFont.setPixelSize(13); // 12.5 in the design; whole pixels here
    labelFont.setWeight(QFont::DemiBold);
    // The label gets what lies between indicator and count, less a gap on each side. Left to right
    // at width 240 with a count 30 wide, it runs from 15 + 8 = 23 to 210 - 8 = 202, both included,
    // which is 180 pixels.
    QRect labelRect(0, 0, width(), rowHeight);
    if (rtl)
        labelRect.setCoords(countRect.right() + 8, 0, indicator.left() - 8, rowHeight - 1);
    else
        labelRect.setCoords(indicator.right() + 8, 0, countRect.left() - 8, rowHeight - 1);
    const QString label
        = QFontMetrics(labelFont).elidedText(tv::tr(u"עיבוד עריכות התמונות"_s), Qt::ElideRight, labelRect.width());
    p.setFont(labelFont);
    p.setPen(c.onSurface);
    p.drawText(labelRect,
               Qt::AlignVCenter
                   | (rtl ? Qt::AlignRight | Qt::TextForceRightToLeft : Qt::AlignLeft | Qt::TextForceLeftToRight),
               label);
}

PrintProgressPanel::PrintProgressPanel(PrintProgressInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(u"printProgressPanel"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_message = new MessageLabel(this);
    // The ring lives across input changes: its shown value must never go
    // back because the panel got new inputs.
    m_ring = new ProgressRing(this);
    rebuild();
}

void PrintProgressPanel::setInputs(PrintProgressInputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

QStringList PrintProgressPanel::messageLines() const
{
    return m_message->lines();
}

void PrintProgressPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_message->relayout();
}

void PrintProgressPanel::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // takeAt hands the item over to the caller, and deleting an item does not delete its widget,
    // so each is deleted on its own. Spacers have no widget. The message and the ring are spared
    // and added again below.
    while (QLayoutItem *item = column->takeAt(0)) {
        QWidget *w = item->widget();
        if (w && w != m_message && w != m_ring)
            delete w;
        delete item;
    }
    // Both widgets are gone by now, so the pointers are cleared; they stay null when the new
    // inputs ask for neither.
    m_edits = nullptr;
    m_cancel = nullptr;

    m_message->setText(m_inputs.message);
    column->addWidget(m_message);
    column->addSpacing(20);
    if (m_inputs.editsCount) {
        m_edits = new EditsProgressLine(m_inputs.editsCount->first, m_inputs.editsCount->second, this);
        column->addWidget(m_edits);
        column->addSpacing(18);
    }
    m_ring->setProgress(m_inputs.progress);
    m_ring->setSubtitle(m_inputs.detail.value_or(QString()));
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    if (m_inputs.onCancel) {
        column->addSpacing(20);
        m_cancel = new QPushButton(m_inputs.cancelLabel ? *m_inputs.cancelLabel : tv::tr(u"ביטול"_s), this);
        m_cancel->setObjectName(u"cancelButton"_s);
        m_cancel->setFlat(true);
        m_cancel->setFixedHeight(34);
        m_cancel->setCursor(Qt::PointingHandCursor);
        QFont f = m_cancel->font();
        f.setPixelSize(14);
        m_cancel->setFont(f);
        const QColor primary = currentAppTheme().colors.primary;
        // The radius of 17 is half the fixed height of 34, which makes the ends of the button
        // fully round.
        m_cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 17px; padding: 0 26px; "
                                               "background: transparent; color: %1; }"
                                               "QPushButton:hover { background: %2; }")
                                    .arg(primary.name(), withOpacity(primary, 0.08).name(QColor::HexArgb)));
        // The handler keeps its own copy, so new inputs set from within onCancel do not overwrite
        // the function while it runs.
        auto onCancel = m_inputs.onCancel;
        connect(m_cancel, &QPushButton::clicked, this, [onCancel] { onCancel(); });
        column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    }
}

} // namespace tv
