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

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tv
