/*
 * Tests how RawDevelopService names, caches, reuses and cleans up the JPEGs developed from RAW
 * files. A request goes from the service through the global host link to a relay that counts it
 * and forwards it to the harness, so the count tells a fresh development from a reused file. The
 * service keeps static state, so the fixture resets it around each of its tests and lends it a
 * fake clock, which also decides the age of cached files. Preferences must be registered before
 * the starred store is used, since cleanup spares what is starred there.
 */
#include "app/core/fake_clock.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"

#include "app/core/core_test_support.h"
#include "support/dng_writer.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

using namespace tv;
using namespace tv::channels;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands between the app and the real host to count the RAW calls.
struct CountingHost
{
    tv::testing::HostHarness host;
    Messenger front;
    int developCalls = 0;

    CountingHost()
    {
        front.setHandler("raw_develop_channel", [this](const Bytes &message, BinaryReply reply) {
            ++developCalls;
            // The response comes after this handler has returned, so the reply moves into shared
            // ownership that the lambda keeps alive.
            auto held = std::make_shared<BinaryReply>(std::move(reply));
            host.messenger()->send("raw_develop_channel", message, [held](BinaryResponse response) {
                if (response.kind == BinaryResponse::Kind::Reply)
                    held->send(std::move(response.bytes));
            });
        });
    }
};

class RawDevelopTest : public ::testing::Test
{
protected:
    std::string dir = tv::testing::makeTempDir("raw");
    CountingHost host;
    // Starts at the real time, so that its wall time can be compared with the modification times
    // the file system gives to new files.
    FakeClock clock {std::chrono::system_clock::now()};

    void SetUp() override
    {
        RawDevelopService::resetForTesting();
        RawDevelopService::setClockForTesting(&clock);
        // The link points at `front` and not at the harness's own messenger; otherwise the calls
        // would bypass the counter.
        setHostLink({&host.front, nullptr, {}});
        serviceLocator().registerSingleton(std::make_unique<Preferences>(QString::fromStdString(dir + "/prefs.json")));
    }
    void TearDown() override
    {
        // The clock, messenger and preferences belong to this test, so the service and the global
        // link have to let go of them before the fixture is destroyed.
        RawDevelopService::resetForTesting();
        RawDevelopService::setClockForTesting(nullptr);
        setHostLink({});
        serviceLocator().resetForTesting();
    }

    QString dng(const std::string &name, tv::testing::DngFixture recipe = {})
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(tv::testing::writeDngFixture(path, recipe));
        return QString::fromStdString(path);
    }

    std::optional<QString> develop(const QString &path,
                                   std::optional<RawDevelopService::WhiteBalance> wb = std::nullopt)
    {
        // The dereference removes the optional of the wait, not that of the service, so a nullopt
        // returned here means that the development gave no file.
        return *tv::testing::awaitTask(RawDevelopService::develop(path, wb), 60000);
    }
};

void setModified(const QString &path, std::chrono::system_clock::time_point when)
{
    // utimensat wants whole seconds and the nanoseconds left over: 1500000000 ns becomes 1 s and
    // 500000000 ns. UTIME_OMIT leaves the access time as it is. `when` must not lie before the
    // epoch, because the remainder would turn negative.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

TEST(RawDevelopNames, ExtensionsAndOutputNames)
{
    // The rows cover upper case, an extension that starts with a digit, and a dot that belongs to
    // a folder: in "/a.nef/file" the file itself has no extension.
    const struct
    {
        const char *path;
        bool raw;
    } rows[] = {{"IMG_0001.CR3", true}, {"/a/b.dng", true},        {"x.3fr", true},
                {"photo.jpg", false},   {"/a/noextension", false}, {"/a.nef/file", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(RawDevelopService::isRawPath(QString::fromUtf8(row.path)), row.raw);
    }
    EXPECT_EQ(RawDevelopService::outputFileName(u"/a/IMG_1.NEF"_s, std::nullopt), u"IMG_1.jpg"_s);
    // Both values are rounded to whole numbers for the name: 5500.4 gives 5500 and -12.6 gives
    // -13.
    EXPECT_EQ(RawDevelopService::outputFileName(u"/a/IMG_1.NEF"_s, RawDevelopService::WhiteBalance {5500.4, -12.6}),
              u"IMG_1_wb5500_-13.jpg"_s);
    // Halves round away from zero, so 4999.5 gives 5000 and 0.5 gives 1. Only the last extension
    // is cut off, which leaves "b.c".
    EXPECT_EQ(RawDevelopService::outputFileName(u"/a/b.c.dng"_s, RawDevelopService::WhiteBalance {4999.5, 0.5}),
              u"b.c_wb5000_1.jpg"_s);
}

TEST_F(RawDevelopTest, ConcurrentRequestsShareOneDevelopmentThatIsThenReused)
{
    const QString raw = dng("IMG_7.dng");
    // Both tasks are started before either is awaited, so the second request arrives while the
    // first is still open and has to join it.
    auto first = RawDevelopService::develop(raw);
    auto second = RawDevelopService::develop(raw);
    const auto a = *tv::testing::awaitTask(std::move(first), 60000);
    const auto b = *tv::testing::awaitTask(std::move(second), 60000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(host.developCalls, 1);
    // The output lies in a folder named after the source's cache key, and `rawSourceOf` finds the
    // way back from there to the RAW file.
    EXPECT_TRUE(a->endsWith(u"/raw_develop/"_s + *RawDevelopService::cacheKey(raw) + u"/IMG_7.jpg"_s));
    EXPECT_GT(QFileInfo(*a).size(), 0);
    EXPECT_EQ(RawDevelopService::rawSourceOf(*a), raw);

    // Served from the cache, and its time refreshed for the cleanup.
    clock.advance(std::chrono::hours(24 * 5));
    const auto reused = develop(raw);
    EXPECT_EQ(reused, a) << (reused ? reused->toStdString() : "none") << " vs " << a->toStdString();
    EXPECT_EQ(host.developCalls, 1);
    // Without the refresh the file's time would lag about five days behind the clock; one second
    // of tolerance absorbs rounding.
    EXPECT_NEAR(
        double(QFileInfo(*a).lastModified().toMSecsSinceEpoch()),
        double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count()),
        1000.0);

    // An empty output counts as missing.
    QFile(*a).resize(0);
    EXPECT_EQ(develop(raw), a);
    EXPECT_EQ(host.developCalls, 2);
    EXPECT_GT(QFileInfo(*a).size(), 0);

    // A white balance is a further file in the same folder.
    const auto balanced = develop(raw, RawDevelopService::WhiteBalance {5500, 10});
    ASSERT_TRUE(balanced.has_value());
    EXPECT_EQ(QFileInfo(*balanced).absolutePath(), QFileInfo(*a).absolutePath());
    EXPECT_EQ(QFileInfo(*balanced).fileName(), u"IMG_7_wb5500_10.jpg"_s);
}

TEST_F(RawDevelopTest, AChangedFileIsDevelopedAgainAndAGoneSourceIsForgotten)
{
    const QString raw = dng("IMG_8.dng");
    const auto before = develop(raw);
    ASSERT_TRUE(before.has_value());
    // A new width rewrites the RAW file under the same path. The output path must differ all the
    // same, so the cache key has to reflect the state of the file and not just its name.
    tv::testing::DngFixture bigger;
    bigger.width = 128;
    ASSERT_TRUE(tv::testing::writeDngFixture(raw.toStdString(), bigger));
    const auto after = develop(raw);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(before, after);
    EXPECT_EQ(host.developCalls, 2);

    QFile::remove(raw);
    // The developed JPEG is not touched here; it loses its source because the RAW file is gone. A
    // path outside the cache has no source either.
    EXPECT_EQ(RawDevelopService::rawSourceOf(*after), std::nullopt);
    EXPECT_EQ(RawDevelopService::rawSourceOf(QString::fromStdString(dir) + u"/elsewhere.jpg"_s), std::nullopt);
    EXPECT_EQ(develop(raw), std::nullopt);
}

TEST_F(RawDevelopTest, DevelopAllDropsWhatFailsAndKeepsTheOrder)
{
    const std::string jpeg = dir + "/plain.jpg";
    // This is no real image. It comes through unchanged because its extension is not a RAW one, so
    // it is never sent for development.
    std::ofstream(jpeg) << "jpeg";
    const QString good = dng("good.dng");
    tv::testing::DngFixture broken;
    // The raw data is cut short and no preview is embedded, so the host has nothing to make a JPEG
    // from.
    broken.truncateRaw = true;
    broken.preview = tv::testing::DngPreview::None;
    const QString bad = dng("bad.dng", broken);
    const auto result
        = *tv::testing::awaitTask(RawDevelopService::developAll({QString::fromStdString(jpeg), bad, good}), 60000);
    // `first` counts the failures and `second` lists the usable paths. Of plain, bad and good, the
    // plain path stays, the bad one is dropped and the good one is replaced by its JPEG.
    EXPECT_EQ(result.first, 1);
    ASSERT_EQ(result.second.size(), 2);
    EXPECT_EQ(result.second[0], QString::fromStdString(jpeg));
    EXPECT_TRUE(result.second[1].endsWith(u"/good.jpg"_s));

    const QStringList plain {u"/a.jpg"_s, u"/b.png"_s};
    EXPECT_EQ(tv::testing::awaitTask(RawDevelopService::developAll(plain))->second, plain);
    // One call each for the bad and the good file; the list without RAW files added none, though
    // its paths do not exist.
    EXPECT_EQ(host.developCalls, 2);
}

TEST_F(RawDevelopTest, TheFirstUseSchedulesTheCleanupOnce)
{
    EXPECT_FALSE(RawDevelopService::cleanupScheduled());
    // Asking for the cache folder already counts as the first use: it creates the folder and
    // starts the timer.
    const QString folder = *tv::testing::awaitTask(RawDevelopService::cacheDir());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(RawDevelopService::cleanupScheduled());
    EXPECT_EQ(clock.activeTimerCount(), 1);
    // The timer is due within 31 seconds, and since none is active afterwards, it does not repeat.
    clock.advance(31s);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(RawDevelopTest, CleanupDeletesOldFoldersUntilTheBudgetAndSparesStarredAndRecentOnes)
{
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    // One cache folder holding a single photo; the age counts back from the fake clock.
    struct Entry
    {
        const char *name;
        qint64 bytes;
        int ageDays;
    };
    struct Row
    {
        const char *tag;
        std::vector<Entry> entries;
        const char *starred; // entry whose photo is starred, or null
        QStringList expectedLeft;
    };
    // Size or age alone deletes nothing: the first row holds 7 GiB but is only one and two days
    // old, the last is 30 days old but holds 1 GiB. The middle row also holds 7 GiB. Its oldest
    // folder is starred and skipped, `old1` goes next, and at 6 GiB the cleanup stops, although
    // `old2` is eight days old.
    const Row rows[] = {
        {"all recent: nothing goes", {{"a", 3 * GiB, 1}, {"b", 4 * GiB, 2}}, nullptr, {u"a"_s, u"b"_s}},
        {"the starred oldest is skipped",
         {{"starred", 3 * GiB / 2, 10},
          {"old1", GiB, 9},
          {"old2", GiB, 8},
          {"old3", GiB, 7},
          {"old4", GiB, 6},
          {"new", 3 * GiB / 2, 1}},
         "starred",
         {u"new"_s, u"old2"_s, u"old3"_s, u"old4"_s, u"starred"_s}},
        {"under budget: nothing goes", {{"a", GiB, 30}}, nullptr, {u"a"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QString root = QString::fromStdString(tv::testing::makeTempDir("cache"));
        // The rows share one preferences store, so a star left by an earlier row would carry over.
        ASSERT_TRUE(tv::testing::awaitTask(StarredStore::clear())->isSuccess());
        for (const Entry &entry : row.entries) {
            const QString folder = root + u'/' + QString::fromLatin1(entry.name);
            QDir().mkpath(folder);
            QFile file(folder + u"/photo.jpg"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(entry.bytes)); // sparse: no disk space used
            file.close();
            // Set after the file is closed, because resizing it changes the modification time as
            // well.
            setModified(file.fileName(), clock.wallNow() - std::chrono::hours(24 * entry.ageDays));
            if (row.starred && QLatin1String(row.starred) == QLatin1String(entry.name)) {
                ImageItem::Fields f;
                f.id = u"s"_s;
                // The star is tied to the cached JPEG's own path, which is how the cleanup can
                // recognise the folder.
                f.path = file.fileName();
                ASSERT_TRUE(tv::testing::awaitTask(StarredStore::add(ImageItem(f)))->isSuccess());
            }
        }
        ASSERT_TRUE(tv::testing::awaitVoidTask(RawDevelopService::cleanup(root)));
        // Sorted by name, so `expectedLeft` has to be listed alphabetically.
        QStringList left = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_EQ(left, row.expectedLeft);
        QDir(root).removeRecursively();
    }
}
