#pragma once

// The small laptop emblem at the start of the home screen's welcome card.
// For now a still laptop glyph in the primary colour; the hovering,
// barrel-rolling model comes with its own issue and keeps this size.

#include <QWidget>

namespace tv {

class LaptopIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 24;

    explicit LaptopIcon(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

} // namespace tv
