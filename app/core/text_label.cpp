#include "app/core/text_label.h"

#include <QPainter>
#include <QStyle>

namespace tv {

TextLabel::TextLabel(QWidget *parent)
    : TextLabel(QString(), parent)
{
}

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    // User texts and file names are never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    // Selectable text is drawn by QLabel's own text control.
    if (text().isEmpty() || textFormat() != Qt::PlainText || (textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    flags |= rtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
}

} // namespace tv
