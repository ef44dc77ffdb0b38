// The title bar: its items from its inputs, the counters' compact and wide
// forms, the window buttons and the window drag.

#include "app/core/texts.h"
#include "app/shell/chrome_button.h"
#include "app/shell/event_counter_header.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/window_buttons.h"
#include "shell_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// A filling with the optional controls switched on, apart from the back button, which stays at its
// default of off. The zoom of 4 lies inside both ends, so both zoom buttons work until a test
// changes it. Each call returns a fresh value, so a test can alter its own copy.
MainTopBarLook homeLook()
{
    MainTopBarLook in;
    in.title = u"Tessavora"_s;
    in.pagesPrinted = 12;
    in.currencySymbol = u"₪"_s;
    in.costText = u"12.50"_s;
    in.zoomValue = 4;
    in.showStatistics = true;
    in.showRecentPrints = true;
    in.recentPrintsCount = 3;
    in.showPagesPrinted = in.showCost = in.showResetEvent = true;
    in.showCreateCollage = true;
    return in;
}

// The search goes through the whole tree below the parent and gives null when no widget has both
// the name and the type. Tests use that null to prove a button absent, so a wrong T would pass
// such a check for the wrong reason.
template<typename T> T *child(QWidget &parent, const QString &name)
{
    return parent.findChild<T *>(name);
}

// The event is delivered synchronously, so counters can be checked right after the call. The point
// is in the target's own coordinates, and the last argument is the set of buttons held after the
// event: the left one for a press, none for a release.
void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const QPointF global = target->mapToGlobal(QPointF(at));
    // Qt reports a move with no button of its own; the held button shows only in the buttons set.
    // A drag is recognised from that set, so a move sent without it would be mere hovering.
    QMouseEvent event(type, QPointF(at), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(MainTopBar, ZoomButtonsAndLabel)
{
    struct Row
    {
        int step;
        bool zoomOut;
        bool zoomIn;
    };
    // The value runs against the names: zooming out raises it and zooming in lowers it. So 2
    // closes the zoom in button, 6 closes the zoom out button, and 3 and 5 are the neighbours
    // where both still work.
    for (const Row &row : {Row {2, true, false}, Row {3, true, true}, Row {5, true, true}, Row {6, false, true}}) {
        SCOPED_TRACE(row.step);
        MainTopBarLook in = homeLook();
        in.zoomValue = row.step;
        MainTopBar bar(in);
        EXPECT_EQ(child<ChromeButton>(bar, u"zoomOutButton"_s)->isEnabled(), row.zoomOut);
        EXPECT_EQ(child<ChromeButton>(bar, u"zoomInButton"_s)->isEnabled(), row.zoomIn);
        const QString step = QString::number(row.step);
        EXPECT_EQ(child<QLabel>(bar, u"zoomLabel"_s)->text(), step + u"×"_s + step);
        // The hint is read because it needs no layout pass, and this bar is never shown.
        EXPECT_GE(child<ChromeButton>(bar, u"zoomInButton"_s)->sizeHint().width(), 32);
    }
    MainTopBarLook collage = homeLook();
    // A label given outright wins over the one made from the step. The zoom value is still 4 here,
    // which would otherwise read 4×4.
    collage.zoomLabel = u"100%"_s;
    MainTopBar bar(collage);
    EXPECT_EQ(child<QLabel>(bar, u"zoomLabel"_s)->text(), u"100%"_s);
}

TEST(MainTopBar, AButtonWhoseSignalHandsANewLookKeepsWorking)
{
    // The home screen rebuilds from inside the zoom button's click: the bar
    // must survive its own button's signal handing it a new look.
    int zoom = 4;
    // Captures the zoom by reference, so each call builds a look for the step as it is at that
    // moment, including the call made inside the signal handler.
    auto look = [&] {
        MainTopBarLook in = homeLook();
        in.zoomValue = zoom;
        return in;
    };
    MainTopBar owner(look());
    QObject::connect(&owner, &MainTopBar::zoomOutRequested, [&] {
        ++zoom;
        owner.setLook(look());
    });
    owner.show();
    child<ChromeButton>(owner, u"zoomOutButton"_s)->click();
    QApplication::processEvents();
    // The button is looked up again because the first click handed the bar a new look, and a
    // pointer kept from before could name a replaced button. The two clicks take the zoom from 4
    // to 5 and then to 6.
    child<ChromeButton>(owner, u"zoomOutButton"_s)->click();
    QApplication::processEvents();
    EXPECT_EQ(zoom, 6);
    EXPECT_EQ(owner.findChildren<ChromeButton *>(u"zoomOutButton"_s).size(), 1) << "the old bar is gone";
    EXPECT_FALSE(child<ChromeButton>(owner, u"zoomOutButton"_s)->isEnabled()) << "6 is the widest zoom";
}

TEST(MainTopBar, OptionalButtonsFollowTheirInputs)
{
    // The language is shared by the whole process, so a test that compares Hebrew texts sets it
    // first and does not depend on which test ran before.
    isEnglishNotifier().setValue(false);
    {
        MainTopBarLook in = homeLook();
        // With no recent prints the button stays in the bar but is disabled and changes its
        // tooltip. The next block keeps the count of 3, which enables it and puts the number in
        // the tooltip.
        in.recentPrintsCount = 0;
        MainTopBar bar(in);
        auto *recent = child<ChromeButton>(bar, u"recentPrintsButton"_s);
        ASSERT_NE(recent, nullptr);
        EXPECT_FALSE(recent->isEnabled());
        EXPECT_EQ(recent->toolTip(), u"אין הדפסות אחרונות"_s);
        EXPECT_EQ(child<ChromeButton>(bar, u"backButton"_s), nullptr) << "no back button unless asked for";
    }
    {
        MainTopBar bar(homeLook());
        auto *recent = child<ChromeButton>(bar, u"recentPrintsButton"_s);
        EXPECT_TRUE(recent->isEnabled());
        EXPECT_EQ(recent->toolTip(), u"הדפסות אחרונות (3)"_s);
        EXPECT_NE(child<ChromeButton>(bar, u"statisticsButton"_s), nullptr);
        EXPECT_NE(child<ChromeButton>(bar, u"createCollageButton"_s), nullptr);
    }
    {
        // The collage editor's filling.
        MainTopBarLook in;
        // Starts from a default look instead of homeLook(), so the switches not set here are off.
        // That is what the absent buttons and the empty list of counters below rest on.
        in.title = u"Tessavora · קולאז׳"_s;
        in.showBack = true;
        in.backFilled = true;
        MainTopBar bar(in);
        auto *back = child<ChromeButton>(bar, u"backButton"_s);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->kind(), ChromeButton::Kind::filledIcon);
        EXPECT_EQ(back->toolTip(), u"חזרה"_s);
        for (const char *absent : {"recentPrintsButton", "statisticsButton", "createCollageButton"})
            EXPECT_EQ(child<ChromeButton>(bar, QString::fromLatin1(absent)), nullptr) << absent;
        EXPECT_TRUE(bar.header()->items().isEmpty()) << "counters hidden";
    }
}

TEST(EventCounterHeader, CompactBelow400AndLogoFrom264)
{
    isEnglishNotifier().setValue(false);
    EventCounterLook in;
    in.title = u"Tessavora"_s;
    in.pagesPrinted = 7;
    in.currencySymbol = u"₪"_s;
    in.costText = u"12.50"_s;
    in.showPagesPrinted = in.showCost = in.showResetEvent = true;
    int costTaps = 0;
    EventCounterHeader header(in);
    QObject::connect(&header, &EventCounterHeader::costTapped, [&] { ++costTaps; });
    // On screen, as in the bar: a hidden widget gets its resize only when
    // shown.
    header.show();

    // One unit below the limit of 400, so the compact form is tested at its very edge; the resize
    // to 400 further down tests the other side.
    header.resize(399, 56);
    ASSERT_TRUE(header.isCompact());
    // The checks below go by position: pages first, cost second, reset third. An assertion is used
    // so that a shorter list stops the test before it is indexed.
    ASSERT_EQ(header.items().size(), 3);
    EXPECT_EQ(header.items()[0]->text(), u"7"_s);
    // The words move between the two places: compact shows the bare number and keeps the full
    // sentence as tooltip, while the wide form shows the sentence and leaves the tooltip empty.
    EXPECT_EQ(header.items()[0]->toolTip(), u"דפים הודפסו: 7"_s);
    EXPECT_EQ(header.items()[1]->text(), u"₪12.50"_s);
    EXPECT_EQ(header.items()[1]->toolTip(), u"עלות: ₪12.50"_s);
    EXPECT_EQ(header.items()[2]->kind(), ChromeButton::Kind::icon);
    EXPECT_EQ(header.items()[2]->toolTip(), u"איפוס אירוע"_s);
    EXPECT_TRUE(header.logoRect().isEmpty()) << "the counters leave less than 264";

    header.resize(400, 56);
    ASSERT_FALSE(header.isCompact());
    EXPECT_EQ(header.items()[0]->text(), u"דפים הודפסו: 7"_s);
    EXPECT_TRUE(header.items()[0]->toolTip().isEmpty());
    EXPECT_EQ(header.items()[1]->text(), u"עלות: ₪12.50"_s);
    EXPECT_TRUE(header.items()[1]->toolTip().isEmpty());
    EXPECT_EQ(header.items()[2]->text(), u"איפוס אירוע"_s);
    header.items()[1]->click();
    EXPECT_EQ(costTaps, 1);

    // Wide enough: the logo's place (the title, as no logo image ships)
    // takes the rest, and nothing below 264.
    header.resize(1000, 56);
    const QRect logo = header.logoRect();
    ASSERT_FALSE(logo.isEmpty());
    EXPECT_GE(logo.width(), EventCounterHeader::kLogoMinWidth);
    // QRect::right() is left + width - 1, so a rectangle touching the header's edge ends at width
    // - 1.
    EXPECT_EQ(logo.right(), header.width() - 1);
    // The logo begins where the counters end, so its left edge measures their row. If that were
    // 500, a width of 763 would leave 263 and no logo, and 764 would leave exactly 264. The
    // measure comes from the wide form, so both widths must also be at least 400.
    const int rowWidth = logo.left();
    header.resize(rowWidth + EventCounterHeader::kLogoMinWidth - 1, 56);
    EXPECT_TRUE(header.logoRect().isEmpty());
    header.resize(rowWidth + EventCounterHeader::kLogoMinWidth, 56);
    EXPECT_FALSE(header.logoRect().isEmpty());
}

TEST(WindowButtons, ActOnTheHostWindow)
{
    // Declared before the bar, so it is destroyed after it, and the window buttons have their
    // window manager for as long as they exist.
    tv::testing::FakeHost host;
    auto *wm = host.windowManager;
    MainTopBar bar(homeLook());
    bar.resize(1200, 56);
    // A failed assertion inside the lambda leaves only the lambda. A missing button is reported,
    // but the lines after the call still run, so the counter check there fails too.
    auto press = [&](const char *name) {
        auto *button = child<WindowButton>(bar, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        sendMouse(button, QEvent::MouseButtonPress, QPoint(20, 28), Qt::LeftButton);
        sendMouse(button, QEvent::MouseButtonRelease, QPoint(20, 28), Qt::NoButton);
    };
    press("minimizeButton");
    EXPECT_EQ(wm->minimizes, 1);
    press("maximizeButton");
    EXPECT_EQ(wm->maximizes, 1);
    EXPECT_TRUE(wm->maximized);
    // The same button acts by the window's state: the first press left the window maximised, so
    // this one goes to restore and not to a second maximise.
    press("maximizeButton");
    EXPECT_EQ(wm->restores, 1) << "a maximised window is restored";
    press("closeButton");
    EXPECT_EQ(wm->closes, 1);
    // A press and release on one spot is no drag, so none of the four clicks may have started a
    // window move.
    EXPECT_EQ(wm->moves, 0);

    auto *close = child<WindowButton>(bar, u"closeButton"_s);
    EXPECT_TRUE(close->isClose());
    EXPECT_EQ(close->size(), QSize(40, 56));
    EXPECT_EQ(close->toolTip(), u"סגור"_s);
}

TEST(MainTopBar, DragMovesAndDoubleClickToggles)
{
    tv::testing::FakeHost host;
    auto *wm = host.windowManager;
    MainTopBar bar(homeLook());
    bar.resize(1200, 56);
    bar.show();
    QWidget *empty = bar.header();
    // Near the header's right end, past the counters, where the mouse meets no button.
    const QPoint spot(empty->width() - 20, 28);
    // Five units beyond the distance at which Qt counts a movement as a drag, so the platform's
    // setting cannot make the test fail. With a distance of 10 this is 15.
    const int far = QApplication::startDragDistance() + 5;

    sendMouse(empty, QEvent::MouseButtonPress, spot, Qt::LeftButton);
    sendMouse(empty, QEvent::MouseMove, spot + QPoint(far, 0), Qt::LeftButton);
    EXPECT_EQ(wm->moves, 1);
    sendMouse(empty, QEvent::MouseButtonRelease, spot + QPoint(far, 0), Qt::NoButton);

    // A drag that starts on a button moves the window too, and the button
    // does not fire when the mouse comes up.
    int frames = 0;
    QObject::connect(&bar, &MainTopBar::createFrameRequested, [&] { ++frames; });
    auto *frame = child<ChromeButton>(bar, u"createFrameButton"_s);
    sendMouse(frame, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    sendMouse(frame, QEvent::MouseMove, QPoint(10 + far, 10), Qt::LeftButton);
    // The release comes back to the point of the press, inside the button, where an ordinary click
    // would fire. That frames stays at 0 shows that the drag called the click off.
    sendMouse(frame, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(wm->moves, 2);
    EXPECT_EQ(frames, 0);

    // Full screen: no move.
    wm->fullScreen = true;
    empty = bar.header();
    sendMouse(empty, QEvent::MouseButtonPress, spot, Qt::LeftButton);
    sendMouse(empty, QEvent::MouseMove, spot + QPoint(far, 0), Qt::LeftButton);
    sendMouse(empty, QEvent::MouseButtonRelease, spot, Qt::NoButton);
    // Still the total of the two earlier drags; the full screen one added nothing.
    EXPECT_EQ(wm->moves, 2);
    wm->fullScreen = false;

    // Double click on empty space toggles; on a button it does not.
    sendMouse(empty, QEvent::MouseButtonDblClick, spot, Qt::LeftButton);
    EXPECT_TRUE(wm->maximized);
    sendMouse(empty, QEvent::MouseButtonDblClick, spot, Qt::LeftButton);
    EXPECT_FALSE(wm->maximized);
    EXPECT_EQ(wm->restores, 1);
    // The window is in its normal state here, so a toggle would raise maximizes to 2. Checking the
    // count as well as the flag also catches a double toggle.
    sendMouse(child<ChromeButton>(bar, u"settingsButton"_s), QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton);
    EXPECT_FALSE(wm->maximized);
    EXPECT_EQ(wm->maximizes, 1);
}

TEST(MainTopBar, LeftToRightInBothLanguages)
{
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        isEnglishNotifier().setValue(english);
        QWidget page;
        // The page turns with the language, but the same left to right order is expected in both
        // passes, so the bar must not take its order of parts from its parent.
        page.setLayoutDirection(english ? Qt::LeftToRight : Qt::RightToLeft);
        MainTopBarLook in = homeLook();
        in.showBack = true;
        auto *bar = new MainTopBar(in, &page);
        page.resize(1200, 56);
        bar->resize(1200, 56);
        page.show();
        // Lets the layouts settle before positions are read.
        QApplication::processEvents();
        // Maps to the bar's coordinates, because the widgets sit at different depths and their own
        // x values could not be compared.
        auto x = [&](QWidget *w) { return w->mapTo(bar, QPoint(0, 0)).x(); };
        QWidget *back = child<ChromeButton>(*bar, u"backButton"_s);
        QWidget *zoom = child<QWidget>(*bar, u"zoomGroup"_s);
        QWidget *close = child<WindowButton>(*bar, u"closeButton"_s);
        QWidget *minimize = child<WindowButton>(*bar, u"minimizeButton"_s);
        EXPECT_LT(x(back), 10) << "back at the left edge";
        EXPECT_LT(x(back), x(bar->header()));
        EXPECT_LT(x(bar->header()), x(zoom));
        EXPECT_LT(x(zoom), x(minimize));
        EXPECT_LT(x(minimize), x(close));
        // With a bar 1200 wide, the close button has to end at 1196.
        EXPECT_EQ(x(close) + close->width(), bar->width() - 4) << "close at the right edge, then a 4-unit gap";
        // Texts on it still run in the language's direction.
        EXPECT_EQ(bar->header()->items()[0]->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        EXPECT_EQ(bar->header()->items()[0]->text(), english ? u"Pages printed: 12"_s : u"דפים הודפסו: 12"_s);
    }
    // Puts the shared language back for the tests that run later in the same process.
    isEnglishNotifier().setValue(false);
}
