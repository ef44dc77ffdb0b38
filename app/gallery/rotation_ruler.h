#pragma once

// The ruler the photo of a cell is straightened on: a drag to the right
// turns the photo counter-clockwise, 7 px per degree, within the range; a
// turn under 0.4 degrees is reported as none, so the photo snaps straight.
// A double click resets it.

#include <QColor>
#include <QWidget>

#include <functional>

namespace tv {

class RotationRuler : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kRange = 15;
    static constexpr double kDeadZone = 0.4;

    RotationRuler(std::function<void(double)> onChanged, std::function<void()> onReset, QWidget *parent = nullptr);

    void setValue(double degrees);
    void setColor(const QColor &color);
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::function<void(double)> m_onChanged;
    std::function<void()> m_onReset;
    double m_value = 0;
    QColor m_color;
    bool m_dragging = false;
    double m_dragAngle = 0;
    double m_lastX = 0;
};

} // namespace tv
