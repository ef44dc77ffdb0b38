// The print sidebar's progress dialog: one dialog however often it is shown,
// the cancel button and its caption, progress after hide, and that hiding
// closes only the overlay's own dialog.

#include "app/core/texts.h"
#include "app/gallery/print_progress_panel.h"
#include "app/printui/print_progress_overlay.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The overlay asks a function for its parent window at the time of use, and the tests clear
// onScreen to make that function return null.
class PrintProgressOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isEnglishNotifier().setValue(false);
        window.show();
    }

    // Counts by object name and visibility, so other dialogs of the window and a hidden one that
    // is still its child are left out.
    int overlayDialogs() const
    {
        int n = 0;
        for (QDialog *d : window.findChildren<QDialog *>(u"printProgressOverlay"_s))
            n += d->isVisible() ? 1 : 0;
        return n;
    }

    // The window and the flag are declared before the overlay that reaches them, so they are also
    // destroyed after it.
    QWidget window;
    bool onScreen = true;
    PrintProgressOverlay overlay {[this]() -> QWidget * { return onScreen ? &window : nullptr; }};
};

TEST_F(PrintProgressOverlayTest, ShowingTwiceKeepsOneDialogWithTheNewMessage)
{
    overlay.show(u"מכין דפים"_s);
    ASSERT_NE(overlay.status(), nullptr);
    // Gives the open dialog a fraction and a detail text, so that the second show() has something
    // to clear.
    overlay.status()->setValue({0.5, u"מכין דפים"_s, u"1 / 2"_s});
    overlay.show(u"שולח למדפסת"_s);
    EXPECT_EQ(overlayDialogs(), 1);
    EXPECT_EQ(overlay.status()->value(), (PrintOverlayStatus {std::nullopt, u"שולח למדפסת"_s, std::nullopt}));
    EXPECT_EQ(overlay.panel()->messageLines(), QStringList {u"שולח למדפסת"_s});
}

TEST_F(PrintProgressOverlayTest, CancelButtonFollowsTheCallbackAndItsLabel)
{
    overlay.show(u"a"_s);
    EXPECT_EQ(overlay.panel()->cancelButton(), nullptr) << "no callback, no button";
    overlay.hide();

    int cancels = 0;
    overlay.show(u"b"_s, [&cancels] { ++cancels; });
    ASSERT_NE(overlay.panel()->cancelButton(), nullptr);
    EXPECT_EQ(overlay.panel()->cancelButton()->text(), u"ביטול"_s);
    overlay.panel()->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    // Showing again while the dialog is open replaces both the callback and the caption of the
    // button.
    overlay.show(
        u"c"_s, [&cancels] { ++cancels; }, u"עצור"_s);
    EXPECT_EQ(overlay.panel()->cancelButton()->text(), u"עצור"_s);

    // A writer clears the callback while shown: the button goes.
    overlay.setCancelCallback({});
    EXPECT_EQ(overlay.panel()->cancelButton(), nullptr);
}

TEST_F(PrintProgressOverlayTest, HideClosesOnlyItsOwnDialogAndDropsTheStatus)
{
    // Both foreign dialogs share the overlay's parent, one opened before it and one after. Closing
    // the topmost dialog, or every dialog of the window, would fail here.
    QDialog other(&window);
    other.show();
    overlay.hide();
    EXPECT_TRUE(other.isVisible()) << "nothing of ours was open";

    overlay.show(u"a"_s);
    QDialog openedAfter(&window);
    openedAfter.show();
    overlay.hide();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlayDialogs(), 0);
    EXPECT_EQ(overlay.status(), nullptr) << "a report after hide has nowhere to go";
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(openedAfter.isVisible()) << "a dialog opened after ours stays";

    overlay.show(u"again"_s);
    EXPECT_EQ(overlay.editCounts().value(), std::nullopt);
    // Twelve of twelve makes the line complete. The next show() must start without these counts.
    overlay.editCounts().setValue(std::pair {12, 12});
    ASSERT_NE(overlay.panel()->editsLine(), nullptr);
    EXPECT_TRUE(overlay.panel()->editsLine()->isComplete());
    overlay.hide();
    overlay.show(u"once more"_s);
    EXPECT_EQ(overlay.editCounts().value(), std::nullopt) << "emptied whenever the dialog is shown";
}

TEST_F(PrintProgressOverlayTest, NothingHappensOnceTheSidebarLeftTheScreen)
{
    overlay.show(u"a"_s);
    // With no parent window hide() does nothing, so the dialog stays. Once the window is back the
    // same call closes it, and a show() without a window opens nothing.
    onScreen = false;
    overlay.hide();
    EXPECT_TRUE(overlay.isVisible());
    onScreen = true;
    overlay.hide();
    onScreen = false;
    overlay.show(u"b"_s);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlayDialogs(), 0);
}

} // namespace
} // namespace tv
