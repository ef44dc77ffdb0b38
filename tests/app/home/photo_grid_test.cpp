/*
 * Checks the shape of a grid cell, given as width divided by height. One cellAspect overload gets
 * the published aspect, the magnet size and the photo's orientation directly and is tested by
 * table. The other reads the first two from a MagnetSizeManager, so its test stores a size in
 * preferences, loads it and then publishes and withdraws an aspect.
 */
#include "app/home/photo_grid.h"

#include "app/core/preferences.h"
#include "app/printprep/magnet_size_manager.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Only the two lengths differ between cases; they are what cellAspect's expected values are worked
// out from.
MagnetSize sizeOf(double widthCm, double heightCm)
{
    return MagnetSize {u"size_test"_s, u"test"_s, widthCm, heightCm, true};
}

TEST(PhotoGridCellAspect, PublishedAspectOrCurrentSizeTurnedToThePhoto)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        std::optional<double> published;
        MagnetSize size;
        bool landscape;
        double expected;
    };
    // An aspect close to square is kept for both orientations (0.985 and 1.01), while 1.03 is
    // already turned: a portrait photo gets 1 / 1.03. Without a published aspect the size is
    // turned the same way, so 20 x 15 gives 0.75 for portrait. Zero or NaN counts as not
    // published, and a size lacking height gives 1.0 instead of a division by zero.
    const Case cases[] = {
        {"nearly square published, portrait", 1.01, sizeOf(10, 15), false, 1.01},
        {"nearly square published, landscape", 1.01, sizeOf(10, 15), true, 1.01},
        {"nearly square below 1 kept", 0.985, sizeOf(10, 15), true, 0.985},
        {"published wide, portrait photo", 1.5, sizeOf(10, 10), false, 1 / 1.5},
        {"published wide, landscape photo", 1.5, sizeOf(10, 10), true, 1.5},
        {"published tall, landscape photo", 0.5, sizeOf(10, 10), true, 2.0},
        {"published tall, portrait photo", 0.5, sizeOf(10, 10), false, 0.5},
        {"published 1.03 is turned", 1.03, sizeOf(10, 10), false, 1 / 1.03},
        {"published wins over the size", 1.25, sizeOf(5, 7.5), true, 1.25},
        {"none published, 5 x 7.5 portrait", std::nullopt, sizeOf(5, 7.5), false, 5 / 7.5},
        {"none published, 5 x 7.5 landscape", std::nullopt, sizeOf(5, 7.5), true, 1.5},
        {"none published, wide size for portrait", std::nullopt, sizeOf(20, 15), false, 0.75},
        {"none published, square size", std::nullopt, sizeOf(10, 10), true, 1.0},
        {"unusable published aspect falls back", 0.0, sizeOf(10, 15), true, 1.5},
        {"published not a number falls back", nan, sizeOf(10, 15), false, 10 / 15.0},
        {"size without area gives a square", std::nullopt, sizeOf(0, 0), true, 1.0},
        {"size with no height gives a square", std::nullopt, sizeOf(7, 0), false, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PhotoGrid::cellAspect(c.published, c.size, c.landscape), c.expected, 1e-9);
    }
}

TEST(PhotoGridCellAspect, ReadsTheManagersPublishedAspectAndCurrentSize)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("home-aspect"));
    Preferences prefs(dir + u"/preferences.json"_s);
    // Stored before the manager loads, because loadPreferences is what brings this size in.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kCurrentMagnetSizeKey), sizeOf(5, 7.5).toJsonText()));

    MagnetSizeManager manager(&prefs);
    auto loading = manager.loadPreferences();
    ASSERT_TRUE(loading.isReady());

    EXPECT_NEAR(PhotoGrid::cellAspect(manager, false), 5 / 7.5, 1e-9);
    EXPECT_NEAR(PhotoGrid::cellAspect(manager, true), 1.5, 1e-9);

    // Now wins over the 5 x 7.5 size and is turned for landscape: 1 / 0.8 = 1.25.
    manager.publishCellAspect(0.8);
    EXPECT_NEAR(PhotoGrid::cellAspect(manager, false), 0.8, 1e-9);
    EXPECT_NEAR(PhotoGrid::cellAspect(manager, true), 1.25, 1e-9);

    // Withdrawing the aspect brings the loaded size back: 7.5 / 5 = 1.5.
    manager.publishCellAspect(std::nullopt);
    EXPECT_NEAR(PhotoGrid::cellAspect(manager, true), 1.5, 1e-9);
}

} // namespace
} // namespace tv
