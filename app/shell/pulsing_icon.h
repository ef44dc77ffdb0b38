#pragma once

// An icon that gently grows and shrinks, forth and back without end, about
// its centre.

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>

namespace tv {

class PulsingIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHalfPeriod {900};
    static constexpr double kSmallest = 0.82;
    static constexpr double kLargest = 1.18;

    PulsingIcon(char32_t icon, const QColor &color, int size, QWidget *parent = nullptr);

    // The scale at a time since the start: smallest at 0, largest at 900 ms,
    // smallest again at 1800 ms, eased at both ends.
    static double scaleAt(std::chrono::milliseconds sinceStart);

    double scale() const { return m_scale; }
    bool isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    QColor m_color;
    int m_size;
    double m_scale = kSmallest;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace tv
