// The tour spotlight, the pulsing icon and the slider dot.

#include "app/shell/dot_slider_thumb.h"
#include "app/shell/pulsing_icon.h"
#include "app/shell/screen_state.h"
#include "app/shell/spotlight_overlay_painter.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace tv;
using namespace std::chrono;

namespace {

// The image starts fully transparent, so every alpha value read back was put there by the painter
// alone. With the default 400 by 300 size, the last pixel is (399, 299).
QImage paintSpotlight(const SpotlightOverlayPainter &painter, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

bool dimmed(QRgb p)
{
    // 0.62 * 255 rounds to 158, so alpha from 156 to 160 passes. Zero red and green rule out the
    // white outline as well as the accent ring.
    return qAbs(qAlpha(p) - qRound(0.62 * 255)) <= 2 && qRed(p) == 0 && qGreen(p) == 0;
}

} // namespace

TEST(SpotlightOverlayPainter, DimsAroundTheTarget)
{
    const QColor accent(0x36, 0x61, 0x8e);
    const QImage all = paintSpotlight({std::nullopt, 0.3, accent});
    for (QPoint p : {QPoint(0, 0), QPoint(200, 150), QPoint(399, 299)})
        EXPECT_TRUE(dimmed(all.pixel(p))) << "no target: everything dimmed, no outline or ring";

    // The target spans x 150 to 250 and y 100 to 160. The probes on row 130 cross its left side
    // halfway down, away from the rounded corners, so only x decides what each one hits.
    const QRectF target(150, 100, 100, 60);
    const QImage spot = paintSpotlight({target, 0, accent});
    EXPECT_EQ(qAlpha(spot.pixel(200, 130)), 0) << "the target shows through";
    // The hole's left edge is at 150 - 6 = 144, so x 148 lies outside the target but still inside
    // the hole.
    EXPECT_EQ(qAlpha(spot.pixel(148, 130)), 0) << "the hole is 6 larger";
    EXPECT_GT(qRed(spot.pixel(144, 130)), 200) << "white outline at the hole's edge";
    EXPECT_TRUE(dimmed(spot.pixel(10, 10)));
    // The ring at pulse 0: 10 outside the target, accent at 90%.
    const QRgb ring = spot.pixel(140, 130);
    // The accent has more blue (0x8e) than red (0x36), whereas the white outline and the black
    // dimming have equal amounts of both. Blue above red therefore proves that the ring was drawn
    // here.
    EXPECT_GT(qBlue(ring), qRed(ring));

    // Rings as the pulse runs.
    struct Row
    {
        double pulse;
        qreal outside;
        qreal radius;
        double opacity;
    };
    // The ring moves out by 14 over a full pulse, its radius stays 8 above that distance and its
    // opacity falls in a straight line. At 0.5 that gives 10 + 7 = 17, 17 + 8 = 25 and 0.9 * 0.5 =
    // 0.45.
    for (const Row &row : {Row {0, 10, 18, 0.9}, Row {0.5, 17, 25, 0.45}, Row {1, 24, 32, 0}}) {
        SCOPED_TRACE(row.pulse);
        const SpotlightOverlayPainter painter {target, row.pulse, accent};
        EXPECT_EQ(painter.ring().rect, target.adjusted(-row.outside, -row.outside, row.outside, row.outside));
        EXPECT_DOUBLE_EQ(painter.ring().radius, row.radius);
        EXPECT_NEAR(painter.ringOpacity(), row.opacity, 1e-9);
    }
    const QImage faded = paintSpotlight({target, 1, accent});
    // x 126 is 150 - 24, right where the ring lies at pulse 1, so finding plain dimming there
    // shows that it has faded out.
    EXPECT_TRUE(dimmed(faded.pixel(126, 130))) << "at pulse 1 the ring is invisible";
}

TEST(SpotlightOverlayPainter, TargetAtTheEdgeIsClipped)
{
    // This target starts outside the image and ends at (60, 40), so the corner pixel is inside it.
    // The probe at (200, 10) shares rows with the target but is far to its right and must stay
    // dimmed.
    const QImage image = paintSpotlight({QRectF(-20, -20, 80, 60), 0.2, Qt::red});
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_TRUE(dimmed(image.pixel(399, 299)));
    EXPECT_TRUE(dimmed(image.pixel(200, 10)));
}

TEST(SpotlightOverlayPainter, RepaintsOnlyWhenAnInputDiffers)
{
    const SpotlightOverlayPainter base {QRectF(10, 10, 50, 50), 0.25, QColor(10, 20, 30)};
    struct Row
    {
        const char *tag;
        SpotlightOverlayPainter next;
        bool repaint;
    };
    const Row rows[] = {
        {"equal values made anew", {QRectF(10, 10, 50, 50), 0.25, QColor(10, 20, 30)}, false},
        {"target moved", {QRectF(11, 10, 50, 50), 0.25, QColor(10, 20, 30)}, true},
        {"target gone", {std::nullopt, 0.25, QColor(10, 20, 30)}, true},
        {"pulse", {QRectF(10, 10, 50, 50), 0.5, QColor(10, 20, 30)}, true},
        {"accent", {QRectF(10, 10, 50, 50), 0.25, QColor(10, 20, 31)}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        PainterCache<SpotlightOverlayPainter> cache;
        // Each row gets an empty cache, so the base picture always costs one paint and a second
        // one can only come from the changed input.
        cache.picture(base, QSize(100, 100), 1.0);
        cache.picture(row.next, QSize(100, 100), 1.0);
        EXPECT_EQ(cache.paintCount(), row.repaint ? 2 : 1);
    }
    // A new size is a new picture even with equal inputs.
    PainterCache<SpotlightOverlayPainter> cache;
    cache.picture(base, QSize(100, 100), 1.0);
    cache.picture(base, QSize(120, 100), 1.0);
    EXPECT_EQ(cache.paintCount(), 2);
}

TEST(PulsingIcon, ScaleSwingsBetweenItsEndsEasedAtBoth)
{
    EXPECT_DOUBLE_EQ(PulsingIcon::scaleAt(milliseconds(0)), 0.82);
    // One way takes 900 ms and a full swing 1800 ms. The times 600 and 1200 both lie 300 ms from
    // the top, so their scales must match.
    EXPECT_NEAR(PulsingIcon::scaleAt(milliseconds(900)), 1.18, 1e-6);
    EXPECT_NEAR(PulsingIcon::scaleAt(milliseconds(1800)), 0.82, 1e-6);
    EXPECT_NEAR(PulsingIcon::scaleAt(milliseconds(450)), 1.0, 0.01);
    EXPECT_NEAR(PulsingIcon::scaleAt(milliseconds(600)), PulsingIcon::scaleAt(milliseconds(1200)), 1e-6)
        << "back the same way";
    // All three spans last 50 ms. A swing at constant speed would give three equal differences, so
    // demanding less than a quarter of the middle one at each end proves the easing.
    const double nearStart = PulsingIcon::scaleAt(milliseconds(50)) - PulsingIcon::scaleAt(milliseconds(0));
    const double inMiddle = PulsingIcon::scaleAt(milliseconds(475)) - PulsingIcon::scaleAt(milliseconds(425));
    const double nearTop = PulsingIcon::scaleAt(milliseconds(900)) - PulsingIcon::scaleAt(milliseconds(850));
    EXPECT_LT(nearStart, inMiddle / 4);
    EXPECT_LT(nearTop, inMiddle / 4);

    PulsingIcon icon(0xE0B7, Qt::blue, 20);
    EXPECT_TRUE(icon.isAnimating()) << "started when created";
    // At the largest scale the icon measures 20 * 1.18 = 23.6, so a width of 24 holds it without
    // clipping.
    EXPECT_GE(icon.sizeHint().width(), 24);
}

TEST(DotSliderThumb, WhiteDotWithEdgeAndShadowBelow)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // The mid-grey ground lets both effects show: the dot makes pixels lighter and the shadow
    // makes them darker than 128.
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    DotSliderThumb::paint(p, QPointF(20, 20));
    p.end();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_LT(qGray(image.pixel(20, 27)), 250) << "the edge";
    // The shadow lies one unit lower, so below the dot is darker than above.
    EXPECT_LT(qGray(image.pixel(20, 29)), qGray(image.pixel(20, 11)));
    EXPECT_LT(qGray(image.pixel(20, 29)), 128);
}
