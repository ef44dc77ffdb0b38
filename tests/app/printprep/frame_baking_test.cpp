/*
 * Checks that baking a colour matrix into a PNG shifts its colours, clamps them at 255 and leaves
 * alpha alone. Each case encodes a small flat picture, runs it through bakeColorMatrixJob with a
 * matrix from frameTweakMatrix, and decodes the result to read one pixel. Input that cannot be
 * decoded must come back byte for byte.
 */
#include "app/printprep/frame_baking.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace tv {
namespace {

QByteArray png(QColor colour)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(FrameBaking, TweaksMoveTheColourAndKeepTheAlpha)
{
    struct Row
    {
        const char *tag;
        double brightness, saturation, temperature;
        QColor in;
        QColor out;
    } rows[] = {
        {"no tweak", 0, 0, 0, QColor(100, 150, 200, 128), QColor(100, 150, 200, 128)},
        // 0.5 x 0.65 x 255 = 82.9 on every channel.
        {"brightness", 0.5, 0, 0, QColor(100, 100, 100, 255), QColor(183, 183, 183, 255)},
        {"brightness clamps", 1, 0, 0, QColor(200, 200, 200, 255), QColor(255, 255, 255, 255)},
        // Warmer: +40T on red, +10T on green, -50T on blue, T = 0.65.
        {"temperature", 0, 0, 1, QColor(100, 100, 100, 255), QColor(126, 107, 68, 255)},
        {"no saturation leaves grey grey", 0, -1, 0, QColor(90, 90, 90, 200), QColor(90, 90, 90, 200)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QByteArray baked
            = bakeColorMatrixJob(png(row.in), frameTweakMatrix(row.brightness, row.saturation, row.temperature));
        QImage image;
        ASSERT_TRUE(image.loadFromData(baked, "PNG"));
        // Pixel 1,0 is the second of the two, so a bake that stops after the first is caught.
        const QColor got = image.convertToFormat(QImage::Format_ARGB32).pixelColor(1, 0);
        // Colours may be off by 1 from rounding, as in 100 - 32.5 = 67.5 for blue; alpha must
        // match exactly.
        EXPECT_NEAR(got.red(), row.out.red(), 1);
        EXPECT_NEAR(got.green(), row.out.green(), 1);
        EXPECT_NEAR(got.blue(), row.out.blue(), 1);
        EXPECT_EQ(got.alpha(), row.out.alpha());
    }
    const QByteArray notPng("not a picture");
    EXPECT_EQ(bakeColorMatrixJob(notPng, frameTweakMatrix(0.5, 0, 0)), notPng);
}

} // namespace
} // namespace tv
