#pragma once

// The small buttons of the title bar, painted from the current theme: a
// plain or filled icon button, an outlined chip, an action chip in the
// primary-container colours, and a text button with a leading icon. Their
// text runs in the language's direction even inside the left-to-right bar.

#include <QAbstractButton>

namespace tv {

class ChromeButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { icon, filledIcon, outlinedChip, actionChip, text };

    ChromeButton(Kind kind, char32_t icon, int iconSize, const QString &text = QString(), QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    char32_t icon() const { return m_icon; }
    // Icon buttons are at least this square (the zoom buttons ask for 32).
    void setMinimumSide(int side)
    {
        m_minimumSide = side;
        updateGeometry();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont labelFont() const;

    Kind m_kind;
    char32_t m_icon;
    int m_iconSize;
    int m_minimumSide = 40;
    bool m_hovered = false;
};

} // namespace tv
