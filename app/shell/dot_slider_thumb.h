#pragma once

// A plain white dot with a soft shadow, the thumb of the app's sliders:
// DotSliderStyle draws it in place of the style's handle.

#include <QPainter>
#include <QProxyStyle>

namespace tv {

struct DotSliderThumb
{
    static constexpr qreal kRadius = 7;
    // The drawing fits a 14 by 14 square; the shadow needs a few more
    // units around and below it.
    static QSize layoutSize() { return QSize(20, 20); }
    static void paint(QPainter &painter, const QPointF &centre);
};

class DotSliderStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};

} // namespace tv
