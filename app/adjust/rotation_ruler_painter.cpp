/*
 * Draws a degree scale that shifts with the angle beneath a fixed centre mark. The paint method
 * works out which whole degrees can fall inside the width, draws their ticks and labels, and draws
 * the mark last so that it lies on top. The caller's painter state is restored at the end.
 */
#include "app/adjust/rotation_ruler_painter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tv {

RotationRulerPainter::RotationRulerPainter(double angle, double range, QColor color)
    : m_angle(angle)
    , m_range(range)
    , m_color(color)
{
}

void RotationRulerPainter::paint(QPainter &painter, double width) const
{
    const double step = kPixelsPerDegree;
    const double centre = width / 2;
    // For a width of 280 the centre is 140 and n is 20. An angle of 3.5 then gives degrees -18 to
    // 25, at least one spare on either side, so ticks at the edges are not missed.
    const int n = int(std::ceil(centre / step));
    const int first = int(std::floor(m_angle - (n + 1)));
    const int last = int(std::ceil(m_angle + n + 1));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Degrees read left to right on every page: a Hebrew page would turn
    // "-15" into "15-".
    painter.setLayoutDirection(Qt::LeftToRight);
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    for (int j = first; j <= last; ++j) {
        // The scale ends at the range, leaving the space beyond it empty.
        if (j < -m_range || j > m_range)
            continue;
        // At angle 3.5 and centre 140, degree 5 lands at 150.5.
        const double x = (j - m_angle) * step + centre;
        if (x < -2 || x > width + 2)
            continue;
        const bool major = j % 5 == 0;
        QColor tick(255, 255, 255);
        tick.setAlphaF(major ? 0.6f : 0.28f);
        painter.setPen(QPen(tick, major ? 1.2 : 1.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, 3), QPointF(x, 3 + (major ? 9 : 5)));
        if (major) {
            painter.setPen(QColor(255, 255, 255, 153));
            const QRectF label(x - 12, 12.5, 24, 10);
            painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextForceLeftToRight, QString::number(j));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(centre - 1, 1, 2, 14), 1, 1);
    QPainterPath triangle;
    triangle.moveTo(centre - 4, 0);
    triangle.lineTo(centre + 4, 0);
    triangle.lineTo(centre, 5);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    painter.restore();
}

bool RotationRulerPainter::shouldRepaint(const RotationRulerPainter &old) const
{
    return old.m_angle != m_angle || old.m_color != m_color;
}

} // namespace tv
