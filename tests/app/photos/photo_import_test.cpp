/*
 * Runs photo import on real files in a temporary folder, and checks the rules around it:
 * extensions, loop counts, dropped files and the last import folder. The app's calls for metadata,
 * raw development and thumbnails go through the host link to WatchedHost, which hands them on to a
 * host harness and carries the replies back. Where the host gives no size, the store's worker pool
 * reads the file instead, so several tests check that both ways lead to the same photo or the same
 * refusal.
 */
#include "app/core/device_tier.h"
#include "app/core/fake_clock.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/photos/capture_time.h"
#include "app/photos/image_info.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_import.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/thumbnail_worker_pool.h"
#include "platform/app_folders.h"

#include "support/await_task.h"
#include "support/damaged_jpegs.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

using namespace tv;
using namespace tv::channels;
using namespace Qt::StringLiterals;

namespace {

// Stands between the app and the real host: passes every call on and
// counts the quick-metadata calls that are open at the same moment, which
// is how many import loops really run at once.
struct WatchedHost
{
    tv::testing::HostHarness host;
    Messenger front;
    int openQuickMeta = 0;
    // The peak of openQuickMeta. It does not go back down, so each measurement needs a new
    // WatchedHost.
    int mostOpenQuickMeta = 0;

    // The handlers hold a pointer to this object, so it must stay where it was built; useHost
    // keeps it behind a unique_ptr.
    explicit WatchedHost(tv::testing::HostHarness::Options options = {})
        : host(std::move(options))
    {
        for (const char *channel : {"media_info_channel", "raw_develop_channel", "thumbnail_channel"})
            front.setHandler(channel, [this, channel](const Bytes &message, BinaryReply reply) {
                pass(channel, message, std::move(reply));
            });
    }

    void pass(const std::string &channel, const Bytes &message, BinaryReply reply)
    {
        const bool quickMeta = channel == "media_info_channel";
        // Counted before the call is passed on, so a loop that waits for its answer is included in
        // the peak.
        if (quickMeta)
            mostOpenQuickMeta = std::max(mostOpenQuickMeta, ++openQuickMeta);
        // Moved into a shared pointer so that the callback below can own the reply and still be
        // copied.
        auto held = std::make_shared<BinaryReply>(std::move(reply));
        host.messenger()->send(channel, message, [this, held, quickMeta](BinaryResponse response) {
            // Goes down for every kind of response; otherwise calls that got no proper reply would
            // keep the count raised.
            if (quickMeta)
                --openQuickMeta;
            if (response.kind == BinaryResponse::Kind::Reply)
                held->send(std::move(response.bytes));
        });
    }
};

struct Progress
{
    int done = 0;
    int total = 0;
    QString path;
};

// Each test gets its own folder, host, worker pool and store. The host link, the raw service's
// clock, the device state and the service locator are shared by the whole process, so SetUp and
// TearDown have to set and clear them around each test.
class PhotoImportTest : public ::testing::Test
{
protected:
    std::string dir = tv::testing::makeTempDir("import");
    FakeClock clock {std::chrono::system_clock::now()};
    std::unique_ptr<WatchedHost> host;
    // Declared before the store, whose links point at it, so that it is destroyed after the store.
    ThumbnailWorkerPool workers {4, &readImageInfo};
    ImageStore store {[this] {
        ImageStore::Links links;
        links.imageInfoWorkers = &workers;
        return links;
    }()};

    void SetUp() override
    {
        RawDevelopService::resetForTesting();
        RawDevelopService::setClockForTesting(&clock);
        useHost(std::make_unique<WatchedHost>());
        serviceLocator().registerSingleton(std::make_unique<Preferences>(QString::fromStdString(dir + "/prefs.json")));
    }
    // The host link and the raw service hold pointers to members of this fixture, which are
    // destroyed soon after this call. Clearing them here keeps later tests from reaching objects
    // that are gone.
    void TearDown() override
    {
        RawDevelopService::resetForTesting();
        RawDevelopService::setClockForTesting(nullptr);
        resetDeviceStateForTesting();
        setHostLink({});
        serviceLocator().resetForTesting();
    }

    // Can replace the host in the middle of a test. The old one is destroyed at the assignment, so
    // no import may be running then, and the link is set afterwards because it takes the address
    // of the new host's front.
    void useHost(std::unique_ptr<WatchedHost> next)
    {
        host = std::move(next);
        setHostLink({&host->front, nullptr, {}});
    }

    QString jpeg(const std::string &name, tv::testing::JpegFixture recipe = {})
    {
        const std::string path = dir + "/" + name;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that has to return one.
        EXPECT_TRUE(tv::testing::writeJpegFixture(path, recipe));
        return QString::fromStdString(path);
    }

    QString garbage(const std::string &name)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "not a picture at all";
        return QString::fromStdString(path);
    }

    Result<QList<ImageItem>> addImages(const QStringList &paths, int copies = 1,
                                       ImageStore::IsCancelled isCancelled = {}, QList<Progress> *progress = nullptr)
    {
        ImageStore::OnImportProgress report;
        if (progress)
            report = [progress](int done, int total, const QString &path) { progress->append({done, total, path}); };
        return *tv::testing::awaitTask(store.addImages(paths, copies, std::move(isCancelled), std::move(report)),
                                       60000);
    }

    // Asks for one photo by itself, which gives the reason for a failure; addImages only gives the
    // number of files that failed.
    Result<ImageItem> create(const QString &path)
    {
        return *tv::testing::awaitTask(store.createImageItem(path, 1), 60000);
    }
};

QStringList namesOf(const QList<ImageItem> &items)
{
    QStringList names;
    for (const ImageItem &item : items)
        names << *item.name();
    return names;
}

// Changes only the modification time; UTIME_OMIT leaves the access time as it is. Nanoseconds are
// given so that a test can set a fraction of a millisecond.
void setModified(const QString &path, time_t seconds, long nanoseconds)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(ImportRules, ExtensionsAgreeWithTheRawKinds)
{
    const QStringList &extensions = importExtensions();
    ASSERT_EQ(extensions.size(), 29);
    EXPECT_EQ(extensions.mid(0, 8),
              (QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s}));
    // The first 8 are ordinary formats and the 21 after them raw ones, so a new ordinary extension
    // belongs before the raw ones and moves the 8. The upper case shows that case does not matter.
    for (qsizetype i = 0; i < extensions.size(); ++i) {
        SCOPED_TRACE(extensions[i].toStdString());
        EXPECT_EQ(RawDevelopService::isRawPath(u"/e/IMG."_s + extensions[i].toUpper()), i >= 8);
        EXPECT_TRUE(isImportablePath(u"/e/IMG."_s + extensions[i].toUpper()));
    }
    EXPECT_FALSE(isImportablePath(u"/e/clip.gif"_s));
    EXPECT_FALSE(isImportablePath(u"/e/jpg"_s)); // no dot: the whole path is the extension
    // The dot belongs to the folder, so README has no extension.
    EXPECT_FALSE(isImportablePath(u"/e.jpg/README"_s));
}

// The count is the processors minus one, held between 2 and 6, and then no more than the files. So
// 4 processors give 3 loops, 1 gives 2 and 16 give 6, while 8 processors with 3 files give 3
// rather than 6.
TEST(ImportRules, LoopCountsFollowTheProcessors)
{
    const struct
    {
        int processors;
        int files;
        int loops;
    } rows[]
        = {{1, 10, 2}, {2, 10, 2}, {3, 10, 2}, {4, 10, 3}, {7, 10, 6}, {16, 10, 6}, {8, 3, 3}, {8, 1, 1}, {8, 0, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.processors << " processors, " << row.files << " files");
        EXPECT_EQ(ImageStore::importLoopCount(row.processors, row.files), row.loops);
    }
}

TEST_F(PhotoImportTest, TenPhotosWithoutCopiesArriveInCaptureOrder)
{
    // Written out of order, and half of them portrait by their EXIF turn.
    const int seconds[] = {7, 2, 9, 0, 5, 3, 8, 1, 6, 4};
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        tv::testing::JpegFixture recipe;
        recipe.dateTimeOriginal = "2023:06:14 18:05:0" + std::to_string(seconds[i]);
        recipe.orientation = i % 2 ? 6 : 1;
        paths << jpeg("shot_" + std::to_string(i) + ".jpg", recipe);
    }
    store.setCropLockDefault(true);
    QList<Progress> progress;
    const Result<QList<ImageItem>> result = addImages(paths, 0, {}, &progress);
    ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
    EXPECT_EQ(result.value().size(), 10);

    const QList<ImageItem> images = store.images();
    ASSERT_EQ(images.size(), 10);
    for (int s = 0; s < 10; ++s) {
        SCOPED_TRACE(s);
        const ImageItem &item = images[s];
        // The camera's wall clock, whatever the zone the test runs in.
        EXPECT_EQ(item.capturedAt(), QDateTime(QDate(2023, 6, 14), QTime(18, 5, s), QTimeZone::utc()));
        // Finds which file was written with second s. For s = 0 that is index 3, shot_3.jpg; 3 is
        // odd, so the file was turned and must come out as portrait, 48 by 64.
        const int index = int(std::find(std::begin(seconds), std::end(seconds), s) - std::begin(seconds));
        EXPECT_EQ(item.path(), paths[index]);
        EXPECT_EQ(item.duplicateCount(), 0);
        EXPECT_TRUE(item.cropLocked());
        EXPECT_EQ(item.dimensions(), index % 2 ? QSizeF(48, 64) : QSizeF(64, 48));
        EXPECT_EQ(item.orientation(), index % 2 ? ImageOrientation::portrait : ImageOrientation::landscape);
    }

    ASSERT_EQ(progress.size(), 10);
    QStringList reported;
    // The done count rises one by one, but which file finishes when depends on the loops, so the
    // paths are sorted before they are compared.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(progress[i].done, i + 1);
        EXPECT_EQ(progress[i].total, 10);
        reported << progress[i].path;
    }
    reported.sort();
    QStringList sortedPaths = paths;
    sortedPaths.sort();
    EXPECT_EQ(reported, sortedPaths);
}

TEST_F(PhotoImportTest, LoopsRunTogetherUpToTheProcessorRule)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << jpeg("p" + std::to_string(i) + ".jpg");
    const struct
    {
        int processors;
        int loops;
    } rows[] = {{3, 2}, {16, 6}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.processors);
        // Both rows import the same files, and a path already in the store is refused, so the list
        // is emptied first.
        store.archiveAndClear();
        useHost(std::make_unique<WatchedHost>());
        // Overrides the processor count: 3 must give 2 loops and 16 must give 6, which ten files
        // are enough to fill.
        resetDeviceStateForTesting(row.processors);
        ASSERT_TRUE(addImages(paths).isSuccess());
        EXPECT_EQ(host->mostOpenQuickMeta, row.loops);
        EXPECT_EQ(store.images().size(), 10);
    }
}

TEST_F(PhotoImportTest, WhatCannotBeMadeIsCountedAndTheRestStays)
{
    const QString good = jpeg("good.jpg");
    const QString broken = garbage("broken.jpg");
    const QString missing = QString::fromStdString(dir + "/missing.jpg");

    QList<Progress> progress;
    // Two of the three fail, so the whole is reported as a failure, yet the good one is kept.
    // Files that fail count in the progress too, hence 3 reports.
    const Result<QList<ImageItem>> partial = addImages({broken, good, missing}, 1, {}, &progress);
    ASSERT_TRUE(partial.isFailure());
    EXPECT_EQ(partial.failure(), GeneralFailure(u"Failed to add 2 images"_s));
    EXPECT_EQ(namesOf(store.images()), QStringList {u"good.jpg"_s});
    EXPECT_EQ(progress.size(), 3);

    // Never a photo of 0 by 0 pixels; each failure keeps its kind and reads
    // as every other failure to create a photo.
    const AppFailure undecodable = create(broken).failure();
    EXPECT_EQ(undecodable.kind, AppFailure::Kind::ImageDecode);
    EXPECT_EQ(undecodable.message, u"Failed to create image item: Could not decode image: "_s + broken);
    const AppFailure gone = create(missing).failure();
    EXPECT_EQ(gone.kind, AppFailure::Kind::FileMissing);
    EXPECT_EQ(gone.message, u"Failed to create image item: Image file does not exist: "_s + missing);

    // The same files again: what is on the list already is refused.
    const Result<QList<ImageItem>> again = addImages({good, jpeg("new.jpg")});
    // The 1 is good.jpg, refused as already present, while new.jpg goes in.
    EXPECT_EQ(again.failure(), GeneralFailure(u"Failed to add 1 images"_s));
    EXPECT_EQ(namesOf(store.images()), (QStringList {u"good.jpg"_s, u"new.jpg"_s}));
    EXPECT_EQ(create(good).failure(), GeneralFailure(u"Image already exists"_s));
}

// The host's quick read answers no size over the decoders' cap, so the
// worker measures the file and refuses it: never a photo of that size.
TEST_F(PhotoImportTest, AHeaderOverTheSizeCapIsNoPhoto)
{
    const std::string huge = dir + "/huge.jpg";
    ASSERT_TRUE(tv::testing::writeFile(huge, tv::testing::withStatedSize(tv::testing::undamagedJpeg(), 65000, 65000)));
    const Result<QList<ImageItem>> result = addImages({QString::fromStdString(huge), jpeg("good.jpg")});
    EXPECT_EQ(result.failure(), GeneralFailure(u"Failed to add 1 images"_s));
    EXPECT_EQ(namesOf(store.images()), QStringList {u"good.jpg"_s});
    EXPECT_EQ(create(QString::fromStdString(huge)).failure().kind, AppFailure::Kind::ImageDecode);
}

TEST_F(PhotoImportTest, ACancelledImportAddsNothing)
{
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << jpeg("c" + std::to_string(i) + ".jpg");
    // Two loops, so a cancel midway leaves files untaken.
    resetDeviceStateForTesting(3);
    const struct
    {
        const char *tag;
        int cancelAfter; // files done when cancel is pressed
        // Here -1 stands for a number that is not fixed. With two loops, the third report can come
        // while the other loop is inside a file, which it still finishes and reports.
        int expectedReports;
    } rows[] = {{"before the first file", 0, 0}, {"midway", 3, -1}, {"after the last file", 6, 6}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        QList<Progress> progress;
        // The cancel test reads the same list the reports are appended to, so it turns true once
        // cancelAfter files are done; with 0 it is true from the start.
        const Result<QList<ImageItem>> result = addImages(
            paths, 1, [&] { return progress.size() >= row.cancelAfter; }, &progress);
        // A cancelled import is a success with an empty list, not a failure. It drops even photos
        // that were already made: in the last row all six files were done before the cancel.
        ASSERT_TRUE(result.isSuccess());
        EXPECT_TRUE(result.value().isEmpty());
        EXPECT_TRUE(store.images().isEmpty());
        if (row.expectedReports >= 0)
            EXPECT_EQ(progress.size(), row.expectedReports);
        else // loops already past their test still finish their file
            EXPECT_LT(progress.size(), paths.size());
    }
}

TEST_F(PhotoImportTest, RawFilesAreDevelopedAndThoseThatFailAreMissing)
{
    const std::string good = dir + "/IMG_0001.DNG";
    ASSERT_TRUE(tv::testing::writeDngFixture(good, {}));
    tv::testing::DngFixture broken;
    // With the raw data cut short and no preview inside, there is no picture left to develop from.
    broken.truncateRaw = true;
    broken.preview = tv::testing::DngPreview::None;
    const std::string bad = dir + "/IMG_0002.dng";
    ASSERT_TRUE(tv::testing::writeDngFixture(bad, broken));
    const QString goodPath = QString::fromStdString(good);
    const QString badPath = QString::fromStdString(bad);

    QList<Progress> progress;
    const Result<QList<ImageItem>> result = addImages({badPath, goodPath}, 1, {}, &progress);
    EXPECT_EQ(result.failure(), GeneralFailure(u"Failed to add 1 images"_s));
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress.last().done, 2);
    // The reports name the raw files as they were passed in, not the developed JPEGs, and may come
    // in either order.
    QStringList reported {progress[0].path, progress[1].path};
    EXPECT_TRUE(reported.contains(badPath));
    EXPECT_TRUE(reported.contains(goodPath));

    ASSERT_EQ(store.images().size(), 1);
    const ImageItem developed = store.images().first();
    // The item points at a developed JPEG named after the raw file; rawSourceOf leads back from it
    // to the DNG.
    EXPECT_TRUE(developed.path().endsWith(u"/IMG_0001.jpg"_s)) << developed.path().toStdString();
    EXPECT_EQ(RawDevelopService::rawSourceOf(developed.path()), goodPath);
    EXPECT_EQ(developed.dimensions(), QSizeF(96, 64));
    EXPECT_EQ(developed.orientation(), ImageOrientation::landscape);
}

TEST_F(PhotoImportTest, EveryFormatImportsUprightWithTheHostAndWithTheWorkers)
{
    ASSERT_TRUE(tv::testing::heicEncoderAvailable());
    const struct
    {
        const char *source;
        // Channels the host does not answer. With the metadata channel left out, the size has to
        // come from the worker pool, and both passes must give the same one.
        std::set<std::string> leaveOut;
    } sources[] = {{"host header read", {}}, {"worker decode", {"media_info_channel"}}};
    for (const auto &source : sources) {
        SCOPED_TRACE(source.source);
        useHost(std::make_unique<WatchedHost>(tv::testing::HostHarness::Options {source.leaveOut, {}, 0}));
        store.archiveAndClear();
        for (const tv::testing::FixtureFormat format : tv::testing::kAllFixtureFormats) {
            SCOPED_TRACE(tv::testing::fixtureFormatName(format));
            tv::testing::ImageFixture recipe;
            recipe.format = format;
            recipe.width = 64;
            recipe.height = 48;
            // BMP carries no orientation; every other format is turned a
            // quarter, so a size read before the turn shows.
            recipe.orientation = format == tv::testing::FixtureFormat::Bmp ? 0 : 6;
            // The source's name is part of the file name, so the second pass gets paths that the
            // first has not seen.
            const std::string path = dir + "/" + source.source + "_" + tv::testing::fixtureFormatName(format)
                + tv::testing::fixtureExtension(format);
            ASSERT_TRUE(tv::testing::writeImageFixture(path, recipe));
            const Result<ImageItem> made = create(QString::fromStdString(path));
            ASSERT_TRUE(made.isSuccess()) << made.failure().message.toStdString();
            const QSizeF expected = recipe.orientation ? QSizeF(48, 64) : QSizeF(64, 48);
            EXPECT_EQ(made.value().dimensions(), expected);
        }
    }
}

TEST_F(PhotoImportTest, TheLegacyCacheIsReadOnlyFromThePrivateRoot)
{
    // Fractions of a millisecond are cut off in the cache's names.
    const time_t stampSeconds = 1700000000;
    const QString cached = jpeg("cached.jpg");
    // 123987654 nanoseconds are just under 124 milliseconds; cut and not rounded they give 123, so
    // the cache entry must carry 1700000000123.
    setModified(cached, stampSeconds, 123987654);
    const QString planted = jpeg("planted.jpg");
    setModified(planted, stampSeconds, 0);

    // Writes the two files of one cache entry, the metadata and the thumbnail. Each name is the
    // URL form of Base64 over the path, the modification time in milliseconds and a closing part,
    // joined by bars, so another path or another time leads to another name.
    const auto plant = [](const QString &folder, const QString &path, qint64 millis) {
        QDir().mkpath(folder);
        const QString stamp = path + u'|' + QString::number(millis);
        const auto name = [](const QString &key) {
            return QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
        };
        QFile meta(folder + u'/' + name(stamp + u"|meta"_s) + u".json"_s);
        ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
        // Nothing like the real 64 by 48 pixels, so the size alone tells whether an item came from
        // the cache or from the file.
        meta.write(R"({"width": 1234, "height": 2000, "capturedAtMillis": 1686765909000})");
        QFile thumb(folder + u'/' + name(stamp + u"|256|60"_s) + u".jpg"_s);
        ASSERT_TRUE(thumb.open(QIODevice::WriteOnly));
        thumb.write("jpeg");
    };
    const platform::FolderStatus root = platform::ensureAppFolder(platform::AppFolder::Temporary);
    ASSERT_TRUE(root.ok()) << root.error.toStdString();
    const QString privateCache = root.path + u"/tessavora_thumb_cache"_s;
    const QString sharedCache = platform::systemTemporaryFolder() + u"/tessavora_thumb_cache"_s;
    plant(privateCache, cached, qint64(stampSeconds) * 1000 + 123);

    const Result<ImageItem> fromCache = create(cached);
    ASSERT_TRUE(fromCache.isSuccess());
    EXPECT_EQ(fromCache.value().dimensions(), QSizeF(1234, 2000));
    EXPECT_EQ(fromCache.value().orientation(), ImageOrientation::portrait);
    EXPECT_EQ(fromCache.value().capturedAt(), captureTimeFromMillis(1686765909000));
    ASSERT_TRUE(fromCache.value().thumbnailPath().has_value());
    EXPECT_TRUE(fromCache.value().thumbnailPath()->startsWith(privateCache + u'/'));
    EXPECT_TRUE(QFile::exists(*fromCache.value().thumbnailPath()));
    // Reading the private cache must not create the shared folder either.
    EXPECT_FALSE(QFileInfo::exists(sharedCache));

    // What another user could leave in the shared folder is not believed.
    plant(sharedCache, planted, qint64(stampSeconds) * 1000);
    const Result<ImageItem> measured = create(planted);
    ASSERT_TRUE(measured.isSuccess());
    // The real size and no thumbnail: the entry planted for this file was passed over and the JPEG
    // itself was read.
    EXPECT_EQ(measured.value().dimensions(), QSizeF(64, 48));
    EXPECT_FALSE(measured.value().thumbnailPath().has_value());
    // The folder lies outside the test's own one. Left behind, it would fail the check above that
    // it does not exist on the next run.
    QDir(sharedCache).removeRecursively();
}

TEST_F(PhotoImportTest, DroppedFilesAreToldApart)
{
    tv::testing::ImageFixture transparent;
    transparent.format = tv::testing::FixtureFormat::Png;
    // Neither PNG has a telling name, so only the transparent quarter makes border.png a frame
    // where beach.png is a photo.
    transparent.transparentQuadrant = true;
    const std::string framePng = dir + "/border.png";
    ASSERT_TRUE(tv::testing::writeImageFixture(framePng, transparent));
    tv::testing::ImageFixture opaque;
    opaque.format = tv::testing::FixtureFormat::Png;
    const std::string photoPng = dir + "/beach.png";
    ASSERT_TRUE(tv::testing::writeImageFixture(photoPng, opaque));

    enum class Kind { photo, frame, skipped };
    // Apart from the two PNGs, no files are written for these paths, so the name alone decides. A
    // word for frame in it, in small or capital letters or in Hebrew, makes a frame. It has to be
    // in the file name: the folder frames.of.2023 leaves IMG_1.CR3 a photo. A file with no
    // extension, or with one that cannot be imported, is skipped.
    const struct
    {
        QString path;
        Kind kind;
    } rows[] = {
        {u"/event/holiday_frame_01.jpg"_s, Kind::frame}, {QString::fromStdString(framePng), Kind::frame},
        {QString::fromStdString(photoPng), Kind::photo}, {u"/event/README"_s, Kind::skipped},
        {u"/event/clip.gif"_s, Kind::skipped},           {u"/event/מסגרת חתונה.JPG"_s, Kind::frame},
        {u"/event/Gold FRAME.tif"_s, Kind::frame},       {u"/frames.of.2023/IMG_1.CR3"_s, Kind::photo},
        {u"/event/IMG_2.jpeg"_s, Kind::photo},
    };
    QStringList paths;
    QStringList photos;
    QStringList frames;
    int skipped = 0;
    for (const auto &row : rows) {
        paths << row.path;
        if (row.kind == Kind::photo)
            photos << row.path;
        else if (row.kind == Kind::frame)
            frames << row.path;
        else
            ++skipped;
    }
    // Both lists must keep the order in which the files were dropped.
    const DroppedFiles dropped = *tv::testing::awaitTask(classifyDroppedFiles(paths));
    EXPECT_EQ(dropped.photos, photos);
    EXPECT_EQ(dropped.frames, frames);
    EXPECT_EQ(dropped.skipped, skipped);
}

TEST_F(PhotoImportTest, TheLastImportFolderIsKept)
{
    Preferences own(QString::fromStdString(dir + "/own.json"));
    EXPECT_EQ(loadLastImportDir(&own), QString());
    EXPECT_TRUE(saveLastImportDir(u"/photos/wedding"_s, &own));
    EXPECT_EQ(loadLastImportDir(&own), u"/photos/wedding"_s);

    // Without one given, the registered store.
    EXPECT_EQ(loadLastImportDir(), QString());
    EXPECT_TRUE(saveLastImportDir(u"/photos/party"_s));
    EXPECT_EQ(serviceLocator().get<Preferences>().getString(u"last_import_dir"_s), u"/photos/party"_s);
    EXPECT_EQ(loadLastImportDir(), u"/photos/party"_s);
}
