#pragma once

// The straightening ruler of a photo's cell: a scale of whole degrees that
// slides under a fixed centre mark, 7 px per degree, so a drag moves the
// scale with the pointer.

#include <QColor>

class QPainter;

namespace tv {

class RotationRulerPainter
{
public:
    static constexpr double kPixelsPerDegree = 7;

    RotationRulerPainter(double angle, double range, QColor color);

    void paint(QPainter &painter, double width) const;
    // True when a painter with these values would draw something else.
    bool shouldRepaint(const RotationRulerPainter &old) const;

private:
    double m_angle;
    double m_range;
    QColor m_color;
};

} // namespace tv
