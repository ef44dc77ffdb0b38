/*
 * Turns three tweaks into a 4 x 5 colour matrix and multiplies it into the pixels of a PNG held in
 * memory. Only the three colour rows are applied, because each pixel's alpha is copied across
 * unchanged.
 */
#include "app/printprep/frame_baking.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace tv {

FrameMatrix frameTweakMatrix(double brightness, double saturation, double temperature)
{
    // Saturation -1..1 becomes a factor of 0.35..1.65. The three weights of a colour row add up to
    // 1 at every factor, so grey stays grey.
    const double k = saturation * 0.65 + 1;
    const double b0 = brightness * 0.65 * 255;
    const double t = temperature * 0.65;
    // clang-format off
    return {0.2126 + 0.7874 * k, 0.7152 * (1 - k),     0.0722 * (1 - k),     0, b0 + 40 * t,
            0.2126 * (1 - k),    0.7152 + 0.2848 * k,  0.0722 * (1 - k),     0, b0 + 10 * t,
            0.2126 * (1 - k),    0.7152 * (1 - k),     0.0722 + 0.9278 * k,  0, b0 - 50 * t,
            0,                   0,                    0,                    1, 0};
    // clang-format on
}

QByteArray bakeColorMatrixJob(const QByteArray &frameBytes, const FrameMatrix &m)
{
    QImage image;
    if (!image.loadFromData(frameBytes, "PNG"))
        return frameBytes;
    // The loop reads each scan line as QRgb values, which needs 32 bits per pixel and colour that
    // is not premultiplied by alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Clamped because qRgba keeps only the low 8 bits: 260 would otherwise wrap to 4.
    auto channel = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p);
            const double g = qGreen(p);
            const double b = qBlue(p);
            line[x]
                = qRgba(channel(m[0] * r + m[1] * g + m[2] * b + m[4]), channel(m[5] * r + m[6] * g + m[7] * b + m[9]),
                        channel(m[10] * r + m[11] * g + m[12] * b + m[14]), qAlpha(p));
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Qt's PNG quality 40 is zlib level 6.
    if (!image.save(&buffer, "PNG", 40))
        return frameBytes;
    return out;
}

} // namespace tv
