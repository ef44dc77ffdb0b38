// The collage canvas driven by synthetic mouse, wheel, gesture, drag and
// drop events against a real controller: its size and fills, toolbars, the
// cell menu, photo drags and tray payloads, wheel zoom, pan and pinch,
// divider drags and caption drags.

#include "collage_canvas_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Plays user input on the canvas and compares the project, the selection, the undo depth and the
// surface's own state with what the input should do. CanvasFixture supplies controller, canvas and
// event helpers; a typical test sets cells, notes undoDepth(), sends events and reads project()
// afresh. Wheel gestures end by the fake clock, and photo drags go through a runner the test sets,
// so the test decides when each one ends. The last tests do without the fixture: they cover a
// canvas with no collage, the file names a drop takes and the drag payload.
class CanvasTest : public CanvasFixture
{
};

TEST_F(CanvasTest, TheCanvasFitsTheFreeSpace)
{
    struct Case
    {
        const char *name;
        QSize free;
        double zoom;
        QSize canvas;
        bool scrolls;
    };
    // The free space loses 56 px each way and counts as at least 60. 1056 x 656 leaves 1000 x 600,
    // so the height decides: 600 high and 900 wide at 3:2. Zoom multiplies that: 1.35 gives 1215 x
    // 810 and 0.6 gives 540 x 360. 100 x 100 leaves 44 x 44, which counts as 60 x 60 and gives 60
    // x 40.
    const Case cases[] = {
        {"too small a space counts as 60 x 60", {100, 100}, 1, {60, 40}, false},
        {"the height limits", {1056, 656}, 1, {900, 600}, false},
        {"zoomed in, with scroll bars", {1056, 656}, 1.35, {1215, 810}, true},
        {"zoomed out", {1056, 656}, 0.6, {540, 360}, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        canvas->resize(test.free);
        canvas->setLook({.zoom = test.zoom});
        QApplication::processEvents();
        EXPECT_EQ(surface().canvasSize(), test.canvas);
        EXPECT_EQ(surface().geometry()->size(), QSizeF(test.canvas));
        EXPECT_EQ(canvas->scrollArea().horizontalScrollBar()->isVisible(), test.scrolls);
        EXPECT_EQ(canvas->scrollArea().verticalScrollBar()->isVisible(), test.scrolls);
        if (test.scrolls) {
            // The 56 px stay around a scrolled canvas too: here the surface is at least 1271 x
            // 866.
            EXPECT_GE(surface().width(), test.canvas.width() + 56);
            EXPECT_GE(surface().height(), test.canvas.height() + 56);
        }
    }
}

TEST_F(CanvasTest, EmptyCellsAreDarkOnADarkPageAndLightOtherwise)
{
    struct Case
    {
        std::uint32_t bg;
        QColor empty;
    };
    // The switch lies between the greys 0x80, still dark, and 0x90, already light.
    for (const Case &test : {Case {0xFF000000u, QColor(0x3A, 0x3A, 0x3A)}, Case {0xFF404040u, QColor(0x3A, 0x3A, 0x3A)},
                             Case {0xFFFFFFFFu, QColor(0xE6, 0xE8, 0xEB)}, Case {0xFF808080u, QColor(0x3A, 0x3A, 0x3A)},
                             Case {0xFF909090u, QColor(0xE6, 0xE8, 0xEB)}}) {
        SCOPED_TRACE(QColor::fromRgba(test.bg).name().toStdString());
        controller->setProject(project().copyWith({.bg = test.bg}));
        // Renders the widget at once, with no wait for a repaint. The widget point below serves as
        // an image pixel, which holds at a device pixel ratio of 1.
        const QImage shot = surface().grab().toImage();
        // Near a corner of cell 0, away from its hint.
        const QPoint inCell = surface().toWidget(cell(0).topLeft() + QPointF(12, 12));
        EXPECT_EQ(shot.pixelColor(inCell).name(), test.empty.name());
    }
}

TEST_F(CanvasTest, ToolbarsFollowTheCellSizeAndHideDuringGestures)
{
    using C = CollageToolbarControl;
    struct Case
    {
        const char *name;
        QSize free;
        MagnetSize size;
        LayoutNode tree;
        QSizeF cell;
        std::vector<C> controls;
    };
    // The free space less 56 px gives the canvas. 376 leaves 320, so two cells of 160, and 320 /
    // 1.5 = 213 high. 456 x 256 leaves 400 x 200 at 2:1, so four cells of 200 x 100. The first
    // cell gets the handle and more alone, the second a button for each operation.
    const Case cases[] = {
        {"160 wide", {376, 400}, kLandscape, LayoutSplit::rowOfCells(2), {160, 213}, {C::dragHandle, C::more}},
        {"200 x 100",
         {456, 256},
         {u"c"_s, u"c"_s, 20, 10, true},
         LayoutSplit::grid(2, 2),
         {200, 100},
         {C::dragHandle, C::rotate, C::flip, C::effects, C::remove}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        controller->setProject(project().copyWith({.size = test.size}));
        canvas->resize(test.free);
        // No gap and no margin, so the cells divide the canvas exactly. The size set above carries
        // over into this project.
        setCells(test.tree, {photo(0), photo(1)}, 0);
        EXPECT_EQ(cell(0).size(), test.cell);
        // A selected cell shows its toolbar as well, so the selection is cleared to let the
        // pointer alone decide.
        controller->clearSelection();
        hover(QPointF(-10, -10));
        EXPECT_TRUE(surface().visibleToolbars().empty());
        hover(cell(0).center());
        EXPECT_EQ(surface().visibleToolbars(), std::vector<int> {0});
        std::vector<C> controls;
        for (const auto &button : surface().toolbarButtons(0))
            controls.push_back(button.control);
        EXPECT_EQ(controls, test.controls);
        const QRectF first = surface().toolbarButtons(0).front().rect;
        const QRectF last = surface().toolbarButtons(0).back().rect;
        // The bar starts 6 px below the cell's top and ends 6 px before its right edge.
        EXPECT_DOUBLE_EQ(first.top(), cell(0).top() + 6);
        EXPECT_DOUBLE_EQ(last.right(), cell(0).right() - 6);
    }

    // None during a pan, a divider drag or a photo drag.
    controller->selectSlot(1);
    hover(cell(0).center());
    // One bar for the cell under the pointer and one for the selected cell.
    EXPECT_EQ(surface().visibleToolbars(), (std::vector<int> {0, 1}));
    press(cell(0).center() + QPointF(0, 20));
    moveTo(cell(0).center() + QPointF(30, 20));
    EXPECT_TRUE(surface().panning());
    EXPECT_TRUE(surface().visibleToolbars().empty());
    release(cell(0).center() + QPointF(30, 20));
    EXPECT_FALSE(surface().visibleToolbars().empty());

    const QRectF band = surface().dividerHitRect(0);
    press(band.center());
    // Diagonal, so the divider is pulled whichever way its line runs.
    moveTo(band.center() + QPointF(10, 10));
    EXPECT_TRUE(surface().draggingDivider());
    EXPECT_TRUE(surface().visibleToolbars().empty());
    release(band.center() + QPointF(10, 10));

    hover(cell(0).center());
    // Starts filled: if the drag did not reach the runner, the check for an empty list would fail.
    std::vector<int> duringPhotoDrag {-1};
    // Takes the place of the blocking native drag. It runs inside one of the moves that drag()
    // sends, so it sees the surface in the middle of the gesture.
    surface().setDragRunner([&](QDrag &) { duringPhotoDrag = surface().visibleToolbars(); });
    const QRectF handle = surface().toolbarButtons(0).front().rect;
    drag(handle.center(), handle.center() + QPointF(20, 20), 2);
    EXPECT_TRUE(duringPhotoDrag.empty());
}

TEST_F(CanvasTest, ToolbarButtonsDoTheirOperations)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0), photo(1)});
    QList<int> effects;
    QObject::connect(canvas.get(), &CollageCanvas::editEffectsRequested, [&](int c) { effects << c; });
    // Hovers first, because that brings up the cell's bar, then presses the middle of the button
    // with this control. A control missing from the bar fails the test instead of passing
    // unnoticed.
    auto click = [&](int cellIndex, CollageToolbarControl control) {
        hover(cell(cellIndex).center());
        for (const auto &button : surface().toolbarButtons(cellIndex)) {
            if (button.control == control) {
                press(button.rect.center());
                release(button.rect.center());
                return;
            }
        }
        ADD_FAILURE() << "no such control";
    };
    click(0, CollageToolbarControl::rotate);
    // qt counts quarter turns.
    EXPECT_EQ(project().cellSlots()[0]->qt, 1);
    click(0, CollageToolbarControl::flip);
    EXPECT_TRUE(project().cellSlots()[0]->flip);
    click(1, CollageToolbarControl::effects);
    // Effects are asked for through a signal that carries the cell number.
    EXPECT_EQ(effects, QList<int> {1});
    click(1, CollageToolbarControl::remove);
    EXPECT_FALSE(project().cellSlots()[1]);
    // The pointer is still over cell 1, but an empty cell has no bar.
    EXPECT_EQ(surface().visibleToolbars(), std::vector<int> {});
}

TEST_F(CanvasTest, TheCellMenuOffersWhatTheCellAllows)
{
    // Each cell stands for one form of the menu: cell 0 is centred at zoom 1, cell 1 zoomed, cell
    // 2 shown whole and cell 3 empty.
    CollageSlot zoomed = photo(1);
    zoomed.zoom = 2;
    CollageSlot contained = photo(2);
    contained.fit = CollagePhotoFit::contain;
    setCells(LayoutSplit::grid(2, 2), {photo(0), zoomed, contained});
    // Opens the cell's menu with a right press and writes each entry as value:label, with | for a
    // separator. The values are what choose() looks for, the labels what the user reads. Without a
    // menu the list is empty, so a comparison with the expected entries fails.
    auto menuOf = [&](int cellIndex) {
        press(cell(cellIndex).center(), Qt::RightButton);
        release(cell(cellIndex).center());
        QStringList values;
        QMenu *menu = surface().openMenu();
        if (!menu)
            return values;
        // The right press selects the cell too.
        EXPECT_EQ(controller->selectedSlotIndex(), cellIndex);
        for (QAction *action : menu->actions())
            values << (action->isSeparator() ? u"|"_s : action->data().toString() + u':' + action->text());
        return values;
    };
    EXPECT_EQ(menuOf(3), QStringList {u"pick:בחירת תמונה מהמחשב…"_s});
    const QStringList centred = menuOf(0);
    // There is no reset entry, as this photo has been neither moved nor zoomed. It fills its cell,
    // so fit offers to show it whole, without cropping.
    EXPECT_EQ(centred,
              (QStringList {u"replace:החלפה בתמונה מהמחשב…"_s, u"rotate:סיבוב 90°"_s, u"flip:היפוך אופקי"_s,
                            u"fit:הצגת כל התמונה (בלי חיתוך)"_s, u"effects:אפקטים…"_s, u"|"_s, u"remove:הסרה מהתא"_s}));
    EXPECT_TRUE(menuOf(1).contains(u"reset:איפוס מיקום וזום"_s));
    // The same fit value has the opposite label, to fill the whole cell, because this photo is
    // shown whole.
    EXPECT_TRUE(menuOf(2).contains(u"fit:מילוי כל התא"_s));

    // Each choice does its operation on the cell it was opened for.
    QList<int> picks;
    QList<int> effects;
    QObject::connect(canvas.get(), &CollageCanvas::pickPhotoRequested, [&](int c) { picks << c; });
    QObject::connect(canvas.get(), &CollageCanvas::editEffectsRequested, [&](int c) { effects << c; });
    // Opens the menu anew for each choice and triggers the action by its value, so the labels can
    // change without touching the choices below.
    auto choose = [&](int cellIndex, const QString &value) {
        menuOf(cellIndex);
        for (QAction *action : surface().openMenu()->actions()) {
            if (action->data().toString() == value) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << value.toStdString();
    };
    choose(3, u"pick"_s);
    choose(0, u"replace"_s);
    // pick on an empty cell and replace on a filled one end in the same signal.
    EXPECT_EQ(picks, (QList<int> {3, 0}));
    choose(0, u"rotate"_s);
    EXPECT_EQ(project().cellSlots()[0]->qt, 1);
    choose(0, u"flip"_s);
    EXPECT_TRUE(project().cellSlots()[0]->flip);
    choose(2, u"fit"_s);
    // fit toggles: the cell was set to contain at the start.
    EXPECT_EQ(project().cellSlots()[2]->fit, CollagePhotoFit::cover);
    choose(1, u"effects"_s);
    EXPECT_EQ(effects, QList<int> {1});
    choose(1, u"reset"_s);
    EXPECT_DOUBLE_EQ(project().cellSlots()[1]->zoom, 1);
    choose(2, u"remove"_s);
    EXPECT_FALSE(project().cellSlots()[2]);
}

TEST_F(CanvasTest, APhotoDraggedToAnotherCell)
{
    struct Case
    {
        const char *name;
        int target;
        QStringList after;
        std::optional<int> highlighted;
    };
    // The last value is the cell highlighted while the pointer is over the target. No value means
    // the drop is refused, as it is for the cell the photo came from.
    const Case cases[] = {
        {"onto an empty cell", 3, {u"-"_s, u"p1.jpg"_s, u"-"_s, u"p0.jpg"_s}, 3},
        {"onto a filled cell", 1, {u"p1.jpg"_s, u"p0.jpg"_s, u"-"_s, u"-"_s}, 1},
        {"onto itself", 0, {u"p0.jpg"_s, u"p1.jpg"_s, u"-"_s, u"-"_s}, std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Puts the photos back after the previous case. This is an undo step of its own, so depth
        // is read after it.
        setCells(LayoutSplit::grid(2, 2), {photo(0), photo(1)});
        controller->selectSlot(0);
        const int depth = controller->undoDepth();
        std::optional<int> hidden;
        std::optional<int> highlighted;
        bool accepted = false;
        // Plays the whole drag from inside the runner: enter, move and drop reach the surface with
        // the payload it made itself. What holds only during the drag has to be read here.
        surface().setDragRunner([&](QDrag &d) {
            hidden = surface().draggedCell();
            const QPointF over = cell(test.target).center();
            const QPoint local = surface().toWidget(over);
            QDragEnterEvent enter(local, Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&surface(), &enter);
            QDragMoveEvent move(local, Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&surface(), &move);
            accepted = move.isAccepted();
            // Read before the drop, since no target is left once the drag is over.
            highlighted = surface().photoDropTarget();
            // Sent even when the move was refused, which a real drag would not do. The surface
            // then has to leave the project as it is.
            QDropEvent drop(QPointF(local), Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&surface(), &drop);
        });
        hover(cell(0).center());
        const QRectF handle = surface().toolbarButtons(0).front().rect;
        // Three moves of 4 px each way; one of them starts the drag and so calls the runner.
        drag(handle.center(), handle.center() + QPointF(12, 12), 3);
        EXPECT_EQ(hidden, 0);
        EXPECT_EQ(highlighted, test.highlighted);
        EXPECT_EQ(accepted, test.highlighted.has_value());
        EXPECT_EQ(cellPaths(), test.after);
        // The selection follows the photo. A refused drop keeps cell 0 selected and adds no undo
        // step.
        EXPECT_EQ(controller->selectedSlotIndex(), test.highlighted ? test.target : 0);
        EXPECT_EQ(controller->undoDepth(), depth + (test.highlighted ? 1 : 0));
        // Both marks must be gone when the runner has returned, after a refused drop as well.
        EXPECT_FALSE(surface().draggedCell());
        EXPECT_FALSE(surface().photoDropTarget());
    }
}

TEST_F(CanvasTest, TrayPhotosDroppedOnACell)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0), photo(1), photo(2)});
    // The order matters below: p8 stands before p9.
    controller->setProject(project().copyWith({.overflow = QList<CollageSlot> {photo(8), photo(9)}}));
    auto trayDrop = [&](const QString &name, int target) {
        // The payload has a path and no cell number. The canvas has to find out for itself whether
        // the photo is in a cell, in the overflow or in neither.
        const auto mime = CollageDragData {.path = u"/photos/"_s + name}.toMimeData();
        EXPECT_TRUE(dragOver(*mime, cell(target).center(), true));
    };
    // In a cell: the two cells change places.
    trayDrop(u"p1.jpg"_s, 3);
    // Cell 3 was empty, so the exchange leaves cell 1 empty.
    EXPECT_EQ(cellPaths(), (QStringList {u"p0.jpg"_s, u"-"_s, u"p2.jpg"_s, u"p1.jpg"_s}));
    // In the overflow: it takes the cell, whose photo goes to the front.
    trayDrop(u"p9.jpg"_s, 0);
    EXPECT_EQ(cellPaths(), (QStringList {u"p9.jpg"_s, u"-"_s, u"p2.jpg"_s, u"p1.jpg"_s}));
    QStringList overflow;
    for (const CollageSlot &s : project().overflow())
        overflow << s.path.section(u'/', -1);
    // p9 has left the overflow, and p0, pushed out of cell 0, stands before p8.
    EXPECT_EQ(overflow, (QStringList {u"p0.jpg"_s, u"p8.jpg"_s}));
    EXPECT_EQ(controller->selectedSlotIndex(), 0);
    // Only in the library: decoded, then placed in the cell; selected at once.
    trayDrop(u"lib.jpg"_s, 2);
    // The decode is still waiting in fake, yet the selection has already moved.
    EXPECT_EQ(controller->selectedSlotIndex(), 2);
    EXPECT_TRUE(fake.finish(u"/photos/lib.jpg"_s));
    // With the decode finished, the photo takes cell 2 from p2.
    EXPECT_EQ(cellPaths(), (QStringList {u"p9.jpg"_s, u"-"_s, u"lib.jpg"_s, u"p1.jpg"_s}));
    // This way of placing a photo does not add its path to the library.
    EXPECT_FALSE(project().library().contains(u"/photos/lib.jpg"_s));
}

TEST_F(CanvasTest, WheelZoomKeepsThePointUnderThePointer)
{
    // A wide photo in a tall cell overflows both ways at zoom 2.
    CollageSlot start = photo(0, 400, 300);
    start.zoom = 2;
    setCells(LayoutSplit::rowOfCells(2), {start, photo(1)});
    const QRectF r = cell(0);
    // Off the centre on both axes: at the centre the photo would not have to shift, and a zoom
    // that ignored the pointer would pass.
    const QPointF pointer = r.center() + QPointF(-20, 15);
    struct Case
    {
        const char *name;
        int angle;
        double factor;
    };
    // The factor is exp(angle / 480): 120 / 480 = 0.25 for a notch and 24 / 480 = 0.05 for a fifth
    // of one. Turning towards the user makes the photo smaller.
    const Case cases[] = {
        {"one notch towards the user", -120, std::exp(-0.25)},
        {"one notch away", 120, std::exp(0.25)},
        {"a touchpad's fifth of a notch", -24, std::exp(-0.05)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts again from the centred photo at zoom 2, so the factors do not pile up.
        controller->updateSlot(0, [&](const CollageSlot &) { return start; });
        const CollageSlot before = *project().cellSlots()[0];
        // The ratio 4 / 3 is that of the 400 x 300 photo; its centre tells how far the zoom has
        // shifted it.
        const QPointF c0 = before.placeIn(r, 4.0 / 3).centre;
        wheel(pointer, test.angle);
        const CollageSlot after = *project().cellSlots()[0];
        EXPECT_NEAR(after.zoom, 2 * test.factor, 1e-9);
        const QPointF c1 = after.placeIn(r, 4.0 / 3).centre;
        // Where the photo point that was under the pointer is now.
        const QPointF moved = c1 + (pointer - c0) * (after.zoom / before.zoom);
        EXPECT_LE(QLineF(moved, pointer).length(), 1.0);
        // Lets the wheel gesture close, so the next case does not join it.
        clock.advance(450ms);
    }
    // Checks the arithmetic alone: a notch makes the photo about 0.779 or 1.284 times as large.
    EXPECT_NEAR(std::exp(-0.25), 0.779, 0.001);
    EXPECT_NEAR(std::exp(0.25), 1.284, 0.001);
}

TEST_F(CanvasTest, AWheelBurstIsOneUndoStep)
{
    setCells(LayoutSplit::rowOfCells(2), {photo(0), photo(1)});
    const int depth = controller->undoDepth();
    const QPointF p = cell(0).center();
    // Each notch starts the wait anew. 1500 ms pass in all, but no more than 300 ms after any one
    // notch, so the gesture stays open.
    for (int i = 0; i < 5; ++i) {
        wheel(p, 120);
        clock.advance(300ms);
    }
    EXPECT_TRUE(surface().wheelGestureOpen());
    EXPECT_EQ(controller->selectedSlotIndex(), 0);
    // Now 750 ms have passed since the last notch, and the gesture closes as a single undo step.
    clock.advance(450ms);
    EXPECT_FALSE(surface().wheelGestureOpen());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    // Five factors of exp(0.25) multiply to exp(1.25), about 3.49, still below the top zoom of 6.
    EXPECT_NEAR(project().cellSlots()[0]->zoom, std::exp(1.25), 1e-9);

    // At the top zoom the wheel changes nothing, yet holds the gesture open.
    controller->updateSlot(0, [](const CollageSlot &s) { return s.copyWith({.zoom = 6}); });
    // updateSlot has just added the second step. The pointer is kept to show later that the wheel
    // set no new project.
    const ProjectPtr atTop = controller->project();
    wheel(p, 120);
    EXPECT_TRUE(surface().wheelGestureOpen());
    EXPECT_DOUBLE_EQ(project().cellSlots()[0]->zoom, 6);
    clock.advance(450ms);
    // The gesture closes without a change, so it leaves no empty undo step: the two are the burst
    // and updateSlot.
    EXPECT_EQ(controller->project(), atTop);
    EXPECT_EQ(controller->undoDepth(), depth + 2);

    // Over an empty cell the wheel is left to the scroll view.
    controller->undo();
    const int now = controller->undoDepth();
    setCells(LayoutSplit::rowOfCells(2), {photo(0)});
    wheel(cell(1).center(), 120);
    EXPECT_FALSE(surface().wheelGestureOpen());
    // The one new step comes from setCells; the wheel added none.
    EXPECT_EQ(controller->undoDepth(), now + 1);
}

TEST_F(CanvasTest, PanAndPinchAreOneStepEach)
{
    CollageSlot start = photo(0, 400, 300);
    start.zoom = 2;
    setCells(LayoutSplit::rowOfCells(2), {start, photo(1)});
    const int depth = controller->undoDepth();
    const QRectF r = cell(0);
    // slack is how far the photo can shift from the middle on each axis. px and py are shares of
    // it, with 1 at the edge.
    const SlotPlacement placement = start.placeIn(r, 4.0 / 3);

    drag(r.center(), r.center() + QPointF(30, -20));
    const CollageSlot panned = *project().cellSlots()[0];
    // A drag of 30 px to the right and 20 px up becomes the shares 30 / slack.x() and -20 /
    // slack.y().
    EXPECT_NEAR(panned.px, 30 / placement.slack.x(), 1e-9);
    EXPECT_NEAR(panned.py, -20 / placement.slack.y(), 1e-9);
    EXPECT_DOUBLE_EQ(panned.zoom, 2);
    // drag() sends ten moves, yet the press and release enclose one undo step.
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_FALSE(surface().panning());

    // Far beyond the slack the photo stops at its edge.
    drag(r.center(), r.center() + QPointF(5000, 0));
    EXPECT_DOUBLE_EQ(project().cellSlots()[0]->px, 1);

    gesture(Qt::BeginNativeGesture, r.center());
    // Each event multiplies the current zoom by 1 + 0.1, so four of them give 2 x 1.1^4 = 2.928.
    for (int i = 0; i < 4; ++i)
        gesture(Qt::ZoomNativeGesture, r.center(), 0.1);
    gesture(Qt::EndNativeGesture, r.center());
    EXPECT_NEAR(project().cellSlots()[0]->zoom, 2 * std::pow(1.1, 4), 1e-9);
    // Two pans and the pinch.
    EXPECT_EQ(controller->undoDepth(), depth + 3);
    controller->undo();
    // One undo takes back all four zoom events together.
    EXPECT_DOUBLE_EQ(project().cellSlots()[0]->zoom, 2);
}

TEST_F(CanvasTest, AlignedDividersMoveTogether)
{
    // Two rows of two: the rows' vertical lines continue each other.
    setCells(LayoutSplit::grid(2, 2), {});
    // Belongs to the current geometry; after the layout has changed, the dividers are read from
    // the surface again.
    const auto &dividers = surface().geometry()->dividers();
    std::vector<int> vertical;
    for (int i = 0; i < int(dividers.size()); ++i) {
        // horizontal means that the cells lie side by side, so the line between them is drawn
        // vertically.
        if (dividers[std::size_t(i)].horizontal)
            vertical.push_back(i);
    }
    // Stops the test here, because both indices are used below.
    ASSERT_EQ(vertical.size(), 2u);
    const int depth = controller->undoDepth();
    const double left0 = cell(0).width();
    const QRectF band = surface().dividerHitRect(vertical[0]);
    press(band.center());
    moveTo(band.center() + QPointF(20, 0));
    // Both lines show a pill while one is held, as they move together.
    EXPECT_EQ(surface().shownDividerPills().size(), 2u);
    // The 7 px downwards must not matter to a line that moves sideways.
    moveTo(band.center() + QPointF(40, 7));
    release(band.center() + QPointF(40, 7));
    EXPECT_NEAR(cell(0).width(), left0 + 40, 1e-6);
    EXPECT_NEAR(cell(2).width(), left0 + 40, 1e-6);
    // Two lines moved, but in one gesture and so in one step.
    EXPECT_EQ(controller->undoDepth(), depth + 1);

    // A parallel line 1 px off moves alone.
    const LayoutDivider lower = surface().geometry()->dividers()[std::size_t(vertical[1])];
    // One pixel as a share: available is the length in pixels that the shares divide, so 1 /
    // available moves the line by 1 px.
    const double shift = 1 / lower.available;
    // Again two rows of two, so the divider indices found above still fit. The lower row's line
    // alone is 1 px further along.
    const LayoutNode tree = LayoutSplit::column(
        {LayoutSplit::rowOfCells(2), LayoutSplit::rowOfCells(2, std::vector<double> {0.5 + shift, 0.5 - shift})});
    setCells(tree, {});
    const double lowerWidth = cell(2).width();
    const QRectF upper = surface().dividerHitRect(vertical[0]);
    drag(upper.center(), upper.center() + QPointF(-30, 0), 3);
    EXPECT_NEAR(cell(2).width(), lowerWidth, 1e-6);

    // No cell narrower than 24 px, however far the drag.
    drag(surface().dividerHitRect(vertical[0]).center(), QPointF(-4000, upper.center().y()), 3);
    EXPECT_NEAR(cell(0).width(), 24, 1e-6);
}

TEST_F(CanvasTest, CaptionsSnapToTheMiddleAndLeaveItAgain)
{
    const QString id = controller->addCaption(u"שלום"_s);
    // Placed away from the middle on both axes, so the drag has a way to go before it snaps.
    controller->updateCaption(project().texts().at(0).copyWith({.cx = 0.3, .cy = 0.3}));
    const QSizeF size(surface().canvasSize());
    // Reads the caption from the current project at each call, so a change made by a move is seen.
    auto caption = [&] { return project().texts().at(0); };
    const QPointF grab = surface().captionHitBox(caption()).center();
    // Read after the caption has been added and placed, so the drag alone is counted.
    const int depth = controller->undoDepth();

    // A quick drag to the middle snaps and shows the guide.
    press(grab);
    // 0.3 + 0.195 = 0.495, which is 0.005, or 4.5 of 900 px, short of the middle: near enough to
    // snap to exactly 0.5.
    moveTo(grab + QPointF(size.width() * 0.195, 0));
    moveTo(grab + QPointF(size.width() * 0.195, 1));
    EXPECT_DOUBLE_EQ(caption().cx, 0.5);
    EXPECT_TRUE(surface().verticalGuide());
    // cy is still about 0.3, far from the middle, so the other guide stays hidden.
    EXPECT_FALSE(surface().horizontalGuide());
    // A slow drag, 1 px an event, leaves the middle once 0.012 away.
    QPointF at = grab + QPointF(size.width() * 0.195, 1);
    int steps = 0;
    // From 4.5 px before the middle to 0.012 x 900 = 10.8 px past it takes about 16 moves. The
    // centre has to follow the pointer's whole travel: counted from the snapped place, single
    // pixels would never get away, and the limit of 100 would end the loop.
    while (caption().cx == 0.5 && steps < 100) {
        at += QPointF(1, 0);
        moveTo(at);
        ++steps;
    }
    EXPECT_LT(steps, 100);
    EXPECT_NEAR(caption().cx, 0.5 + 0.012, 1.5 / size.width());
    EXPECT_FALSE(surface().verticalGuide());
    // Past the edge the centre stops at 1.
    moveTo(at + QPointF(5000, -5000));
    EXPECT_DOUBLE_EQ(caption().cx, 1);
    EXPECT_DOUBLE_EQ(caption().cy, 0);
    release(at + QPointF(5000, -5000));
    // Snapping, leaving and stopping at the edge belong to one press, so they make one step.
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_EQ(controller->selectedCaptionId(), id);
}

TEST_F(CanvasTest, CaptionHandlesAndDoubleClick)
{
    const QString id = controller->addCaption(u"שלום"_s);
    auto caption = [&] { return project().texts().at(0); };
    const int depth = controller->undoDepth();

    QRectF sizer = surface().captionSizeHandle(caption());
    // Far more than the limits allow: fs stops at 0.4, and at 0.02 on the way back.
    drag(sizer.center(), sizer.center() + QPointF(3000, 3000), 4);
    EXPECT_DOUBLE_EQ(caption().fs, 0.4);
    // The handle moves with the caption's size, so it is looked up again before each drag.
    sizer = surface().captionSizeHandle(caption());
    drag(sizer.center(), sizer.center() + QPointF(-3000, -3000), 4);
    EXPECT_DOUBLE_EQ(caption().fs, 0.02);
    sizer = surface().captionSizeHandle(caption());
    drag(sizer.center(), sizer.center() + QPointF(20, 10), 2);
    // Both directions count: 20 + 10 = 30 px over a height of 600, halved, is 0.025, so fs goes
    // from 0.02 to 0.045.
    EXPECT_NEAR(caption().fs, 0.02 + 30.0 / surface().canvasSize().height() * 0.5, 1e-9);
    EXPECT_EQ(controller->undoDepth(), depth + 3);

    QStringList edits;
    QObject::connect(canvas.get(), &CollageCanvas::editCaptionRequested, [&](const QString &e) { edits << e; });
    doubleClick(surface().captionHitBox(caption()).center());
    // The double click includes two ordinary clicks, yet one request comes out.
    EXPECT_EQ(edits, QStringList {id});

    const QRectF remover = surface().captionDeleteHandle(caption());
    press(remover.center());
    release(remover.center());
    EXPECT_TRUE(project().texts().isEmpty());
    // One more step for the deletion and none for the double click.
    EXPECT_EQ(controller->undoDepth(), depth + 4);
}

TEST_F(CanvasTest, PressesAndDoubleClicksOnCells)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0)});
    QList<int> taps;
    QList<int> picks;
    QList<int> effects;
    QObject::connect(canvas.get(), &CollageCanvas::emptyCellTapped, [&](int c) { taps << c; });
    QObject::connect(canvas.get(), &CollageCanvas::pickPhotoRequested, [&](int c) { picks << c; });
    QObject::connect(canvas.get(), &CollageCanvas::editEffectsRequested, [&](int c) { effects << c; });
    QWidget focus;
    canvas->setFocusTarget(&focus);
    press(cell(2).center());
    release(cell(2).center());
    EXPECT_EQ(controller->selectedSlotIndex(), 2);
    // Checked before the double clicks, which send presses of their own.
    EXPECT_EQ(taps, QList<int> {2});
    doubleClick(cell(3).center());
    doubleClick(cell(0).center());
    // A double click asks for a photo on an empty cell and for effects on a filled one, once each
    // although the button goes down twice.
    EXPECT_EQ(picks, QList<int> {3});
    EXPECT_EQ(effects, QList<int> {0});
    // The margin clears the selection.
    press(QPointF(2, 2));
    release(QPointF(2, 2));
    // The margin is 0.015 x 600 = 9 px wide, so (2, 2) lies outside every cell.
    EXPECT_FALSE(controller->selectedSlotIndex());
}

TEST_F(CanvasTest, GesturesOnWhatVanishedDoNothing)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0)});
    const QString id = controller->addCaption(u"x"_s);
    const QPointF grab = surface().captionHitBox(project().texts().at(0)).center();
    press(grab);
    moveTo(grab + QPointF(20, 0));
    // Takes the caption away while its drag is open. The move and release that follow refer to a
    // caption the project no longer has, and must neither fail nor bring it back.
    controller->removeCaption(id, false);
    moveTo(grab + QPointF(40, 0));
    release(grab + QPointF(40, 0));
    EXPECT_TRUE(project().texts().isEmpty());

    const QPointF inPhoto = cell(0).center() + QPointF(0, 30);
    press(inPhoto);
    moveTo(inPhoto + QPointF(20, 0));
    // The same for a pan: the photo goes while the button is down, and a wheel notch comes in
    // before the release.
    controller->removePhotoAt(0);
    moveTo(inPhoto + QPointF(40, 0));
    wheel(inPhoto, 120);
    release(inPhoto + QPointF(40, 0));
    EXPECT_FALSE(project().cellSlots()[0]);
    // Neither gesture may stay open on a cell that has become empty.
    EXPECT_FALSE(surface().panning());
    EXPECT_FALSE(surface().wheelGestureOpen());
}

TEST(CanvasWithoutACollage, IsEmptyAndTakesNoInput)
{
    FakeClock clock;
    CollageController::Links links;
    links.clock = &clock;
    links.autosaveFile = QString::fromStdString(makeTempDir("bare")) + u"/current_collage.json"_s;
    // restoreOrCreate is not called, so the controller has no project and the canvas nothing to
    // lay out.
    CollageController controller(std::move(links));
    CollageCanvas canvas(controller, clock);
    canvas.resize(400, 300);
    canvas.show();
    QApplication::processEvents();
    EXPECT_TRUE(canvas.surface().canvasSize().isEmpty());
    EXPECT_FALSE(canvas.surface().geometry());
    // Built by hand in widget coordinates, as there is no canvas whose coordinates could be
    // converted.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&canvas.surface(), &press);
    QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas.surface(), &wheel);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(u"/tmp/a.jpg"_s)});
    QDragEnterEvent enter(QPoint(200, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas.surface(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(canvas.surface().wheelGestureOpen());
    EXPECT_FALSE(controller.selectedSlotIndex());
}

TEST(CanvasRules, DropExtensions)
{
    struct Case
    {
        const char *name;
        bool accepted;
    };
    // What follows the last dot decides, in upper or lower case, so image.jpg.txt is judged by
    // txt. A name without a dot counts as a whole, so jpg passes, while raw. has an empty
    // extension and fails.
    const Case cases[]
        = {{"a.jpg", true}, {"A.JPG", true},          {"shot.Cr3", true}, {"x.tar.dng", true}, {"notes.txt", false},
           {"jpg", true},   {"image.jpg.txt", false}, {"raw.", false},    {"scan.TIFF", true}, {"p.heic", true}};
    for (const Case &test : cases)
        EXPECT_EQ(isCollageDropFile(QString::fromUtf8(test.name)), test.accepted) << test.name;
}

TEST(CanvasRules, DragDataCarriesOneOfCellAndPath)
{
    // Each is written and read back with one field set. The path has a space and a Hebrew letter,
    // which the encoding must keep.
    for (const CollageDragData &data : {CollageDragData {.fromCell = 3}, CollageDragData {.path = u"/a b/ג.jpg"_s}}) {
        const auto mime = data.toMimeData();
        EXPECT_EQ(CollageDragData::fromMimeData(mime.get()), data);
    }
    // A path as plain text is not the canvas's own type, so it gives no drag data.
    QMimeData other;
    other.setText(u"/a.jpg"_s);
    EXPECT_FALSE(CollageDragData::fromMimeData(&other));
    // The type is right, but both fields are set, which would leave open whether the cell or the
    // path is meant; reading it must give nothing.
    QMimeData both;
    both.setData(CollageDragData::mimeType(), R"({"fromCell":1,"path":"/a.jpg"})");
    EXPECT_FALSE(CollageDragData::fromMimeData(&both));
}

} // namespace
