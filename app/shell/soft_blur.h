#pragma once

// A Gaussian-like blur for glows and shadows: Qt Widgets has no blurred
// paint (its own blur is private API), so layers are painted into an image
// and softened here with three box passes.

#include <QImage>

namespace tv {

// image is converted to premultiplied ARGB32 if it is not; sigma in pixels.
void softBlur(QImage &image, qreal sigma);

} // namespace tv
