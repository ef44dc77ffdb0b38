// The laptop emblem's flight model and its frames, on a fake clock.

#include "app/core/fake_clock.h"
#include "app/shell/laptop_icon.h"

#include "shell_test_support.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Steps the model frame by frame (60 per second) up to t.
void runUntil(LaptopFlightModel &model, double from, double to)
{
    for (double t = from; t <= to + 1e-9; t += 1.0 / 60)
        model.step(t);
}

TEST(LaptopFlight, UpsideDownNearFourPointThreeThreeWithTheJetsNearlyOff)
{
    for (double cycle : {0.0, 6.0, 12.0}) {
        SCOPED_TRACE(cycle);
        const LaptopPose pose = laptopPath(cycle + 4.33);
        EXPECT_NEAR(std::cos(pose.roll), -1, 0.01);
        for (double thrust : laptopThrusts(cycle + 4.33))
            EXPECT_LT(thrust, 0.1);
    }
}

TEST(LaptopFlight, QuarterTurnsFireTheSideAndTheOppositeBottomJet)
{
    // At a quarter turn the left side jet and the right bottom jet carry
    // the laptop; at three quarters, the mirror pair.
    const auto quarter = laptopThrusts(4.2);
    EXPECT_GT(quarter[2], 0.3);
    EXPECT_GT(quarter[1], quarter[0]);
    EXPECT_LT(quarter[3], 0.05);
    const auto threeQuarters = laptopThrusts(4.45);
    EXPECT_GT(threeQuarters[3], 0.3);
    EXPECT_GT(threeQuarters[0], threeQuarters[1]);
    EXPECT_LT(threeQuarters[2], 0.05);
}

TEST(LaptopFlight, LevelFlightEmitsAboutThirtyPuffsASecondPerBottomJet)
{
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        SCOPED_TRACE(t);
        const auto thrusts = laptopThrusts(t);
        // The sway of a few hundredths of a radian shifts a little thrust
        // from one bottom jet to the other.
        EXPECT_NEAR(thrusts[0], 0.5, 0.08);
        EXPECT_NEAR(thrusts[1], 0.5, 0.08);
    }
    LaptopFlightModel model(7);
    runUntil(model, 0, 3.5);
    for (int jet : {0, 1}) {
        SCOPED_TRACE(jet);
        EXPECT_NEAR(model.spawned()[jet] / 3.5, 30, 4);
    }
}

TEST(LaptopFlight, AWeakJetEmitsNothingAndRestartsItsCount)
{
    LaptopFlightModel model(3);
    runUntil(model, 0, 4.0);
    int weakFrames = 0;
    // Through the roll every jet drops below the threshold at some point.
    for (double t = 4.0; t < 4.8; t += 1.0 / 60) {
        const auto before = model.spawned();
        model.step(t);
        for (int jet = 0; jet < 4; ++jet) {
            if (model.thrusts()[jet] >= 0.03)
                continue;
            ++weakFrames;
            EXPECT_EQ(model.emitAccumulators()[jet], 0) << jet << " at " << t;
            EXPECT_EQ(model.spawned()[jet], before[jet]) << jet << " at " << t;
        }
    }
    EXPECT_GT(weakFrames, 10);
}

TEST(LaptopFlight, TheParticleCapHolds)
{
    LaptopFlightModel model(5);
    model.step(1.0);
    GlowParticle still;
    still.lifetime = 100;
    still.position = {0, 1, 0};
    model.particles().assign(LaptopFlightModel::kMaxParticles, still);
    const auto before = model.spawned();
    for (int i = 1; i <= 30; ++i)
        model.step(1.0 + i / 60.0);
    EXPECT_EQ(int(model.particles().size()), LaptopFlightModel::kMaxParticles);
    EXPECT_EQ(model.spawned(), before);
    // The accumulators keep counting down below one.
    for (int jet : {0, 1})
        EXPECT_LT(model.emitAccumulators()[jet], 1);
}

TEST(LaptopFlight, APuffFallingStraightDownSplashesSideways)
{
    LaptopFlightModel model(11);
    model.step(1.0);
    GlowParticle puff;
    puff.lifetime = 10;
    puff.position = {0, 0.001, 0};
    puff.velocity = {0, -2, 0};
    model.particles().assign(1, puff);
    // A frame at the same time moves nothing; the next one hits the ground.
    model.step(1.0);
    EXPECT_EQ(model.particles()[0].position.y, 0.001);
    model.step(1.0 + 1.0 / 60);
    const GlowParticle &after = model.particles().front();
    EXPECT_EQ(after.position.y, 0);
    EXPECT_GE(after.velocity.y, 0); // stops sinking
    EXPECT_GT(std::hypot(after.velocity.x, after.velocity.z), 0.5);
}

TEST(LaptopFlight, LongFramesCountAsOneThirtieth)
{
    LaptopFlightModel model(2);
    model.step(1.0);
    GlowParticle puff;
    puff.lifetime = 10;
    puff.position = {0, 1, 0};
    model.particles().assign(1, puff);
    model.step(3.0);
    EXPECT_NEAR(model.particles()[0].age, 1.0 / 30, 1e-12);
}

TEST(LaptopIconPainterTest, OutlinesAndGlowsFadeInOverHalfASecond)
{
    EXPECT_EQ(LaptopIconPainter::fade(0), 0);
    EXPECT_EQ(LaptopIconPainter::fade(0.1), 0);
    EXPECT_GT(LaptopIconPainter::fade(0.3), 0);
    EXPECT_LT(LaptopIconPainter::fade(0.3), 1);
    EXPECT_EQ(LaptopIconPainter::fade(0.5), 1);
}

// Frames at 0, 0.5, 4.2 and 4.45 s, drawn 12 times larger to be seen.
TEST(LaptopIconPainterTest, Screenshots)
{
    LaptopFlightModel model(9);
    model.setSprite(buildGlowParticleSprite());
    double t = 0;
    for (double at : {0.0, 0.5, 4.2, 4.45}) {
        runUntil(model, t, at);
        model.step(at);
        t = at + 1.0 / 60;
        QImage image(30 * 12, 24 * 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xF4F6FA));
        QPainter p(&image);
        p.scale(12, 12);
        LaptopIconPainter::paint(p, model);
        p.end();
        const QString name = u"laptop_%1ms.png"_s.arg(int(std::lround(at * 1000)));
        image.save(testing::shellScreenshotPath(name));
        // The laptop is drawn from the first frame on.
        EXPECT_NE(image.pixelColor(15 * 12, 12 * 12), QColor(0xF4F6FA)) << name.toStdString();
    }
}

TEST(LaptopIconTest, TicksOnlyWhileShown)
{
    FakeClock clock;
    QWidget window;
    auto *icon = new LaptopIcon(&window, clock);
    EXPECT_FALSE(icon->isTicking());
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(icon->isTicking());
    clock.advance(100ms);
    const qint64 frames = icon->frameCount().value();
    EXPECT_GT(frames, 0);
    EXPECT_NEAR(icon->model().time(), 0.1, 0.02);

    icon->hide();
    EXPECT_FALSE(icon->isTicking());
    clock.advance(500ms);
    EXPECT_EQ(icon->frameCount().value(), frames);
    icon->show();
    EXPECT_TRUE(icon->isTicking());
}

} // namespace
} // namespace tv
