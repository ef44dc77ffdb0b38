/*
 * Drives a real home screen through one import of fourteen generated JPEGs and saves PNG
 * screenshots at five stages, checking widgets and pixels along the way. A scripted file picker
 * hands over the paths, and event-loop spins let import, thumbnails and repaints finish before
 * each grab. The stages share one screen and one store, so order matters: the empty view comes
 * first, then the edited cards, then cell editing. The language switch is shared by the process
 * and has to end on Hebrew again.
 */
#include "app/core/texts.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/home/drop_zone.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "app/photos/photo_thumbnails.h"
#include "home_test_support.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    // mkpath creates missing parents and also succeeds when the folder is already there, so
    // repeated calls for the same folder are fine.
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The road a photographer takes: pick a folder's photos, see them as cards
// with their pictures, set copies. The screenshots are the home screen as
// it looks with an event on it.
TEST(HomeScreenshot, AnImportedEventShowsItsCardsWithPictures)
{
    testing::HomeServices services;
    testing::HostHarness host;
    services.connectHost(host.messenger());

    const std::string folder = testing::makeTempDir("event");
    QStringList paths;
    const testing::Rgb colours[] = {{200, 80, 60}, {60, 140, 200}, {90, 170, 90}, {220, 190, 70}, {150, 90, 180}};
    // Size, fill and colour cycle at different lengths to give a varied grid. For i = 4: 4 % 3 is
    // 1, so portrait 400x600; even, so solid; colours[4] is (150, 90, 180); taken at 18:14 as
    // IMG_1004.jpg.
    for (int i = 0; i < 14; ++i) {
        testing::JpegFixture recipe;
        const bool portrait = i % 3 == 1;
        recipe.width = portrait ? 400 : 600;
        recipe.height = portrait ? 600 : 400;
        recipe.solid = i % 2 == 0;
        recipe.colour = colours[i % 5];
        recipe.dateTimeOriginal = "2026:06:01 18:" + std::to_string(10 + i) + ":00";
        const std::string path = folder + "/IMG_" + std::to_string(1000 + i) + ".jpg";
        ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
        paths << QString::fromStdString(path);
    }
    // Set before pickAndImport() runs, since this answer stands in for the user's choice of files.
    services.filePicker->answer = paths;

    isEnglishNotifier().setValue(false);
    HomeScreen home(services.screenServices());
    home.resize(1280, 720);
    home.show();
    EXPECT_EQ(home.mainAreaView(), home.dropZone()) << "an empty event starts at the drop zone";
    const QString emptyPath = screenshotPath(u"home_empty_hebrew.png"_s);
    EXPECT_TRUE(home.grab().toImage().save(emptyPath));
    std::cout << "screenshot: " << emptyPath.toStdString() << std::endl;
    // The task is kept in a local while the spins below let it progress.
    auto importing = home.state()->pickAndImport();
    ASSERT_TRUE(testing::spinUntil([&] { return services.imageStore->images().size() == paths.size(); }, 30000))
        << home.state()->lastSnack().toStdString();
    // Being in the store does not mean a thumbnail is ready. Without this second wait the grab
    // could catch placeholders and the colour check would fail.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            return std::all_of(paths.begin(), paths.end(),
                               [&](const QString &p) { return services.thumbnails.isReady(p); });
        },
        30000));
    EXPECT_EQ(home.mainAreaView(), home.grid());
    EXPECT_GT(home.grid()->liveCardCount(), 0);

    const QList<ImageItem> photos = services.imageStore->images();
    home.state()->setCopies(photos[0].id(), 2);
    home.state()->setCopies(photos[3].id(), 1);
    home.state()->toggleStar(services.imageStore->findById(photos[1].id()).value());
    home.state()->highlightedImageId = photos[2].id();
    home.rebuild();
    // The predicate is false throughout, so this spends the full 300 ms letting pending work and
    // repaints settle before the grab.
    testing::spinUntil([] { return false; }, 300);

    const QImage hebrew = home.grab().toImage();
    // The first card shows its photo (a solid colour), not the placeholder.
    const std::optional<QRect> first = home.grid()->cardRectInWindow(photos[0].id());
    ASSERT_TRUE(first);
    // The card's rectangle is in window coordinates while the image starts at the home widget's
    // corner, so the point goes through global coordinates.
    const QColor centre = hebrew.pixelColor(home.mapFromGlobal(home.window()->mapToGlobal(first->center())));
    // JPEG coding and scaling shift colours slightly, hence the tolerance: red passes from 188 to
    // 212 around colours[0].
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 80, 12);
    EXPECT_NEAR(centre.blue(), 60, 12);
    const QString hebrewPath = screenshotPath(u"home_with_photos_hebrew.png"_s);
    EXPECT_TRUE(hebrew.save(hebrewPath));
    std::cout << "screenshot: " << hebrewPath.toStdString() << std::endl;

    isEnglishNotifier().setValue(true);
    home.rebuild();
    testing::spinUntil([] { return false; }, 200);
    const QString englishPath = screenshotPath(u"home_with_photos_english.png"_s);
    EXPECT_TRUE(home.grab().toImage().save(englishPath));
    std::cout << "screenshot: " << englishPath.toStdString() << std::endl;

    // One cell in edit mode, with its zoom chip and rotation strip, in
    // both languages.
    home.state()->updateImage(
        services.imageStore->findById(photos[4].id())->copyWith({.zoom = 1.3, .rotation = -4.5, .cellEditing = true}));
    for (const bool english : {true, false}) {
        isEnglishNotifier().setValue(english);
        home.rebuild();
        testing::spinUntil([] { return false; }, 300);
        GridCellPhotoView *edited = nullptr;
        // Hidden cells may be found too, so visibility is checked as well as the photo's id.
        for (GridCellPhotoView *cell : home.grid()->findChildren<GridCellPhotoView *>())
            if (cell->isVisible() && cell->photo().id() == photos[4].id())
                edited = cell;
        ASSERT_NE(edited, nullptr);
        EXPECT_TRUE(edited->zoomChip()->isVisible());
        EXPECT_TRUE(edited->rotationStrip()->isVisible());
        const QString path
            = screenshotPath(english ? u"home_cell_editing_english.png"_s : u"home_cell_editing_hebrew.png"_s);
        EXPECT_TRUE(home.grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }
    // The loop ends on Hebrew already; setting it here keeps that true if the order of languages
    // changes.
    isEnglishNotifier().setValue(false);
}

} // namespace
} // namespace tv
