/*
 * Tests the reading of image facts, first directly and then spread over worker threads.
 * `readImageInfo` takes a request map with a path and options and answers with a map of upright
 * size, capture time and, unless switched off, JPEG thumbnail bytes. ThumbnailWorkerPool runs such
 * a function on its workers, while each caller is a coroutine that stores its reply in a slot
 * owned by the test. The pool tests therefore wait for the slots to fill, and they guard whatever
 * the workers record with a mutex.
 */
#include "app/photos/capture_time.h"
#include "app/photos/image_info.h"
#include "app/photos/thumbnail_worker_pool.h"

#include "app/core/core_test_support.h"
#include "platform/codecs/image_reader.h"
#include "support/exif_dates.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace tv;
using namespace tv::channels;

namespace {

EncodableMap request(const std::string &path, EncodableMap extra = {})
{
    // The path is written last, so it wins over a "path" that `extra` might hold.
    extra[EncodableValue("path")] = EncodableValue(path);
    return extra;
}

const EncodableValue &at(const EncodableMap &map, const char *key)
{
    // A missing key gives a shared null value, so callers treat absent and null alike. A found
    // value is a reference into the map, so it must be used or copied before the map goes away; a
    // temporary map lasts only to the end of the full expression.
    static const EncodableValue none;
    auto it = map.find(EncodableValue(key));
    return it == map.end() ? none : it->second;
}

int32_t intAt(const EncodableMap &map, const char *key)
{
    // -1 stands for a missing value or one of another type, which keeps it apart from the size 0
    // that an unreadable file answers.
    const auto *v = at(map, key).getIf<int32_t>();
    return v ? *v : -1;
}

// Measures the encoded thumbnail itself instead of relying on the sizes in the reply; bytes that
// cannot be opened give 0 x 0.
std::pair<uint32_t, uint32_t> jpegSize(const std::vector<uint8_t> &bytes)
{
    auto reader = codecs::openImageReader(bytes);
    return reader ? std::pair {reader->info().width, reader->info().height} : std::pair {0u, 0u};
}

class ImageInfoTest : public ::testing::Test
{
protected:
    std::string dir = tv::testing::makeTempDir("info");
    std::string jpeg(const std::string &name, int width = 64, int height = 48, int orientation = 0,
                     const std::string &dateTimeOriginal = {})
    {
        tv::testing::JpegFixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.orientation = orientation;
        fixture.dateTimeOriginal = dateTimeOriginal;
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(tv::testing::writeJpegFixture(path, fixture));
        return path;
    }
};

// A caller of the pool; its arguments live in its own frame.
QCoro::Task<> ask(ThumbnailWorkerPool &pool, EncodableMap request, std::optional<EncodableMap> *reply)
{
    *reply = co_await pool.run(std::move(request));
}

} // namespace

TEST_F(ImageInfoTest, MissingAndBrokenFilesAnswerZeroSizes)
{
    const EncodableMap missing = readImageInfo(request(dir + "/none.jpg"));
    EXPECT_EQ(missing, emptyImageInfo());
    EXPECT_TRUE(at(missing, "capturedAtMillis").isNull());

    const std::string broken = dir + "/broken.jpg";
    // Begins with the JPEG start marker but holds no picture. Unlike a missing file, it still has
    // a modification time, and that is answered as the capture time.
    std::ofstream(broken) << "\xff\xd8 not really";
    const EncodableMap reply = readImageInfo(request(broken));
    EXPECT_EQ(intAt(reply, "width"), 0);
    EXPECT_EQ(intAt(reply, "height"), 0);
    EXPECT_TRUE(at(reply, "thumbBytes").isNull());
    EXPECT_EQ(at(reply, "capturedAtMillis"),
              EncodableValue(int64_t(captureTimeMillis(*fileModificationCaptureTime(broken)))));
}

TEST_F(ImageInfoTest, SizesAreUprightAndThumbnailsFitTheLongEdge)
{
    struct Row
    {
        const char *tag;
        int width, height, orientation;
        int64_t longEdge;
        int replyWidth, replyHeight, thumbWidth, thumbHeight;
    };
    // Orientation 6 is a quarter turn, so 400 x 300 is answered as 300 x 400; its longer side is
    // below 1024 and nothing is scaled. For 4000 x 3000 the factor is 1024 / 4000, which makes the
    // height 768. For 300 x 1 the height would shrink to a third of a pixel and is kept at 1.
    const Row rows[] = {
        {"rotated by EXIF", 400, 300, 6, 1024, 300, 400, 300, 400},
        {"shrunk to the long edge", 4000, 3000, 1, 1024, 4000, 3000, 1024, 768},
        {"small stays", 800, 600, 1, 1024, 800, 600, 800, 600},
        {"one pixel high keeps its side", 300, 1, 1, 100, 300, 1, 100, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string path = jpeg(std::string(row.tag) + ".jpg", row.width, row.height, row.orientation);
        const EncodableMap reply
            = readImageInfo(request(path, {{EncodableValue("longEdge"), EncodableValue(row.longEdge)}}));
        EXPECT_EQ(intAt(reply, "width"), row.replyWidth);
        EXPECT_EQ(intAt(reply, "height"), row.replyHeight);
        const auto *thumb = at(reply, "thumbBytes").getIf<std::vector<uint8_t>>();
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(jpegSize(*thumb), (std::pair<uint32_t, uint32_t>(row.thumbWidth, row.thumbHeight)));
    }
}

TEST_F(ImageInfoTest, TheThumbnailKeepsThePictureTheRightWayRound)
{
    const std::string path = jpeg("quadrants.jpg", 640, 480);
    // The long edge is sent as a 32-bit integer here and as a 64-bit one in the table above; both
    // have to be understood.
    const EncodableMap reply
        = readImageInfo(request(path, {{EncodableValue("longEdge"), EncodableValue(int32_t(64))}}));
    auto reader = codecs::openImageReader(*at(reply, "thumbBytes").getIf<std::vector<uint8_t>>());
    ASSERT_TRUE(reader);
    codecs::DecodedImage thumb;
    ASSERT_TRUE(codecs::decodeScaledUpright(*reader, reader->info().width, reader->info().height, thumb));
    ASSERT_EQ(thumb.width, 64u);
    // Pixels lie row by row with four bytes each, of which the first three are compared. In the
    // 64-wide thumbnail, pixel (4, 4) starts at byte (4 * 64 + 4) * 4 = 1040.
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * thumb.width + x) * 4;
        return std::array<int, 3> {thumb.pixels[i], thumb.pixels[i + 1], thumb.pixels[i + 2]};
    };
    const auto near = [](std::array<int, 3> got, tv::testing::Rgb want) {
        for (int c = 0; c < 3; ++c) {
            // JPEG compression shifts colours slightly, so each channel may be off by up to 20.
            if (std::abs(got[size_t(c)] - want[size_t(c)]) > 20)
                return false;
        }
        return true;
    };
    // Two opposite corners are enough to notice a turned or mirrored thumbnail. Both points lie a
    // few pixels inside the 64 x 48 picture, away from its edges.
    EXPECT_TRUE(near(pixel(4, 4), tv::testing::kTopLeft));
    EXPECT_TRUE(near(pixel(59, 44), tv::testing::kBottomRight));
}

TEST_F(ImageInfoTest, QualityIsKeptInRange)
{
    const std::string path = jpeg("q.jpg", 200, 150);
    // The number of encoded bytes stands in for the quality, which cannot be read from the reply.
    const auto bytesAt = [&](int64_t quality) {
        const EncodableMap reply = readImageInfo(request(path, {{EncodableValue("quality"), EncodableValue(quality)}}));
        return at(reply, "thumbBytes").getIf<std::vector<uint8_t>>()->size();
    };
    // Values outside 1 to 100 are clamped: 0 encodes like 1 and 150 like 100. The last check shows
    // that quality has an effect at all; without it, the two equalities would also hold if the
    // option were ignored.
    EXPECT_EQ(bytesAt(0), bytesAt(1));
    EXPECT_EQ(bytesAt(150), bytesAt(100));
    EXPECT_LT(bytesAt(1), bytesAt(100));
}

TEST_F(ImageInfoTest, CaptureTimeComesFromExifUnlessSkipped)
{
    const std::string path = jpeg("dated.jpg", 64, 48, 0, "2023:06:14 18:05:09");
    // Both expected times are computed with the app's own functions, so no fixed number depends on
    // the time zone of the machine. The file is written now and its EXIF date lies in 2023, which
    // keeps the two apart.
    const int64_t exif = captureTimeMillis(*parseExifCaptureText(QStringLiteral("2023:06:14 18:05:09")));
    const int64_t modified = captureTimeMillis(*fileModificationCaptureTime(path));
    EXPECT_EQ(at(readImageInfo(request(path)), "capturedAtMillis"), EncodableValue(exif));
    const EncodableMap skipped = readImageInfo(request(
        path, {{EncodableValue("skipExif"), EncodableValue(true)}, {EncodableValue("thumb"), EncodableValue(false)}}));
    // Skipping EXIF leaves the modification time as the answer, and switching off the thumbnail
    // leaves its bytes null while the size is still measured.
    EXPECT_EQ(at(skipped, "capturedAtMillis"), EncodableValue(modified));
    EXPECT_TRUE(at(skipped, "thumbBytes").isNull());
    EXPECT_EQ(intAt(skipped, "width"), 64);
}

// The app's own read and the worker's answer follow the same rule as the
// host's quick read; a file without an EXIF date falls back to its
// modification time in the worker.
TEST_F(ImageInfoTest, CaptureDateComesFromTheFirstTagPresent)
{
    int n = 0;
    for (const auto &row : tv::testing::captureDateRows()) {
        SCOPED_TRACE(row.tag);
        const std::string path = jpeg("t" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(tv::testing::writeExifDates(path, row.dates));
        const std::optional<QDateTime> exif = exifCaptureTime(path);
        const EncodableValue answered
            = at(readImageInfo(request(path, {{EncodableValue("thumb"), EncodableValue(false)}})), "capturedAtMillis");
        // `decides` holds the text of the date that should win, or nothing when none of the row's
        // dates can be used. In that case the app's own read stays empty and only the worker's
        // answer falls back to the file time.
        if (!row.decides) {
            EXPECT_FALSE(exif.has_value());
            EXPECT_EQ(answered, EncodableValue(int64_t(captureTimeMillis(*fileModificationCaptureTime(path)))));
            continue;
        }
        const std::optional<QDateTime> want = parseExifCaptureText(QString::fromStdString(*row.decides));
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(exif, want);
        EXPECT_EQ(answered, EncodableValue(int64_t(captureTimeMillis(*want))));
    }
}

TEST_F(ImageInfoTest, EveryFormatDecodesThroughTheCodecs)
{
    for (tv::testing::FixtureFormat format : tv::testing::kAllFixtureFormats) {
        SCOPED_TRACE(tv::testing::fixtureFormatName(format));
        // A missing HEIC encoder fails the test here, so the format cannot be left out unnoticed.
        if (format == tv::testing::FixtureFormat::Heic) {
            ASSERT_TRUE(tv::testing::heicEncoderAvailable());
        }
        const std::string path = dir + "/f" + tv::testing::fixtureExtension(format);
        tv::testing::ImageFixture fixture;
        fixture.format = format;
        fixture.width = 64;
        fixture.height = 48;
        // Orientation 8 is a quarter turn, so those formats must answer 48 x 64. BMP is written
        // without an orientation and stays 64 x 48.
        fixture.orientation = format == tv::testing::FixtureFormat::Bmp ? 0 : 8;
        ASSERT_TRUE(tv::testing::writeImageFixture(path, fixture));
        const EncodableMap reply = readImageInfo(request(path, {{EncodableValue("thumb"), EncodableValue(false)}}));
        const bool turned = fixture.orientation == 8;
        EXPECT_EQ(intAt(reply, "width"), turned ? 48 : 64);
        EXPECT_EQ(intAt(reply, "height"), turned ? 64 : 48);
    }
}

TEST(ThumbnailWorkerPool, SizeFollowsTheProcessors)
{
    // One processor is left free, within a range of two to six workers: 4 gives 3 and 7 gives 6,
    // while 1 and 3 are raised to 2 and 16 is cut to 6.
    const std::pair<int, int> rows[] = {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {7, 6}, {16, 6}};
    for (auto [processors, size] : rows) {
        SCOPED_TRACE(processors);
        EXPECT_EQ(ThumbnailWorkerPool::sizeFor(processors), size);
    }
}

TEST(ThumbnailWorkerPool, TwentyRequestsOnFourProcessorsAreServedByThreeWorkers)
{
    const std::string dir = tv::testing::makeTempDir("pool");
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back(dir + "/" + std::to_string(i) + ".jpg");
        tv::testing::JpegFixture fixture;
        // Each picture has its own width, 20 to 39, so a reply that reached the wrong caller would
        // show.
        fixture.width = 20 + i;
        fixture.height = 10;
        ASSERT_TRUE(tv::testing::writeJpegFixture(paths.back(), fixture));
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // The job runs on several workers at once and uses the mutex and the set by reference, so both
    // are declared before the pool and outlive it.
    ThumbnailWorkerPool pool(4, [&](const EncodableMap &req) {
        {
            // The lock covers only the insertion. Held during the read as well, it would make the
            // workers take turns.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        return readImageInfo(req);
    });

    // Sized once, before any caller starts, because each coroutine keeps a pointer to its slot;
    // growing the vector later would leave those pointers dangling.
    std::vector<std::optional<EncodableMap>> replies(paths.size());
    std::vector<QCoro::Task<>> callers;
    for (size_t i = 0; i < paths.size(); ++i) {
        EncodableMap measureOnly = request(paths[i]);
        // Measuring alone is enough to match a reply to its request and spares twenty encodings.
        measureOnly[EncodableValue("thumb")] = EncodableValue(false);
        callers.push_back(ask(pool, std::move(measureOnly), &replies[i]));
    }
    ASSERT_TRUE(tv::testing::spinUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](const auto &r) { return r.has_value(); }); }));
    EXPECT_EQ(pool.size(), 3);
    EXPECT_EQ(pool.startedWorkers(), 3);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(intAt(*replies[i], "width"), int32_t(20 + i)) << i;
    std::lock_guard lock(mutex);
    // Four processors give three workers. All three took part, and none of the reads ran on the
    // test's own thread.
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThumbnailWorkerPool, QueuedRequestsGoFirstInFirstOutToWhicheverWorkerIsFree)
{
    // Each job waits until the test lets its path go.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> started;
    std::set<std::string> released;
    // Two processors give two workers, so two of the five jobs run and three queue. A job notes
    // its start under the lock and then waits, which releases the lock for the other worker and
    // the test.
    ThumbnailWorkerPool pool(2, [&](const EncodableMap &req) {
        const std::string path = *at(req, "path").getIf<std::string>();
        std::unique_lock lock(mutex);
        started.push_back(path);
        // The condition checks the set and not just the wake-up, so a path released before its job
        // has started is not missed. The "e" below relies on this.
        wake.wait(lock, [&] { return released.count(path) > 0; });
        return EncodableMap {{EncodableValue("width"), EncodableValue(int32_t(path.size()))}};
    });
    const auto release = [&](const std::string &path) {
        {
            std::lock_guard lock(mutex);
            released.insert(path);
        }
        // Both workers may be waiting for different paths, so all are woken; waking a single one
        // could reach the wrong job and leave the right one asleep.
        wake.notify_all();
    };
    const auto startedNow = [&] {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the test can look at it while the workers add to
        // the original.
        return started;
    };

    std::vector<std::optional<EncodableMap>> replies(5);
    std::vector<QCoro::Task<>> callers;
    const char *const paths[] = {"a", "b", "c", "d", "e"};
    for (size_t i = 0; i < 5; ++i)
        callers.push_back(ask(pool, request(paths[i]), &replies[i]));
    const auto answeredNow
        = [&] { return std::count_if(replies.begin(), replies.end(), [](const auto &r) { return r.has_value(); }); };
    ASSERT_TRUE(tv::testing::spinUntil([&] { return startedNow().size() == 2; }));
    const std::vector<std::string> first = startedNow();
    // Compared as a set, because either of the two workers may note its start first.
    EXPECT_EQ((std::set<std::string>(first.begin(), first.end())), (std::set<std::string> {"a", "b"}));

    // "a" stays blocked while "b" ends, so "c" can run only if the queue is shared. A fixed split
    // of jobs between the workers could leave it waiting behind "a".
    release("b");
    ASSERT_TRUE(tv::testing::spinUntil([&] { return startedNow().size() == 3; }));
    EXPECT_EQ(startedNow()[2], "c");
    release("c");
    ASSERT_TRUE(tv::testing::spinUntil([&] { return startedNow().size() == 4; }));
    EXPECT_EQ(startedNow()[3], "d");
    // "b" and "c" are answered, "a" and "d" still run, and "e" is queued.
    EXPECT_EQ(answeredNow(), 2);
    for (const char *path : {"a", "d", "e"})
        release(path);
    ASSERT_TRUE(tv::testing::spinUntil([&] { return answeredNow() == 5; }));
    // The last job starts only after "a" or "d" has given up its worker, so it stands at the end
    // of the list.
    EXPECT_EQ(startedNow().back(), "e");
}
