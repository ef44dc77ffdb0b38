#pragma once

// Dims the screen around one highlighted control, with a ring that grows
// away from it and fades as pulse runs from 0 to 1.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <optional>

namespace tv {

struct SpotlightOverlayPainter
{
    std::optional<QRectF> target;
    double pulse = 0;
    QColor accent;

    // The hole around the target and the pulse ring, as rounded rectangles.
    struct RoundedRect
    {
        QRectF rect;
        qreal radius = 0;
    };
    RoundedRect hole() const;
    RoundedRect ring() const;
    double ringOpacity() const;

    bool shouldRepaint(const SpotlightOverlayPainter &previous) const;
    void paint(QPainter &painter, const QSizeF &size) const;
};

} // namespace tv
