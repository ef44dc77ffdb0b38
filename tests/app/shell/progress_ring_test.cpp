// The progress ring's arithmetic frame by frame, its ticker on the injected
// clock, and what its painter draws.

#include "app/core/fake_clock.h"
#include "app/shell/app_theme.h"
#include "app/shell/progress_ring.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace tv;
using namespace std::chrono;

namespace {

// Runs the ring at 60 frames a second for the given seconds of ticker time,
// continuing from the state's last frame.
void runFrames(ProgressRingState &state, double seconds, std::optional<double> progress)
{
    // Whole nanoseconds, so a frame is 16,666,666 and falls a little short of a sixtieth. Half a
    // second still holds 30 frames, since they add up to 499,999,980.
    const nanoseconds frame = nanoseconds(1'000'000'000 / 60);
    const nanoseconds end = state.lastElapsed + duration_cast<nanoseconds>(duration<double>(seconds));
    nanoseconds t = state.lastElapsed;
    // Only whole frames are run; a remainder shorter than a frame is dropped. The state keeps the
    // time of its last frame, so the next call goes on from there and not from the requested end.
    while (t + frame <= end) {
        t += frame;
        advanceProgressRing(state, t, progress);
    }
}

int percent(const ProgressRingState &s)
{
    return int(std::lround(100 * s.shownProgress));
}

} // namespace

TEST(ProgressRing, CreepsTowardOneThirdWithoutReachingIt)
{
    ProgressRingState s;
    runFrames(s, 2.2, std::nullopt);
    EXPECT_EQ(percent(s), 20);
    // The state carries over, so the times add up: this check is at about 6.6 seconds, and the
    // last one at about 126.6.
    runFrames(s, 4.4, std::nullopt);
    EXPECT_EQ(percent(s), 31);
    runFrames(s, 120, std::nullopt);
    EXPECT_LT(s.shownProgress, 0.33);
    EXPECT_GT(s.shownProgress, 0.329);
}

TEST(ProgressRing, EasesTowardRealProgressAndNeverRecedes)
{
    ProgressRingState s;
    runFrames(s, 0.5, std::nullopt);
    runFrames(s, 1.0, 0.8);
    EXPECT_NEAR(s.shownProgress, 0.8, 0.01) << "time constant 0.18 s: there within a second";
    runFrames(s, 5.0, 0.8);
    EXPECT_LE(s.shownProgress, 0.8) << "and no further";

    ProgressRingState fall;
    runFrames(fall, 3.0, 0.6);
    ASSERT_EQ(percent(fall), 60);
    // A lower progress than the ring already shows must not pull it back: it stays at 60 although
    // the input says 20.
    runFrames(fall, 3.0, 0.2);
    EXPECT_EQ(percent(fall), 60);
    // The creep's target keeps the highest progress seen, so losing the
    // progress again does not pull the ring back either.
    runFrames(fall, 3.0, std::nullopt);
    EXPECT_EQ(percent(fall), 60);
}

TEST(ProgressRing, TimeStepIsClamped)
{
    struct Row
    {
        const char *tag;
        nanoseconds previous;
        nanoseconds now;
        double step;
    };
    // The step is the time since the last frame, held between 0 and 0.05 seconds. A previous time
    // of zero marks the first frame, which gets a fixed 0.016 even though 500 ms have gone by. The
    // stall of 2 seconds is cut to 0.05, and going from 100 back to 90 ms gives 0.
    const Row rows[] = {
        {"first frame", nanoseconds::zero(), milliseconds(500), 0.016},
        {"a normal frame", milliseconds(100), milliseconds(116), 0.016},
        {"a 2 s stall", milliseconds(100), milliseconds(2100), 0.05},
        {"time going back", milliseconds(100), milliseconds(90), 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        ProgressRingState s;
        s.lastElapsed = row.previous;
        s.phase = 1.0;
        advanceProgressRing(s, row.now, 1.0);
        EXPECT_NEAR(s.phase, 1.0 + row.step, 1e-9);
        // From 0 toward 1, one step covers 1 - exp(-step / 0.18) of the way. The longest step of
        // 0.05 gives about 0.24, and a step of 0 leaves the ring where it was.
        EXPECT_NEAR(s.shownProgress, 1.0 - std::exp(-row.step / 0.18), 1e-9);
        // The new time is stored even when it lies before the old one, so the next frame is
        // measured from 90 ms and does not have to catch up first.
        EXPECT_EQ(s.lastElapsed, row.now);
    }
}

TEST(ProgressRing, TicksOnTheInjectedClockWhileShown)
{
    FakeClock clock;
    auto ring = std::make_unique<ProgressRing>(nullptr, clock);
    ring->setProgress(0.5);
    clock.advance(seconds(1));
    EXPECT_EQ(ring->state().shownProgress, 0) << "no ticker before it is shown";
    EXPECT_EQ(clock.activeTimerCount(), 0);

    ring->show();
    EXPECT_TRUE(ring->isTicking());
    clock.advance(seconds(2));
    EXPECT_EQ(ring->percentText(), QStringLiteral("50%"));
    // The phase counts seconds of ticking. The tolerance covers the first frame, whose step is
    // fixed, and the rounding to whole frames.
    EXPECT_NEAR(ring->state().phase, 2.0, 0.05);

    // Removing the ring disposes its ticker.
    ring.reset();
    EXPECT_EQ(clock.activeTimerCount(), 0);
    // A timer that outlived the ring would call into a deleted object during this advance.
    clock.advance(seconds(1));
}

TEST(ProgressRingPainter, RepaintsOnlyWhenItsInputsChange)
{
    const ProgressRingPainter base = ProgressRingPainter::fromTheme(0.4, 1.5);
    struct Row
    {
        const char *tag;
        ProgressRingPainter next;
        bool repaint;
    };
    ProgressRingPainter otherShown = base;
    otherShown.shownProgress = 0.41;
    ProgressRingPainter otherPhase = base;
    otherPhase.phase = 1.6;
    ProgressRingPainter otherTrack = base;
    otherTrack.trackColor = QColor(1, 2, 3, 25);
    ProgressRingPainter equal = ProgressRingPainter::fromTheme(0.4, 1.5);
    const Row rows[] = {
        {"equal inputs made anew", equal, false},
        {"shown progress", otherShown, true},
        {"phase", otherPhase, true},
        {"track colour", otherTrack, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new cache for each row, so the count starts at zero. The first picture has to be
        // painted; the second adds to the count only if the cache finds the painter different,
        // which gives 2 for a repaint and 1 for a reuse.
        PainterCache<ProgressRingPainter> cache;
        cache.picture(base, QSize(132, 132), 1.0);
        cache.picture(row.next, QSize(132, 132), 1.0);
        EXPECT_EQ(cache.paintCount(), row.repaint ? 2 : 1);
    }
}

namespace {

QImage paintRing(double shown)
{
    QImage image(132, 132, QImage::Format_ARGB32_Premultiplied);
    // On white, the grey track shows as a drop in brightness, which the check for a grey below 245
    // relies on.
    image.fill(Qt::white);
    QPainter p(&image);
    ProgressRingPainter::fromTheme(shown, 0).paint(p, QSizeF(132, 132));
    return image;
}

bool bluish(QRgb p)
{
    // White and grey have equal channels and fail this, so only the coloured arc passes. The
    // margin of 40 keeps a faint tint at a soft edge from counting.
    return qBlue(p) > qRed(p) + 40;
}

} // namespace

TEST(ProgressRingPainter, DrawsTrackArcAndHead)
{
    // r = (132 - 11) / 2; twelve o'clock on the circle, and three o'clock.
    const double r = (132 - 11) / 2.0;
    // The radius is 60.5 and the conversion drops the half, so the three points are (66, 5), (126,
    // 66) and (5, 66), all within the stroke.
    const QPoint twelve(66, int(66 - r));
    const QPoint three(int(66 + r), 66);
    const QPoint nine(int(66 - r), 66);

    const QImage empty = paintRing(0);
    EXPECT_FALSE(bluish(empty.pixel(twelve))) << "only the grey track";
    EXPECT_LT(qGray(empty.pixel(twelve)), 245) << "the track is drawn";

    const QImage quarter = paintRing(0.25);
    // With y growing downward, -45 degrees points up and to the right, the middle of the first
    // quarter. The pixel is (108, 23). An arc running the other way would leave it grey.
    EXPECT_TRUE(bluish(quarter.pixel(QPoint(int(66 + r * std::cos(-M_PI / 4)), int(66 + r * std::sin(-M_PI / 4))))))
        << "the arc runs clockwise from twelve";
    EXPECT_FALSE(bluish(quarter.pixel(nine)));

    const QImage full = paintRing(1);
    for (QPoint p : {twelve, three, nine})
        EXPECT_TRUE(bluish(full.pixel(p))) << p.x() << "," << p.y();
    // The head sits at twelve: its primary disc covers the stroke there.
    const QColor primary = currentAppTheme().colors.primary;
    const QColor atHead = full.pixelColor(twelve);
    // Adds up the differences in red and blue and allows a little for soft edges; green is not
    // compared.
    EXPECT_LT(std::abs(atHead.red() - primary.red()) + std::abs(atHead.blue() - primary.blue()), 40);
}
