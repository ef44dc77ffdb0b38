// The collage's decoded photos: one decode per path at a time, failures
// remembered until the photo leaves the collage, and the decode itself:
// the three sizes, upright by EXIF, every import format, colours brought
// into sRGB.

#include "app/collage/collage_image_cache.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// A load that runs on while the test hands out decodes.
struct Started
{
    bool done = false;
    std::optional<QImage> image;
    QCoro::Task<> task;
};

// The path is taken by value so that it lives in the coroutine's frame across the wait. The cache
// and the result are references, so the result must stay alive until the load ends.
QCoro::Task<> runLoad(CollageImageCache &cache, QString path, Started &started)
{
    QCoro::Task<std::optional<QImage>> load = cache.load(path);
    started.image = co_await load;
    started.done = true;
}

// The result sits on the heap so its address stays the same when the pointer is handed back, since
// the suspended coroutine still writes to it. The task starts at once and runs to its first wait,
// so an answer already in memory sets done before this returns.
std::unique_ptr<Started> start(CollageImageCache &cache, const QString &path)
{
    auto started = std::make_unique<Started>();
    started->task = runLoad(cache, path, *started);
    return started;
}

TEST(CollageImageCache, JoinsADecodeInFlightAndCountsEveryFinishedDecode)
{
    FakeDecoder fake;
    CollageImageCache cache(fake.decoder());
    int changes = 0;
    QObject::connect(&cache, &CollageImageCache::changed, [&] { ++changes; });

    auto first = start(cache, u"/p/a.jpg"_s);
    auto second = start(cache, u"/p/a.jpg"_s);
    // The second load joined the first, so the decoder was asked once for two waiters.
    EXPECT_EQ(fake.started(), 1);
    EXPECT_EQ(fake.maxSideOf(0), 1600);
    EXPECT_TRUE(cache.isInFlight(u"/p/a.jpg"_s));
    EXPECT_EQ(cache.imageFor(u"/p/a.jpg"_s), nullptr);

    // Finishing the decode resumes both waiters before the call returns, which is why done can be
    // checked without running an event loop.
    ASSERT_TRUE(fake.finish(u"/p/a.jpg"_s, 30, 20));
    ASSERT_TRUE(first->done && second->done);
    ASSERT_TRUE(first->image && second->image);
    EXPECT_EQ(first->image->size(), QSize(30, 20));
    // Equal cache keys mean both waiters hold the same image data, not two decodes of equal size.
    EXPECT_EQ(second->image->cacheKey(), first->image->cacheKey());
    EXPECT_EQ(cache.version(), 1);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(cache.imageFor(u"/p/a.jpg"_s), nullptr);

    // From memory now: no decode, no version step.
    auto third = start(cache, u"/p/a.jpg"_s);
    EXPECT_TRUE(third->done && third->image);
    EXPECT_EQ(fake.started(), 1);

    auto bad = start(cache, u"/p/bad.jpg"_s);
    ASSERT_TRUE(fake.fail(u"/p/bad.jpg"_s));
    EXPECT_TRUE(bad->done);
    EXPECT_FALSE(bad->image);
    // A failure steps the version and signals the change just as a success does, so whoever draws
    // the photo learns that the wait is over.
    EXPECT_EQ(cache.version(), 2);
    EXPECT_EQ(changes, 2);
}

TEST(CollageImageCache, AFailureHoldsUntilThePathLeavesTheCollage)
{
    FakeDecoder fake;
    CollageImageCache cache(fake.decoder());
    auto first = start(cache, u"/p/bad.jpg"_s);
    ASSERT_TRUE(fake.fail(u"/p/bad.jpg"_s));
    // Later loads are answered from the remembered failure without waiting, and the decoder's
    // count for this path stays at 1.
    for (int i = 0; i < 3; ++i) {
        auto again = start(cache, u"/p/bad.jpg"_s);
        EXPECT_TRUE(again->done);
        EXPECT_FALSE(again->image);
    }
    EXPECT_EQ(fake.startedFor(u"/p/bad.jpg"_s), 1);

    // The failure is kept while the path is in the retained set and dropped once it is not. The
    // next load then decodes again and may succeed.
    cache.retainOnly({u"/p/bad.jpg"_s});
    EXPECT_TRUE(cache.isFailed(u"/p/bad.jpg"_s));
    cache.retainOnly({});
    EXPECT_FALSE(cache.isFailed(u"/p/bad.jpg"_s));
    auto retried = start(cache, u"/p/bad.jpg"_s);
    EXPECT_EQ(fake.startedFor(u"/p/bad.jpg"_s), 2);
    fake.finish(u"/p/bad.jpg"_s);
    EXPECT_TRUE(retried->image);
}

TEST(CollageImageCache, RetainOnlyReleasesWhatLeftButStoresADecodeThatWasInFlight)
{
    FakeDecoder fake;
    CollageImageCache cache(fake.decoder());
    auto a = start(cache, u"/p/a.jpg"_s);
    auto b = start(cache, u"/p/b.jpg"_s);
    fake.finish(u"/p/a.jpg"_s);
    EXPECT_EQ(cache.decodedCount(), 1);

    // Neither path is in the new set. The finished photo is released at once, but the decode still
    // running is left alone and its result will be stored when it ends.
    cache.retainOnly({u"/p/c.jpg"_s});
    EXPECT_EQ(cache.imageFor(u"/p/a.jpg"_s), nullptr);
    EXPECT_TRUE(cache.isInFlight(u"/p/b.jpg"_s));
    fake.finish(u"/p/b.jpg"_s);
    EXPECT_NE(cache.imageFor(u"/p/b.jpg"_s), nullptr);
    // A photo stored after it left the set stays until the next retainOnly, so that call is what
    // frees it.
    cache.retainOnly({u"/p/c.jpg"_s});
    EXPECT_EQ(cache.decodedCount(), 0);
}

TEST(CollageImageCache, ACacheGoneBeforeItsDecodeEndsLeavesTheWaiterAnswered)
{
    FakeDecoder fake;
    auto cache = std::make_unique<CollageImageCache>(fake.decoder());
    auto load = start(*cache, u"/p/a.jpg"_s);
    // The cache goes while its decode is pending. The decode's end must then resume the waiter
    // without touching the cache's members, or the load would hang or use freed memory.
    cache.reset();
    fake.finish(u"/p/a.jpg"_s);
    EXPECT_TRUE(load->done);
}

// Takes fractions of the image from 0 to 1. Scaling by the side less one keeps 1 on the last pixel
// instead of one past it.
QColor pixel(const QImage &image, double fx, double fy)
{
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

// The tolerance is per channel and leaves room for lossy formats and resampling; the trace names
// the spot that was sampled.
void expectNear(const QColor &actual, const Rgb &expected, int tolerance, const char *where)
{
    SCOPED_TRACE(where);
    EXPECT_NEAR(actual.red(), expected[0], tolerance);
    EXPECT_NEAR(actual.green(), expected[1], tolerance);
    EXPECT_NEAR(actual.blue(), expected[2], tolerance);
}

struct DecodeCase
{
    const char *tag;
    FixtureFormat format;
    int width;
    int height;
    int orientation;
    // The size after turning and reducing. For orientation 6, 6000 x 4000 becomes 4000 x 6000
    // upright, then 1600 / 6000 scales it to 1066.7, rounded to 1067, by 1600. A photo whose
    // longer side is within 1600 is not enlarged.
    QSize expected;
    // The stored colour expected in the upright top-left corner.
    Rgb topLeft;
};

TEST(DecodeImageFile, SizesAndTurnsEveryFormatUpright)
{
    // Orientation 6 turns the stored picture a quarter clockwise: its
    // bottom-left quadrant comes up to the top-left corner.
    const DecodeCase cases[] = {
        {"landscape reduced", FixtureFormat::Jpeg, 4000, 3000, 0, {1600, 1200}, kTopLeft},
        {"portrait reduced", FixtureFormat::Jpeg, 3000, 4000, 0, {1200, 1600}, kTopLeft},
        {"small kept", FixtureFormat::Jpeg, 1200, 900, 0, {1200, 900}, kTopLeft},
        {"exif 6", FixtureFormat::Jpeg, 6000, 4000, 6, {1067, 1600}, kBottomLeft},
        {"png", FixtureFormat::Png, 800, 600, 0, {800, 600}, kTopLeft},
        {"heic", FixtureFormat::Heic, 2000, 1000, 0, {1600, 800}, kTopLeft},
    };
    // Without an encoder the HEIC case could not be written, so the test fails here instead of
    // passing with a format left out.
    ASSERT_TRUE(heicEncoderAvailable());
    const std::string dir = makeTempDir("decode");
    for (const DecodeCase &row : cases) {
        SCOPED_TRACE(row.tag);
        ImageFixture recipe;
        recipe.format = row.format;
        recipe.width = row.width;
        recipe.height = row.height;
        recipe.orientation = row.orientation;
        const std::string path = dir + "/" + row.tag + fixtureExtension(row.format);
        ASSERT_TRUE(writeImageFixture(path, recipe));
        const std::optional<QImage> image = awaitTask(decodeImageFile(QString::fromStdString(path), 1600)).value();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), row.expected);
        // A twentieth in from the corner lies well inside the top-left quadrant, away from the
        // borders where neighbouring colours blend.
        expectNear(pixel(*image, 0.05, 0.05), row.topLeft, 12, "top left");
    }
}

TEST(DecodeImageFile, AnAdobeRgbPhotoIsConvertedToSrgb)
{
    // Read from the system's installed colour profiles, so the test fails on a machine without
    // that one.
    const std::vector<uint8_t> profile = systemIccProfile("colord/AdobeRGB1998.icc");
    ASSERT_FALSE(profile.empty());
    // Adobe RGB (50, 200, 50) lies outside sRGB: linear sRGB red is
    // 1.3982 R - 0.3982 G < 0 (clipped), green keeps its linear value and
    // comes to 201, blue is 1.0429 B - 0.0429 G = 0.0038 linear, 13.
    const int w = 32;
    const int h = 24;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i)
        rgb.insert(rgb.end(), {50, 200, 50});
    const std::string path = makeTempDir("adobe") + "/adobe.jpg";
    ASSERT_TRUE(writeRgbJpeg(path, rgb, w, h, 0, profile, 98));
    const std::optional<QImage> image = decodeImageFileNow(QString::fromStdString(path), 1600);
    ASSERT_TRUE(image);
    // Red and blue prove the conversion: left alone they would stay near 50, far outside the
    // tolerance of 8. Green moves by just 1 and would pass either way.
    expectNear(pixel(*image, 0.5, 0.5), Rgb {0, 201, 13}, 8, "converted");
}

TEST(DecodeImageFile, ATextFileNamedJpgFailsOnceWhileInTheCollage)
{
    const QString path = QString::fromStdString(makeTempDir("text")) + u"/notes.jpg"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shopping list: milk, bread\n");
    // Closing writes the buffered text out, so the decoder meets real contents that are no image
    // and not an empty file.
    file.close();

    LogLines log;
    // Built without a decoder argument, so the real decode runs and its log line can be counted.
    CollageImageCache cache;
    EXPECT_FALSE(awaitTask(cache.load(path)).value());
    EXPECT_FALSE(awaitTask(cache.load(path)).value());
    // Two loads but one line: the second was answered from the remembered failure, and the version
    // stepped once for the same reason.
    EXPECT_EQ(log.count(u"Collage: could not decode "_s + path + u": "_s), 1) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(cache.version(), 1);

    // Called directly, the decode has no cache to remember for it. A missing file gives an empty
    // result and a log line of its own.
    EXPECT_FALSE(decodeImageFileNow(path + u".missing"_s, 1600));
    EXPECT_EQ(log.count(u"Collage: could not decode "_s + path + u".missing: "_s), 1);
}

} // namespace
