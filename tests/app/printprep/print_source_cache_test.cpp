/*
 * Tests the cache that turns photos into smaller JPEG files for printing: reuse while the photo is
 * unchanged, one build shared by several callers, limits on parallel work, and the app's own
 * resizing when the host has none. A gated host can hold its calls open, so a test can line up
 * several requests and count the pending calls before it lets them answer. Compressed copies go
 * through the same folder, and the quality search behind them is also tested alone. Several tests
 * end by checking that only finished files remain on disk.
 */
#include "app/printprep/print_source_cache.h"

#include "app/printprep/jpeg_orientation.h"
#include "gated_host.h"
#include "platform/codecs/image_reader.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

tv::testing::JpegFixture jpeg(int width, int height, int orientation, int quality, bool solid)
{
    tv::testing::JpegFixture recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.orientation = orientation;
    recipe.quality = quality;
    recipe.solid = solid;
    return recipe;
}

QString writePhoto(const std::string &path, const tv::testing::JpegFixture &recipe)
{
    EXPECT_TRUE(tv::testing::writeJpegFixture(path, recipe));
    return QString::fromStdString(path);
}

// Cache folders hold complete, renamed files only.
QStringList leftovers(const QString &folder)
{
    // Hidden files are included so that a temporary name with a leading dot is caught as well. A
    // folder that does not exist also gives an empty list.
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!name.endsWith(u".jpg"_s))
            out << name;
    return out;
}

QColor pixelAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// JPEG does not keep colours exactly, so each channel may be off by the tolerance: an expected 200
// accepts 176 to 224. All three channels must pass.
bool near(const QColor &c, const tv::testing::Rgb &rgb, int tolerance = 24)
{
    return std::abs(c.red() - rgb[0]) <= tolerance && std::abs(c.green() - rgb[1]) <= tolerance
        && std::abs(c.blue() - rgb[2]) <= tolerance;
}

class PrintSourceCacheTest : public ::testing::Test
{
protected:
    // Replaces the fixture's cache, so a reference from an earlier call is no longer valid. The
    // folder and the host stay the same: files built before are still on disk and call counts
    // carry over, which is why looping tests use new photo names and reset the counters they
    // check.
    PrintSourceCache &makeCache(int processors = 8)
    {
        PrintSourceCache::Options options;
        options.messenger = &gate.front;
        options.processors = processors;
        options.folder = QString::fromStdString(dir) + u"/sources"_s;
        cache = std::make_unique<PrintSourceCache>(options);
        return *cache;
    }

    QString photo(const std::string &name, tv::testing::JpegFixture recipe = {})
    {
        return writePhoto(dir + "/" + name, recipe);
    }

    template<typename T> T await(QCoro::Task<T> task)
    {
        std::optional<T> out = tv::testing::awaitTask(std::move(task));
        EXPECT_TRUE(out) << "did not finish";
        return std::move(out).value(); // throws, failing the test, when it did not finish
    }

    // The cache is declared last and so destroyed first, while the host whose messenger it uses
    // still exists.
    std::string dir = tv::testing::makeTempDir("sources");
    tv::testing::GatedHost gate {{"thumbnail_channel"}};
    std::unique_ptr<PrintSourceCache> cache;
};

TEST_F(PrintSourceCacheTest, ReusedWhileUnchangedAndRemadeWhenReplaced)
{
    PrintSourceCache &sources = makeCache();
    const QString path = photo("a.jpg", jpeg(800, 600, 0, 95, false));
    const QString first = await(sources.request(path, 512));
    EXPECT_TRUE(first.startsWith(sources.cacheDirectory() + u"/fb_"_s)) << first.toStdString();
    // The longer edge is brought to 512 and the other follows: 600 * 512 / 800 = 384.
    EXPECT_EQ(QImage(first).size(), QSize(512, 384));
    // The repeated request is answered from the existing file, so the host has still been called
    // only once.
    EXPECT_EQ(await(sources.request(path, 512)), first);
    EXPECT_EQ(gate.callsOf("getResizedJpeg"), 1);

    // Replaced under the same name with the old modification time.
    struct stat before;
    ASSERT_EQ(::stat(path.toUtf8().constData(), &before), 0);
    QFile::remove(path);
    // The new photo has the same name and pixel size and gets its old time back below. Only a
    // check that looks at more than the name and the date can tell it apart.
    photo("a.jpg", jpeg(800, 600, 0, 95, true));
    struct utimbuf times
    {
        before.st_atime, before.st_mtime
    };
    ASSERT_EQ(::utime(path.toUtf8().constData(), &times), 0);

    const QString second = await(sources.request(path, 512));
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(first)) << "an old source is never deleted here";
    EXPECT_EQ(gate.callsOf("getResizedJpeg"), 2);
    EXPECT_EQ(leftovers(sources.cacheDirectory()), QStringList());
}

TEST_F(PrintSourceCacheTest, ARequestAndAPrefetchShareOneBuild)
{
    PrintSourceCache &sources = makeCache();
    const QString path = photo("shared.jpg", jpeg(900, 600, 0, 95, false));
    // Holding starts before the prefetch so that its build is still open when the request arrives.
    // Otherwise the request might find a finished file and the test would not show that a running
    // build is shared.
    gate.holding = true;
    // The path is listed twice on purpose: the duplicate and the later request must all end in the
    // one native call counted below.
    sources.prefetch({path, path}, 600);
    QCoro::Task<QString> request = sources.request(path, 600);
    ASSERT_TRUE(tv::testing::spinUntil([&] { return !gate.held.empty(); }));
    gate.releaseAll();
    const QString made = await(std::move(request));
    EXPECT_EQ(gate.callsOf("getResizedJpeg"), 1);
    EXPECT_EQ(sources.cachedSourcePath(path, 600), made);
    sources.prefetch({path}, 600);
    EXPECT_EQ(gate.callsOf("getResizedJpeg"), 1) << "a built source is not queued again";
}

// A pending request answers a later one only when it was made for at least
// that edge: a 2560 px source must not stand in for a 3473 px need.
TEST_F(PrintSourceCacheTest, APendingRequestServesOnlySmallerEdges)
{
    // The calls column is the number of native builds. A pending 3473 build covers a need for
    // 2560, so one is enough; a pending 2560 build is too small for 3473, so a second must start.
    const struct
    {
        const char *tag;
        int firstEdge;
        int secondEdge;
        int calls;
    } rows[] = {
        {"larger first", 3473, 2560, 1},
        {"smaller first", 2560, 3473, 2},
        {"same edge", 2560, 2560, 1},
    };
    int index = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        PrintSourceCache &sources = makeCache();
        // The host outlives the cache of each row, so its recorded calls are cleared to count this
        // row alone.
        gate.calls.clear();
        const QString path = photo("edge" + std::to_string(index++) + ".jpg", jpeg(4000, 3000, 0, 95, false));
        gate.holding = true;
        QCoro::Task<QString> first = sources.request(path, row.firstEdge);
        QCoro::Task<QString> second = sources.request(path, row.secondEdge);
        ASSERT_TRUE(tv::testing::spinUntil([&] { return int(gate.held.size()) == row.calls; }));
        gate.releaseAll();
        const QString a = await(std::move(first));
        const QString b = await(std::move(second));
        EXPECT_EQ(gate.callsOf("getResizedJpeg"), row.calls);
        // The required edge is capped at 4000 because the photo is no larger than that.
        EXPECT_GE(std::max(QImage(b).width(), QImage(b).height()), std::min(row.secondEdge, 4000));
        // A shared build gives both callers the same file, even when the second asked for a
        // smaller edge.
        EXPECT_EQ(a == b, row.calls == 1);
    }
}

TEST_F(PrintSourceCacheTest, NativeJobsStayWithinTheLimits)
{
    // The limits match half the processors, kept between 2 and 8: 2 gives 2, 8 gives 4 and 24
    // would give 12 but stops at 8. Requests and prefetches must each keep to them.
    const struct
    {
        int processors;
        int limit;
    } rows[] = {{2, 2}, {8, 4}, {24, 8}};
    int index = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.processors);
        for (bool prefetching : {false, true}) {
            SCOPED_TRACE(prefetching ? "prefetch" : "request");
            PrintSourceCache &sources = makeCache(row.processors);
            gate.mostOpen = 0;
            gate.holding = true;
            QStringList paths;
            // Twelve photos are more than the largest limit of 8, so some work must wait in every
            // row. The running index keeps the names new, because a file made by an earlier pass
            // would need no native call.
            for (int i = 0; i < 12; ++i)
                paths << photo("limit" + std::to_string(index++) + ".jpg");
            std::vector<QCoro::Task<QString>> requests;
            if (prefetching) {
                sources.prefetch(paths, 32);
            } else {
                for (const QString &path : paths)
                    requests.push_back(sources.request(path, 32));
            }
            // With the calls held, the number settles at the limit. The highest count is checked
            // again at the end, as releasing calls lets the waiting ones in and could overshoot.
            ASSERT_TRUE(tv::testing::spinUntil([&] { return int(gate.held.size()) == row.limit; }));
            gate.releaseAll();
            for (QCoro::Task<QString> &request : requests)
                EXPECT_TRUE(await(std::move(request)).startsWith(sources.cacheDirectory()));
            // A prefetch returns nothing to wait on, so its end is seen by asking for each
            // finished file.
            ASSERT_TRUE(tv::testing::spinUntil([&] {
                for (const QString &path : paths)
                    if (!sources.cachedSourcePath(path, 32))
                        return false;
                return true;
            }));
            EXPECT_EQ(gate.mostOpen, row.limit);
        }
    }
}

TEST_F(PrintSourceCacheTest, AfterNotImplementedTheAppMakesItsOwn)
{
    PrintSourceCache &sources = makeCache(6);
    EXPECT_EQ(sources.requestLimit(), 3);
    EXPECT_EQ(sources.prefetchLimit(), 3);
    gate.notImplemented.insert("getResizedJpeg");
    // Stored 6000 x 4000, shown turned a quarter clockwise.
    const QString path = photo("turned.jpg", jpeg(6000, 4000, 6, 80, false));
    const QString made = await(sources.request(path, 2560));
    ASSERT_TRUE(made.startsWith(sources.cacheDirectory())) << made.toStdString();
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Orientation 1 means the pixels are already upright. If the original value 6 were kept, a
    // reader that honours it would turn the picture a second time.
    EXPECT_EQ(readJpegOrientation(bytes), 1);
    const QImage image = QImage::fromData(bytes);
    // Shown upright the photo is 4000 x 6000. The long edge becomes 2560 and the short one 4000 *
    // 2560 / 6000 = 1706.67, rounded to 1707.
    ASSERT_EQ(image.size(), QSize(1707, 2560));
    // A clockwise quarter turn brings the stored bottom left corner to the top left and the stored
    // top left to the top right. The sample at x 1686 lies 20 pixels in from the right edge, 1706
    // - 20.
    EXPECT_TRUE(near(pixelAt(image, 20, 20), tv::testing::kBottomLeft)) << "upright";
    EXPECT_TRUE(near(pixelAt(image, 1686, 20), tv::testing::kTopLeft));
    EXPECT_FALSE(sources.nativeResizerAvailable());
    // The app's own resizing shares the processors with the screen.
    EXPECT_EQ(sources.requestLimit(), 4);
    EXPECT_EQ(sources.prefetchLimit(), 1);

    QStringList more;
    for (int i = 0; i < 3; ++i)
        more << photo("own" + std::to_string(i) + ".jpg");
    sources.prefetch(more, 40);
    for (const QString &p : more)
        EXPECT_TRUE(await(sources.request(p, 40)).startsWith(sources.cacheDirectory()));
    EXPECT_EQ(gate.callsOf("getResizedJpeg"), 1) << "no native call after the first refusal";
    EXPECT_EQ(QImage(*sources.cachedSourcePath(more[0], 40)).size(), QSize(40, 30));
    EXPECT_EQ(leftovers(sources.cacheDirectory()), QStringList());
}

TEST_F(PrintSourceCacheTest, AFileThatDoesNotDecodeIsItsOwnSource)
{
    PrintSourceCache &sources = makeCache();
    gate.notImplemented.insert("getResizedJpeg");
    const QString path = QString::fromStdString(dir + "/broken.jpg");
    ASSERT_TRUE(tv::testing::writeFile(dir + "/broken.jpg", {'n', 'o', 'p', 'e'}));
    // When neither the host nor the app can resize the file, the request returns the original
    // path, so a caller gets a usable path and not an error.
    EXPECT_EQ(await(sources.request(path, 512)), path);
    const Result<QByteArray> bytes = await(sources.sourceBytesFor(path, 512));
    ASSERT_TRUE(bytes.isSuccess());
    EXPECT_EQ(bytes.value(), "nope"_ba);
    // Reading bytes is different: a file that is not there has nothing to fall back on, so the
    // result reports failure. An empty path simply comes back empty.
    EXPECT_FALSE(await(sources.sourceBytesFor(path + u".missing"_s, 512)).isSuccess());
    EXPECT_EQ(await(sources.request(QString(), 512)), QString());
}

TEST(CompressJpegToTarget, StepsDownByFourToBelowTheMinimum)
{
    tv::testing::JpegFixture recipe = jpeg(1200, 900, 0, 100, false);
    const std::string path = tv::testing::makeTempDir("compress") + "/photo.jpg";
    ASSERT_TRUE(tv::testing::writeJpegFixture(path, recipe));
    const std::vector<uint8_t> raw = tv::testing::readFile(path);
    CompressRequest request;
    request.bytes = QByteArray(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
    request.maxEdge = 1000;

    // With a target of 1 << 30 bytes the first try fits, so the result has exactly the size for
    // that quality. The rows use these sizes as targets, which makes the wanted quality the first
    // one to fit.
    auto sizeAt = [&](int quality) {
        CompressRequest one = request;
        one.maxQuality = quality;
        one.targetBytes = 1 << 30;
        return int(compressJpegToTarget(one).bytes.size());
    };
    // Quality starts at 92 and drops by 4: a target equal to the size at 80 is missed at 92, 88
    // and 84 and met at 80. When nothing fits, the last try at 76 is returned, still over the
    // target.
    const struct
    {
        const char *tag;
        int targetBytes;
        int quality;
    } rows[] = {
        {"fits at once", 1 << 30, 92},
        {"fits at 88", sizeAt(88), 88},
        {"fits at 80", sizeAt(80), 80},
        {"never fits", 1, 76},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        CompressRequest one = request;
        one.targetBytes = row.targetBytes;
        const CompressResult result = compressJpegToTarget(one);
        EXPECT_EQ(result.quality, row.quality);
        // Lower quality never changes the dimensions: 1200 x 900 limited to an edge of 1000 gives
        // 1000 x 750 in each row.
        EXPECT_EQ(result.width, 1000);
        EXPECT_EQ(result.height, 750);
    }
    request.bytes = "not an image"_ba;
    // Empty bytes are how a caller learns that the input could not be decoded.
    EXPECT_TRUE(compressJpegToTarget(request).bytes.isEmpty());
}

TEST_F(PrintSourceCacheTest, CompressedCopiesAreKeptOnlyWhenSmaller)
{
    PrintSourceCache &sources = makeCache();
    const QString large = photo("large.jpg", jpeg(3200, 2400, 0, 100, false));
    const QString copy = await(sources.compressedPath(large));
    ASSERT_NE(copy, large);
    EXPECT_LT(QFileInfo(copy).size(), QFileInfo(large).size());
    EXPECT_EQ(QImage(copy).size(), QSize(2560, 1920));
    EXPECT_EQ(await(sources.compressedPath(large)), copy);
    EXPECT_EQ(await(sources.compressedSourceBytes(large)).size(), QFileInfo(copy).size());

    // Already small: a copy at quality 92 would only be larger.
    const QString small = photo("small.jpg", jpeg(64, 48, 0, 40, false));
    EXPECT_EQ(await(sources.compressedPath(small)), small);
    // Only the copy of the large photo is on disk. The attempt for the small one was not kept, and
    // its bytes below come from the original.
    EXPECT_EQ(QDir(sources.cacheDirectory()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(await(sources.compressedSourceBytes(small)).size(), QFileInfo(small).size());
    EXPECT_EQ(leftovers(sources.cacheDirectory()), QStringList());
}

// Cells of one photo follow one another; the copies of the photos after
// them are made while they render. A photo named twice is made once, and
// the copies are the ones a cell would ask for.
TEST_F(PrintSourceCacheTest, CopiesAreMadeAheadOnceEach)
{
    PrintSourceCache &sources = makeCache();
    const QString first = photo("first.jpg", jpeg(3200, 2400, 0, 100, false));
    const QString second = photo("second.jpg", jpeg(3200, 2400, 0, 100, false));
    sources.compressAhead({first, second, first}, 2);
    // Builds the expected file name from the preview key and the photo's current stamp. The
    // comparisons below then show that a later request finds the very file made ahead and does not
    // make another under a different name.
    const auto copyOf = [&](const QString &path) {
        return sources.cacheDirectory() + u'/' + sources.previewKey(path, FileStamp::of(path)) + u".jpg"_s;
    };
    // Work done ahead gives no task to await, so the test polls for both files.
    ASSERT_TRUE(
        tv::testing::spinUntil([&] { return QFileInfo::exists(copyOf(first)) && QFileInfo::exists(copyOf(second)); }));
    EXPECT_EQ(await(sources.compressedPath(second)), copyOf(second));
    EXPECT_EQ(await(sources.compressedPath(first)), copyOf(first));
    EXPECT_EQ(QImage(copyOf(second)).size(), QSize(2560, 1920));
    // The work ahead is stopped before the files are counted, so that nothing can add to the
    // folder between the two checks.
    sources.stopCompressingAhead();
    EXPECT_EQ(QDir(sources.cacheDirectory()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(leftovers(sources.cacheDirectory()), QStringList());
}

} // namespace
