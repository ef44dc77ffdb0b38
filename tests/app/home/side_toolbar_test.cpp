// The home toolbar: its labels and enabled states from the inputs, the
// frame chips and their badges reaching the right action with the right
// type, and the row drawn smaller (never larger) with clicks still landing
// on what is drawn.

#include "app/core/texts.h"
#include "app/home/ai_entry_button.h"
#include "app/home/side_toolbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// What the toolbar's actions were called with, in order.
struct Calls
{
    std::vector<QString> log;
};

SideToolbarLook look()
{
    SideToolbarLook in;
    in.frameTypeButtons = {
        {FrameType::none, true, true},
        {FrameType::landscape, false, true},
        {FrameType::portrait, false, false},
        {FrameType::polaroid, false, true},
    };
    in.magnetSizeLabel = u"5x7.5 ס״מ"_s;
    in.hasPhotos = true;
    return in;
}

// The bar's signals, written down as they come.
void record(SideToolbar &bar, Calls &calls)
{
    auto log = [&calls](const QString &what) { return [&calls, what] { calls.log.push_back(what); }; };
    QObject::connect(&bar, &SideToolbar::frameTypeChosen,
                     [&calls](FrameType type) { calls.log.push_back(u"type:"_s + frameTypeName(type)); });
    QObject::connect(&bar, &SideToolbar::frameFileBadgeClicked,
                     [&calls](FrameType type) { calls.log.push_back(u"badge:"_s + frameTypeName(type)); });
    QObject::connect(&bar, &SideToolbar::uploadRequested, log(u"upload"_s));
    QObject::connect(&bar, &SideToolbar::countCopiesRequested, log(u"faces"_s));
    QObject::connect(&bar, &SideToolbar::effectsToggled, log(u"effects"_s));
    QObject::connect(&bar, &SideToolbar::magnetSizeRequested, log(u"magnet"_s));
    QObject::connect(&bar, &SideToolbar::resetCopiesRequested, log(u"reset"_s));
    QObject::connect(&bar, &SideToolbar::enlargementsRequested, log(u"enlargements"_s));
    QObject::connect(&bar, &SideToolbar::aiRequested, log(u"ai"_s));
}

QAbstractButton *button(SideToolbar &bar, const QString &name)
{
    return bar.findChild<QAbstractButton *>(name);
}

// A left click where the user would press: the widget found under that
// point of the bar gets it, as the window would deliver it.
void clickAt(SideToolbar &bar, QPoint at)
{
    QWidget *target = bar.childAt(at);
    ASSERT_NE(target, nullptr) << "nothing under " << at.x() << "," << at.y();
    const QPointF local = target->mapFrom(&bar, QPointF(at));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void clickCentreOf(SideToolbar &bar, const QString &name)
{
    QWidget *widget = bar.findChild<QWidget *>(name);
    ASSERT_NE(widget, nullptr) << name.toStdString();
    clickAt(bar, widget->mapTo(&bar, widget->rect().center()));
}

class SideToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override { isEnglishNotifier().setValue(false); }
    Calls calls;
};

TEST_F(SideToolbarTest, LabelsAndStatesFollowTheInputs)
{
    struct Row
    {
        const char *tag;
        int starred;
        bool hasPhotos;
        bool effectsOpen;
        QString enlargements;
    };
    const Row rows[] = {
        {"nothing starred, no photos", 0, false, false, u"הגדלות"_s},
        {"three starred", 3, true, true, u"הגדלות (3)"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        SideToolbarLook in = look();
        in.starredCount = row.starred;
        in.hasPhotos = row.hasPhotos;
        in.effectsPanelOpen = row.effectsOpen;
        SideToolbar bar(in);
        record(bar, calls);
        EXPECT_EQ(button(bar, u"enlargementsButton"_s)->text(), row.enlargements);
        EXPECT_EQ(button(bar, u"resetCopiesButton"_s)->isEnabled(), row.hasPhotos);
        EXPECT_EQ(button(bar, u"magnetSizeButton"_s)->text(), u"5x7.5 ס״מ"_s);
        EXPECT_EQ(bar.aiButton()->objectName(), u"aiButton"_s);
    }
}

TEST_F(SideToolbarTest, ChipsAndBadgesCallTheirActionWithTheirType)
{
    SideToolbar bar(look());
    record(bar, calls);
    bar.resize(bar.sizeHint());
    bar.show();

    // A badge only for a type other than none that has a frame file.
    EXPECT_EQ(bar.findChild<QWidget *>(u"frameBadge_none"_s), nullptr);
    EXPECT_NE(bar.findChild<QWidget *>(u"frameBadge_landscape"_s), nullptr);
    EXPECT_EQ(bar.findChild<QWidget *>(u"frameBadge_portrait"_s), nullptr);
    EXPECT_NE(bar.findChild<QWidget *>(u"frameBadge_polaroid"_s), nullptr);

    clickCentreOf(bar, u"frameChip_portrait"_s);
    clickCentreOf(bar, u"frameBadge_landscape"_s);
    // The badge overlaps its chip's corner: a click on the chip away from
    // the badge is the chip's.
    QWidget *polaroid = bar.findChild<QWidget *>(u"frameChip_polaroid"_s);
    clickAt(bar, polaroid->mapTo(&bar, QPoint(4, polaroid->height() - 4)));
    clickCentreOf(bar, u"frameBadge_polaroid"_s);
    clickCentreOf(bar, u"frameChip_none"_s);
    EXPECT_EQ(calls.log,
              (std::vector<QString> {u"type:portrait"_s, u"badge:landscape"_s, u"type:polaroid"_s, u"badge:polaroid"_s,
                                     u"type:none"_s}));
}

TEST_F(SideToolbarTest, NarrowRowIsScaledDownAndStillHitsItsButtons)
{
    SideToolbar bar(look());
    record(bar, calls);
    const int natural = bar.sizeHint().width();
    bar.show();

    // Wider than needed: natural size, kept at the left edge.
    bar.resize(natural * 2, bar.sizeHint().height());
    EXPECT_DOUBLE_EQ(bar.aiButton()->contentScale(), 1.0);
    const QRect wideReset = button(bar, u"resetCopiesButton"_s)->geometry();
    EXPECT_EQ(button(bar, u"uploadButton"_s)->geometry().left(), 12);
    EXPECT_LT(bar.aiButton()->geometry().right(), natural);

    // Half as wide: everything at half size, all of it inside the bar.
    bar.resize(natural / 2, bar.sizeHint().height());
    const double scale = bar.aiButton()->contentScale();
    EXPECT_NEAR(scale, 0.5, 0.01);
    EXPECT_LE(bar.aiButton()->geometry().right(), bar.width());
    const QRect narrowReset = button(bar, u"resetCopiesButton"_s)->geometry();
    EXPECT_NEAR(narrowReset.width(), wideReset.width() * scale, 1.0);
    EXPECT_NEAR(narrowReset.left(), wideReset.left() * scale, 1.0);

    for (const char *name : {"uploadButton", "countCopiesButton", "effectsButton", "magnetSizeButton",
                             "resetCopiesButton", "enlargementsButton", "aiButton"})
        clickCentreOf(bar, QString::fromLatin1(name));
    clickCentreOf(bar, u"frameBadge_landscape"_s);
    EXPECT_EQ(calls.log,
              (std::vector<QString> {u"upload"_s, u"faces"_s, u"effects"_s, u"magnet"_s, u"reset"_s, u"enlargements"_s,
                                     u"ai"_s, u"badge:landscape"_s}));

    // Back to a wide window: natural size again, never more.
    bar.resize(natural * 3, bar.sizeHint().height());
    EXPECT_DOUBLE_EQ(bar.aiButton()->contentScale(), 1.0);
    EXPECT_EQ(button(bar, u"resetCopiesButton"_s)->geometry(), wideReset);
}

TEST_F(SideToolbarTest, AnActionThatRebuildsTheToolbarIsSafe)
{
    // The home screen rebuilds the toolbar from inside its signals.
    SideToolbar toolbar(look());
    QObject::connect(&toolbar, &SideToolbar::effectsToggled, [&] {
        SideToolbarLook next = toolbar.look();
        next.effectsPanelOpen = !next.effectsPanelOpen;
        toolbar.setLook(next);
    });
    toolbar.resize(toolbar.sizeHint());
    toolbar.show();
    clickCentreOf(toolbar, u"effectsButton"_s);
    EXPECT_TRUE(toolbar.look().effectsPanelOpen);
    QApplication::processEvents();
    clickCentreOf(toolbar, u"effectsButton"_s);
    EXPECT_FALSE(toolbar.look().effectsPanelOpen);
}

} // namespace
} // namespace tv
