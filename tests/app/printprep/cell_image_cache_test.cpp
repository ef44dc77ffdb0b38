/*
 * Tests the thumbnail cache in two parts. The first fills it directly and checks which entries
 * survive the limits on count and bytes, and how keys are written. The second loads real JPEG
 * files through a host that can hold its answers back, so that several requests are open at once.
 * There the tests check that equal requests share one call, that no more than four calls run
 * together, and that a failure leaves neither an entry nor an occupied slot.
 */
#include "app/printprep/cell_image_cache.h"

#include "gated_host.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QString key(int i)
{
    return u"k"_s + QString::number(i);
}

TEST(CellImageCache, EvictsTheLeastRecentlyUsed)
{
    // The byte limit of the low tier, 48 MiB, written out so that a change of the limit in the
    // cache makes a row fail.
    const qint64 lowBudget = 50331648;
    // Each row runs its steps on an empty low-tier cache, then names keys that must still be
    // there, keys that must be gone, and the exact count and byte total.
    const struct
    {
        const char *tag;
        std::function<void(CellImageCache &)> steps;
        std::vector<QString> kept;
        std::vector<QString> gone;
        int entries;
        qint64 total;
    } rows[] = {
        {"2001st entry evicts the oldest",
         [](CellImageCache &c) {
             for (int i = 0; i < 2001; ++i)
                 c.putBytes(key(i), "ab"_ba);
         },
         {key(1), key(2000)},
         {key(0)},
         2000,
         4000},
        {"a read protects the oldest",
         [](CellImageCache &c) {
             for (int i = 0; i < 2000; ++i)
                 c.putBytes(key(i), "ab"_ba);
             // Reading key 0 makes it the most recently used, so the next put over the limit
             // evicts key 1 instead.
             EXPECT_TRUE(c.getBytes(key(0)));
             c.putBytes(key(2000), "ab"_ba);
         },
         {key(0), key(2000)},
         {key(1)},
         2000,
         4000},
        {"over the byte budget evicts the oldest",
         [lowBudget](CellImageCache &c) {
             // Two halves of 25165824 bytes fill the budget exactly and both stay. The one byte
             // that follows goes over it, and dropping key 0 leaves 25165825.
             c.putBytes(key(0), QByteArray(lowBudget / 2, 'a'));
             c.putBytes(key(1), QByteArray(lowBudget / 2, 'b'));
             c.putBytes(key(2), "c"_ba);
         },
         {key(1), key(2)},
         {key(0)},
         2,
         lowBudget / 2 + 1},
        {"larger than the whole budget leaves nothing",
         [lowBudget](CellImageCache &c) {
             c.putBytes(key(0), "a"_ba);
             // An entry one byte over the budget cannot fit even alone, so eviction goes on
             // through key 0 and ends with the new entry itself.
             c.putBytes(key(1), QByteArray(lowBudget + 1, 'b'));
         },
         {},
         {key(0), key(1)},
         0,
         0},
        {"a second put replaces the bytes",
         [](CellImageCache &c) {
             c.putBytes(key(0), "abc"_ba);
             c.putBytes(key(1), "d"_ba);
             // The old 3 bytes must be taken off the total: 5 + 1 = 6. Adding without subtracting
             // would give 9, and the cache would evict too early.
             c.putBytes(key(0), "efghi"_ba);
         },
         {key(0), key(1)},
         {},
         2,
         6},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        CellImageCache cache(PerformanceTier::low);
        row.steps(cache);
        EXPECT_EQ(cache.entryCount(), row.entries);
        EXPECT_EQ(cache.totalBytes(), row.total);
        for (const QString &k : row.kept)
            EXPECT_TRUE(cache.getBytes(k)) << k.toStdString();
        for (const QString &k : row.gone)
            EXPECT_FALSE(cache.getBytes(k)) << k.toStdString();
    }
    EXPECT_EQ(CellImageCache::maxEntries(PerformanceTier::medium), 4000);
    EXPECT_EQ(CellImageCache::maxBytes(PerformanceTier::medium), 134217728);
    EXPECT_EQ(CellImageCache::maxEntries(PerformanceTier::high), 6000);
    EXPECT_EQ(CellImageCache::maxBytes(PerformanceTier::high), 268435456);
}

TEST(CellImageCache, KeyWritesTheScaleWithTwoDecimals)
{
    EXPECT_EQ(CellImageCache::keyFor(u"/p.jpg"_s, 512, 1024, 1.5), u"/p.jpg|512|1024|1.50"_s);
    // 1.499 rounds to "1.50", so scales that differ by less than the rounding share one entry,
    // while 1.49 keeps its own.
    EXPECT_EQ(CellImageCache::keyFor(u"/p.jpg"_s, 512, 1024, 1.499),
              CellImageCache::keyFor(u"/p.jpg"_s, 512, 1024, 1.5));
    EXPECT_NE(CellImageCache::keyFor(u"/p.jpg"_s, 512, 1024, 1.49),
              CellImageCache::keyFor(u"/p.jpg"_s, 512, 1024, 1.5));
}

class CellImageCacheHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string dir = tv::testing::makeTempDir("cells");
        for (int i = 0; i < 10; ++i) {
            const std::string path = dir + "/p" + std::to_string(i) + ".jpg";
            ASSERT_TRUE(tv::testing::writeJpegFixture(path, {}));
            photos << QString::fromStdString(path);
        }
    }

    // Declared before the cache, which is given a pointer to its front, so the host is destroyed
    // after the cache.
    tv::testing::GatedHost gate {{"thumbnail_channel"}};
    CellImageCache cache {PerformanceTier::low, &gate.front};
    QStringList photos;
};

TEST_F(CellImageCacheHost, ShareOneCallPerKey)
{
    gate.holding = true;
    // The outer layer tells that the load has returned, the inner one whether it brought bytes.
    std::optional<std::optional<QByteArray>> first;
    std::optional<std::optional<QByteArray>> second;
    auto load = [&](std::optional<std::optional<QByteArray>> &out) -> QCoro::Task<> {
        out = co_await cache.loadNativeThumbnail(photos[0], 512, 512, 1.0);
    };
    QCoro::Task<> a = load(first);
    QCoro::Task<> b = load(second);
    // Both loads have started by now, but only one call is held at the host: the second joined the
    // first instead of asking again.
    ASSERT_TRUE(tv::testing::spinUntil([&] { return gate.held.size() == 1; }));
    gate.releaseAll();
    ASSERT_TRUE(tv::testing::spinUntil([&] { return first && second; }));
    EXPECT_EQ(gate.callsOf("getThumbnail"), 1);
    ASSERT_TRUE(*first && !(*first)->isEmpty());
    EXPECT_EQ(**first, **second);
    EXPECT_EQ(cache.cachedThumbnail(photos[0], 512, 512, 1.0), **first);
}

TEST_F(CellImageCacheHost, AtMostFourAtOnceInArrivalOrder)
{
    gate.holding = true;
    int finished = 0;
    // The path is taken by value, because the coroutine goes on after the loop that passed it has
    // moved on.
    auto load = [&](QString path) -> QCoro::Task<> {
        std::optional<QByteArray> bytes = co_await cache.loadNativeThumbnail(path, 512, 512, 1.0);
        EXPECT_TRUE(bytes);
        ++finished;
    };
    std::vector<QCoro::Task<>> loads;
    for (const QString &path : photos)
        loads.push_back(load(path));
    ASSERT_TRUE(tv::testing::spinUntil([&] { return gate.held.size() == 4; }));
    EXPECT_EQ(cache.runningRequests(), 4);
    // Paths are noted in the order the calls reach the host, so the first four photos must be the
    // ones that got slots.
    EXPECT_EQ(gate.paths, photos.mid(0, 4));

    gate.releaseOne();
    ASSERT_TRUE(tv::testing::spinUntil([&] { return gate.paths.size() == 5; }));
    EXPECT_EQ(gate.paths.last(), photos[4]) << "the fifth starts when the first is done";
    // Five calls have not started yet, and nothing is released after this, so they must get
    // through as slots come free.
    gate.releaseAll();
    ASSERT_TRUE(tv::testing::spinUntil([&] { return finished == 10; }));
    EXPECT_EQ(finished, 10);
    // The highest number of calls open at the same time over the whole test. It catches a fifth
    // call that the check for exactly four held ones could miss.
    EXPECT_EQ(gate.mostOpen, 4);
    EXPECT_EQ(gate.paths, photos);
    EXPECT_EQ(cache.runningRequests(), 0);
}

TEST_F(CellImageCacheHost, NothingIsCachedOnFailure)
{
    const QString missing = photos[0] + u".gone"_s;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::optional<std::optional<QByteArray>> bytes
            = tv::testing::awaitTask(cache.loadNativeThumbnail(missing, 512, 512, 1.0));
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(*bytes);
        // The count must rise from 1 to 2. A remembered failure would leave it at 1, and a file
        // that turns up later would never be shown.
        EXPECT_EQ(gate.callsOf("getThumbnail"), attempt) << "asked again";
    }
    // photos[1] is a valid file, so this failure can only come from the host not knowing the call.
    gate.notImplemented.insert("getThumbnail");
    const auto refused = tv::testing::awaitTask(cache.loadNativeThumbnail(photos[1], 512, 512, 1.0));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(cache.entryCount(), 0);
    // A slot lost on each failure would stop all loading after four of them.
    EXPECT_EQ(cache.runningRequests(), 0) << "every slot given back";
}

} // namespace
