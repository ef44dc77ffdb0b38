/*
 * Builds a controller and a canvas in a shown window for each test and turns canvas coordinates
 * into the widget events a user would cause. The constructor restores a collage before it creates
 * the canvas, so project() and geometry() have something to return. Tests lay out cells with
 * setCells, send input with the helpers and read the result from the controller. Events go through
 * sendEvent, so their handlers have run when a helper returns, while time moves with clock and
 * photos arrive through the decoder.
 */
#pragma once

// A canvas on a real controller in a shown window, and the synthetic mouse,
// wheel, gesture and drag events the canvas tests send it in canvas
// coordinates.

#include "app/collage/collage_canvas.h"
#include "app/core/fake_clock.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

namespace tv::testing {

using namespace Qt::StringLiterals;

// Sides of 15 and 10 give a 3:2 canvas, 900 x 600 in the fixture's window.
inline const MagnetSize kLandscape {u"size_10x15"_s, u"10x15"_s, 15, 10, false};

inline CollageSlot photo(int i, double w = 300, double h = 200)
{
    return CollageSlot::forPhoto(u"/photos/p%1.jpg"_s.arg(i), w, h);
}

class CanvasFixture : public ::testing::Test
{
protected:
    explicit CanvasFixture(CollageImageCache::Decoder decoder = {})
    {
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = QString::fromStdString(makeTempDir("canvas")) + u"/current_collage.json"_s;
        // Without a decoder from the subclass, a photo's decode waits in fake until the test
        // finishes it.
        links.decoder = decoder ? decoder : fake.decoder();
        links.seed = 7;
        controller = std::make_unique<CollageController>(std::move(links));
        // Gives awaitTask a task with a value. The controller is a parameter and not a capture,
        // since captures live in the lambda object and not in the coroutine's frame.
        auto restore = [](CollageController &c) -> QCoro::Task<bool> {
            QCoro::Task<> running = c.restoreOrCreate(kLandscape);
            co_await running;
            co_return true;
        };
        awaitTask(restore(*controller));
        canvas = std::make_unique<CollageCanvas>(*controller, clock);
        // 56 px stay free each way around the canvas: 656 - 56 = 600 high, and so 900 wide at 3:2.
        canvas->resize(1056, 656);
        canvas->show();
        QApplication::processEvents();
    }

    CollageCanvasSurface &surface() { return canvas->surface(); }
    // Refers to the project the controller holds now; read it again after a change instead of
    // keeping the reference.
    const CollageProject &project() { return *controller->project(); }

    // The layout with these photos in its first cells, spacing and margin
    // as given (shares of the shorter side).
    void setCells(const LayoutNode &tree, QList<std::optional<CollageSlot>> cells, double gap = 0.015)
    {
        // The list may be shorter than the layout: cells beyond it stay empty.
        CollageSlots filled(cells.begin(), cells.end());
        // Adds one undo step, so tests read undoDepth() after this call. What is not named here,
        // such as the size, carries over.
        controller->setProject(
            project().copyWith({.layout = tree, .cellSlots = filled, .spacing = gap, .margin = gap}));
        QApplication::processEvents();
    }

    // A copy, so a rectangle read before a gesture can be compared with the one after it. It needs
    // a collage, and i is not range-checked.
    QRectF cell(int i) { return surface().geometry()->cells()[std::size_t(i)]; }

    // button is the one that changed, held the ones down after the event; so a move has no button
    // and a release holds none.
    void mouse(QEvent::Type type, QPointF canvasPoint, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::LeftButton)
    {
        const QPointF local = surface().toWidget(canvasPoint);
        QMouseEvent event(type, local, surface().mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(&surface(), &event);
    }
    void press(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, p, button, button);
    }
    void moveTo(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void hover(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // Press, move in steps of step px, release.
    void drag(QPointF from, QPointF to, int steps = 10)
    {
        press(from);
        // The last share is exactly 1, so the release comes at a point already reached. 2 steps
        // over 20 px move 10 and 10.
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * (double(i) / steps));
        release(to);
    }
    void doubleClick(QPointF p)
    {
        press(p);
        release(p);
        // Events sent directly bypass Qt's own double-click detection, so the second press is sent
        // as the double click itself.
        mouse(QEvent::MouseButtonDblClick, p);
        release(p);
    }
    void wheel(QPointF p, int angleY)
    {
        const QPointF local = surface().toWidget(p);
        // An angle of 120 is one notch of a common wheel. The pixel delta is empty and there is no
        // scroll phase, as with a plain mouse.
        QWheelEvent event(local, surface().mapToGlobal(local), QPoint(), QPoint(0, angleY), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&surface(), &event);
    }
    void gesture(Qt::NativeGestureType type, QPointF p, double value = 0)
    {
        const QPointF local = surface().toWidget(p);
        // 2 is the finger count. For a zoom gesture value is the change of scale, so 0.1 enlarges
        // by a tenth.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                                  surface().mapToGlobal(local), value, QPointF());
        QApplication::sendEvent(&surface(), &event);
    }
    // A drag of mime over the canvas to p, dropped there or not.
    bool dragOver(const QMimeData &mime, QPointF p, bool drop)
    {
        const QPoint local = surface().toWidget(p);
        QDragEnterEvent enter(local, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&surface(), &enter);
        QDragMoveEvent move(local, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&surface(), &move);
        // Read before the drop, so the result tells whether the hover was accepted, not what the
        // drop did.
        const bool accepted = move.isAccepted();
        if (drop) {
            QDropEvent dropped(QPointF(local), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&surface(), &dropped);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&surface(), &leave);
        }
        return accepted;
    }

    QStringList cellPaths()
    {
        QStringList out;
        // One entry per cell in layout order: the file name without its folder, or - for an empty
        // cell.
        for (const auto &slot : project().cellSlots())
            out << (slot ? slot->path.section(u'/', -1) : u"-"_s);
        return out;
    }

    // The controller and canvas refer to the clock, and the controller may use fake's decoder.
    // Members die in reverse order, so these two are declared first.
    FakeClock clock;
    FakeDecoder fake;
    std::unique_ptr<CollageController> controller;
    std::unique_ptr<CollageCanvas> canvas;
};

} // namespace tv::testing
