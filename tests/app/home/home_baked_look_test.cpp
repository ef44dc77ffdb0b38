// A photo whose look was baked shows the baked file in its card: the look
// service switches the photo's path, and the grid redraws the card from the
// new file. Screenshots before and after.

#include "app/core/fake_clock.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/photos/photo_thumbnails.h"
#include "home_test_support.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

// Imports one solid-coloured JPEG through the home screen, applies a grey look and compares the
// colour at the card's centre before and after the bake. The looks service bakes through real
// workers into a temporary folder, while its delay runs on a fake clock that the test advances.
// Each stage waits for the store's path and the thumbnail before it grabs the screen.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// Saves the grab as a screenshot and samples the same image, so the picture on disk is the one
// that was judged. It returns a value, which rules out ASSERT; a missing card is reported by
// EXPECT and gives an invalid colour.
QColor cardCentre(HomeScreen &home, const QString &id, const QString &screenshot)
{
    const QImage image = home.grab().toImage();
    EXPECT_TRUE(image.save(screenshotPath(screenshot)));
    std::cout << "screenshot: " << screenshotPath(screenshot).toStdString() << std::endl;
    const std::optional<QRect> card = home.grid()->cardRectInWindow(id);
    EXPECT_TRUE(card);
    // The card's rectangle is in window coordinates and the grab starts at the home widget's
    // corner, so the point goes through global coordinates to get from one to the other.
    return card ? image.pixelColor(home.mapFromGlobal(home.window()->mapToGlobal(card->center()))) : QColor();
}

TEST(HomeBakedLook, TheCardShowsTheBakedFile)
{
    testing::HomeServices services;
    testing::HostHarness host;
    services.connectHost(host.messenger());
    FakeClock clock;
    LrWorkerPool workers({.messenger = host.messenger(), .workerCount = 2});
    QTemporaryDir support;
    services.looks.setLinks(
        {.images = services.imageStore, .workers = &workers, .clock = &clock, .supportFolder = support.path()});

    const std::string folder = testing::makeTempDir("looks");
    testing::JpegFixture recipe;
    recipe.width = 600;
    recipe.height = 400;
    // One flat colour makes the sampled pixel independent of how the card crops or scales the
    // photo.
    recipe.solid = true;
    recipe.colour = {200, 80, 60};
    const QString path = QString::fromStdString(folder + "/IMG_2000.jpg");
    ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
    services.filePicker->answer = {path};

    HomeScreen home(services.screenServices());
    home.resize(1280, 720);
    home.show();
    auto importing = home.state()->pickAndImport();
    ASSERT_TRUE(testing::spinUntil([&] { return services.imageStore->images().size() == 1; }, 30000));
    ASSERT_TRUE(testing::spinUntil([&] { return services.thumbnails.isReady(path); }, 30000));
    // The condition is never true, so this only runs the event loop for 300 ms and lets the card
    // repaint with the ready thumbnail.
    testing::spinUntil([] { return false; }, 300);
    const ImageItem photo = services.imageStore->images().front();
    const QColor before = cardCentre(home, photo.id(), u"home_look_before.png"_s);
    EXPECT_NEAR(before.red(), 200, 12);
    EXPECT_NEAR(before.green(), 80, 12);

    // A grey look, baked a moment after the change.
    services.looks.applyValues({photo}, {{u"Saturation"_s, -100}});
    // The looks service was linked to this clock, so its delay passes here without a real wait.
    clock.advance(450ms);
    // The photo held by the test keeps its old path; the switch shows only in the item looked up
    // again by id.
    ASSERT_TRUE(testing::spinUntil([&] { return services.imageStore->findById(photo.id())->path() != path; }, 30000));
    const QString baked = services.imageStore->findById(photo.id())->path();
    EXPECT_TRUE(baked.startsWith(support.path() + u"/lightroom_looks/"_s)) << baked.toStdString();
    ASSERT_TRUE(testing::spinUntil([&] { return services.thumbnails.isReady(baked); }, 30000));
    testing::spinUntil([] { return false; }, 300);
    const QColor after = cardCentre(home, photo.id(), u"home_look_after.png"_s);
    // Full desaturation brings the channels together. The source has red 200 and green 80, a gap
    // of 120, so a card still drawn from it cannot pass.
    EXPECT_LT(std::abs(after.red() - after.green()), 12) << "the card still shows the source";
    EXPECT_LT(std::abs(after.green() - after.blue()), 12);
    // The service outlives the workers, clock and folder, which are declared after it and
    // destroyed first, so it lets go of them here.
    services.looks.setLinks({});
}

} // namespace
} // namespace tv
