/*
 * Checks who gets a wheel turn inside a scrolling panel: the panel, or the slider, spin box or
 * combo box under the pointer. A small window holds the three controls in a scroll area and one
 * more slider outside it. Each case sets the focus, sends one synthetic notch straight to a
 * widget, and compares the widget's value and the scroll bar before and after. The focus decides,
 * so it has to be set before the turn is sent, and the window must be active for the focus to
 * count.
 */
#include "app/shell/panel_wheel.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// A tall column of controls in a scroll area, and one slider outside it.
struct Panel
{
    QWidget window;
    QScrollArea *area = nullptr;
    QSlider *slider = nullptr;
    QSpinBox *spin = nullptr;
    QComboBox *combo = nullptr;
    QSlider *outside = nullptr;

    Panel()
    {
        scrollPanelsWithTheWheel(*qApp);
        auto *layout = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        auto *column = new QWidget;
        auto *controls = new QVBoxLayout(column);
        slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 20);
        slider->setValue(10);
        spin = new QSpinBox;
        spin->setRange(0, 20);
        spin->setValue(10);
        combo = new QComboBox;
        combo->addItems({u"a"_s, u"b"_s, u"c"_s});
        controls->addWidget(slider);
        controls->addWidget(spin);
        controls->addWidget(combo);
        // Makes the column far taller than the 300 high window. Without it the scroll bar would
        // have no range and a turn could not show up as scrolling.
        controls->addSpacing(2000);
        area->setWidget(column);
        area->setWidgetResizable(true);
        layout->addWidget(area);
        outside = new QSlider(Qt::Horizontal, &window);
        outside->setRange(0, 20);
        layout->addWidget(outside);
        window.resize(300, 300);
        window.show();
        // A widget reports the focus only while its window is the active one, and the focused case
        // asserts hasFocus().
        QApplication::setActiveWindow(&window);
    }

    // One notch down over the middle of the widget.
    static void wheelDown(QWidget *target)
    {
        const QPointF at = QRectF(target->rect()).center();
        // Qt counts the angle in eighths of a degree, so 120 is 15 degrees, one notch of a common
        // wheel, and the minus sign turns it down.
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }
};

int valueOf(QWidget *control)
{
    if (auto *s = qobject_cast<QSlider *>(control))
        return s->value();
    if (auto *s = qobject_cast<QSpinBox *>(control))
        return s->value();
    // The last case takes the control to be a combo box without a check; another type would end in
    // a null pointer here.
    return qobject_cast<QComboBox *>(control)->currentIndex();
}

} // namespace

TEST(PanelWheel, ScrollsThePanelOverAControlWithoutTheFocus)
{
    Panel panel;
    for (QWidget *control : std::initializer_list<QWidget *> {panel.slider, panel.spin, panel.combo}) {
        SCOPED_TRACE(control->metaObject()->className());
        panel.area->verticalScrollBar()->setValue(0);
        // Takes the focus away from the controls, so that one left over from showing the window
        // cannot turn this into the other test.
        panel.window.setFocus();
        const int before = valueOf(control);
        Panel::wheelDown(control);
        EXPECT_EQ(valueOf(control), before) << "the control keeps its value";
        EXPECT_GT(panel.area->verticalScrollBar()->value(), 0) << "the panel scrolled";
        EXPECT_FALSE(control->hasFocus());
    }
}

TEST(PanelWheel, AFocusedControlOrOneOutsideAPanelTakesTheTurn)
{
    Panel panel;
    for (QWidget *control : std::initializer_list<QWidget *> {panel.slider, panel.spin, panel.combo}) {
        SCOPED_TRACE(control->metaObject()->className());
        panel.area->verticalScrollBar()->setValue(0);
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        // The start values leave room for a turn down: the slider and spin box stand at 10 and can
        // fall, the combo box stands at index 0 and can go on to 1.
        const int before = valueOf(control);
        Panel::wheelDown(control);
        EXPECT_NE(valueOf(control), before);
        EXPECT_EQ(panel.area->verticalScrollBar()->value(), 0);
    }
    panel.window.setFocus();
    // A slider starts at its minimum of 0, where a turn down would change nothing and the check
    // below could not tell the difference.
    panel.outside->setValue(10);
    Panel::wheelDown(panel.outside);
    EXPECT_NE(panel.outside->value(), 10) << "no panel to scroll: Qt's own behaviour";
    // A scroll bar is not a value control: it scrolls as ever.
    panel.area->verticalScrollBar()->setValue(0);
    Panel::wheelDown(panel.area->verticalScrollBar());
    EXPECT_GT(panel.area->verticalScrollBar()->value(), 0);
}

TEST(PanelWheel, SpinBoxesNoLongerTakeTheFocusFromTheWheel)
{
    Panel panel;
    // Qt gives a spin box the focus from a passing wheel turn, after which
    // the next turn would change it.
    EXPECT_EQ(panel.spin->focusPolicy(), Qt::StrongFocus);
}
