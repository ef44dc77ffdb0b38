/*
 * Turns a horizontal mouse drag into an angle and hands it to a callback. A left press copies the
 * shown value into a separate drag angle, moves shift and clamp that copy, and a release or double
 * click ends the drag. The drag never changes the shown value, so the owner has to call setValue
 * for the drawing to follow.
 */
#include "app/gallery/rotation_ruler.h"

#include "app/adjust/rotation_ruler_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tv {

RotationRuler::RotationRuler(std::function<void(double)> onChanged, std::function<void()> onReset, QWidget *parent)
    : QWidget(parent)
    , m_onChanged(std::move(onChanged))
    , m_onReset(std::move(onReset))
    , m_color(Qt::white)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void RotationRuler::setValue(double degrees)
{
    if (degrees == m_value)
        return;
    m_value = degrees;
    update();
}

void RotationRuler::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void RotationRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    RotationRulerPainter(m_value, kRange, m_color).paint(p, width());
}

void RotationRuler::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragAngle = m_value;
    m_lastX = event->position().x();
    event->accept();
}

void RotationRuler::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_dragging)
        return;
    const double dx = event->position().x() - m_lastX;
    m_lastX = event->position().x();
    if (dx == 0)
        return;
    // Moving from x 100 to 114 gives dx 14, which at 7 px per degree lowers the angle by 2.
    m_dragAngle = std::clamp(m_dragAngle - dx / RotationRulerPainter::kPixelsPerDegree, -kRange, kRange);
    // The drag angle itself stays unrounded, so small moves add up: 0.3 is reported as 0, a
    // further 0.2 as 0.5.
    const double reported = std::abs(m_dragAngle) < kDeadZone ? 0.0 : m_dragAngle;
    if (m_onChanged)
        m_onChanged(reported);
}

void RotationRuler::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

void RotationRuler::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
    if (m_onReset)
        m_onReset();
}

} // namespace tv
