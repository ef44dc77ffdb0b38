// The photo grid as a widget: where its cards go, that only the rows near
// the viewport have cards while it scrolls, what its clicks and card
// buttons call, and its scrolling operations.

#include "app/core/preferences.h"
#include "app/faces/copies_stepper.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/home/photo_grid.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/chrome_button.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The ids follow the same pattern as idOf, which is how tests find a photo's card. All photos are
// upright and of one size, so all rows of a grid get the same height.
QList<ImageItem> photos(int count)
{
    QList<ImageItem> out;
    for (int i = 0; i < count; ++i) {
        ImageItem::Fields f;
        f.id = u"p"_s + QString::number(i);
        f.path = u"/fake/p"_s + QString::number(i) + u".jpg"_s;
        f.dimensions = QSizeF(2000, 3000);
        out << ImageItem(std::move(f));
    }
    return out;
}

QString idOf(int i)
{
    return u"p"_s + QString::number(i);
}

// Handling one event can post further ones, so a single round may leave work behind. This does not
// wait for timers that are due later.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A click as the window system delivers it: to the deepest widget under
// the point that takes mouse events, then up to its parents while ignored.
void click(QWidget *window, QPoint pos, Qt::MouseButton button)
{
    // childAt gives null where no child lies under the point; the window itself then takes the
    // click.
    QWidget *target = window->childAt(pos);
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, pos);
    const QPointF global = window->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The release names the button that went up but reports none as held, as Qt does for a real
    // click.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A photo without a card gives a null rectangle, whose top is 0, so check that the card exists
// before trusting a position.
QRect rectOf(const PhotoGrid &grid, int i)
{
    return grid.cardRectInWindow(idOf(i)).value_or(QRect());
}

// Holds a grid without a size manager and the look it was last given. Tests set flags in inputs
// and connect signals before show, which overwrites just the images and the zoom; later changes to
// inputs take effect with another setLook.
class ShownGrid : public ::testing::Test
{
protected:
    void show(int count, double zoom, QSize size)
    {
        inputs.images = photos(count);
        inputs.zoom = zoom;
        grid.resize(size);
        grid.setLook(inputs);
        grid.show();
        settle();
    }

    PhotoGridLook inputs;
    PhotoGrid grid;
};

TEST_F(ShownGrid, NinePhotosAtFourPerRowGoLeftToRightFromTheLeftEdge)
{
    // The grid keeps its own direction inside a right-to-left screen.
    const Qt::LayoutDirection before = QApplication::layoutDirection();
    // This setting belongs to the whole application. It is put back before the first assertion,
    // since a failed ASSERT returns at once and would leave later tests running right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    show(9, 4, QSize(1000, 400));
    QApplication::setLayoutDirection(before);

    ASSERT_EQ(grid.liveCardCount(), 9) << "every row meets or borders the viewport";
    const QRect first = rectOf(grid, 0);
    ASSERT_TRUE(first.isValid());
    const int h = first.height();
    EXPECT_EQ(first.topLeft(), QPoint(16, 16));
    // For a card 230 wide this is 230 / 0.75 + 50, about 357. The tolerance covers the rounding of
    // both edges.
    EXPECT_NEAR(h, first.width() / 0.75 + 50, 1.5) << "a 7.5 x 10 magnet upright, with the copies row";

    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // The remainder is the column and the quotient the row: photo 6 goes to column 2 of row 1.
        const QRect r = rectOf(grid, i);
        // Card widths are fractional; each edge is rounded on its own.
        EXPECT_NEAR(r.left(), 16 + (i % 4) * (first.width() + 16.0), 1.5);
        EXPECT_NEAR(r.top(), 16 + (i / 4) * (h + 16.0), 1.5);
    }
    // The extent is the content height less the viewport: padding, three rows, two gaps and
    // padding again, minus 400.
    EXPECT_NEAR(grid.maxScrollExtent(), 16 + 3 * h + 2 * 16 + 16 - 400, 2) << "no space below the last row";
}

TEST_F(ShownGrid, OnlyTheRowsNearTheViewportHaveCardsWhileScrolling)
{
    show(1000, 5, QSize(1280, 720));
    const QRect first = rectOf(grid, 0);
    int perRow = 0;
    // Counts the cards level with the first one and stops at the second row.
    while (rectOf(grid, perRow).top() == first.top())
        ++perRow;
    ASSERT_EQ(perRow, 5);
    // Row height plus spacing in whole pixels. Tops are compared exactly below, so even a small
    // fraction lost per row would show after 200 rows.
    const int pitch = rectOf(grid, perRow).top() - first.top();
    const int viewport = 720;
    const int totalRows = 200;

    int maxLive = 0;
    for (double offset = 0;; offset += 97) {
        grid.jumpTo(offset);
        // Read back rather than assumed, because jumpTo limits the offset to the scroll range.
        // That also ends the loop: the last step overshoots and is set to the maximum.
        const int at = int(grid.scrollOffset());
        SCOPED_TRACE(at);
        int visibleRows = 0;
        for (int row = 0; row < totalRows; ++row) {
            const int top = 16 + row * pitch - at;
            if (top < viewport && top + first.height() > 0) {
                ++visibleRows;
                for (int i = row * perRow; i < (row + 1) * perRow; ++i) {
                    // ASSERT rather than EXPECT, as the next line uses the pointer.
                    ASSERT_NE(grid.cardFor(idOf(i)), nullptr) << "photo " << i << " is on screen";
                    EXPECT_EQ(grid.cardFor(idOf(i))->look().item.id(), idOf(i));
                    EXPECT_EQ(rectOf(grid, i).top(), top);
                }
            }
        }
        ASSERT_GT(visibleRows, 0);
        // One extra row is allowed above and one below the visible ones.
        EXPECT_LE(grid.liveCardCount(), (visibleRows + 2) * perRow);
        maxLive = std::max(maxLive, grid.liveCardCount());
        if (at >= grid.maxScrollExtent())
            break;
    }
    EXPECT_EQ(grid.scrollOffset(), grid.maxScrollExtent());
    ASSERT_NE(grid.cardFor(idOf(999)), nullptr) << "the last photo is reached";
    settle();
    // findChildren also finds hidden cards kept for reuse, which liveCardCount may leave out,
    // hence the allowance of two rows, 10 cards.
    EXPECT_LE(int(grid.findChildren<GalleryPhotoCard *>().size()), maxLive + 2 * perRow)
        << "cards of rows that left are reused, not piled up";

    // The wheel scrolls too.
    grid.jumpTo(0);
    // The card's parent is the widget that moves under the viewport, so the event goes there. An
    // angle of -120 is one notch of a common wheel, turned to scroll down.
    QWidget *viewportWidget = grid.cardFor(idOf(0))->parentWidget();
    QWheelEvent wheel(QPointF(100, 100), viewportWidget->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewportWidget, &wheel);
    EXPECT_GT(grid.scrollOffset(), 0);
}

TEST_F(ShownGrid, ClicksReachThePhotoMenuTheTapAndTheBackground)
{
    QStringList calls;
    QObject::connect(&grid, &PhotoGrid::photoMenuRequested, [&](const ImageItem &p) { calls << u"menu:"_s + p.id(); });
    QObject::connect(&grid, &PhotoGrid::tapped, [&](const ImageItem &p) { calls << u"tap:"_s + p.id(); });
    QObject::connect(&grid, &PhotoGrid::backgroundTapped, [&] { calls << u"background"_s; });
    show(9, 4, QSize(1000, 600));

    const QRect card = rectOf(grid, 2);
    // Moving up by 25, half of the 50 that the copies row adds, aims at the centre of the part
    // above the card's lowest 50 pixels.
    click(&grid, card.center() - QPoint(0, 25), Qt::RightButton);
    click(&grid, card.center() - QPoint(0, 25), Qt::LeftButton);
    // A tap is told once no second click can follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }));
    // Cards are 16 apart, so 8 past the right edge is the middle of the gap to the next card.
    const QPoint gap(card.right() + 8, card.center().y());
    click(&grid, gap, Qt::LeftButton);
    // Must call nothing: the two background entries expected below come from the left clicks in
    // the gap and in the padding at (4, 4).
    click(&grid, gap, Qt::RightButton);
    click(&grid, QPoint(4, 4), Qt::LeftButton);
    // Compared without another wait, so background taps have to be reported during the click
    // itself, unlike taps on a photo.
    EXPECT_EQ(calls, (QStringList {u"menu:p2"_s, u"tap:p2"_s, u"background"_s, u"background"_s}));
}

TEST_F(ShownGrid, CardsGetTheFlagsAndActionsOfTheirPhoto)
{
    QStringList calls;
    // The same photo is selected and highlighted on purpose, to show that selection wins.
    inputs.selectedId = u"p1"_s;
    inputs.highlightedId = u"p1"_s;
    QObject::connect(&grid, &PhotoGrid::copiesChanged, [&](const QString &id, int copies) {
        calls << u"copies:"_s + id + u'=' + QString::number(copies);
    });
    QObject::connect(&grid, &PhotoGrid::editRequested, [&](const ImageItem &p) { calls << u"edit:"_s + p.id(); });
    show(6, 4, QSize(1000, 800));

    const GalleryPhotoCardLook selected = grid.cardFor(u"p1"_s)->look();
    EXPECT_TRUE(selected.isSelected);
    EXPECT_FALSE(selected.isHighlighted) << "the selected photo is not also outlined";
    EXPECT_FALSE(selected.canRotate) << "no rotate asked for, no button";

    GalleryPhotoCard *p3 = grid.cardFor(u"p3"_s);
    // The signal carries the new total, not the step: the photos have one copy by default, so plus
    // reports 2.
    p3->findChild<CopiesStepper *>()->plusButton()->click();
    p3->findChild<QAbstractButton *>(u"editButton"_s)->click();
    EXPECT_EQ(calls, (QStringList {u"copies:p3=2"_s, u"edit:p3"_s}));

    // A rebuild with the same photos keeps the cards and moves the flags.
    inputs.highlightedId = u"p2"_s;
    inputs.selectedId.reset();
    grid.setLook(inputs);
    // The same pointer as before proves that the card was kept and not built again.
    EXPECT_EQ(grid.cardFor(u"p3"_s), p3);
    EXPECT_TRUE(grid.cardFor(u"p2"_s)->look().isHighlighted);
    EXPECT_FALSE(grid.cardFor(u"p1"_s)->look().isSelected);

    // A new order puts every photo in its new place.
    std::reverse(inputs.images.begin(), inputs.images.end());
    grid.setLook(inputs);
    // Looks each card up by id and compares it with the photo it shows, so a card moved to another
    // place without its new content is caught.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(grid.cardFor(idOf(i)), nullptr);
        EXPECT_EQ(grid.cardFor(idOf(i))->look().item.id(), idOf(i));
    }
    // p5 was last of six and is first after the reversal, so it takes the top left corner.
    EXPECT_EQ(rectOf(grid, 5).topLeft(), QPoint(16, 16));
}

TEST_F(ShownGrid, JumpAnimateAndCentre)
{
    show(200, 4, QSize(1000, 600));
    grid.jumpTo(300);
    EXPECT_EQ(grid.scrollOffset(), 300);
    // Far beyond the range of int, so the limit has to be applied before any conversion to whole
    // pixels.
    grid.jumpTo(1e12);
    EXPECT_EQ(grid.scrollOffset(), grid.maxScrollExtent());
    grid.jumpTo(-5);
    EXPECT_EQ(grid.scrollOffset(), 0);

    grid.animateTo(900, std::chrono::milliseconds(40));
    QElapsedTimer waited;
    waited.start();
    // The animation advances only while events are handled. The time limit makes a stuck animation
    // fail the check below instead of hanging the test.
    while (grid.scrollOffset() != 900 && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(grid.scrollOffset(), 900);

    // Photo 199 is in row 49, far from offset 900, and a card that does not exist cannot be
    // centred. Photo 17 is in row 4, close enough to have one.
    EXPECT_FALSE(grid.centreCard(idOf(199), std::chrono::milliseconds(0))) << "its row is not built";
    ASSERT_TRUE(grid.centreCard(idOf(17), std::chrono::milliseconds(0)));
    // Half of the viewport height of 600.
    EXPECT_NEAR(rectOf(grid, 17).center().y(), 300, 1);
}

TEST(PhotoGridMagnetSize, CardsTakeTheNewCellShapeWhenTheManagerChanges)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("grid-magnet"));
    Preferences prefs(dir + u"/preferences.json"_s);
    MagnetSizeManager manager(&prefs);
    // The grid is given a pointer to the manager, which is declared first and therefore outlives
    // it.
    PhotoGrid grid(CellSources {.sizes = &manager});
    PhotoGridLook inputs;
    inputs.images = photos(8);
    inputs.zoom = 4;
    grid.resize(1000, 800);
    grid.setLook(inputs);
    grid.show();
    settle();
    const QRect before = rectOf(grid, 0);
    EXPECT_NEAR(before.height(), before.width() / 0.75 + 50, 1.5);

    // No events are processed before the next read, so the new shape must already be in the
    // positions the grid reports.
    manager.publishCellAspect(1.0);
    const QRect square = rectOf(grid, 0);
    // Zoom and area alone decide the width, so a new aspect changes just the height. A card 230
    // wide goes from about 357 to 280 high, and photo 4, the first of the second row, moves up to
    // 16 + 280 + 16 = 312.
    EXPECT_EQ(square.width(), before.width());
    EXPECT_NEAR(square.height(), square.width() + 50, 1.5);
    EXPECT_NEAR(rectOf(grid, 4).top(), 16 + square.height() + 16, 1.5) << "the rows move up with it";
}

} // namespace
} // namespace tv
