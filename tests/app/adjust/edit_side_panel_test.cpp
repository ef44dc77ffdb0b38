// The edit side panel's controls, and the before badge following
// the look service's show-original flag.

#include "app/adjust/edit_side_panel.h"
#include "app/looks/lr_look_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

TEST(EditSidePanel, CloseAlwaysAndFullScreenOnlyWhenGiven)
{
    int closes = 0;
    int fullScreens = 0;
    EditSidePanelLook in;
    in.shown = true;
    EditSidePanel panel(in);
    QObject::connect(&panel, &EditSidePanel::closeRequested, [&closes] { ++closes; });
    QObject::connect(&panel, &EditSidePanel::fullScreenRequested, [&fullScreens] { ++fullScreens; });
    EXPECT_EQ(panel.width(), EditSidePanel::kWidth);
    auto *fullScreen = panel.findChild<QAbstractButton *>(u"editPanelFullScreenButton"_s);
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_TRUE(fullScreen->isHidden());
    panel.findChild<QAbstractButton *>(u"editPanelCloseButton"_s)->click();
    EXPECT_EQ(closes, 1);

    in.fullScreen = true;
    panel.setLook(in);
    EXPECT_FALSE(fullScreen->isHidden());
    fullScreen->click();
    EXPECT_EQ(fullScreens, 1);
    panel.findChild<QAbstractButton *>(u"editPanelCloseButton"_s)->click();
    EXPECT_EQ(closes, 2);
}

class BeforeBadgeTest : public ::testing::Test
{
protected:
    LrLookService looks;
};

TEST_F(BeforeBadgeTest, ShowsWhileTheLooksAreHiddenAndAClickShowsThemAgain)
{
    QWidget page;
    auto *badge = new BeforeBadge(looks, &page);
    page.show();
    EXPECT_TRUE(badge->isHidden()) << "no room taken while the looks show";

    looks.toggleShowOriginal();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_GT(badge->sizeHint().width(), 0);

    badge->resize(badge->sizeHint());
    const QPointF centre = QRectF(badge->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, badge->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(badge, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, badge->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(badge, &release);
    EXPECT_FALSE(looks.showOriginal().value());
    EXPECT_TRUE(badge->isHidden());

    // A badge made while the looks are hidden shows at once.
    looks.toggleShowOriginal();
    BeforeBadge late(looks, &page);
    EXPECT_FALSE(late.isHidden());
}

} // namespace
} // namespace tv
