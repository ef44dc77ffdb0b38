// The edit side panel's controls, and the before-editing badge following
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
    EditSidePanelInputs in;
    in.shown = true;
    in.onClose = [&closes] { ++closes; };
    EditSidePanel panel(in);
    EXPECT_EQ(panel.width(), EditSidePanel::kWidth);
    EXPECT_EQ(panel.findChild<QAbstractButton *>(u"editPanelFullScreenButton"_s), nullptr);
    panel.findChild<QAbstractButton *>(u"editPanelCloseButton"_s)->click();
    EXPECT_EQ(closes, 1);

    in.onFullScreen = [&fullScreens] { ++fullScreens; };
    panel.setInputs(in);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *fullScreen = panel.findChild<QAbstractButton *>(u"editPanelFullScreenButton"_s);
    ASSERT_NE(fullScreen, nullptr);
    fullScreen->click();
    EXPECT_EQ(fullScreens, 1);
    panel.findChild<QAbstractButton *>(u"editPanelCloseButton"_s)->click();
    EXPECT_EQ(closes, 2);
}

class BeforeEditBadgeTest : public ::testing::Test
{
protected:
    void SetUp() override { LrLookService::instance().showOriginal().setValue(false); }
    void TearDown() override { LrLookService::instance().showOriginal().setValue(false); }
};

TEST_F(BeforeEditBadgeTest, ShowsWhileTheLooksAreHiddenAndAClickShowsThemAgain)
{
    QWidget page;
    auto *badge = new BeforeEditBadge(&page);
    page.show();
    EXPECT_TRUE(badge->isHidden()) << "no room taken while the looks show";

    LrLookService::instance().toggleShowOriginal();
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
    EXPECT_FALSE(LrLookService::instance().showOriginal().value());
    EXPECT_TRUE(badge->isHidden());

    // A badge made while the looks are hidden shows at once.
    LrLookService::instance().toggleShowOriginal();
    BeforeEditBadge late(&page);
    EXPECT_FALSE(late.isHidden());
}

} // namespace
} // namespace tv
