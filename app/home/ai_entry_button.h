#pragma once

// The "AI" pill at the end of the home toolbar, which opens the AI studio.
// Its object name "aiButton" is what the AI tour looks for on screen; its
// click is its owner's to hear.

#include <QAbstractButton>

namespace tv {

class AiEntryButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AiEntryButton(QWidget *parent = nullptr);

    // The toolbar draws its row smaller on a narrow window: the pill keeps
    // its natural layout and is painted at this scale (at most 1).
    void setContentScale(double scale);
    double contentScale() const { return m_scale; }
    QSize naturalSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont labelFont() const;

    double m_scale = 1.0;
    bool m_hovered = false;
};

} // namespace tv
