/*
 * Places widgets by hand rather than through a QLayout. Filling items moves nothing by itself, so
 * relayout() has to follow a change to the list; a resize of the box runs it too.
 */
#pragma once

// What the studio's tabs share: a box whose children flow in rows that
// wrap, in the reading direction, and plain-text labels.

#include <QLabel>
#include <QWidget>

namespace tv {

class AiFlowBox : public QWidget
{
public:
    explicit AiFlowBox(int gap, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_gap(gap)
    {
    }
    QList<QWidget *> items;

    void relayout()
    {
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        const int available = std::max(1, width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (QWidget *item : items) {
            if (item->isHidden())
                continue;
            const QSize size = item->size().isEmpty() ? item->sizeHint() : item->size();
            item->resize(size);
            // In a box 100 wide with gap 8, a 60 wide item leaves x at 68, and a 50 wide one then
            // wraps. Without x > 0, a first item wider than the box would wrap too.
            if (x > 0 && x + size.width() > available) {
                x = 0;
                y += rowHeight + m_gap;
                rowHeight = 0;
            }
            item->move(rtl ? available - x - size.width() : x, y);
            x += size.width() + m_gap;
            rowHeight = std::max(rowHeight, size.height());
        }
        // The rows' total height becomes the minimum, so a surrounding layout gives the wrapped
        // rows room.
        setMinimumHeight(y + rowHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    int m_gap;
};

inline QLabel *aiPlainLabel(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace tv
