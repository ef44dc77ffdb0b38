/*
 * Checks how the home screen's settings are read and written: the grid zoom is held to 2 to 6 with
 * 5 as the fallback, and three flags fall back to fixed defaults. The tables of cases use a new
 * store for each check, so no value carries over. Values are planted directly in the store to test
 * loading, or go through the save function to test what is written.
 */
#include "app/home/home_preferences.h"

#include "app/core/preferences.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

std::unique_ptr<Preferences> freshStore()
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("home-prefs"));
    return std::make_unique<Preferences>(dir + u"/preferences.json"_s);
}

TEST(HomePreferences, GridZoomIsClampedAndFallsBackToFive)
{
    // A case plants its value without the save function, so loading is tested on values that
    // saving would have clamped, such as 9.
    struct Case
    {
        const char *name;
        std::function<void(Preferences &)> store;
        int expected;
    };
    const QString key = HomePreferences::kGridZoomKey;
    // A number outside the range goes to the nearer end, 9 to 6 and 1 to 2, while a value of
    // another kind counts as missing: the text 4 gives 5. The huge case needs the clamp before any
    // narrowing to int, as the largest qint64 cut to 32 bits is -1 and would give 2.
    const Case cases[] = {
        {"missing", [](Preferences &) {}, 5},
        {"in range", [&](Preferences &p) { p.setInt(key, 3); }, 3},
        {"lowest", [&](Preferences &p) { p.setInt(key, 2); }, 2},
        {"highest", [&](Preferences &p) { p.setInt(key, 6); }, 6},
        {"above", [&](Preferences &p) { p.setInt(key, 9); }, 6},
        {"below", [&](Preferences &p) { p.setInt(key, 1); }, 2},
        {"negative", [&](Preferences &p) { p.setInt(key, -40); }, 2},
        {"huge", [&](Preferences &p) { p.setInt(key, std::numeric_limits<qint64>::max()); }, 6},
        {"text", [&](Preferences &p) { p.setString(key, u"4"_s); }, 5},
        {"flag", [&](Preferences &p) { p.setBool(key, true); }, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto prefs = freshStore();
        c.store(*prefs);
        EXPECT_EQ(HomePreferences::loadHomeGridZoom(prefs.get()), c.expected);
    }
    EXPECT_EQ(HomePreferences::loadHomeGridZoom(nullptr), 5);
}

TEST(HomePreferences, SavedGridZoomIsAWholeNumberWithinRange)
{
    struct Case
    {
        double columns;
        qint64 stored;
    };
    // Fractions are cut, so 4.9 is stored as 4 and 5.5 as 5. Infinities go to the ends of the
    // range, but NaN has no place in an order and gets the default 5.
    const Case cases[] = {
        {4, 4},
        {2, 2},
        {6, 6},
        {9, 6},
        {1, 2},
        {4.9, 4},
        {5.5, 5},
        {-3, 2},
        {std::numeric_limits<double>::infinity(), 6},
        {-std::numeric_limits<double>::infinity(), 2},
        {std::numeric_limits<double>::quiet_NaN(), 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        auto prefs = freshStore();
        ASSERT_TRUE(HomePreferences::saveHomeGridZoom(prefs.get(), c.columns));
        // The raw value is checked besides the loaded one, to prove that saving did the clamping
        // and not loading.
        EXPECT_EQ(prefs->getInt(HomePreferences::kGridZoomKey), c.stored);
        EXPECT_EQ(HomePreferences::loadHomeGridZoom(prefs.get()), c.stored);
    }
    EXPECT_FALSE(HomePreferences::saveHomeGridZoom(nullptr, 4));
}

TEST(HomePreferences, SavedGridZoomSurvivesAReload)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("home-prefs-reload"));
    const QString file = dir + u"/preferences.json"_s;
    {
        // This store is destroyed at the end of the block, so the 3 read below has to come from
        // the file.
        Preferences prefs(file);
        ASSERT_TRUE(HomePreferences::saveHomeGridZoom(&prefs, 3));
    }
    Preferences again(file);
    EXPECT_EQ(HomePreferences::loadHomeGridZoom(&again), 3);
}

TEST(HomePreferences, FlagsFallBackToTheirDefaults)
{
    struct Flag
    {
        const char *name;
        QString key;
        bool fallback;
        bool (*load)(const Preferences *);
    };
    const Flag flags[] = {
        {"start from zero", HomePreferences::kStartFromZeroKey, true, &HomePreferences::loadHomeStartFromZero},
        {"drop adds images", HomePreferences::kDropAddsImagesKey, false, &HomePreferences::loadDropAddsImages},
        {"auto advance", HomePreferences::kAutoAdvanceOnCopyKey, true, &HomePreferences::loadAutoAdvanceOnCopy},
    };
    for (const Flag &f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.load(nullptr), f.fallback);
        {
            auto prefs = freshStore();
            EXPECT_EQ(f.load(prefs.get()), f.fallback) << "missing";
        }
        {
            auto prefs = freshStore();
            prefs->setBool(f.key, !f.fallback);
            EXPECT_EQ(f.load(prefs.get()), !f.fallback) << "stored";
        }
        {
            auto prefs = freshStore();
            // The integer is the one that would read as the opposite flag, 0 for a default of
            // true, so a silent conversion would show.
            prefs->setInt(f.key, f.fallback ? 0 : 1);
            EXPECT_EQ(f.load(prefs.get()), f.fallback) << "wrong kind";
        }
        {
            // Each flag has its own key: setting the others leaves it alone.
            auto prefs = freshStore();
            for (const Flag &other : flags)
                if (other.key != f.key)
                    prefs->setBool(other.key, !other.fallback);
            EXPECT_EQ(f.load(prefs.get()), f.fallback) << "others set";
        }
    }
}

} // namespace
} // namespace tv
