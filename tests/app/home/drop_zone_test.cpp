// The start view of an empty event: the drop area's two looks and the
// upload button.

#include "app/core/texts.h"
#include "app/home/drop_zone.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Stands a DropZone up on its own and reads it back through child widgets found by object name.
// One test flips the look with setLook and follows texts, the dragging property and the upload
// signal; the other resizes the zone and measures its column.
TEST(DropZone, DraggingSwitchesTheDropAreaLook)
{
    // The expected texts below are Hebrew, and the language switch is shared by the whole process,
    // so it is set before the zone is built.
    isEnglishNotifier().setValue(false);
    int uploads = 0;
    DropZone zone({false});
    QObject::connect(&zone, &DropZone::uploadRequested, [&uploads] { ++uploads; });
    auto *area = zone.findChild<QWidget *>(u"dropArea"_s);
    auto *title = zone.findChild<QLabel *>(u"dropTitle"_s);
    auto *subtitle = zone.findChild<QLabel *>(u"dropSubtitle"_s);
    ASSERT_TRUE(area && title && subtitle);
    EXPECT_EQ(title->text(), u"גררו תמונות לכאן"_s);
    EXPECT_EQ(subtitle->text(), u"או לחצו על הכפתור למטה"_s);
    EXPECT_FALSE(area->property("dragging").toBool());

    zone.setLook({true});
    EXPECT_EQ(title->text(), u"שחררו את הקבצים כאן"_s);
    EXPECT_EQ(subtitle->text(), u"תמונות ומסגרות"_s);
    EXPECT_TRUE(area->property("dragging").toBool());

    zone.setLook({false});
    EXPECT_EQ(title->text(), u"גררו תמונות לכאן"_s);
    zone.findChild<QPushButton *>(u"dropZoneUploadButton"_s)->click();
    EXPECT_EQ(uploads, 1) << "the button asks through the zone's signal";
}

TEST(DropZone, ColumnIsAtMost500Wide)
{
    DropZone zone({false});
    zone.resize(1400, 900);
    zone.show();
    auto *column = zone.findChild<QWidget *>(u"dropZoneColumn"_s);
    EXPECT_EQ(column->width(), 500);
    // A 500 wide column centred in 1400 starts at 450; QRect rounds its centre to 699, hence the
    // tolerance of 1.
    EXPECT_NEAR(column->geometry().center().x(), 700, 1);
    zone.resize(400, 900);
    // Below the cap the side margins decide: 400 - 64 = 336.
    EXPECT_EQ(column->width(), 400 - 2 * 32);
}

} // namespace
} // namespace tv
