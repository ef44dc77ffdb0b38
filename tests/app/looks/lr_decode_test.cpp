// Photo files into RGBA8 pixels and back into JPEG, against the real host's
// lr_codec and a front that can answer a method itself.

#include "app/core/device_tier.h"
#include "app/looks/workers/lr_decode.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "channels/method_codec.h"
#include "lr_codec_front.h"
#include "platform/codecs/image_reader.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace tv {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using testing::awaitTask;

// A missing key and a value that is not a string both give an empty text.
std::string argText(const EncodableMap &args, const char *key)
{
    const auto found = args.find(EncodableValue(key));
    const auto *text = found == args.end() ? nullptr : found->second.getIf<std::string>();
    return text ? *text : std::string();
}

// Hidden and system files are listed too, so a leftover shows up whatever its name. The tests
// expect an empty list, since each raw file must be deleted after use.
QStringList rawFiles()
{
    return QDir(lrRawFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The names are fixed and nothing here removes the files at the end, so a later run may find them
// and overwrites them.
QString tempPath(const QString &name)
{
    return QDir::tempPath() + u'/' + name;
}

TEST(LrDecode, SizesAtAMaximumEdge)
{
    struct Row
    {
        int width, height, edge, outWidth, outHeight;
    };
    const Row rows[] = {
        {1000, 800, 1200, 1000, 800}, {1000, 800, 1000, 1000, 800}, {6000, 4000, 900, 900, 600},
        {4000, 6000, 900, 600, 900},  {10, 5000, 900, 2, 900},      {5000, 10, 900, 900, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " at "
                     + std::to_string(row.edge));
        EXPECT_EQ(lrDecodeSize(row.width, row.height, row.edge), (LrDecodeSize {row.outWidth, row.outHeight}));
        // And the decode itself, from a file of that size.
        const QString path = tempPath(u"size.jpg"_qs);
        testing::JpegFixture recipe;
        recipe.width = row.width;
        recipe.height = row.height;
        recipe.solid = true;
        ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
        // Without a messenger the application decodes by itself, so the host has no part in these
        // sizes.
        std::optional<Result<DecodedRgba>> decoded = awaitTask(decodeRgba(nullptr, path, row.edge));
        ASSERT_TRUE(decoded && decoded->isSuccess());
        EXPECT_EQ(decoded->value().width, row.outWidth);
        EXPECT_EQ(decoded->value().height, row.outHeight);
        // Four bytes a pixel and no padding at the row ends: 900 x 600 gives 2,160,000 bytes.
        EXPECT_EQ(decoded->value().bytes.size(), std::size_t(row.outWidth) * row.outHeight * 4);
    }
}

// The stored quadrant a displayed top-left corner shows for each EXIF
// orientation.
testing::Rgb uprightTopLeft(int orientation)
{
    // Orientation 6 is shown after a quarter turn clockwise, which brings the stored bottom-left
    // corner to the top left. Orientation 5 mirrors across the diagonal through the top-left
    // corner, so that corner stays, as it does for 1.
    switch (orientation) {
    case 2:
    case 8:
        return testing::kTopRight;
    case 3:
    case 7:
        return testing::kBottomRight;
    case 4:
    case 6:
        return testing::kBottomLeft;
    default:
        return testing::kTopLeft;
    }
}

// Compares red, green and blue and leaves alpha out. The point must lie inside the image, as
// nothing checks it here.
void expectNear(const DecodedRgba &image, int x, int y, testing::Rgb expected, int tolerance)
{
    // Rows follow each other without gaps: in an image 64 wide, the point 2, 2 starts at byte (2 *
    // 64 + 2) * 4 = 520.
    const std::uint8_t *p = &image.bytes[(std::size_t(y) * image.width + x) * 4];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(p[c]), int(expected[std::size_t(c)]), tolerance) << "channel " << c;
}

// Each file has a different colour in each quadrant, so the colour near the displayed top-left
// corner tells whether it was turned correctly. The same file goes through the host and through
// the application, at full size and reduced.
TEST(LrDecode, EveryFormatAndOrientationComesOutUprightAtFullSizeAndReduced)
{
    // Without the encoder the test fails at once instead of passing with less covered. The HEIC
    // row in the comparison with the host is skipped in that case.
    ASSERT_TRUE(testing::heicEncoderAvailable()) << "libheif has no HEVC encoder here";
    LrCodecFront host;
    for (const testing::FixtureFormat format : testing::kAllFixtureFormats) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            if (format == testing::FixtureFormat::Bmp && orientation != 1)
                continue; // BMP carries no orientation
            SCOPED_TRACE(std::string(testing::fixtureFormatName(format)) + " orientation "
                         + std::to_string(orientation));
            testing::ImageFixture recipe;
            recipe.format = format;
            recipe.width = 64;
            recipe.height = 48;
            recipe.orientation = format == testing::FixtureFormat::Bmp ? 0 : orientation;
            const QString path = tempPath(u"oriented"_qs + QString::fromLatin1(testing::fixtureExtension(format)));
            ASSERT_TRUE(testing::writeImageFixture(path.toStdString(), recipe));
            // Orientations 5 to 8 include a quarter turn, so displayed width and height change
            // places.
            const bool turned = orientation >= 5;
            struct Road
            {
                const char *tag;
                std::optional<int> edge;
                channels::Messenger *messenger;
                int width;
            };
            const Road roads[] = {
                {"host, full size", std::nullopt, &host.front, 64},
                {"app, full size", std::nullopt, nullptr, 64},
                {"app, reduced", 32, nullptr, 32},
            };
            for (const Road &road : roads) {
                SCOPED_TRACE(road.tag);
                std::optional<Result<DecodedRgba>> decoded = awaitTask(decodeRgba(road.messenger, path, road.edge));
                ASSERT_TRUE(decoded && decoded->isSuccess());
                const DecodedRgba &image = decoded->value();
                const int w = road.width;
                // The fixture is 4:3, so 64 gives 48 and 32 gives 24. A turned photo at the
                // reduced size is therefore 24 x 32.
                const int h = road.width * 3 / 4;
                EXPECT_EQ(image.width, turned ? h : w);
                EXPECT_EQ(image.height, turned ? w : h);
                // Even in the smallest result, 24 x 32, this point is well within its quadrant.
                // The wide tolerance leaves room for lossy formats and for scaling.
                expectNear(image, 2, 2, uprightTopLeft(orientation), 40);
            }
        }
    }
    // A full-size decode falls back to the application when the host fails, and the pixels alone
    // would not show it. The count proves that the host was at least asked.
    EXPECT_GT(host.calls["decodeToRaw"], 0);
    EXPECT_TRUE(rawFiles().isEmpty()) << rawFiles().join(u' ').toStdString();
}

// Adobe RGB (1998) to sRGB through XYZ (D65 both), written out so the test
// does not lean on the converter it checks.
std::array<int, 3> adobeToSrgb(testing::Rgb adobe)
{
    double lin[3];
    // Undoes the Adobe RGB gamma of 563/256, about 2.2, because the matrices below work on linear
    // light.
    for (int c = 0; c < 3; ++c)
        lin[c] = std::pow(adobe[std::size_t(c)] / 255.0, 563.0 / 256.0);
    const double x = 0.5767309 * lin[0] + 0.1855540 * lin[1] + 0.1881852 * lin[2];
    const double y = 0.2973769 * lin[0] + 0.6273491 * lin[1] + 0.0752741 * lin[2];
    const double z = 0.0270343 * lin[0] + 0.0706872 * lin[1] + 0.9911085 * lin[2];
    const double srgb[3]
        = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    std::array<int, 3> out {};
    for (int c = 0; c < 3; ++c) {
        // A colour outside sRGB leaves the range here. The test's 60, 160, 90 gives a red of about
        // -0.08, which is cut to 0.
        const double v = std::clamp(srgb[c], 0.0, 1.0);
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out[std::size_t(c)] = int(std::lround(e * 255));
    }
    return out;
}

// The colour is chosen so that a missing conversion stands out: the expected red is 0, while
// unconverted pixels would still have 60, far beyond the tolerance of 3.
TEST(LrDecode, APhotoInAdobeRgbIsConvertedToSrgbOnEveryRoad)
{
    const std::vector<std::uint8_t> profile = testing::systemIccProfile("colord/AdobeRGB1998.icc");
    ASSERT_FALSE(profile.empty()) << "colord-data's AdobeRGB1998.icc is missing";
    testing::ImageFixture recipe;
    recipe.format = testing::FixtureFormat::Png;
    recipe.solid = true;
    recipe.colour = {60, 160, 90};
    recipe.iccProfile = profile;
    const QString path = tempPath(u"adobe.png"_qs);
    ASSERT_TRUE(testing::writeImageFixture(path.toStdString(), recipe));
    const std::array<int, 3> expected = adobeToSrgb(recipe.colour);
    // The host refuses the profile, so a full-size decode falls back to the
    // application's, which converts.
    LrCodecFront host;
    // No edge means full size, where the host is asked first; an edge of 32 takes the reduced
    // road. Both must end in the same colour.
    for (const std::optional<int> edge : {std::optional<int>(), std::optional<int>(32)}) {
        SCOPED_TRACE(edge ? "reduced" : "full size");
        std::optional<Result<DecodedRgba>> decoded = awaitTask(decodeRgba(&host.front, path, edge));
        ASSERT_TRUE(decoded && decoded->isSuccess());
        // The picture is one solid colour, so its first pixel is enough.
        const std::uint8_t *p = decoded->value().bytes.data();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(p[c]), expected[std::size_t(c)], 3) << "channel " << c;
    }
    EXPECT_TRUE(rawFiles().isEmpty());
}

// The front plays a host that reports success but leaves a file that is too short. The decode must
// notice the size, delete the file and fall back to the application's decoder.
TEST(LrDecode, AShortNativeFileIsRejectedDeletedAndDecodedInTheApp)
{
    const QString path = tempPath(u"short.jpg"_qs);
    ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), 64, 48));
    LrCodecFront host;
    std::string written;
    host.answers["decodeToRaw"] = [&written](const EncodableMap &args) {
        written = argText(args, "out");
        // One byte short: 64 x 48 pixels need 12,288 bytes and this writes 12,287. The filler 7
        // would show up in the pixel check if the file were used after all.
        testing::writeFile(written, std::vector<std::uint8_t>(64 * 48 * 4 - 1, 7));
        return EncodableValue(EncodableMap {{EncodableValue("width"), EncodableValue(int32_t(64))},
                                            {EncodableValue("height"), EncodableValue(int32_t(48))}});
    };
    std::optional<Result<DecodedRgba>> decoded = awaitTask(decodeRgba(&host.front, path));
    ASSERT_TRUE(decoded && decoded->isSuccess());
    // One call means that the host is not asked again after the bad file.
    EXPECT_EQ(host.calls["decodeToRaw"], 1);
    // The file was where the raw files go, and is gone.
    EXPECT_EQ(QFileInfo(QString::fromStdString(written)).absolutePath(), lrRawFolder());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(written)));
    // The fixture's real corner colour, and not the filler, shows that the pixels came from the
    // photo itself.
    expectNear(decoded->value(), 2, 2, testing::kTopLeft, 30);
    EXPECT_EQ(decoded->value().width, 64);
}

// A bake decodes and encodes in this process instead of through the host's
// raw files; that is only right while it gives the host's pixels and bytes.
TEST(LrDecode, TheBakesOwnRoadsGiveTheHostsPixelsAndBytes)
{
    struct Row
    {
        const char *tag;
        testing::FixtureFormat format;
        int orientation;
        bool transparentQuadrant;
    };
    const Row rows[] = {
        {"JPEG upright", testing::FixtureFormat::Jpeg, 1, false},
        {"JPEG turned a quarter", testing::FixtureFormat::Jpeg, 6, false},
        {"JPEG mirrored and turned", testing::FixtureFormat::Jpeg, 7, false},
        {"PNG with a transparent quadrant", testing::FixtureFormat::Png, 3, true},
        {"HEIC turned", testing::FixtureFormat::Heic, 8, false},
    };
    // Used without the counting front, since this test compares results and not calls.
    testing::HostHarness host;
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        if (row.format == testing::FixtureFormat::Heic && !testing::heicEncoderAvailable())
            continue;
        testing::ImageFixture recipe;
        recipe.format = row.format;
        recipe.width = 64;
        recipe.height = 48;
        recipe.orientation = row.orientation;
        recipe.transparentQuadrant = row.transparentQuadrant;
        // The number goes up here, so the outputs further down use the next one: the first row
        // reads "same0" and writes "same-host/1.jpg" and "same-own1".
        const QString path
            = tempPath(u"same"_qs + QString::number(n++) + QString::fromLatin1(testing::fixtureExtension(row.format)));
        ASSERT_TRUE(testing::writeImageFixture(path.toStdString(), recipe));
        std::optional<std::optional<DecodedRgba>> hosts = awaitTask(nativeDecodeToRaw(host.messenger(), path));
        // Two layers to check: the outer one is empty when the task did not finish in time, the
        // inner one when the host gave no pixels.
        ASSERT_TRUE(hosts && *hosts);
        const Result<DecodedRgba> own = decodeRgbaFullSize(path);
        ASSERT_TRUE(own.isSuccess()) << own.failure().message.toStdString();
        EXPECT_EQ(own.value().width, (*hosts)->width);
        EXPECT_EQ(own.value().height, (*hosts)->height);
        // The bytes must match exactly, alpha included, which is what the row with a transparent
        // quadrant is for.
        EXPECT_TRUE(own.value().bytes == (*hosts)->bytes);

        const QString hostOut = tempPath(u"same-host/"_qs + QString::number(n) + u".jpg"_qs);
        // Both encoders get the same pixels from the application's decode, so a difference between
        // the files can come from the encoding alone.
        std::optional<Result<void>> hostEncoded = awaitTask(
            encodeRgbaToJpeg(host.messenger(), own.value().bytes, own.value().width, own.value().height, hostOut));
        ASSERT_TRUE(hostEncoded && hostEncoded->isSuccess());
        // In a folder that does not exist yet.
        const QString ownOut = tempPath(u"same-own"_qs + QString::number(n) + u"/new/baked.jpg"_qs);
        // A folder left by an earlier run would hide whether the encoder creates missing folders,
        // so it is removed first.
        QDir(tempPath(u"same-own"_qs + QString::number(n))).removeRecursively();
        const Result<void> ownEncoded
            = encodeRgbaToJpegFile(own.value().bytes.data(), own.value().width, own.value().height, ownOut);
        ASSERT_TRUE(ownEncoded.isSuccess()) << ownEncoded.failure().message.toStdString();
        QFile a(hostOut);
        QFile b(ownOut);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll());
        // Written under a temporary name and renamed: nothing else is left.
        EXPECT_EQ(QDir(QFileInfo(ownOut).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList {u"baked.jpg"_qs});
    }
    EXPECT_TRUE(rawFiles().isEmpty()) << rawFiles().join(u' ').toStdString();
}

// Entries are keyed by path and edge and listed from least to most recently used. Each step checks
// the key list, the byte count or both, so a change to the trimming has to keep order and sum in
// agreement.
TEST(LrDecodeCache, KeysByEdgeMostRecentLastAndTrimmedToTheBudget)
{
    resetDeviceStateForTesting(4); // a low-resource machine: 48 MiB
    LrWorkerPool pool({.workerCount = 1});
    // 48 * 1024 * 1024 bytes.
    EXPECT_EQ(pool.decodeCacheBudget(), 50331648);
    const QString photo = tempPath(u"photo.jpg"_qs);
    ASSERT_TRUE(testing::writeJpegFixture(photo.toStdString(), 1200, 800));
    // The second 480 must move the existing entry to the end and not add another, so two keys
    // remain, with 900 first.
    for (const int edge : {480, 900, 480}) {
        std::optional<Result<std::shared_ptr<const DecodedRgba>>> decoded = awaitTask(pool.decodeCached(photo, edge));
        ASSERT_TRUE(decoded && decoded->isSuccess());
    }
    EXPECT_EQ(pool.decodeCacheKeys(), (QStringList {photo + u"|900"_qs, photo + u"|480"_qs}));
    // 1200 x 800 becomes 900 x 600 and 480 x 320: 2,160,000 + 614,400 = 2,774,400 bytes.
    EXPECT_EQ(pool.decodeCacheBytes(), 900 * 600 * 4 + 480 * 320 * 4);
    // Adds the third small entry, so the large decode has more than one to push out.
    ASSERT_TRUE(awaitTask(pool.decodeCached(photo, 200)));

    // One decode of 61 MiB pushes out all three small ones and stays alone.
    const QString large = tempPath(u"large.jpg"_qs);
    testing::JpegFixture recipe;
    recipe.width = 4000;
    recipe.height = 4000;
    recipe.solid = true;
    ASSERT_TRUE(testing::writeJpegFixture(large.toStdString(), recipe));
    std::optional<Result<std::shared_ptr<const DecodedRgba>>> big = awaitTask(pool.decodeCached(large, 4000));
    ASSERT_TRUE(big && big->isSuccess());
    // 64,000,000 bytes are over the budget of 50,331,648 even alone, yet the newest entry is kept.
    // Trimming stops before it and does not empty the cache.
    EXPECT_EQ(pool.decodeCacheKeys(), QStringList {large + u"|4000"_qs});
    EXPECT_EQ(pool.decodeCacheBytes(), 4000LL * 4000 * 4);

    // A failed decode stores nothing; the warm-up passes over it.
    std::optional<Result<std::shared_ptr<const DecodedRgba>>> missing
        = awaitTask(pool.decodeCached(tempPath(u"none.jpg"_qs), 480));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isSuccess());
    // The missing file comes first in the list, so the photo after it is cached only if the
    // warm-up carries on after a failure.
    std::optional<Result<void>> warm
        = awaitTask(pool.warmUp({tempPath(u"none.jpg"_qs), photo}, std::vector<int> {640}));
    ASSERT_TRUE(warm && warm->isSuccess());
    // The large decode is now the least recent and over the budget with it.
    EXPECT_EQ(pool.decodeCacheKeys(), QStringList {photo + u"|640"_qs});
    // The device state outlives this test, so the low-resource setting is taken back for the tests
    // that follow.
    resetDeviceStateForTesting();
}

// Each row makes one more host method answer false and names the exact calls expected. The tries
// go from the raw file to the pixels sent in the message and then to the application's encoder,
// and all of them must leave the same kind of file.
TEST(LrEncode, EachEncoderIsTakenWhenTheOneBeforeAnswersFalse)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    // One opaque colour throughout, so that a single pixel is enough for the check after encoding.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 200;
        pixels[i + 1] = 40;
        pixels[i + 2] = 90;
        pixels[i + 3] = 255;
    }
    struct Row
    {
        const char *tag;
        std::vector<std::string> refuse;
        // Compared as a whole map, so an extra method or a second try fails the row as well.
        std::map<std::string, int> calls;
    };
    const Row rows[] = {
        {"host from the raw file", {}, {{"encodeJpegFromRaw", 1}}},
        {"host with the pixels", {"encodeJpegFromRaw"}, {{"encodeJpegFromRaw", 1}, {"encodeJpeg", 1}}},
        {"the application's encoder",
         {"encodeJpegFromRaw", "encodeJpeg"},
         {{"encodeJpegFromRaw", 1}, {"encodeJpeg", 1}}},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new front for each row, so its counts start from nothing.
        LrCodecFront host;
        for (const std::string &method : row.refuse)
            host.answers[method] = [](const EncodableMap &) { return EncodableValue(false); };
        // Each row writes into its own numbered folder, so the check for a single file there is
        // not disturbed by the other rows.
        const QString out = tempPath(u"looks"_qs + QString::number(n++) + u"/out.jpg"_qs);
        std::optional<Result<void>> done = awaitTask(encodeRgbaToJpeg(&host.front, pixels, kWidth, kHeight, out));
        ASSERT_TRUE(done && done->isSuccess()) << done->failure().message.toStdString();
        EXPECT_EQ(host.calls, row.calls);
        // Opened from its content, so a file that merely has the right name does not pass.
        auto reader = codecs::openImageReader(out.toStdString());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->info().format, codecs::ImageFormat::Jpeg);
        EXPECT_EQ(reader->info().width, uint32_t(kWidth));
        // Neither the output folder nor the raw folder may keep intermediate pixels, whichever
        // encoder did the work in the end.
        EXPECT_FALSE(QFile::exists(out + u".rgba"_qs));
        EXPECT_EQ(QDir(QFileInfo(out).absolutePath()).entryList(QDir::Files), QStringList {QFileInfo(out).fileName()});
        EXPECT_TRUE(rawFiles().isEmpty()) << rawFiles().join(u' ').toStdString();
        // Read back without the host, so the counts compared above are the encoder's alone. The
        // small tolerance allows for JPEG loss on a flat colour.
        std::optional<Result<DecodedRgba>> back = awaitTask(decodeRgba(nullptr, out));
        ASSERT_TRUE(back && back->isSuccess());
        expectNear(back->value(), 5, 5, {200, 40, 90}, 6);
    }
    // Without a host at all, the application's encoder alone.
    const QString out = tempPath(u"looks/alone.jpg"_qs);
    std::optional<Result<void>> alone = awaitTask(encodeRgbaToJpeg(nullptr, pixels, kWidth, kHeight, out));
    ASSERT_TRUE(alone && alone->isSuccess());
    EXPECT_TRUE(QFile::exists(out));
}

} // namespace
} // namespace tv
