/*
 * Draws plain text in the widget's layout direction and cuts it to a set number of lines.
 * m_maxLines steers everything: 0 leaves wrapping and size to QLabel, 1 gives a single elided
 * line, and more gives wrapped lines with the last one elided. shownLines() works out the lines
 * for the current width, paintEvent() draws them, and the size hints cap the height to match.
 */
#include "app/core/text_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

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

void TextLabel::setElided(int maxLines)
{
    m_maxLines = std::max(0, maxLines);
    // Follows the line count both ways: setElided(0) or setElided(1) also turns off word wrap set
    // earlier.
    setWordWrap(m_maxLines > 1);
    updateGeometry();
    update();
}

// QLabel's margin() is not part of contentsRect(), so it is taken off separately.
QRect TextLabel::textArea() const
{
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    return area;
}

QStringList TextLabel::shownLines() const
{
    const QString shown = text();
    if (m_maxLines == 0 || shown.isEmpty())
        return {shown};
    const QFontMetrics metrics = fontMetrics();
    const int width = std::max(1, textArea().width());
    // Line breaks become spaces, as everything must fit on one line.
    if (m_maxLines == 1)
        return {metrics.elidedText(QString(shown).replace(u'\n', u' '), Qt::ElideRight, width)};
    // Lines broken as the word wrap breaks them; what does not fit on the
    // last one is cut there.
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, and elidedText() cuts it only if it
        // is too wide. With m_maxLines 3, two lines are kept as wrapped and the third starts at
        // this line's first character.
        if (lines.size() == m_maxLines - 1) {
            lines << metrics.elidedText(shown.mid(line.textStart()).replace(u'\n', u' '), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space left at the break, which would shift right-aligned or centred
        // lines.
        lines << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize TextLabel::minimumSizeHint() const
{
    if (m_maxLines == 0)
        return QLabel::minimumSizeHint();
    // As narrow as the ellipsis, as high as the lines it may show.
    const QMargins frame = contentsMargins();
    return {fontMetrics().horizontalAdvance(u'…') + frame.left() + frame.right() + 2 * margin(), linesHeight(1)};
}

int TextLabel::linesHeight(int lines) const
{
    const QMargins frame = contentsMargins();
    return lines * fontMetrics().lineSpacing() + frame.top() + frame.bottom() + 2 * margin();
}

QSize TextLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    if (m_maxLines <= 1)
        return full;
    // A cap, not a fixed height: with three lines of spacing 18 and no margins, a full height of
    // 90 becomes 54, while 36 stays 36.
    return {full.width(), std::min(full.height(), linesHeight(m_maxLines))};
}

int TextLabel::heightForWidth(int width) const
{
    const int full = QLabel::heightForWidth(width);
    return m_maxLines > 1 ? std::min(full, linesHeight(m_maxLines)) : full;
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
    const QRect area = textArea();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Swaps left and right in a right-to-left layout, unless the alignment is marked absolute.
    int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    // Without a forced direction the text's own letters would decide it.
    flags |= rtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    if (m_maxLines > 0) {
        // The lines are already broken to the width, so no word-wrap flag is passed; wrapping
        // again could add lines.
        style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shownLines().join(u'\n'),
                              foregroundRole());
        return;
    }
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
}

} // namespace tv
