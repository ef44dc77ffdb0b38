/*
 * Tests the list of starred photos that StarredStore keeps as a JSON array under one preference
 * key. Changes and loads are asynchronous tasks, and the tests await them before they compare ids
 * in order. A photo is identified by its file path, not by its id, so the tests give one path
 * different ids to tell a replaced entry from an added one. Preferences must be registered before
 * the store is used, and registering it again on the same file stands in for a restart.
 */
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/photos/starred_store.h"

#include "app/core/core_test_support.h"
#include "support/test_env.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

ImageItem photo(const QString &id, const QString &path, int copies = 1)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = path;
    f.name = fileNameAfterSlash(path);
    f.dimensions = QSizeF(30, 40);
    f.duplicateCount = copies;
    return ImageItem(f);
}

// Keeps the order of the list, so one comparison checks both which photos are there and where they
// stand.
QStringList idsOf(const QList<ImageItem> &items)
{
    QStringList ids;
    for (const ImageItem &item : items)
        ids << item.id();
    return ids;
}

class StarredStoreTest : public ::testing::Test
{
protected:
    QString file = QString::fromStdString(tv::testing::makeTempDir("starred") + "/prefs.json");

    void SetUp() override { serviceLocator().registerSingleton(std::make_unique<Preferences>(file)); }
    void TearDown() override { serviceLocator().resetForTesting(); }

    // A restart: the store written to its file and read again.
    void restart()
    {
        // The old preferences must be gone before the new ones read the same file, or changes not
        // yet written could be missed.
        serviceLocator().resetForTesting();
        serviceLocator().registerSingleton(std::make_unique<Preferences>(file));
    }

    QList<ImageItem> load() { return *tv::testing::awaitTask(StarredStore::load()); }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void add(const ImageItem &item) { ASSERT_TRUE(tv::testing::awaitTask(StarredStore::add(item))->isSuccess()); }
};

} // namespace

TEST_F(StarredStoreTest, SurvivesARestartWithThePersistedFieldsAndTheStar)
{
    const AppliedFrame frame {u"f"_s, u"Gold"_s, u"/f.png"_s, FrameOrientation::portrait, QSizeF(10, 20)};
    add(photo(u"a"_s, u"/e/a.jpg"_s, 3).copyWith({.appliedFrame = frame, .frameType = FrameType::polaroid}));
    restart();
    const QList<ImageItem> loaded = load();
    ASSERT_EQ(loaded.size(), 1);
    // The test never sets the star itself; it comes from being in the store.
    EXPECT_TRUE(loaded[0].starred());
    EXPECT_EQ(loaded[0].duplicateCount(), 3);
    EXPECT_EQ(loaded[0].frameType(), FrameType::polaroid);
    EXPECT_EQ(loaded[0].appliedFrame(), frame);
    EXPECT_FALSE(loaded[0].capturedAt().has_value());
}

TEST_F(StarredStoreTest, TheSameFileReplacesItsEntryInPlace)
{
    add(photo(u"a"_s, u"/e/a.jpg"_s));
    add(photo(u"b"_s, u"/e/b.jpg"_s));
    add(photo(u"a2"_s, u"/e/a.jpg"_s));
    // "a2" has the path of "a" and takes over its first place instead of going to the end.
    EXPECT_EQ(idsOf(load()), (QStringList {u"a2"_s, u"b"_s}));

    // Removing an unknown path succeeds and changes nothing.
    ASSERT_TRUE(tv::testing::awaitTask(StarredStore::remove(u"/e/none.jpg"_s))->isSuccess());
    EXPECT_EQ(idsOf(load()), (QStringList {u"a2"_s, u"b"_s}));
    ASSERT_TRUE(tv::testing::awaitTask(StarredStore::remove(u"/e/a.jpg"_s))->isSuccess());
    EXPECT_EQ(idsOf(load()), (QStringList {u"b"_s}));
    ASSERT_TRUE(tv::testing::awaitTask(StarredStore::clear())->isSuccess());
    EXPECT_TRUE(load().isEmpty());
}

TEST_F(StarredStoreTest, AnUnreadableEntryIsSkippedAndKeptWhenTheListChanges)
{
    // Well-formed JSON, but "square" is not an orientation the store can read. The 42 further on
    // is not even an object, so both kinds of unreadable entry are covered.
    const QString broken
        = uR"({"id":"x","path":"/e/x.jpg","orientation":"square","dimensions":{"width":1,"height":1}})"_s;
    const QString good = QString::fromStdString(photo(u"a"_s, u"/e/a.jpg"_s).toJson().dump());
    locate<Preferences>().setString(QString::fromLatin1(StarredStore::kPreferenceKey),
                                    u"["_s + good + u","_s + broken + u",42]"_s);
    EXPECT_EQ(idsOf(load()), (QStringList {u"a"_s}));

    add(photo(u"b"_s, u"/e/b.jpg"_s));
    EXPECT_EQ(idsOf(load()), (QStringList {u"a"_s, u"b"_s}));
    const QString stored = *locate<Preferences>().getString(QString::fromLatin1(StarredStore::kPreferenceKey));
    EXPECT_TRUE(stored.contains(u"\"square\""_s)) << stored.toStdString();
    // The comma after 42 shows that the new entry was written behind it: unreadable entries keep
    // their place in the array.
    EXPECT_TRUE(stored.contains(u",42,"_s)) << stored.toStdString();
}

TEST_F(StarredStoreTest, OverlappingChangesRunInCallOrderAndLoseNothing)
{
    // The tasks are collected without waiting, so the changes overlap.
    std::vector<QCoro::Task<Result<>>> changes;
    for (int i = 0; i < 8; ++i)
        changes.push_back(StarredStore::add(photo(u"p%1"_s.arg(i), u"/e/%1.jpg"_s.arg(i))));
    changes.push_back(StarredStore::remove(u"/e/3.jpg"_s));
    changes.push_back(StarredStore::add(photo(u"again"_s, u"/e/5.jpg"_s)));
    // Requested before any change is awaited, yet it must see all ten, as it takes its turn behind
    // them.
    auto loading = StarredStore::load();
    for (auto &change : changes)
        ASSERT_TRUE(tv::testing::awaitTask(std::move(change))->isSuccess());
    const auto loaded = tv::testing::awaitTask(std::move(loading));
    // Eight photos less the removed "p3" leave seven, and "again" stands where "p5" was because it
    // has the same path.
    EXPECT_EQ(idsOf(*loaded), (QStringList {u"p0"_s, u"p1"_s, u"p2"_s, u"p4"_s, u"again"_s, u"p6"_s, u"p7"_s}));
}
