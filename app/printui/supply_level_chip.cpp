/*
 * Shows how much print supply is left as a clickable chip, with a card of details that is built on
 * the first opening tap and reused after that. The service owns the reading; chip and card keep no
 * copy and read it again at each update. Its changed signal reaches only the chip, which restyles
 * itself and then passes the update on to the card through applyState. That connection waits until
 * the chip is first shown, so the constructor fills the chip once by itself.
 */
#include "app/printui/supply_level_chip.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kPrintGlyph = 0xE8AD; // print
constexpr char32_t kRefreshGlyph = 0xE5D5; // refresh
constexpr char32_t kInventoryGlyph = 0xE179; // an item kept in stock

// A missing reading gets the same colour as a sufficient one; the error colour needs a reading
// that reports itself low.
QColor levelColour(const std::optional<SupplyLevel> &reading)
{
    const AppColorScheme &c = currentAppTheme().colors;
    return reading && reading->isLow() ? c.error : c.primary;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

QFont sized(const QFont &base, int pixels, int weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(qtWeight(weight));
    return f;
}

QString unverifiedText()
{
    return tv::tr(u"לא ניתן היה לאמת — מוצג הנתון האחרון הידוע"_s);
}

// A small turning arc while a refresh runs.
class SmallSpinner : public QWidget
{
public:
    explicit SmallSpinner(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(900);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation runs only between show and hide, so a hidden spinner causes no repaints.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentAppTheme().colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive; the
        // minus sign makes the arc turn clockwise. A quarter turn, 90.0, gives -1440.
        const int start = int(-m_turn.currentValue().toDouble() * 16);
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), start, 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

} // namespace

// Takes the most exact form the reading allows. The tests ask whether a value is present, not
// whether it is above zero, so 0 of 400 gives "0 / 400". A total without a remaining count falls
// through to the level.
QString supplyChipLabel(const std::optional<SupplyLevel> &reading)
{
    if (reading && reading->remaining && reading->total)
        return QString::number(*reading->remaining) + u" / "_s + QString::number(*reading->total);
    if (reading && reading->remaining)
        return tv::tr(u"{0} הדפסות"_s, {QString::number(*reading->remaining)});
    if (reading && reading->level)
        return QString::number(*reading->level) + u"%"_s;
    return tv::tr(u"כמות ריבון"_s);
}

// The message ranks above the percentage: a reading with a message and level 40 but no count shows
// the message here, while the chip's own label shows "40%".
QString supplyAmountText(const SupplyLevel &reading)
{
    if (reading.remaining && reading.total)
        return tv::tr(u"{0} מתוך {1} הדפסות"_s, {QString::number(*reading.remaining), QString::number(*reading.total)});
    if (reading.remaining)
        return tv::tr(u"נותרו {0} הדפסות"_s, {QString::number(*reading.remaining)});
    if (reading.message && !reading.message->isEmpty())
        return *reading.message;
    if (reading.level)
        return QString::number(*reading.level) + u"%"_s;
    return {};
}

// Without a reading the text only invites a click, and unverified has no effect. With one, the
// printer name stands between the optional supply name and the optional warning.
QString supplyChipTooltip(const std::optional<SupplyLevel> &reading, bool unverified)
{
    if (!reading)
        return tv::tr(u"לחץ להצגת כמות הריבון שנותרה"_s);
    QStringList lines;
    if (reading->name && !reading->name->isEmpty())
        lines << *reading->name;
    lines << reading->printerName;
    if (unverified)
        lines << unverifiedText();
    return lines.join(u'\n');
}

SupplyBar::SupplyBar(int width, int height, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(width, height);
}

// Stores the fraction as given, without clamping, so it has to lie between 0 and 1 for the fill to
// match the track.
void SupplyBar::setLook(double fraction, const QColor &colour)
{
    m_fraction = fraction;
    m_colour = colour;
    update();
}

// Paints the whole track faintly, then the filled part over it in full colour. A 36 pixel bar at
// 0.25 gets a fill 9 pixels wide; in a right-to-left layout moveRight keeps that width and the
// fill spans 27 to 36.
void SupplyBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(m_colour, 0.2));
    p.drawRoundedRect(track, radius, radius);
    QRectF filled = track;
    filled.setWidth(track.width() * m_fraction);
    // The bar fills from the start of the reading direction.
    if (layoutDirection() == Qt::RightToLeft)
        filled.moveRight(track.right());
    p.setBrush(m_colour);
    p.drawRoundedRect(filled, radius, radius);
}

// The details card: made once, its parts shown or hidden as the reading
// changes.
class SupplyDetailsPopup : public QFrame
{
public:
    // Builds each part once, including those that exclude one another. The service is held by
    // reference and has to outlive the card.
    SupplyDetailsPopup(PrinterSupplyService &service, QWidget *parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
        , m_service(service)
    {
        setObjectName(u"supplyDetailsPopup"_s);
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(260);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 60));
        setGraphicsEffect(shadow);

        const AppColorScheme &c = currentAppTheme().colors;
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 14);
        column->setSpacing(8);

        auto *header = new QHBoxLayout;
        auto *icon = new TextLabel(materialIcon(kPrintGlyph), this);
        icon->setFont(materialIconFont(18));
        setTextColour(icon, c.primary);
        header->addWidget(icon);
        auto *title = new TextLabel(tv::tr(u"כמות ריבון"_s), this);
        title->setFont(sized(font(), 14, 600));
        header->addWidget(title, 1);
        m_refresh = new QToolButton(this);
        m_refresh->setObjectName(u"supplyRefresh"_s);
        m_refresh->setAutoRaise(true);
        m_refresh->setFont(materialIconFont(18));
        m_refresh->setText(materialIcon(kRefreshGlyph));
        m_refresh->setCursor(Qt::PointingHandCursor);
        // Only starts the refresh: the card has no connection to the service's changed signal and
        // is updated by the chip calling applyState.
        connect(m_refresh, &QToolButton::clicked, this, [this] { m_service.refresh(true); });
        header->addWidget(m_refresh);
        m_headerSpinner = new SmallSpinner(this);
        header->addWidget(m_headerSpinner);
        column->addLayout(header);

        auto *checking = new QHBoxLayout;
        m_checkingSpinner = new SmallSpinner(this);
        checking->addWidget(m_checkingSpinner);
        m_checking = new TextLabel(tv::tr(u"בודק את מצב המדפסת..."_s), this);
        m_checking->setObjectName(u"supplyChecking"_s);
        checking->addWidget(m_checking, 1);
        column->addLayout(checking);

        m_noData = new TextLabel(tv::tr(u"לא התקבל נתון על כמות הריבון."_s) + u'\n'
                                     + tv::tr(u"ייתכן שהמדפסת אינה מחוברת, או שאינה מדווחת על חומרים מתכלים."_s),
                                 this);
        m_noData->setObjectName(u"supplyNoData"_s);
        m_noData->setWordWrap(true);
        column->addWidget(m_noData);

        auto *nameRow = new QHBoxLayout;
        m_nameIcon = new TextLabel(materialIcon(kInventoryGlyph), this);
        m_nameIcon->setFont(materialIconFont(16));
        nameRow->addWidget(m_nameIcon);
        m_name = new TextLabel(this);
        m_name->setObjectName(u"supplyName"_s);
        m_name->setFont(sized(font(), 13, 600));
        nameRow->addWidget(m_name, 1);
        column->addLayout(nameRow);

        m_bar = new SupplyBar(200, 8, this);
        m_bar->setObjectName(u"supplyPopupBar"_s);
        column->addWidget(m_bar);
        m_amount = new TextLabel(this);
        m_amount->setObjectName(u"supplyAmount"_s);
        column->addWidget(m_amount);
        m_unverified = new TextLabel(unverifiedText(), this);
        m_unverified->setObjectName(u"supplyUnverified"_s);
        m_unverified->setWordWrap(true);
        m_unverified->setFont(sized(font(), 11, 400));
        setTextColour(m_unverified, withOpacity(c.onSurface, 0.55));
        column->addWidget(m_unverified);

        applyState();
    }

    // Derives what is visible from whether there is a reading and whether a refresh runs. No
    // reading while refreshing shows the checking row, no reading at rest the no-data text; a
    // reading shows its details, which stay up during a later refresh.
    void applyState()
    {
        const AppColorScheme &c = currentAppTheme().colors;
        const std::optional<SupplyLevel> &reading = m_service.reading();
        const bool refreshing = m_service.isRefreshing();
        m_refresh->setVisible(!refreshing);
        m_headerSpinner->setVisible(refreshing);

        const bool checking = !reading && refreshing;
        m_checkingSpinner->setVisible(checking);
        m_checking->setVisible(checking);
        m_noData->setVisible(!reading && !refreshing);

        const std::optional<double> fraction = reading ? reading->fraction() : std::nullopt;
        const bool named = reading && reading->name && !reading->name->isEmpty();
        m_name->setVisible(named);
        m_name->setText(named ? *reading->name : QString());
        m_nameIcon->setVisible(named && fraction);
        setTextColour(m_nameIcon, levelColour(reading));
        m_bar->setVisible(bool(fraction));
        m_bar->setLook(fraction.value_or(0), levelColour(reading));

        m_amount->setVisible(bool(reading));
        if (reading) {
            QString amount = supplyAmountText(*reading);
            // Without a fraction and without a count, say that the amount
            // is not known.
            const bool unknown = !fraction && !reading->remaining;
            // A remaining count of 0 is still a known amount, so it keeps its text and the full
            // text colour.
            if (unknown)
                amount = tv::tr(u"כמות לא ידועה"_s);
            m_amount->setText(amount);
            setTextColour(m_amount, unknown ? withOpacity(c.onSurface, 0.55) : c.onSurface);
        }
        m_unverified->setVisible(reading && fraction && m_service.isUnverified());
        // Hidden rows take no space, so the height is fitted again; the chip then moves a visible
        // card to match.
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(box, c.surface);
        p.setPen(QPen(withOpacity(c.outline, 0.2), 1));
        p.drawPath(box);
    }

private:
    PrinterSupplyService &m_service;
    QToolButton *m_refresh = nullptr;
    QWidget *m_headerSpinner = nullptr;
    QWidget *m_checkingSpinner = nullptr;
    QLabel *m_checking = nullptr;
    QLabel *m_noData = nullptr;
    QLabel *m_nameIcon = nullptr;
    QLabel *m_name = nullptr;
    SupplyBar *m_bar = nullptr;
    QLabel *m_amount = nullptr;
    QLabel *m_unverified = nullptr;
};

// Without a service the constructor stops before any child exists, leaving icon, label and bar
// null. showEvent and tap therefore test the service first, and onSupplyChanged is never
// connected.
SupplyLevelChip::SupplyLevelChip(PrinterSupplyService *service, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
{
    setObjectName(u"supplyLevelChip"_s);
    if (!m_service) {
        setVisible(false);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(5);
    m_icon = new TextLabel(materialIcon(kPrintGlyph), this);
    m_icon->setFont(materialIconFont(15));
    row->addWidget(m_icon);
    m_label = new TextLabel(this);
    m_label->setObjectName(u"supplyChipLabel"_s);
    m_label->setFont(sized(font(), 11, 500));
    row->addWidget(m_label);
    m_bar = new SupplyBar(36, 5, this);
    m_bar->setObjectName(u"supplyChipBar"_s);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    onSupplyChanged();
}

// The card is a child of the chip, but is deleted here while the chip is still whole. If none was
// made, delete gets null and does nothing.
SupplyLevelChip::~SupplyLevelChip()
{
    delete m_popup.data();
}

// Starts the automatic refresh on the first show only. m_started keeps later shows from adding a
// second connection, which would run onSupplyChanged twice per change.
void SupplyLevelChip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started || !m_service)
        return;
    m_started = true;
    connect(m_service, &PrinterSupplyService::changed, this, &SupplyLevelChip::onSupplyChanged);
    m_service->ensureAutoRefresh();
}

void SupplyLevelChip::onSupplyChanged()
{
    const std::optional<SupplyLevel> &reading = m_service->reading();
    const QColor colour = levelColour(reading);
    m_label->setText(supplyChipLabel(reading));
    setTextColour(m_label, colour);
    setTextColour(m_icon, colour);
    const std::optional<double> fraction = reading ? reading->fraction() : std::nullopt;
    m_bar->setVisible(bool(fraction));
    m_bar->setLook(fraction.value_or(0), colour);
    setToolTip(supplyChipTooltip(reading, m_service->isUnverified()));
    // A hidden card is brought up to date too; only a visible one is moved, because its new height
    // would otherwise shift its lower edge.
    if (m_popup) {
        m_popup->applyState();
        if (m_popup->isVisible())
            placePopup();
    }
}

// Asks the widget itself, since a popup window also closes on a click outside it, without going
// through tap.
bool SupplyLevelChip::isPopupShown() const
{
    return m_popup && m_popup->isVisible();
}

QWidget *SupplyLevelChip::popup() const
{
    return m_popup;
}

// The refresh is requested before the toggle, so closing the card triggers one as well, and an
// opening card shows the state the request left the service in.
void SupplyLevelChip::tap()
{
    if (!m_service)
        return;
    m_service->refresh(true);
    if (isPopupShown()) {
        m_popup->hide();
        return;
    }
    if (!m_popup)
        m_popup = new SupplyDetailsPopup(*m_service, this);
    // The card is a window of its own and does not take the chip's direction by itself.
    m_popup->setLayoutDirection(layoutDirection());
    m_popup->applyState();
    placePopup();
    m_popup->show();
}

// Acts on release inside the chip, so pressing and then dragging out cancels the tap.
void SupplyLevelChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// Aligns the card with the chip's starting edge, 6 pixels above it. For an 80 pixel chip at (500,
// 900) and a card of 260 by 150, y is 900 - 6 - 150 = 744; x is 500 left-to-right, or 500 + 80 -
// 260 = 320 right-to-left, where both right edges fall at 580.
void SupplyLevelChip::placePopup()
{
    m_popup->adjustSize();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const int x = layoutDirection() == Qt::RightToLeft ? topLeft.x() + width() - m_popup->width() : topLeft.x();
    m_popup->move(x, topLeft.y() - 6 - m_popup->height());
}

} // namespace tv
