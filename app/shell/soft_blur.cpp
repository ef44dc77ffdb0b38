/*
 * Softens an image in place by averaging along rows and then along columns, three times over.
 * softBlur settles the pixel format and the radius first, because boxPass reads raw 32-bit pixels
 * and needs a window of odd width.
 */
#include "app/shell/soft_blur.h"

#include <QtMath>

#include <vector>

namespace tv {

namespace {

// One box pass along rows (or columns), radius r, edges clamped.
void boxPass(QImage &image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<quint32> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        // The line is copied because averages overwrite pixels that the sliding window must still
        // subtract.
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = pixel(i);
        int sum[4] = {0, 0, 0, 0};
        auto addPixel = [&](int i, int sign) {
            const QRgb p = line[size_t(qBound(0, i, length - 1))];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i)
            addPixel(i, 1);
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            addPixel(i - radius, -1);
            addPixel(i + radius + 1, 1);
        }
    }
}

} // namespace

void softBlur(QImage &image, qreal sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    // Premultiplied colours can be averaged channel by channel without transparent pixels tinting
    // their neighbours.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of this width have the variance of a Gaussian of sigma.
    const qreal ideal = qSqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    // For sigma 4, ideal is the root of 65, about 8.06, giving radius 4 and a window of 9. The
    // lower bound of 1 keeps a tiny positive sigma from becoming a pass that changes nothing.
    const int radius = qMax(1, qRound((ideal - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
}

} // namespace tv
