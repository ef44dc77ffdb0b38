#pragma once

// The small banner at the top of an empty event's start view: the laptop
// emblem, the product's welcome lines and the pulsing AI sparkle.

#include <QWidget>

namespace tv {

class WelcomeCard : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

} // namespace tv
