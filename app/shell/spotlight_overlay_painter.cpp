/*
 * Works out the spotlight's shapes from target and pulse on demand and paints them over the given
 * area. Without a target the area is dimmed evenly; with one, a rounded hole is cut from the
 * dimming, outlined in white, and the ring is drawn last.
 */
#include "app/shell/spotlight_overlay_painter.h"

#include <QPainterPath>

namespace tv {

namespace {
const QColor kDim(0, 0, 0, qRound(0.62 * 255));
}

SpotlightOverlayPainter::RoundedRect SpotlightOverlayPainter::hole() const
{
    if (!target)
        return {};
    return {target->adjusted(-6, -6, 6, 6), 14};
}

SpotlightOverlayPainter::RoundedRect SpotlightOverlayPainter::ring() const
{
    if (!target)
        return {};
    // At pulse 0 the ring lies 10 outside the target with radius 18; at pulse 1, 24 outside with
    // radius 32.
    const qreal grow = 10 + 14 * pulse;
    return {target->adjusted(-grow, -grow, grow, grow), 18 + 14 * pulse};
}

double SpotlightOverlayPainter::ringOpacity() const
{
    return 0.9 * (1.0 - pulse);
}

bool SpotlightOverlayPainter::shouldRepaint(const SpotlightOverlayPainter &previous) const
{
    return target != previous.target || pulse != previous.pulse || accent != previous.accent;
}

void SpotlightOverlayPainter::paint(QPainter &p, const QSizeF &size) const
{
    const QRectF all(QPointF(0, 0), size);
    if (!target) {
        p.fillRect(all, kDim);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const RoundedRect h = hole();
    QPainterPath holePath;
    holePath.addRoundedRect(h.rect, h.radius, h.radius);
    QPainterPath dimmed;
    dimmed.addRect(all);
    p.fillPath(dimmed.subtracted(holePath), kDim);

    // A brush left on the painter would fill the hole.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3));
    p.drawPath(holePath);

    const RoundedRect r = ring();
    QColor ringColour = accent;
    ringColour.setAlphaF(float(ringOpacity() * accent.alphaF()));
    p.setPen(QPen(ringColour, 3));
    p.drawRoundedRect(r.rect, r.radius, r.radius);
}

} // namespace tv
