// The compare slider driven by synthetic drags and by its sweep on a fake
// clock, and the studio's balance bar against the test server.

#include "studio_test_support.h"

#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/ai/studio/before_after_slider.h"

#include <QEasingCurve>
#include <QScrollArea>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// 40 x 30 has the same 4:3 shape as the 400 x 300 sliders below, so a picture can fill the box
// without bars or cropping.
QImage filled(QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The sweep is off by default, so only a drag can move the split in tests that do not ask for it.
BeforeAfterSlider::Look look(bool sweep = false)
{
    return {filled(Qt::red), filled(Qt::blue), sweep, false, 8};
}

void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Built by hand so that it reports the left button as held while naming no button as the one
    // that changed. It is sent straight to the widget, so the target may lie outside it.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// The colour the slider shows at a point (before is red, after blue).
QRgb shownAt(QWidget *w, QPoint p)
{
    return w->grab().toImage().pixel(p);
}

// The split is the share of the width given to the before picture, measured from the side where
// the layout starts. Dropped at x in a box 400 wide, it is x / 400 from left to right and 1 - x /
// 400 from right to left. A right-to-left drop at 900 gives -1.25, which is clamped to 0.
TEST(BeforeAfterSlider, DraggingToAnEdgeShowsOnePicture)
{
    struct Row
    {
        const char *tag;
        Qt::LayoutDirection direction;
        int toX; // where the drag ends, from the left
        double split;
        bool beforeLabel;
        bool afterLabel;
        QRgb middle; // the colour in the box's middle afterwards
    };
    const Row rows[] = {
        {"rtl to the right edge: only after", Qt::RightToLeft, 400, 0.0, false, true, qRgb(0, 0, 255)},
        {"rtl to the left edge: only before", Qt::RightToLeft, 0, 1.0, true, false, qRgb(255, 0, 0)},
        {"ltr to the right edge: only before", Qt::LeftToRight, 400, 1.0, true, false, qRgb(255, 0, 0)},
        {"ltr to the left edge: only after", Qt::LeftToRight, 0, 0.0, false, true, qRgb(0, 0, 255)},
        {"rtl past the edge clamps", Qt::RightToLeft, 900, 0.0, false, true, qRgb(0, 0, 255)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        FakeClock clock;
        QWidget host;
        // Set on the parent, so the slider has to pick up the direction by inheritance, as it
        // would inside a page.
        host.setLayoutDirection(row.direction);
        auto *slider = new BeforeAfterSlider(look(), clock, &host);
        slider->setGeometry(0, 0, 400, 300);
        host.resize(400, 300);
        host.show();
        // Starts in the middle of the box, where the handle sits while the split is 0.5.
        drag(slider, QPoint(200, 150), QPoint(row.toX, 150));
        EXPECT_DOUBLE_EQ(slider->split(), row.split);
        EXPECT_EQ(slider->showsBeforeLabel(), row.beforeLabel);
        EXPECT_EQ(slider->showsAfterLabel(), row.afterLabel);
        clock.advance(200ms); // past the labels' fade
        EXPECT_EQ(slider->beforeLabelOpacity(), row.beforeLabel ? 1.0 : 0.0);
        // Row 80 is well above the handle's row at 150, so the colour comes from the picture and
        // not from the handle.
        EXPECT_EQ(shownAt(slider, QPoint(200, 80)), row.middle);
    }
}

TEST(BeforeAfterSlider, OnlyTheHandleTakesDragsAndAZeroWidthBoxNone)
{
    FakeClock clock;
    BeforeAfterSlider slider(look(), clock);
    slider.resize(400, 300);
    slider.show();
    drag(&slider, QPoint(20, 20), QPoint(390, 20)); // far from the handle
    EXPECT_DOUBLE_EQ(slider.split(), 0.5);

    // With no width there is nothing to divide a position by, so the drag must leave the split
    // alone and not turn it into infinity or NaN.
    slider.resize(0, 300);
    drag(&slider, QPoint(0, 150), QPoint(300, 150));
    EXPECT_DOUBLE_EQ(slider.split(), 0.5);
}

// The sweep's ease solved independently: the y of the cubic Bézier with
// control points (0.42, 0) and (0.58, 1) at the x that equals t.
double bezierEase(double t)
{
    // One coordinate of a cubic Bézier that runs from 0 to 1, with p1 and p2 as its inner control
    // values. It serves for x with 0.42 and 0.58, and for y with 0 and 1.
    auto at = [](double p1, double p2, double s) {
        return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
    };
    double lo = 0;
    double hi = 1;
    // x grows steadily with the curve parameter, so halving the interval finds the one place where
    // it equals t. Sixty halvings go past the precision of a double.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (at(0.42, 0.58, mid) < t ? lo : hi) = mid;
    }
    return at(0, 1, (lo + hi) / 2);
}

TEST(BeforeAfterSlider, SweepFollowsTheCssEaseNotInOutCubic)
{
    // The path of the split over eased progress: up from 0.5 to 0.88 in the first quarter, down to
    // 0.12 over the middle half and back to 0.5 in the last quarter. At e = 0.5 it passes 0.88 -
    // 0.76 * 0.5 = 0.5.
    auto expected = [](double e) {
        if (e <= 0.25)
            return 0.5 + 0.38 * e / 0.25;
        if (e <= 0.75)
            return 0.88 - 0.76 * (e - 0.25) / 0.5;
        return 0.12 + 0.38 * (e - 0.75) / 0.25;
    };
    for (double t : {0.0, 0.1, 0.2, 0.3, 0.5, 0.65, 0.8, 0.9, 1.0}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(introSweepSplit(t), expected(bezierEase(t)), 1e-3);
    }
    // At a fifth of the way the two curves differ clearly.
    const double cubic = expected(QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(0.2));
    // At 0.2 the CSS ease has reached about 0.082 and gives a split near 0.62, while the cubic has
    // reached 0.032 and gives about 0.55.
    EXPECT_GT(std::abs(introSweepSplit(0.2) - cubic), 0.05);
}

TEST(BeforeAfterSlider, SweepHidesEachLabelAtItsTurnAndADragEndsItForGood)
{
    FakeClock clock;
    BeforeAfterSlider slider(look(true), clock);
    slider.resize(400, 300);
    slider.show();
    // The sweep waits 800 ms after the slider is shown; these two steps check both sides of that
    // moment.
    clock.advance(799ms);
    EXPECT_FALSE(slider.isSweeping());
    clock.advance(1ms);
    ASSERT_TRUE(slider.isSweeping());

    double highest = 0;
    double lowest = 1;
    bool sawAfterHidden = false;
    bool sawBeforeHidden = false;
    // 377 steps of 16 ms make 6032 ms, just past the sweep's 6 seconds, so the loop also covers
    // its end.
    for (int step = 0; step < 6000 / 16 + 2; ++step) {
        clock.advance(16ms);
        const double split = slider.split();
        highest = std::max(highest, split);
        lowest = std::min(lowest, split);
        // The before label goes once its picture has 18% of the width or less, the after label
        // once the other has 82% or more. The sweep's turns at 0.12 and 0.88 lie beyond both
        // limits.
        EXPECT_EQ(slider.showsBeforeLabel(), split > 0.18) << split;
        EXPECT_EQ(slider.showsAfterLabel(), split < 0.82) << split;
        sawAfterHidden |= !slider.showsAfterLabel();
        sawBeforeHidden |= !slider.showsBeforeLabel();
    }
    EXPECT_FALSE(slider.isSweeping());
    // The split is seen only every 16 ms, so the turning point itself may fall between two steps.
    EXPECT_NEAR(highest, 0.88, 0.01);
    EXPECT_NEAR(lowest, 0.12, 0.01);
    EXPECT_TRUE(sawAfterHidden);
    EXPECT_TRUE(sawBeforeHidden);
    EXPECT_NEAR(slider.split(), 0.5, 1e-9);

    // A second slider: a drag a second into the sweep stops it where it is
    // dropped, and showing it again starts nothing.
    BeforeAfterSlider dragged(look(true), clock);
    dragged.resize(400, 300);
    dragged.show();
    clock.advance(1800ms);
    ASSERT_TRUE(dragged.isSweeping());
    // The sweep has moved the handle away from the middle, so its place is asked for. A press at
    // the old centre could miss it.
    const QPoint handle = dragged.handleTouchArea().center();
    drag(&dragged, handle, QPoint(100, handle.y()));
    EXPECT_FALSE(dragged.isSweeping());
    EXPECT_DOUBLE_EQ(dragged.split(), 0.25);
    clock.advance(7s);
    dragged.hide();
    dragged.show();
    // A restarted sweep would need 0.8 + 6 seconds, so by now it would have run and left the split
    // at 0.5 instead of 0.25.
    clock.advance(7s);
    EXPECT_DOUBLE_EQ(dragged.split(), 0.25);
}

struct BarFixture : StudioScreenFixture
{
    // The page is the bar's parent and deletes it, so tests use the returned pointer without
    // owning it.
    AiBalanceBar *makeBar(int cost)
    {
        auto *bar = new AiBalanceBar(service, cost, &page);
        bar->resize(900, 90);
        bar->show();
        return bar;
    }
};

TEST(AiBalanceBar, ShowsWhatTheServiceHolds)
{
    struct Row
    {
        const char *tag;
        QByteArray status; // empty: the server is unreachable
        int cost;
        QString balance;
        QString line;
        bool chips;
    };
    const QByteArray noPacks = "[]";
    // The gift line appears only while the starter credits are untouched: one used credit or an
    // empty balance brings back the cost line. Both the balance and the cost have their own
    // wording for one.
    const Row rows[] = {
        {"one credit, cost 1", statusJson(1, noPacks, ", \"total_used\": 4"), 1, u"קרדיט אחד"_s,
         u"כל יצירה = קרדיט 1"_s, false},
        {"starter credits untouched", statusJson(3, noPacks, ", \"starter_credits\": 3"), 2, u"3 קרדיטים"_s,
         u"כולל 3 מתנה לניסיון"_s, false},
        {"starter credits spent", statusJson(2, fourPacks(), ", \"starter_credits\": 3, \"total_used\": 1"), 2,
         u"2 קרדיטים"_s, u"כל יצירה = 2 קרדיטים"_s, true},
        {"no balance left", statusJson(0, fourPacks(), ", \"starter_credits\": 3"), 1, u"0 קרדיטים"_s,
         u"כל יצירה = קרדיט 1"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        BarFixture f;
        ASSERT_TRUE(f.started);
        f.scriptStatus(row.status);
        // The status is loaded before the bar exists, so the bar has to show what the service
        // already holds and cannot wait for a change.
        f.loadStatus();
        AiBalanceBar *bar = f.makeBar(row.cost);
        EXPECT_EQ(textOf(bar, u"aiBalanceValue"_s), row.balance);
        EXPECT_EQ(textOf(bar, u"aiBalanceCostLine"_s), row.line);
        EXPECT_FALSE(shown(bar->findChild<QLabel *>(u"aiBalanceOffline"_s), bar));
        EXPECT_EQ(shown(bar->findChild<QScrollArea *>(u"aiPackChips"_s), bar), row.chips);
        // The buy button and the pack chips replace each other: with packs to choose from there is
        // no button, and without them the button is the way in.
        EXPECT_EQ(shown(bar->findChild<QPushButton *>(u"aiBalanceBuy"_s), bar), !row.chips);
    }
}

TEST(AiBalanceBar, LoadingThenNoConnectionWithTheBuyButton)
{
    BarFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply {.hold = true});
    // Here the bar exists before the request starts, so it must follow the service's changes.
    AiBalanceBar *bar = f.makeBar(1);
    QCoro::Task<AiCreditsService::StatusOutcome> asked = f.service.fetchStatus();
    // Waits until the service reports loading before anything is checked, as otherwise the bar
    // could still be in its first state.
    ASSERT_TRUE(waitUntil([&] { return f.service.isLoading(); }));
    EXPECT_TRUE(shown(bar->findChild<AiSpinner *>(u"aiBalanceSpinner"_s), bar));
    EXPECT_FALSE(shown(bar->findChild<QLabel *>(u"aiBalanceOffline"_s), bar));

    // The request's limit passes: no status, not loading.
    f.clock.advance(25s);
    ASSERT_TRUE(waitUntil([&] { return !f.service.isLoading(); }));
    EXPECT_FALSE(shown(bar->findChild<AiSpinner *>(u"aiBalanceSpinner"_s), bar));
    EXPECT_EQ(textOf(bar, u"aiBalanceOffline"_s), u"אין חיבור לשרת"_s);
    EXPECT_TRUE(shown(bar->findChild<QLabel *>(u"aiBalanceOffline"_s), bar));
    // The buy button stays usable although no status, and so no pack, ever arrived.
    EXPECT_TRUE(shown(bar->findChild<QPushButton *>(u"aiBalanceBuy"_s), bar));
}

TEST(AiBalanceBar, PackChipsMarkTheBestAndOpenTheDialogWithThatPack)
{
    BarFixture f;
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(5));
    f.loadStatus();
    AiBalanceBar *bar = f.makeBar(1);
    const QList<AiPackChip *> chips = bar->findChildren<AiPackChip *>();
    // Stops the test here if a chip is missing, since chips[1] is used further down.
    ASSERT_EQ(chips.size(), 4);
    QStringList best;
    for (AiPackChip *chip : chips) {
        if (chip->look().isBest)
            best << chip->look().pack.id;
    }
    // Comparing the whole list shows both that p50 is marked and that no other pack is.
    EXPECT_EQ(best, QStringList {u"p50"_s});

    // A dialog that ignored the clicked chip and preselected the first or the best pack would fail
    // the check at the end.
    chips[1]->click(); // the pack of 25, neither the first nor the best
    // The dialog is looked up among the top-level windows and may appear only after some event
    // processing, so the test waits for it.
    ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiCreditsDialog>() != nullptr; }, 5000));
    AiCreditsDialog *dialog = shownTopLevel<AiCreditsDialog>();
    ASSERT_TRUE(dialog->selectedPack());
    EXPECT_EQ(dialog->selectedPack()->id, u"p25"_s);
}

// A chip that becomes, or stops being, the best value moves its colours
// over 200 ms from where they are; a chip made best starts there.
TEST(AiPackChip, BestLookMovesOnChangeOnly)
{
    AiCreditPack pack;
    pack.id = u"p10"_s;
    pack.credits = 10;
    pack.price = 20;
    AiPackChip best({pack, true});
    // A chip built as best has nothing to move from, so it must stand at 1 without a transition.
    EXPECT_EQ(best.bestLook().value(), 1);
    EXPECT_FALSE(best.bestLook().moving());

    AiPackChip chip({pack, false});
    EXPECT_EQ(chip.bestLook().value(), 0);
    chip.setLook({pack, true});
    EXPECT_EQ(chip.bestLook().target(), 1);
    EXPECT_EQ(chip.bestLook().durationMs(), 200);
    EXPECT_TRUE(chip.bestLook().moving());
    // The change comes while the first one is still running, so the target must turn round at once
    // and the value must settle at 0.
    chip.setLook({pack, false});
    EXPECT_EQ(chip.bestLook().target(), 0) << "turned back before arriving";
    ASSERT_TRUE(waitUntil([&] { return !chip.bestLook().moving(); }));
    EXPECT_EQ(chip.bestLook().value(), 0);

    // This switch is not tied to one chip, so it is turned on again below for the tests that
    // follow. The check in between is an EXPECT, which does not leave the test early and skip
    // that.
    setAiLookMotion(false);
    chip.setLook({pack, true});
    EXPECT_EQ(chip.bestLook().value(), 1) << "without motion the look lands at once";
    setAiLookMotion(true);
}

// Best value is a comparison, so a pack with nothing beside it must not carry the mark.
TEST(AiBalanceBar, SinglePackIsNoBestValue)
{
    BarFixture f;
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(5, "[" + packJson("only", 10, 20) + "]"));
    f.loadStatus();
    AiBalanceBar *bar = f.makeBar(1);
    const QList<AiPackChip *> chips = bar->findChildren<AiPackChip *>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_FALSE(chips.front()->look().isBest);
}

} // namespace
} // namespace tv
