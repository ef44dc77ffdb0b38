#pragma once

// A plain-text label laid out in its page's direction. Qt gives a plain
// QLabel the direction of its own text, so a Hebrew name stays right-aligned
// on an English page and an English file name left-aligned on a Hebrew one;
// here the paragraph direction and the leading alignment come from the
// widget's layout direction (the language), whatever the script of the
// text. Use it for every plain text a page shows.

#include <QLabel>

namespace tv {

class TextLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TextLabel(QWidget *parent = nullptr);
    explicit TextLabel(const QString &text, QWidget *parent = nullptr);

    // Cut with an ellipsis at the end of the last of at most maxLines
    // lines when the text does not fit the width (0: never cut, the
    // default). A cut label may be squeezed narrower than its text.
    void setElided(int maxLines = 1);
    int elidedLines() const { return m_maxLines; }
    // The lines as drawn at the label's width, ellipsis included.
    QStringList shownLines() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea() const;
    int linesHeight(int lines) const;
    int m_maxLines = 0;
};

} // namespace tv
