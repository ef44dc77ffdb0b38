/*
 * Replaces the handle of a slider with a painted dot while the base style keeps drawing the rest.
 * The style reports its own handle size through pixelMetric, the base style lays the handle out
 * from that, and drawComplexControl centres the dot in the resulting rectangle.
 */
#include "app/shell/dot_slider_thumb.h"

#include "app/shell/soft_blur.h"

#include <QStyleOptionSlider>

namespace tv {

void DotSliderThumb::paint(QPainter &p, const QPointF &centre)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is painted on its own small layer and softened (sigma 3).
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Room for the blur to fade out: three times its sigma of 3 is 9, just inside 10. The layer is
    // thus 34 units square, or 68 pixels at a ratio of 2.
    const int pad = 10;
    const QSizeF layerSize(2 * (kRadius + pad), 2 * (kRadius + pad));
    QImage shadow((layerSize * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The inner scope ends this painter before softBlur works on the image.
        QPainter sp(&shadow);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.scale(ratio, ratio);
        sp.setPen(Qt::NoPen);
        sp.setBrush(QColor(0, 0, 0, qRound(0.35 * 255)));
        sp.drawEllipse(QPointF(kRadius + pad, kRadius + pad), kRadius, kRadius);
    }
    softBlur(shadow, 3 * ratio);
    // Set after painting, since the painter above was scaled by hand; set earlier, the ratio would
    // be applied twice. Here it makes the image draw at 34 units again.
    shadow.setDevicePixelRatio(ratio);
    p.drawImage(centre + QPointF(0, 1) - QPointF(kRadius + pad, kRadius + pad), shadow);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, kRadius, kRadius);
    p.setPen(QPen(QColor(0, 0, 0, qRound(0.18 * 255)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, kRadius, kRadius);
    p.restore();
}

void DotSliderStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                        const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_Slider || !slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Works on a copy because the option is const. Without the handle flag the base style leaves
    // its own handle out, and the original option still says whether one was asked for.
    QStyleOptionSlider groove = *slider;
    groove.subControls = slider->subControls & ~SC_SliderHandle;
    QProxyStyle::drawComplexControl(control, &groove, painter, widget);
    if (slider->subControls & SC_SliderHandle) {
        const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        DotSliderThumb::paint(*painter, QRectF(handle).center());
    }
}

// Both metrics give 20, so the handle area is square and leaves 3 units around the 14-unit dot.
int DotSliderStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_SliderLength || metric == PM_SliderThickness)
        return DotSliderThumb::layoutSize().width();
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace tv
