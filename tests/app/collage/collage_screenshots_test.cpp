// Screenshots of the canvas's overlays and of the layouts panel, in Hebrew
// and in English, saved under TV_SCREENSHOT_DIR (else the temporary
// folder). Each shot is also checked where its overlay must show.

#include "app/collage/collage_layouts_panel.h"
#include "app/core/texts.h"
#include "collage_canvas_fixture.h"

#include <QDir>
#include <QTest>

#include <iostream>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Brings up the canvas overlays and the layouts panel, saves a picture of each, and checks pixels
// or widget state to show that the expected thing was visible. The test parameter is the language,
// true for English; it is set in the constructor before the test body runs and put back to false
// in the destructor. CanvasOverlays works through its overlays in turn on one canvas, so each step
// clears away what the last one left.
class ScreenshotTest : public CanvasFixture, public ::testing::WithParamInterface<bool>
{
protected:
    ScreenshotTest() { isEnglishNotifier().setValue(GetParam()); }
    ~ScreenshotTest() override { isEnglishNotifier().setValue(false); }

    // Without the language in the name, the second run would overwrite the pictures of the first.
    QString suffix() const { return GetParam() ? u"_en.png"_s : u"_he.png"_s; }

    void photos()
    {
        // Three photos for four cells leave cell 3 empty, and the file drop below aims at it.
        setCells(LayoutSplit::grid(2, 2), {photo(0), photo(1), photo(2)});
        for (int i = 0; i < 3; ++i)
            fake.finish(u"/photos/p%1.jpg"_s.arg(i), 300, 200);
        QApplication::processEvents();
    }
};

TEST_P(ScreenshotTest, CanvasOverlays)
{
    photos();
    hover(cell(1).center());
    ASSERT_EQ(surface().visibleToolbars(), std::vector<int> {1});
    QImage shot = surface().grab().toImage();
    saveShot(surface(), u"collage_canvas_toolbar"_s + suffix());
    const QRectF handle = surface().toolbarButtons(1).front().rect;
    // The pill is dark over the grey photo.
    EXPECT_LT(qGray(shot.pixel(surface().toWidget(handle.topLeft() + QPointF(2, handle.height() / 2)))), 90);

    controller->addCaption(GetParam() ? u"Happy birthday"_s : u"יום הולדת שמח"_s);
    // A point outside the collage takes the pointer off the cells before the caption is pictured.
    hover(QPointF(-10, -10));
    saveShot(surface(), u"collage_canvas_caption"_s + suffix());
    shot = surface().grab().toImage();
    const QColor remover = shot.pixelColor(
        surface().toWidget(surface().captionDeleteHandle(project().texts().at(0)).center() + QPointF(5, 0)));
    EXPECT_GT(remover.red(), 150);
    EXPECT_LT(remover.green(), 100);

    controller->clearSelection();
    hover(surface().dividerHitRect(0).center());
    ASSERT_EQ(surface().shownDividerPills(), std::vector<int> {0});
    // The pill fades in over 120 ms.
    QTest::qWait(200);
    saveShot(surface(), u"collage_canvas_divider"_s + suffix());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(u"/tmp/a.jpg"_s)});
    // Only the enter event is sent, with no drop, so the target stays highlighted for the picture
    // until the leave event below.
    QDragEnterEvent enter(surface().toWidget(cell(3).center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&surface(), &enter);
    ASSERT_EQ(surface().fileDropTarget(), 3);
    saveShot(surface(), u"collage_canvas_file_drop"_s + suffix());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&surface(), &leave);
}

TEST_P(ScreenshotTest, LayoutsPanel)
{
    for (const MagnetSize &size : {kLandscape, MagnetSize {u"size_15x10"_s, u"15x10"_s, 10, 15, false}}) {
        controller->setProject(project().copyWith({.size = size}));
        photos();
        LayoutsPanel panel(*controller);
        panel.resize(LayoutsPanel::kWidth, 1400);
        panel.show();
        // The file name follows the sides, so a 10 by 15 size is saved as portrait.
        const bool portrait = size.heightCm > size.widthCm;
        saveShot(panel, u"collage_layouts_panel_"_s + (portrait ? u"portrait"_s : u"landscape"_s) + suffix());
        EXPECT_EQ(panel.layoutDirection(), GetParam() ? Qt::LeftToRight : Qt::RightToLeft);
    }
}

// The generator turns the flag into a readable ending for the test names, in place of an index.
INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

} // namespace
