/*
 * Arranges items in rows, starting a new one when the next item no longer fits. Measuring and
 * arranging both go through place, so the height reported for a width matches the rows then laid
 * out.
 */
#include "app/shell/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace tv {

FlowLayout::FlowLayout(int hSpacing, int vSpacing, QWidget *parent)
    : QLayout(parent)
    , m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and frees them here, which does not delete the widgets they hold. The
// loop ends when takeAt returns null.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items << item;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

// The widest and the tallest minimum combined: 80 by 20 and 50 by 30 give 80 by 30. Items that
// count as empty, such as hidden widgets, are left out.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Returns the height used. Three 40 by 20 items with spacings of 8 in a width of 100 start at 0,
// 48 and 96; the third would end at 136, so it wraps to y 28 and the height is 48.
int FlowLayout::place(const QRect &rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(std::max(rect.width(), 1), QWIDGETSIZE_MAX));
        // The first test keeps a row's first item from wrapping and leaving an empty row.
        // QRect::right is one less than the true edge, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (apply) {
            QRect geometry(QPoint(x, y), hint);
            // Rows are worked out left to right and mirrored here: in 0 to 99, an item at 0 to 39
            // moves to 60 to 99.
            if (rtl)
                geometry.moveLeft(rect.x() + rect.right() - geometry.right());
            item->setGeometry(geometry);
        }
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace tv
