#pragma once

// A modal dialog of the AI screens: a frameless window over the whole of
// its context's window, painted with a veil, holding one card. Qt gives a
// modal dialog no "click outside"; here the veil is that outside, so a
// dialog that allows it closes on a click there and says so.

#include <QDialog>

#include <functional>

namespace tv {

class AiVeilDialog : public QDialog
{
    Q_OBJECT
public:
    // cardRect: where the card goes for a size of the window.
    AiVeilDialog(QWidget *context, QColor veil, bool closesOnOutsideClick, std::function<QRect(QSize)> cardRect);

    // The card the content goes into; rounded at 16 and clipped.
    QWidget *card() const { return m_card; }
    // True when the last close came from a click on the veil.
    bool closedByOutsideClick() const { return m_outside; }

    // Follows the context window's geometry while open.
    void placeOverContext();

signals:
    void outsideClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_veil;
    bool m_closesOnOutside;
    bool m_outside = false;
    std::function<QRect(QSize)> m_cardRect;
    QWidget *m_card = nullptr;
    QWidget *m_context = nullptr;
};

} // namespace tv
