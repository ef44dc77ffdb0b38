/*
 * Draws and lays out the small credit widgets of the AI screens. The balance bar keeps a guarded
 * pointer to the credits service: its changed signal runs rebuild(), which chooses what to show
 * from the current status and hands the pack list to rebuildChips(). Clicks travel the other way,
 * from a chip's chosen signal through the bar's own signals to openDialog(), which starts the
 * purchase dialog. A pack chip stores a value describing its look and paints from that, so
 * changing a chip means giving it a new value, not replacing the widget.
 */
#include "app/ai/studio/ai_credit_chips.h"

#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/ai/studio/ai_look_blend.h"
#include "app/core/texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Lightness runs from 0 to 255, so 128 splits the range in the middle. The widget's own palette is
// asked, so a widget with a palette of its own gets the matching answer.
bool darkTheme(const QWidget *w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}

// Lighter on a dark ground, darker on a light one, so the green reads on both.
QColor green(const QWidget *w)
{
    return darkTheme(w) ? QColor(0x66, 0xd1, 0x7a) : QColor(0x1e, 0x8e, 0x3e);
}

QString pillStyle(const QColor &ground, const QColor &text, double insetX, double insetY)
{
    // The two-argument arg() fills %1 and %2 together, then each later arg() fills the lowest
    // number left. insetY must come first because style sheet padding lists vertical before
    // horizontal: insets 6 and 1.5 give "padding: 1.5px 6px". HexArgb keeps the alpha, which the
    // default name() would drop.
    return u"QLabel { background: %1; color: %2; border-radius: 9px; padding: %3px %4px; font-weight: 800; }"_s
        .arg(ground.name(QColor::HexArgb), text.name(QColor::HexArgb))
        .arg(insetY)
        .arg(insetX);
}

} // namespace

AiSpinner::AiSpinner(int diameter, double stroke, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(stroke)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(40);
    // Each 40 ms tick turns the arc by 24 degrees, so 15 ticks or 600 ms make a full turn. The
    // modulo keeps the angle within 0 to 359 however long the spinner runs.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
}

// The timer runs between show and hide only, so a hidden spinner causes no wakeups. The angle is
// kept, and the arc goes on from where it stopped.
void AiSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void AiSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void AiSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Highlight), m_stroke, Qt::SolidLine, Qt::RoundCap));
    // The pen is centred on the arc's path, so half the stroke would fall outside the widget. A
    // stroke of 2 gives an inset of 1.5: one pixel for the pen and half a pixel for smoothing.
    const double inset = m_stroke / 2 + 0.5;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive. The minus
    // sign makes the arc turn clockwise, and 270 * 16 leaves a quarter of the circle open so that
    // the turning can be seen.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

// Only exactly 1 takes the singular wording; 0 goes through the plural text like any larger
// number.
QString creditsText(int credits)
{
    return credits == 1 ? tv::tr(u"קרדיט אחד"_s) : tv::tr(u"{0} קרדיטים"_s, {QString::number(credits)});
}

AiLabelChip::AiLabelChip(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(u"aiLabelChip"_s);
    setTextFormat(Qt::PlainText);
    // The colours are read once here and baked into the style sheet, so setChipText() can change
    // the words later without touching the style.
    const QColor ground = palette().color(QPalette::Highlight);
    const QColor ink = palette().color(QPalette::HighlightedText);
    setStyleSheet(pillStyle(ground, ink, 6, 1.5) + u" QLabel { font-size: 10.5px; }"_s);
    setChipText(text);
}

void AiLabelChip::setChipText(const QString &text)
{
    setText(u"✦ "_s + text);
}

FreeBadge::FreeBadge(QWidget *parent)
    : QLabel(tv::tr(u"חינם"_s), parent)
{
    setObjectName(u"freeBadge"_s);
    setTextFormat(Qt::PlainText);
    QColor ground = green(this);
    // Only the ground is made translucent. The text asks green() again to get the same colour at
    // full strength.
    ground.setAlphaF(0.12);
    // The appended rule has the same selector, so its font-weight replaces the 800 from
    // pillStyle() while the other properties of both rules add up.
    setStyleSheet(pillStyle(ground, green(this), 7, 1.5) + u" QLabel { font-size: 10.5px; font-weight: bold; }"_s);
}

// m_best is initialised from m_look, so m_look has to stay declared before it. The blend starts at
// its end value, 1 for a best pack, so a new chip appears in its final colours without an
// animation. Its callback ignores the number because paintEvent() reads value() itself.
AiPackChip::AiPackChip(Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
    , m_best(new AiLookBlend(
          m_look.isBest ? 1 : 0, 200, [this](double) { update(); }, this))
{
    setObjectName(u"aiPackChip"_s);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tv::tr(u"לחצו לקנייה"_s));
    // The id is read at click time, not captured, because setLook() may have given this chip
    // another pack since it was made.
    connect(this, &QAbstractButton::clicked, this, [this] { emit chosen(m_look.pack.id); });
}

void AiPackChip::setLook(const Look &look)
{
    // The bar calls this for each kept chip on every rebuild; an equal look must not cause
    // needless layout and painting.
    if (look == m_look)
        return;
    m_look = look;
    m_best->moveTo(look.isBest ? 1 : 0);
    // The texts decide sizeHint(), so the layout has to be told as well, not just the painter.
    updateGeometry();
    update();
}

// The width is the wider of the first two text lines, but at least 90, plus 24 for the margins.
// With credits 60 wide and a price 50 wide the result is 90 + 24 = 114; as best pack the first
// line counts 60 + 80, which gives 164. The 80 reserves room for the best-value pill.
QSize AiPackChip::sizeHint() const
{
    QFont big = font();
    big.setPixelSize(18);
    big.setBold(true);
    const QFontMetrics small(font());
    const int first = small.horizontalAdvance(creditsText(m_look.pack.credits)) + (m_look.isBest ? 80 : 0);
    const int second = QFontMetrics(big).horizontalAdvance(m_look.pack.formattedPrice())
        + (m_look.pack.originalPrice ? small.horizontalAdvance(m_look.pack.formattedOriginalPrice()) + 6 : 0);
    const int width = std::max({first, second, 90}) + 24;
    return {width, small.height() * 2 + QFontMetrics(big).height() + 16};
}

void AiPackChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor g = green(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The blend drives ground, border colour and border width together: the border is 1 wide at 0,
    // 1.5 halfway and 2 at 1. The pill further down depends on isBest instead and appears at once.
    const double bestAmount = m_best->value();
    QColor bestGround = g;
    bestGround.setAlphaF(0.07);
    p.setBrush(blendColour(palette().color(QPalette::Base), bestGround, bestAmount));
    p.setPen(QPen(blendColour(palette().color(QPalette::Mid), g, bestAmount), 1 + bestAmount));
    p.drawRoundedRect(box, 10, 10);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Absolute: the sides are chosen here, the painter must not mirror them.
    const Qt::Alignment lead = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    const QRectF inner = box.adjusted(10, 6, -10, -6);
    const QFontMetricsF small(font());
    QFont bold = font();
    bold.setBold(true);
    QFont big = font();
    big.setPixelSize(18);
    big.setBold(true);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    const QColor price = blendColour(palette().color(QPalette::Highlight), g, bestAmount);

    QRectF line(inner.left(), inner.top(), inner.width(), small.height());
    p.setFont(bold);
    p.setPen(palette().color(QPalette::Text));
    const QString credits = creditsText(m_look.pack.credits);
    p.drawText(line, lead, credits);
    if (m_look.isBest) {
        QFont tiny = font();
        tiny.setPixelSize(10);
        tiny.setBold(true);
        const QString best = tv::tr(u"הכי משתלם"_s);
        const double w = QFontMetricsF(tiny).horizontalAdvance(best) + 12;
        const double used = QFontMetricsF(bold).horizontalAdvance(credits) + 6;
        // The pill follows the credits text in reading direction. Right to left, with the line
        // ending at 200, used = 66 and w = 70, it covers 64 to 134, leaving a gap of 6 to the text
        // that fills 140 to 200.
        const QRectF pill(rtl ? line.right() - used - w : line.left() + used, line.top() + 1, w, line.height() - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setPen(Qt::white);
        p.setFont(tiny);
        p.drawText(pill, Qt::AlignCenter, best);
    }

    const QFontMetricsF bigMetrics(big);
    line = QRectF(inner.left(), line.bottom() + 2, inner.width(), bigMetrics.height());
    double offset = 0;
    // An original price is struck through only if it is higher than the current one; otherwise
    // offset stays 0 and the price starts at the line's edge.
    if (m_look.pack.originalPrice && *m_look.pack.originalPrice > m_look.pack.price) {
        QFont struck = font();
        struck.setStrikeOut(true);
        p.setFont(struck);
        p.setPen(muted);
        const QString before = m_look.pack.formattedOriginalPrice();
        p.drawText(line, lead, before);
        offset = QFontMetricsF(struck).horizontalAdvance(before) + 6;
    }
    p.setFont(big);
    p.setPen(price);
    // The edge where reading starts moves inward by offset, the right one for right to left, so
    // the price lands beside the old price instead of on top of it.
    p.drawText(line.adjusted(rtl ? 0 : offset, 0, rtl ? -offset : 0, 0), lead, m_look.pack.formattedPrice());

    line = QRectF(inner.left(), line.bottom() + 2, inner.width(), small.height());
    p.setFont(m_look.isBest ? bold : font());
    p.setPen(blendColour(muted, g, bestAmount));
    p.drawText(line, lead, tv::tr(u"{0}{1} לתמונה"_s, {m_look.pack.currencySymbol(), m_look.pack.pricePerCredit()}));
}

AiBalanceBar::AiBalanceBar(AiCreditsService &credits, int cost, QWidget *parent)
    : QFrame(parent)
    , m_credits(&credits)
    , m_cost(cost)
{
    setObjectName(u"aiBalanceBar"_s);
    QColor ground = palette().color(QPalette::AlternateBase);
    ground.setAlphaF(0.6);
    // The selector names this object because QLabel is a QFrame too: a bare QFrame rule would also
    // give the labels inside a ground and round corners.
    setStyleSheet(u"QFrame#aiBalanceBar { background: %1; border-radius: 12px; }"_s.arg(ground.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);

    auto *icon = new QLabel(u"⛁"_s, this);
    QFont iconFont = icon->font();
    iconFont.setPixelSize(26);
    icon->setFont(iconFont);
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    icon->setPalette(iconPalette);
    row->addWidget(icon);
    row->addSpacing(10);

    // Spinner, offline text and balance column share this area; rebuild() shows one of the three
    // at a time.
    auto *statusArea = new QWidget(this);
    auto *statusStack = new QHBoxLayout(statusArea);
    statusStack->setContentsMargins(0, 0, 0, 0);
    m_spinner = new AiSpinner(14, 2, statusArea);
    m_spinner->setObjectName(u"aiBalanceSpinner"_s);
    statusStack->addWidget(m_spinner);
    m_offline = new QLabel(tv::tr(u"אין חיבור לשרת"_s), statusArea);
    m_offline->setObjectName(u"aiBalanceOffline"_s);
    QFont semiBold = m_offline->font();
    semiBold.setWeight(QFont::DemiBold);
    m_offline->setFont(semiBold);
    m_offline->setStyleSheet(u"color: #c62828;"_s);
    statusStack->addWidget(m_offline);

    m_statusColumn = new QWidget(statusArea);
    auto *column = new QVBoxLayout(m_statusColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_balanceCaption = new QLabel(tv::tr(u"היתרה שלכם"_s), m_statusColumn);
    m_balanceCaption->setStyleSheet(u"color: palette(placeholder-text); font-size: 11px;"_s);
    m_balance = new QLabel(m_statusColumn);
    m_balance->setObjectName(u"aiBalanceValue"_s);
    QFont large = m_balance->font();
    large.setPixelSize(20);
    large.setBold(true);
    m_balance->setFont(large);
    m_balance->setStyleSheet(u"color: palette(highlight);"_s);
    m_costLine = new QLabel(m_statusColumn);
    m_costLine->setObjectName(u"aiBalanceCostLine"_s);
    m_costLine->setStyleSheet(u"color: palette(placeholder-text); font-size: 11px;"_s);
    column->addWidget(m_balanceCaption);
    column->addWidget(m_balance);
    column->addWidget(m_costLine);
    statusStack->addWidget(m_statusColumn);
    row->addWidget(statusArea);
    row->addSpacing(16);

    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(u"aiPackChips"_s);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(0);
    // The stretch comes first and takes up spare width, which pushes the chips appended after it
    // to the end of the row.
    m_chipLayout->addStretch(1);
    // The row is created without a parent because the scroll area takes ownership of it here.
    m_chipScroll->setWidget(m_chipRow);
    row->addWidget(m_chipScroll, 1);

    m_buy = new QPushButton(u"⊕ "_s + tv::tr(u"קניית קרדיטים"_s), this);
    m_buy->setObjectName(u"aiBalanceBuy"_s);
    m_buy->setFlat(true);
    row->addWidget(m_buy);
    connect(m_buy, &QPushButton::clicked, this, [this] {
        emit buyRequested();
        openDialog(std::nullopt);
    });

    connect(&credits, &AiCreditsService::changed, this, &AiBalanceBar::rebuild);
    // The signal reports only later changes, so the first content has to be filled in by hand.
    rebuild();
}

void AiBalanceBar::setCost(int cost)
{
    if (cost == m_cost)
        return;
    m_cost = cost;
    rebuild();
}

void AiBalanceBar::openDialog(std::optional<QString> packId)
{
    // Both the chips and the buy button come through here after emitting their signals, so
    // switching the dialog off leaves the signals working.
    if (!m_opensDialog || !m_credits)
        return;
    // A QCoro task starts at once and keeps running after its Task object is dropped, so the
    // dialog stays open beyond this function.
    QCoro::Task<bool> shown = showAiCreditsDialog(this, *m_credits, std::nullopt, std::move(packId));
    Q_UNUSED(shown);
}

void AiBalanceBar::rebuild()
{
    const std::optional<AiAccountStatus> status = m_credits ? m_credits->status() : std::nullopt;
    const bool loading = m_credits && m_credits->isLoading();
    // A known status stays on screen during a refresh; the spinner is for loading with nothing to
    // show yet. If the service is gone, both status and loading are empty and the offline text
    // appears.
    m_spinner->setVisible(!status && loading);
    m_offline->setVisible(!status && !loading);
    m_statusColumn->setVisible(status.has_value());
    if (status) {
        m_balance->setText(creditsText(status->balance));
        // The gift line is for an account that has starter credits, has used nothing and still has
        // a balance. With 3 starter credits and a balance of 3 it reads as a gift of 3; once
        // totalUsed is 1 the cost line takes its place.
        const bool showCost = status->totalUsed != 0 || status->starterCredits < 1 || status->balance < 1;
        if (showCost)
            m_costLine->setText(m_cost == 1 ? tv::tr(u"כל יצירה = קרדיט 1"_s)
                                            : tv::tr(u"כל יצירה = {0} קרדיטים"_s, {QString::number(m_cost)}));
        else
            m_costLine->setText(tv::tr(u"כולל {0} מתנה לניסיון"_s, {QString::number(status->starterCredits)}));
    }
    const QList<AiCreditPack> packs = status ? status->packs : QList<AiCreditPack>();
    m_chipScroll->setVisible(!packs.isEmpty());
    // The plain buy button stands in when there are no pack chips to click, which includes the
    // time before any status has arrived.
    m_buy->setVisible(packs.isEmpty());
    rebuildChips(packs);
}

void AiBalanceBar::rebuildChips(const QList<AiCreditPack> &packs)
{
    // Chips are kept and given new looks; only a change in the number of
    // packs adds or removes one, after the click that may have caused it.
    while (m_chips.size() > packs.size()) {
        // Taking the chip off the list first keeps the loop below from giving a new look to a
        // widget about to be deleted.
        AiPackChip *chip = m_chips.takeLast();
        chip->hide();
        chip->deleteLater();
    }
    for (qsizetype i = 0; i < packs.size(); ++i) {
        // Best value is judged against the whole list, so a change to one pack can move the mark
        // to another chip.
        const AiPackChip::Look look {packs[i], isBestValuePack(packs, packs[i])};
        if (i < m_chips.size()) {
            m_chips[i]->setLook(look);
            continue;
        }
        auto *chip = new AiPackChip(look, m_chipRow);
        connect(chip, &AiPackChip::chosen, this, [this](const QString &id) {
            emit packChosen(id);
            openDialog(id);
        });
        m_chipLayout->addSpacing(8);
        m_chipLayout->addWidget(chip);
        m_chips << chip;
    }
    // The row opens at its end, where the reading direction ends.
    QTimer::singleShot(0, m_chipScroll, [scroll = QPointer<QScrollArea>(m_chipScroll)] {
        if (scroll)
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    });
}

} // namespace tv
