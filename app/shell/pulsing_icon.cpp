/*
 * Draws one icon glyph whose size swings around the widget's centre. A looping animation counts
 * milliseconds through one period, scaleAt turns each count into a scale, and paintEvent draws
 * with the last scale stored. The animation starts in the constructor.
 */
#include "app/shell/pulsing_icon.h"

#include "app/shell/material_icons.h"

#include <QEasingCurve>
#include <QPainter>

namespace tv {

namespace {

// The ease-in-out cubic with control points (0.42, 0) and (0.58, 1).
const QEasingCurve &pulseCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

} // namespace

PulsingIcon::PulsingIcon(char32_t icon, const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_size(size)
{
    // One animation over a whole forth-and-back period, mapped onto the
    // curve both ways by scaleAt, so the two halves are mirror images.
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0);
    // The end value equals the duration, so under the default linear easing the animated value is
    // the elapsed time in milliseconds, 0 to 1800.
    m_animation->setEndValue(int(2 * kHalfPeriod.count()));
    m_animation->setDuration(int(2 * kHalfPeriod.count()));
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = scaleAt(std::chrono::milliseconds(value.toInt()));
        update();
    });
    m_animation->start();
}

double PulsingIcon::scaleAt(std::chrono::milliseconds sinceStart)
{
    const qint64 period = 2 * kHalfPeriod.count();
    qint64 t = sinceStart.count() % period;
    // The remainder keeps the sign of the time: -450 stays -450 and becomes 1350 here.
    if (t < 0)
        t += period;
    const double half = double(kHalfPeriod.count());
    // At 450 ms and at 1350 ms this is 0.5; the symmetric curve keeps 0.5, and the scale is 0.82 +
    // 0.36 * 0.5 = 1.0.
    const double forth = t <= kHalfPeriod.count() ? double(t) / half : double(period - t) / half;
    return kSmallest + (kLargest - kSmallest) * pulseCurve().valueForProgress(forth);
}

QSize PulsingIcon::sizeHint() const
{
    // Room for the largest scale.
    const int side = int(std::ceil(m_size * kLargest));
    return QSize(side, side);
}

void PulsingIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The origin must move to the centre before scaling, or the icon would grow away from the top
    // left corner.
    p.translate(QRectF(rect()).center());
    p.scale(m_scale, m_scale);
    p.setPen(m_color);
    p.setFont(materialIconFont(m_size));
    p.drawText(QRectF(-m_size, -m_size, 2.0 * m_size, 2.0 * m_size), Qt::AlignCenter, materialIcon(m_icon));
}

} // namespace tv
