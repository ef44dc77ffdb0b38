/*
 * Lays out the event counters from the left edge and paints the logo, or the title, in what
 * remains. The look is fixed at construction; a resize decides between compact and full items.
 * rebuildItems makes the buttons and ends in placeParts, which sets m_rowWidth, and logoRect and
 * paintEvent work from that width. Clicks on the cost and reset items are passed on as the
 * header's own signals.
 */
#include "app/shell/event_counter_header.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The logo ships beside the app library as a data asset; a build without it
// shows the product name instead.
QImage loadLogo()
{
    // applicationDirPath needs a running application object. A missing or unreadable file gives a
    // null image, which paintEvent tests for.
    const QString path = QCoreApplication::applicationDirPath() + u"/data/assets/images/TessaVoraLogo.png"_s;
    return QImage(path);
}

} // namespace

EventCounterHeader::EventCounterHeader(EventCounterLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_scroll(new QScrollArea(this))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
    , m_logo(loadLogo())
{
    setObjectName(u"eventCounterHeader"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(56);
    // Reads m_look because the look parameter has already been moved from.
    setAccessibleName(m_look.title);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its natural width, set in placeParts, instead of being squeezed into the
    // viewport; that is what leaves something to scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // Hands the row, created without a parent, over to the scroll area, which deletes it from then
    // on.
    m_scroll->setWidget(m_row);
    rebuildItems();
}

// Replaces all the items, so pointers obtained earlier from items() dangle afterwards. The buttons
// are deleted at once, which means this must not run inside a button's own clicked signal.
void EventCounterHeader::rebuildItems()
{
    // takeAt gives up ownership of the layout item, so it is freed here with its widget. Spacing
    // entries have no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Has to be empty before the items are added, because add takes an empty list to mean the
    // first item, which gets no spacing before it.
    m_items.clear();
    const QString pagesText = tv::tr(u"דפים הודפסו: {0}"_s, {QString::number(m_look.pagesPrinted)});
    const QString costText = tv::tr(u"עלות: {0}{1}"_s, {m_look.currencySymbol, m_look.costText});
    const QString resetText = tv::tr(u"איפוס אירוע"_s);
    const Qt::LayoutDirection textDirection = appTextDirection();
    // A negative spacingBefore stands for the usual 8 units. The direction is set on each button,
    // so its text follows the language whatever direction the row has.
    auto add = [&](ChromeButton *item, const QString &name, int spacingBefore) {
        item->setObjectName(name);
        item->setLayoutDirection(textDirection);
        if (!m_items.isEmpty())
            m_rowLayout->addSpacing(spacingBefore >= 0 ? spacingBefore : 8);
        m_rowLayout->addWidget(item);
        // Not left to Qt's deferred show: the row's width is measured at
        // once, and a widget not yet shown counts as empty.
        item->show();
        m_items << item;
    };
    if (m_look.showPagesPrinted) {
        ChromeButton *pages = m_compact
            ? new ChromeButton(ChromeButton::Kind::outlinedChip, 0xF2CE, 16, QString::number(m_look.pagesPrinted))
            : new ChromeButton(ChromeButton::Kind::outlinedChip, 0, 16, pagesText);
        // The compact item drops its wording, so the full sentence moves to the tooltip.
        if (m_compact)
            pages->setToolTip(pagesText);
        add(pages, u"pagesPrintedChip"_s, -1);
    }
    if (m_look.showCost) {
        ChromeButton *cost = m_compact
            ? new ChromeButton(ChromeButton::Kind::actionChip, 0xE21A, 16, m_look.currencySymbol + m_look.costText)
            : new ChromeButton(ChromeButton::Kind::actionChip, 0xE21A, 16, costText);
        if (m_compact)
            cost->setToolTip(costText);
        connect(cost, &QAbstractButton::clicked, this, &EventCounterHeader::costTapped);
        add(cost, u"costChip"_s, m_compact ? 4 : -1);
    }
    if (m_look.showResetEvent) {
        ChromeButton *reset = m_compact ? new ChromeButton(ChromeButton::Kind::icon, 0xE531, 18)
                                        : new ChromeButton(ChromeButton::Kind::text, 0xE531, 18, resetText);
        if (m_compact)
            reset->setToolTip(resetText);
        connect(reset, &QAbstractButton::clicked, this, &EventCounterHeader::resetEventRequested);
        add(reset, u"resetEventButton"_s, -1);
    }
    m_row->adjustSize();
    placeParts();
}

// The viewport is capped at the header's width while the row inside keeps its full one. With a
// 500-unit row in a 380-unit header, 380 units show and the rest is reached by scrolling.
void EventCounterHeader::placeParts()
{
    m_rowWidth = qMin(m_row->sizeHint().width(), width());
    if (m_items.isEmpty())
        m_rowWidth = 0;
    m_row->resize(m_row->sizeHint().width(), height());
    m_scroll->setGeometry(0, 0, m_rowWidth, height());
    update();
}

// A 300-unit row in a 900-unit header leaves 600 for the logo; in a 500-unit header it leaves 200,
// under the minimum of 264, so the result is empty and nothing is painted.
QRect EventCounterHeader::logoRect() const
{
    const int left = m_rowWidth;
    const int free = width() - left;
    if (free < kLogoMinWidth)
        return QRect();
    return QRect(left, 0, free, height());
}

void EventCounterHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < kCompactBelow;
    // The constructor built its items before the width was known, so the first resize rebuilds
    // them in either case. Later ones do so only when 400 is crossed, 400 itself counting as full
    // size. rebuildItems already places the parts, hence the return.
    if (compact != m_compact || !m_built) {
        m_compact = compact;
        m_built = true;
        rebuildItems();
        return;
    }
    placeParts();
}

void EventCounterHeader::paintEvent(QPaintEvent *)
{
    const QRect area = logoRect();
    if (area.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_logo.isNull()) {
        // Fits the image into the free width and 24 units of height with its proportions kept: 480
        // by 96 in a 600-unit area becomes 120 by 24.
        const QSize size = m_logo.size().scaled(area.width(), 24, Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(area.center());
        p.drawImage(target, m_logo);
        return;
    }
    const TextStyle style = currentAppTheme().text.titleMedium;
    QFont font = style.font(this->font());
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(style.color);
    p.drawText(area, Qt::AlignCenter, m_look.title);
}

void EventCounterHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tv
