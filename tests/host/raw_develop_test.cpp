/*
 * Tests RAW development from the channel call down to the JPEG on disk: small DNG files go into a
 * temporary folder, a host harness sends the call, and the reply map is checked against the file
 * decoded back. Other tests leave the channel out of the harness and set up their own with a fake
 * worker or an absent LibRaw, or call the worker protocol, request reader and preview comparison
 * directly. The development gate is shared by all hosts in the process, so each slot taken must be
 * given back. Failures answer plain null and put the reason on stderr, which is why calls are
 * captured.
 */
#include "host/media/raw_develop_channel.h"
#include "host/media/raw_worker_protocol.h"
#include "platform/codecs/image_decode.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tv::channels;
using namespace tv::host;
using namespace tv::testing;

namespace {

constexpr const char *kChannel = "raw_develop_channel";

// The default minimum of 3000 is far above the fixture's 96-pixel preview, so a test that wants
// the preview road must pass a small minimum such as 90 or 10.
EncodableMap developArgs(const std::string &path, const std::string &outPath, int32_t maxLongEdge = 6000,
                         int32_t minPreviewLongEdge = 3000)
{
    return {{EncodableValue("path"), EncodableValue(path)},
            {EncodableValue("outPath"), EncodableValue(outPath)},
            {EncodableValue("maxLongEdge"), EncodableValue(maxLongEdge)},
            {EncodableValue("minPreviewLongEdge"), EncodableValue(minPreviewLongEdge)}};
}

// A missing key and a value that is no map both give the static null, so a comparison on a failed
// reply fails instead of crashing. Otherwise the reference points into the map, which must outlive
// it.
const EncodableValue &at(const EncodableValue &map, const char *key)
{
    static const EncodableValue none;
    auto *m = map.getIf<EncodableMap>();
    if (!m)
        return none;
    auto it = m->find(EncodableValue(key));
    return it == m->end() ? none : it->second;
}

std::array<int, 3> pixelOf(const tv::codecs::DecodedImage &image, uint32_t x, uint32_t y)
{
    // Four bytes per pixel, rows without padding: in a 96-wide image, x = 2 and y = 1 give (96 +
    // 2) x 4 = 392. The cast keeps the product in size_t. Nothing checks the range, so callers
    // must stay inside the picture.
    size_t i = (size_t(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

void expectColour(const std::array<int, 3> &actual, const Rgb &expected)
{
    // JPEG is lossy, so colours match only within a tolerance: an expected 200 accepts 186 to 214.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], 14) << "channel " << c;
}

class RawDevelopTest : public ::testing::Test
{
protected:
    std::string dir = makeTempDir("rawdev");
    // GoogleTest builds the fixture anew for each test, so no test inherits a host that another
    // has used.
    HostHarness host;

    // Uses EXPECT because ASSERT returns without a value and cannot compile in a function that
    // returns a string. A failed write is recorded and the path is returned all the same.
    std::string raw(const std::string &name, const DngFixture &recipe)
    {
        std::string path = dir + "/" + name + ".dng";
        EXPECT_TRUE(writeDngFixture(path, recipe));
        return path;
    }
};

} // namespace

TEST_F(RawDevelopTest, IsAvailableWithTheSystemLibrary)
{
    ChannelReply reply = host.call(kChannel, "isAvailable");
    ASSERT_TRUE(reply.isValue());
    EXPECT_EQ(reply.value, EncodableValue(true));
}

TEST_F(RawDevelopTest, RoadsAreChosenByPreviewSizeAndProportions)
{
    // The recipe and the two limits are the input; source, width and height are what the reply
    // must say and the decoded JPEG must confirm.
    struct Row
    {
        const char *tag;
        DngFixture recipe;
        int32_t maxLongEdge;
        int32_t minPreviewLongEdge;
        const char *source;
        int width;
        int height;
    };
    // Starts from the default recipe and applies one change, so each row spells out only what sets
    // it apart.
    auto fixture = [](auto change) {
        DngFixture recipe;
        change(recipe);
        return recipe;
    };
    // The preview wins when its long edge reaches the minimum (96 against 90) and its proportions
    // fit the image. Otherwise the raw data is developed, and a preview that was turned down
    // returns as "preview_small" only when developing fails. A 96 x 54 preview is 1.78 against
    // 1.5, so it loses although 96 passes the minimum of 50. A long edge limited to 40 gives 64 x
    // 40 / 96 = 26.7, rounded to 27. Orientation 6 swaps width and height on both roads.
    const Row rows[] = {
        {"full preview", fixture([](DngFixture &) {}), 6000, 90, "preview", 96, 64},
        {"preview reduced", fixture([](DngFixture &) {}), 48, 90, "preview", 48, 32},
        {"small preview develops", fixture([](DngFixture &s) { s.previewWidth = 48, s.previewHeight = 32; }), 6000, 90,
         "develop", 96, 64},
        // 96 >= 2 x 40: half size (48 x 32), then reduced.
        {"half-size develop", fixture([](DngFixture &s) { s.previewWidth = 48, s.previewHeight = 32; }), 40, 90,
         "develop", 40, 27},
        {"16:9 preview in a 3:2 raw", fixture([](DngFixture &s) { s.previewHeight = 54; }), 6000, 50, "develop", 96,
         64},
        {"bitmap preview", fixture([](DngFixture &s) { s.preview = DngPreview::Rgb; }), 6000, 50, "develop", 96, 64},
        {"undevelopable raw, small preview",
         fixture([](DngFixture &s) { s.previewWidth = 48, s.previewHeight = 32, s.truncateRaw = true; }), 6000, 90,
         "preview_small", 48, 32},
        {"undevelopable raw, 16:9 preview", fixture([](DngFixture &s) { s.previewHeight = 54, s.truncateRaw = true; }),
         6000, 50, "preview_small", 96, 54},
        {"quarter turn, preview", fixture([](DngFixture &s) { s.orientation = 6; }), 6000, 90, "preview", 64, 96},
        {"quarter turn, develop",
         fixture([](DngFixture &s) { s.orientation = 6, s.previewWidth = 48, s.previewHeight = 32; }), 6000, 90,
         "develop", 64, 96},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string path = raw("road" + std::to_string(n), row.recipe);
        // The counter moves on only here, so a row's DNG and JPEG share a number and no row can
        // pass on a file left by an earlier one.
        std::string out = dir + "/road" + std::to_string(n++) + ".jpg";
        ::testing::internal::CaptureStderr();
        ChannelReply reply = host.call(kChannel, "develop",
                                       EncodableValue(developArgs(path, out, row.maxLongEdge, row.minPreviewLongEdge)));
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reply.isValue());
        EXPECT_EQ(at(reply.value, "source"), EncodableValue(row.source));
        EXPECT_EQ(at(reply.value, "path"), EncodableValue(out));
        EXPECT_EQ(at(reply.value, "width"), EncodableValue(int32_t(row.width)));
        EXPECT_EQ(at(reply.value, "height"), EncodableValue(int32_t(row.height)));
        // The reply only claims a size; decoding the file proves that the picture written really
        // has it.
        tv::codecs::DecodedImage image;
        ASSERT_TRUE(tv::codecs::DecodeImageRgba(out, 0, image));
        EXPECT_EQ(image.width, uint32_t(row.width));
        EXPECT_EQ(image.height, uint32_t(row.height));
        EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    }
}

TEST_F(RawDevelopTest, PreviewRoadTurnsByTheRawFilesFlag)
{
    DngFixture recipe;
    recipe.orientation = 6;
    std::string out = dir + "/turned.jpg";
    ChannelReply reply
        = host.call(kChannel, "develop", EncodableValue(developArgs(raw("turned", recipe), out, 6000, 90)));
    // Stops here if another road answered, since the colours below would then say nothing about
    // turning the preview.
    ASSERT_EQ(at(reply.value, "source"), EncodableValue("preview"));
    tv::codecs::DecodedImage image;
    ASSERT_TRUE(tv::codecs::DecodeImageRgba(out, 0, image));
    // Clockwise: the top row is the stored left column from the bottom up.
    expectColour(pixelOf(image, 2, 2), kBottomLeft);
    // Samples lie two pixels in from the edges, away from the borders between the coloured
    // quarters. These three corners together rule out the other quarter turn, a half turn and a
    // mirrored picture.
    expectColour(pixelOf(image, image.width - 3, 2), kTopLeft);
    expectColour(pixelOf(image, image.width - 3, image.height - 3), kTopRight);
}

TEST_F(RawDevelopTest, JpegCarriesTheCamerasExif)
{
    DngFixture recipe;
    recipe.dateTimeOriginal = "2023:07:14 18:30:05";
    std::string out = dir + "/exif.jpg";
    ChannelReply reply
        = host.call(kChannel, "develop", EncodableValue(developArgs(raw("exif", recipe), out, 6000, 90)));
    ASSERT_TRUE(reply.isValue());
    std::string report;
    {
        // Needs exiftool on the PATH. Three -s options print bare values, one per line, in the
        // order asked for. popen succeeds even when the tool is absent, because only the shell has
        // to start; the report then stays empty and the comparison fails.
        FILE *pipe
            = ::popen(("exiftool -s -s -s -Make -Model -DateTimeOriginal -ModifyDate '" + out + "'").c_str(), "r");
        ASSERT_TRUE(pipe);
        char buffer[256];
        // fread does not terminate the buffer, so exactly the bytes received are appended, until
        // it returns zero at the end of the output.
        while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            report.append(buffer, got);
        ::pclose(pipe);
    }
    // Make and model are the recipe's defaults, and both dates must be the time the picture was
    // taken, not the time it was developed. A missing tag would drop its line and break the match.
    EXPECT_EQ(report, "Fixturecam\nFX-1\n2023:07:14 18:30:05\n2023:07:14 18:30:05\n");
}

TEST_F(RawDevelopTest, WhiteBalanceMovesThePreviewOnlyWhenItCanBeComputed)
{
    // Every call carries a temperature, but the method name decides whether it is applied. The
    // source must be the preview each time, or the pictures compared below would come from
    // different roads.
    auto developed = [&](const std::string &path, const std::string &name, const char *method, double temperature) {
        std::string out = dir + "/" + name + ".jpg";
        EncodableMap args = developArgs(path, out, 6000, 90);
        args[EncodableValue("temperature")] = EncodableValue(temperature);
        ChannelReply reply = host.call(kChannel, method, EncodableValue(args));
        EXPECT_EQ(at(reply.value, "source"), EncodableValue("preview"));
        tv::codecs::DecodedImage image;
        EXPECT_TRUE(tv::codecs::DecodeImageRgba(out, 0, image));
        return image;
    };
    DngFixture known;
    known.make = "Canon"; // a camera LibRaw has a matrix for
    known.model = "EOS 5D Mark II";
    // Four colours for the fit, dim enough that a warmer balance clips none.
    for (LinearRgb *q : {&known.topLeft, &known.topRight, &known.bottomLeft, &known.bottomRight})
        for (double &c : *q)
            c *= 0.5;
    std::string knownPath = raw("known", known);
    auto plain = developed(knownPath, "plain", "develop", 0);
    auto warm = developed(knownPath, "warm", "developWhiteBalance", 3200);
    // Over the whole picture, blue rises against red.
    auto sum = [](const tv::codecs::DecodedImage &image, int channel) {
        // Starts at the channel's own byte and steps over whole pixels: 0 sums red, 2 sums blue.
        long total = 0;
        for (size_t i = size_t(channel); i < image.pixels.size(); i += 4)
            total += image.pixels[i];
        return total;
    };
    // Asks that blue over red grow by more than a tenth, cross-multiplied to stay in integers.
    // With plain sums of 100 and 100 and warm sums of 80 red and 100 blue, 10000 > 8800 holds. The
    // factor 11 is applied before the division by 10 so that no precision is lost early.
    EXPECT_GT(sum(warm, 2) * sum(plain, 0), sum(plain, 2) * sum(warm, 0) * 11 / 10);

    // Without a camera matrix the temperature cannot be applied: the preview
    // stays as the camera made it.
    DngFixture unknown = known;
    // Only the camera's name differs from the known recipe, so the pixels and the preview cannot
    // explain a different outcome.
    unknown.make = "Fixturecam";
    unknown.model = "FX-1";
    std::string unknownPath = raw("unknown", unknown);
    auto before = developed(unknownPath, "before", "develop", 0);
    auto after = developed(unknownPath, "after", "developWhiteBalance", 3200);
    // Exact equality, with no tolerance: even a slight shift in the preview would show here.
    EXPECT_EQ(before.pixels, after.pixels);
}

TEST_F(RawDevelopTest, FailuresAnswerNull)
{
    ::testing::internal::CaptureStderr();
    std::string missing = dir + "/missing.dng";
    ChannelReply notThere = host.call(kChannel, "develop", EncodableValue(developArgs(missing, dir + "/a.jpg")));
    DngFixture broken;
    // With no preview and a truncated raw image, neither the preview roads nor developing has
    // anything to work from.
    broken.preview = DngPreview::None;
    broken.truncateRaw = true;
    std::string brokenPath = raw("broken", broken);
    ChannelReply undevelopable
        = host.call(kChannel, "develop", EncodableValue(developArgs(brokenPath, dir + "/b.jpg")));
    std::string good = raw("good", DngFixture());
    // The parent folder does not exist, so the write fails although the DNG is sound and its
    // preview qualifies.
    std::string unwritable = dir + "/no/such/folder/c.jpg";
    ChannelReply unwritten = host.call(kChannel, "develop", EncodableValue(developArgs(good, unwritable, 6000, 90)));
    // Developing onto the RAW file itself would destroy the original.
    ChannelReply ontoItself = host.call(kChannel, "develop", EncodableValue(developArgs(good, good, 6000, 90)));
    // One capture spans all four calls, so each message is searched for with its own path to tie
    // it to its call.
    std::string log = ::testing::internal::GetCapturedStderr();

    for (const ChannelReply *reply : {&notThere, &undevelopable, &unwritten, &ontoItself}) {
        // A failed development is still a successful reply that holds null, not a channel error.
        ASSERT_TRUE(reply->isValue());
        EXPECT_TRUE(reply->value.isNull());
    }
    EXPECT_NE(log.find("RAW: cannot open " + missing + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("RAW: could not develop " + brokenPath + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RAW: could not write " + unwritable + "\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(unwritable + ".tmp"));
    // The file named as its own output must keep its bulk. file_size throws if it is gone, which
    // fails the test as well.
    EXPECT_GT(std::filesystem::file_size(good), 10000u);

    // Bad arguments answer null at once; other methods are not implemented.
    EXPECT_TRUE(host.call(kChannel, "develop", EncodableValue("x")).value.isNull());
    EncodableMap noOut {{EncodableValue("path"), EncodableValue(good)}};
    EXPECT_TRUE(host.call(kChannel, "develop", EncodableValue(noOut)).value.isNull());
    // Method names are matched by case, so "Develop" is unknown and its arguments are never
    // judged.
    EXPECT_TRUE(host.call(kChannel, "Develop", EncodableValue(noOut)).isNotImplemented());
}

TEST_F(RawDevelopTest, DamagedFilesEndAsFailuresOrSaneResults)
{
    // Each damaged file once made LibRaw write past its preview buffer in
    // the host's process. Now only a worker can fail: every road answers,
    // and an answer that is not null describes the JPEG that was written.
    struct Road
    {
        const char *tag;
        const char *method;
        int32_t minPreviewLongEdge;
    };
    // The minimum steers the road: a 96-pixel preview passes 10 and can never reach 100000. White
    // balance uses the low minimum, so it too starts from the preview.
    const Road roads[] = {
        {"preview road", "develop", 10},
        {"develop road", "develop", 100000},
        {"white balance", "developWhiteBalance", 10},
    };
    struct Row
    {
        const char *tag;
        DngPreview preview;
        DngDamage damage;
        // The source each road must answer with; null: a failure or any
        // sane result (LibRaw's overrun ends the worker in its own way).
        std::array<const char *, 3> sources;
    };
    // Sources stand in the order of the roads above. Empty braces make three null pointers, which
    // accept any of the permitted outcomes.
    const Row rows[] = {
        {"undamaged", DngPreview::Jpeg, DngDamage::None, {"preview", "develop", "preview"}},
        // LibRaw refuses the preview; the raw image is sound.
        {"preview length past the end",
         DngPreview::Jpeg,
         DngDamage::PreviewLengthPastEnd,
         {"develop", "develop", "develop"}},
        {"JPEG preview misread as pixels", DngPreview::Jpeg, DngDamage::JpegPreviewMisread, {}},
        {"RGB preview without compression", DngPreview::Rgb, DngDamage::RgbPreviewUncompressedUntagged, {}},
    };
    int n = 0;
    for (const Row &row : rows) {
        DngFixture recipe;
        recipe.preview = row.preview;
        recipe.damage = row.damage;
        // DNGs and JPEGs draw on one counter: the first row takes 0 for its DNG and 1 to 3 for its
        // JPEGs, and the next row starts at 4.
        std::string path = raw("damaged" + std::to_string(n++), recipe);
        for (size_t r = 0; r < std::size(roads); ++r) {
            const Road &road = roads[r];
            SCOPED_TRACE(std::string(row.tag) + ", " + road.tag);
            std::string out = dir + "/damaged" + std::to_string(n++) + ".jpg";
            EncodableMap args = developArgs(path, out, 6000, road.minPreviewLongEdge);
            args[EncodableValue("temperature")] = EncodableValue(3200.0);
            ::testing::internal::CaptureStderr();
            ChannelReply reply = host.call(kChannel, road.method, EncodableValue(args), 120000);
            std::string log = ::testing::internal::GetCapturedStderr();
            ASSERT_TRUE(reply.isValue()) << log;
            EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
            // A null reply fails here as well, because looking up its source gives null rather
            // than the expected name.
            if (row.sources[r]) {
                EXPECT_EQ(at(reply.value, "source"), EncodableValue(row.sources[r])) << log;
            }
            // A failure must leave a reason in the log and no output file. There is then no size
            // to check, so the loop goes on to the next road.
            if (reply.value.isNull()) {
                EXPECT_NE(log.find("RAW: "), std::string::npos);
                EXPECT_FALSE(std::filesystem::exists(out));
                continue;
            }
            EXPECT_EQ(at(reply.value, "path"), EncodableValue(out));
            // getIf gives a null pointer for any type but int32, so the assertion below guards the
            // dereferences that follow.
            const int32_t *width = at(reply.value, "width").getIf<int32_t>();
            const int32_t *height = at(reply.value, "height").getIf<int32_t>();
            ASSERT_TRUE(width && height);
            // The fixture is 96 x 64 and no road enlarges it, so a larger side would mean that
            // damaged numbers reached the result.
            EXPECT_TRUE(*width >= 1 && *width <= 96 && *height >= 1 && *height <= 96);
            tv::codecs::DecodedImage image;
            ASSERT_TRUE(tv::codecs::DecodeImageRgba(out, 0, image));
            EXPECT_EQ(image.width, uint32_t(*width));
            EXPECT_EQ(image.height, uint32_t(*height));
        }
    }
    // Whatever way the workers ended, each must have given its slot back; a lost one would hold up
    // later developments.
    EXPECT_EQ(rawDevelopGate().running(), 0);
}

namespace {

// The fake programs are run from the source tree, so that tree must still be in place when the
// tests run.
std::string fakeWorker(const std::string &name)
{
    return std::string(TV_SOURCE_DIR) + "/tests/host/fake_raw_workers/" + name;
}

} // namespace

TEST(RawWorkerFaults, AreFailedDevelopmentsThatLeaveNothing)
{
    std::string dir = makeTempDir("faults");
    std::string path = dir + "/photo.dng";
    ASSERT_TRUE(writeDngFixture(path, DngFixture()));
    struct Row
    {
        const char *tag;
        std::string program;
        int limitMs;
        const char *why;
    };
    const Row rows[] = {
        {"crash", fakeWorker("crash"), 20000, "the RAW worker crashed (signal 11)"},
        {"crash after writing", fakeWorker("crash_after_writing"), 20000, "the RAW worker crashed (signal 11)"},
        // The limit only has to end the wait; the worker would sleep for minutes.
        {"hang", fakeWorker("hang"), 300, "the RAW worker took longer than 300 ms and was stopped"},
        {"unknown exit code", fakeWorker("exit3"), 20000, "the RAW worker ended with code 3"},
        {"answer naming no road", fakeWorker("garbage"), 20000, "the RAW worker gave no usable answer"},
        {"missing program", dir + "/no-such-worker", 20000, "could not start (No such file or directory)"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        HostHarness::Options options;
        // Keeps the harness from serving this channel name, so that the handler set up below with
        // the fake worker is the one that answers.
        options.leaveOut = {kChannel};
        HostHarness host(options);
        // Declared after the host so that it is destroyed first, while the host's messenger still
        // exists.
        std::unique_ptr<MethodChannel> channel;
        SetupRawDevelopChannel(host.messenger(), channel, host.pools(), GetLibRawApi,
                               {row.program, std::chrono::milliseconds(row.limitMs)});
        std::string out = dir + "/out" + std::to_string(n++) + ".jpg";
        ::testing::internal::CaptureStderr();
        // The DNG is sound and its preview passes the minimum of 10, so only the worker can be the
        // cause of a failure.
        ChannelReply reply = host.call(kChannel, "develop", EncodableValue(developArgs(path, out, 6000, 10)));
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reply.isValue());
        EXPECT_TRUE(reply.value.isNull());
        // The colon introduces the reason for the worker's fault. A worker that ran properly but
        // found no road is logged without one.
        EXPECT_NE(log.find("RAW: could not develop " + path + ": "), std::string::npos) << log;
        EXPECT_NE(log.find(row.why), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(out));
        // The worker that crashes after writing cannot tidy up after itself, so the host has to
        // remove what it left.
        EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
        // Checked in each row, because a crash, a timeout and a failed start must all release the
        // slot.
        EXPECT_EQ(rawDevelopGate().running(), 0);
    }

    // Without its worker the program cannot develop, and says so.
    HostHarness::Options options;
    options.leaveOut = {kChannel};
    HostHarness host(options);
    std::unique_ptr<MethodChannel> channel;
    // The zero limit does not matter here: only isAvailable is called, and nothing is developed.
    SetupRawDevelopChannel(host.messenger(), channel, host.pools(), GetLibRawApi, {dir + "/no-such-worker", {}});
    ::testing::internal::CaptureStderr();
    ChannelReply available = host.call(kChannel, "isAvailable");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(available.value, EncodableValue(false));
    EXPECT_NE(log.find("RAW: the RAW worker " + dir + "/no-such-worker is missing"), std::string::npos) << log;
}

TEST(RawWorkerProtocol, RequestsAndAnswersSurviveTheTrip)
{
    RawDevelopRequest request;
    // Spaces, a leading dash and non-ASCII bytes: argv carries them as they are.
    request.path = "/photos/-a card/צילום 1.dng";
    request.outPath = "/cache/out put.jpg";
    request.maxLongEdge = -5;
    request.minPreviewLongEdge = INT32_MAX;
    // This sum is 0.30000000000000004 as a double. Writing it with too few digits would turn it
    // into 0.3 and fail the exact comparison below.
    request.quality = 0.1 + 0.2;
    request.applyWhiteBalance = true;
    request.temperature = 3200;
    request.tint = -7;
    auto command = parseRawWorkerArguments(rawWorkerArguments(request, 4321));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->parent, 4321);
    EXPECT_EQ(command->request.path, request.path);
    EXPECT_EQ(command->request.outPath, request.outPath);
    EXPECT_EQ(command->request.maxLongEdge, -5);
    EXPECT_EQ(command->request.minPreviewLongEdge, INT32_MAX);
    EXPECT_EQ(command->request.quality, request.quality);
    EXPECT_TRUE(command->request.applyWhiteBalance);
    EXPECT_EQ(command->request.temperature, 3200);
    EXPECT_EQ(command->request.tint, -7);
    // A list that is one argument short must be refused, not filled up with a default.
    std::vector<std::string> shortened = rawWorkerArguments(request, 4321);
    shortened.pop_back();
    EXPECT_FALSE(parseRawWorkerArguments(shortened));

    auto answer = parseRawWorkerAnswer(rawWorkerAnswer({64, 96, "preview_small"}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->width, 64);
    EXPECT_EQ(answer->height, 96);
    EXPECT_EQ(answer->source, "preview_small");
    // In turn: no closing newline, an unknown source, a zero width, a width that is too large, a
    // second line, a doubled space, and nothing at all. The parser must accept only the exact
    // form, since a dying worker may leave partial output.
    for (const char *bad :
         {"developed 64 96 preview", "developed 64 96 banana\n", "developed 0 96 develop\n",
          "developed 40000 96 develop\n", "developed 64 96 develop\nmore\n", "developed 64 96  develop\n", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseRawWorkerAnswer(bad));
    }
}

TEST(RawDevelopRequest, ReadsNumbersOfAnyKind)
{
    // The numbers arrive as int64, double and int32 on purpose: the reader must take each kind for
    // each field.
    EncodableMap args {{EncodableValue("path"), EncodableValue("/r.dng")},
                       {EncodableValue("outPath"), EncodableValue("/o.jpg")},
                       {EncodableValue("maxLongEdge"), EncodableValue(int64_t(2000))},
                       {EncodableValue("minPreviewLongEdge"), EncodableValue(1999.9)},
                       {EncodableValue("quality"), EncodableValue(int32_t(1))},
                       {EncodableValue("temperature"), EncodableValue(5500.4)},
                       {EncodableValue("tint"), EncodableValue(-2.5)}};
    auto wb = readRawDevelopRequest(EncodableValue(args), true);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->maxLongEdge, 2000);
    // Edges are cut down to whole pixels, so 1999.9 gives 1999.
    EXPECT_EQ(wb->minPreviewLongEdge, 1999);
    EXPECT_EQ(wb->quality, 1.0);
    EXPECT_EQ(wb->temperature, 5500);
    // Temperature and tint are rounded instead, with halves going away from zero: -2.5 becomes -3,
    // where cutting off would give -2.
    EXPECT_EQ(wb->tint, -3);
    EXPECT_TRUE(wb->applyWhiteBalance);

    // Without white balance the tint is dropped to 0 and the flag is off, yet the temperature is
    // still read.
    auto plain = readRawDevelopRequest(EncodableValue(args), false);
    EXPECT_EQ(plain->temperature, 5500);
    EXPECT_EQ(plain->tint, 0);
    EXPECT_FALSE(plain->applyWhiteBalance);

    // A string is not read as a number, even when it holds digits; the default of 6000 applies.
    args[EncodableValue("maxLongEdge")] = EncodableValue("3000");
    // Too large for int32, so it is held at INT32_MAX rather than wrapping round.
    args[EncodableValue("minPreviewLongEdge")] = EncodableValue(1e12);
    // The explicit length of 7 keeps the zero byte inside the string. A program argument ends at
    // such a byte, so the worker would see only "/o"; the request is refused instead.
    args[EncodableValue("outPath")] = EncodableValue(std::string("/o\0.jpg", 7));
    EXPECT_FALSE(readRawDevelopRequest(EncodableValue(args), false));
    args[EncodableValue("outPath")] = EncodableValue("/o.jpg");
    auto odd = readRawDevelopRequest(EncodableValue(args), false);
    EXPECT_EQ(odd->maxLongEdge, 6000);
    EXPECT_EQ(odd->minPreviewLongEdge, INT32_MAX);
}

// Only proportions count here, not size: a 1500-pixel preview fits a 6000-pixel image. The minimum
// long edge is a separate test.
TEST(PreviewFitsImage, TwoPercentOfTheImagesProportions)
{
    EXPECT_TRUE(previewFitsImage(6000, 4000, 6000, 4000));
    EXPECT_TRUE(previewFitsImage(4000, 6000, 6000, 4000)); // long over short either way
    EXPECT_TRUE(previewFitsImage(1500, 1020, 6000, 4000)); // 1.4706 against 1.5: 1.96 % off
    EXPECT_FALSE(previewFitsImage(1500, 1025, 6000, 4000)); // 1.4634: 2.44 % off
    EXPECT_FALSE(previewFitsImage(1920, 1080, 6000, 4000)); // 16:9 in 3:2, 18.5 % off
    // A side of zero has no proportions to compare, so the answer is no.
    EXPECT_FALSE(previewFitsImage(0, 1080, 6000, 4000));
}

TEST(RawDevelopGate, AThirdDevelopmentWaitsForASlot)
{
    std::string dir = makeTempDir("gate");
    std::string path = dir + "/g.dng";
    ASSERT_TRUE(writeDngFixture(path, DngFixture()));
    HostHarness::Options options;
    options.hardwareThreads = 8; // four codec workers: the gate, not the pool, must hold it back
    HostHarness host(options);

    DevelopGate &gate = rawDevelopGate();
    // Takes both slots by hand, so the development requested below has to queue.
    gate.enter();
    gate.enter();
    bool answered = false;
    ChannelClient client(host.messenger(), kChannel);
    client.invokeWithCallback("develop", EncodableValue(developArgs(path, dir + "/g.jpg", 6000, 10)),
                              [&](ChannelReply) { answered = true; });
    // Waiting until the request stands at the gate gives the next check its meaning; before that,
    // no answer could just mean that it had not got so far.
    ASSERT_TRUE(spinUntil([&] { return gate.waiting() == 1; }));
    EXPECT_FALSE(answered);
    // One free slot is enough to let the waiting development through.
    gate.leave();
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(gate.waiting(), 0);
    // Returns the second slot; the gate outlives this test, and later developments need it.
    gate.leave();
    EXPECT_TRUE(std::filesystem::exists(dir + "/g.jpg"));
}

TEST(RawDevelopWithoutLibRaw, AnswersUnavailableAndNull)
{
    // Static because the getter below returns a reference to it, and a lambda without captures can
    // name only such a local.
    static const LibRawApi absent = [] {
        ::testing::internal::CaptureStderr();
        // The folder is new and holds no library, so loading fails even on a machine that has
        // LibRaw installed.
        LibRawApi api = LoadLibRaw({makeTempDir("nolibraw") + "/libraw_r.so.20"});
        ::testing::internal::GetCapturedStderr();
        return api;
    }();
    HostHarness::Options options;
    options.leaveOut = {kChannel};
    HostHarness host(options);
    std::unique_ptr<MethodChannel> channel;
    SetupRawDevelopChannel(host.messenger(), channel, host.pools(), []() -> const LibRawApi & { return absent; });

    std::string dir = makeTempDir("nolib");
    std::string path = dir + "/n.dng";
    ASSERT_TRUE(writeDngFixture(path, DngFixture()));
    ChannelReply available = host.call(kChannel, "isAvailable");
    ASSERT_TRUE(available.isValue());
    EXPECT_EQ(available.value, EncodableValue(false));
    for (const char *method : {"develop", "developWhiteBalance"}) {
        SCOPED_TRACE(method);
        // The file is sound and its preview qualifies, so null here comes from the absent library
        // alone.
        ChannelReply reply = host.call(kChannel, method, EncodableValue(developArgs(path, dir + "/n.jpg", 6000, 10)));
        ASSERT_TRUE(reply.isValue());
        EXPECT_TRUE(reply.value.isNull());
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/n.jpg"));
}
