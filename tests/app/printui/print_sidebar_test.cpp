// The print side panel's copies-only switch and counts, and the status
// bar's counts from the photo store's statistics.

#include "app/core/texts.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_sidebar_sections.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

ImageItem photo(const QString &id, int copies)
{
    ImageItem::Fields fields;
    fields.id = id;
    fields.path = u"/photos/"_s + id + u".jpg"_s;
    fields.duplicateCount = copies;
    return ImageItem(fields);
}

TEST(PrintSidebar, SwitchShowsTheGivenStateAndAsksToFlipIt)
{
    isEnglishNotifier().setValue(false);
    int flips = 0;
    PrintSidebarLook in = PrintSidebarLook::of({photo(u"a"_s, 2), photo(u"b"_s, 0), photo(u"c"_s, 3)}, false);
    PrintSidebar sidebar(in);
    QObject::connect(&sidebar, &PrintSidebar::copiesOnlyToggled, [&flips] { ++flips; });
    auto *toggle = sidebar.findChild<QAbstractButton *>(u"copiesOnlySwitch"_s);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(sidebar.findChild<QLabel *>(u"printPhotoCount"_s)->text(), u"3 תמונות"_s);
    auto *summary = sidebar.findChild<PrintSummarySection *>();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->lines().value(0), u"סה״כ להדפסה: 5"_s);

    toggle->click();
    EXPECT_EQ(flips, 1);
    EXPECT_FALSE(sidebar.look().copiesOnly) << "the owner decides the new state";
    in.copiesOnly = true;
    sidebar.setLook(in);
    toggle->click();
    EXPECT_EQ(flips, 2);
}

TEST(PrintStatusBar, CountsComeFromTheStatistics)
{
    isEnglishNotifier().setValue(false);
    PrintStatusBarLook in;
    in.statistics = {{u"totalImages"_s, 12}, {u"totalCopies"_s, 30}, {u"imagesWithFrames"_s, 4}};
    in.versionLabel = u"4.0.1"_s;
    PrintStatusBar bar(in);
    EXPECT_EQ(bar.findChild<QLabel *>(u"statusPhotoCount"_s)->text(), u"תמונות: 12"_s);
    EXPECT_EQ(bar.findChild<QLabel *>(u"statusCopyCount"_s)->text(), u"עותקים: 30"_s);
    EXPECT_EQ(bar.findChild<QLabel *>(u"statusVersion"_s)->text(), u"4.0.1"_s);
}

} // namespace
} // namespace tv
