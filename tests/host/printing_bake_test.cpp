// Bake jobs: the replies of bakeImagesForPrinting over the real printing
// channel, and the pixels of one baked canvas. The pixel checks use small
// lossless quadrant images (tests/support/fixtures.h) and look only at the
// middle of each flat block, away from the seams that any interpolation
// blurs.

#include "host/printing/bake_jobs.h"
#include "host/printing/bake_render.h"
#include "platform/codecs/image_reader.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using channels::ChannelReply;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::ImageFixture;
using testing::Rgb;

EncodableValue key(const char *name)
{
    return EncodableValue(name);
}

// Holds the three fields a request cannot do without, with the sides as 32-bit integers. Tests
// remove or replace entries of the returned map to make a request invalid.
EncodableMap bakeRequest(const std::string &source, int32_t width, int32_t height)
{
    return EncodableMap {
        {key("sourcePath"), EncodableValue(source)},
        {key("canvasWidth"), EncodableValue(width)},
        {key("canvasHeight"), EncodableValue(height)},
    };
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. The path is returned
// even after a failed write, and the failure is then on record.
std::string writeFixture(const std::string &folder, const std::string &name, const ImageFixture &recipe)
{
    const std::string path = folder + "/" + name + testing::fixtureExtension(recipe.format);
    EXPECT_TRUE(testing::writeImageFixture(path, recipe)) << path;
    return path;
}

// PNG keeps the four flat colours exact, so a wrong colour in a probe points at the rendering and
// not at the fixture's encoding.
ImageFixture quadrants(int width, int height)
{
    ImageFixture recipe;
    recipe.format = testing::FixtureFormat::Png;
    recipe.width = width;
    recipe.height = height;
    return recipe;
}

// The first luminance quantiser of a JPEG: 1 at quality 100, 2 at 95, 3 at
// 90 and 255 at 1 for the standard tables.
int firstQuantiser(const std::string &path)
{
    const auto bytes = testing::readFile(path);
    // The search starts behind the two bytes that open a JPEG. FF DB marks a quantisation table;
    // two length bytes and one byte for precision and table number follow, which puts the first
    // value at i + 5. The loop condition keeps that index inside the file.
    for (size_t i = 2; i + 5 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDB)
            return bytes[i + 5];
    }
    return -1;
}

// Compares the three colour channels one by one and leaves alpha out. The trace prints the pixel
// found, so a failure shows the whole colour.
void expectColour(const QImage &image, int x, int y, Rgb want, int tolerance = 3)
{
    const QColor got = image.pixelColor(x, y);
    SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " is " << got.red() << "," << got.green() << ","
                                      << got.blue());
    EXPECT_NEAR(got.red(), want[0], tolerance);
    EXPECT_NEAR(got.green(), want[1], tolerance);
    EXPECT_NEAR(got.blue(), want[2], tolerance);
}

constexpr Rgb kWhite {255, 255, 255};
constexpr Rgb kRed {255, 0, 0};

// Gives each test a fresh harness and a work folder of its own. The two bake overloads send a call
// over the printing channel, and results() unpacks the list in the reply.
class BakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These settings are stored outside the process, so values left by an earlier test or run
        // would otherwise still apply.
        QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing")).clear();
        m_work = testing::makeTempDir("bake");
    }

    ChannelReply bake(const EncodableValue &args)
    {
        return m_host.call("printing_channel", "bakeImagesForPrinting", args);
    }
    // Takes the extra arguments by value, so adding the requests does not change the caller's map.
    ChannelReply bake(const EncodableList &requests, EncodableMap extra = {})
    {
        extra[key("requests")] = EncodableValue(requests);
        return bake(EncodableValue(extra));
    }

    // The reference points into the reply, which therefore has to outlive it. A missing or wrongly
    // typed list gives a shared empty one, so callers can check the size instead of a pointer.
    static const EncodableList &results(const ChannelReply &reply)
    {
        static const EncodableList none;
        const auto *list = reply.value.find("results");
        return list && list->getIf<EncodableList>() ? *list->getIf<EncodableList>() : none;
    }

    std::string m_work;
    testing::HostHarness m_host;
};

// Of six entries, three are not valid requests: one without a height, a string, and one with too
// wide a canvas. They vanish without a result or a failure count. The other three are numbered 0
// to 2 in their order, and the one with the missing photo fails as number 1.
TEST_F(BakeTest, TheReplyHoldsOneResultPerValidRequestIndexedAmongTheValidOnes)
{
    const std::string photo = writeFixture(m_work, "photo", quadrants(64, 48));
    EncodableMap lacksHeight = bakeRequest(photo, 30, 40);
    lacksHeight.erase(key("canvasHeight"));
    EncodableMap wideCanvas = bakeRequest(photo, 30, 40);
    // 2^33 is 8589934592, which no 32-bit integer holds, so the value travels as a 64-bit one. The
    // request must be dropped and the width must not be cut down to its low bits.
    wideCanvas[key("canvasWidth")] = EncodableValue(int64_t(1) << 33);
    const EncodableList requests = {
        EncodableValue(bakeRequest(photo, 30, 40)),
        EncodableValue(lacksHeight),
        EncodableValue("not a request"),
        EncodableValue(wideCanvas),
        EncodableValue(bakeRequest(m_work + "/missing.jpg", 30, 40)),
        EncodableValue(bakeRequest(photo, 50, 20)),
    };
    const auto reply = bake(requests);
    ASSERT_TRUE(reply.isValue()) << reply.error.message;
    EXPECT_EQ(*reply.value.find("successCount"), EncodableValue(int32_t(2)));
    EXPECT_EQ(*reply.value.find("failureCount"), EncodableValue(int32_t(1)));
    const auto &list = results(reply);
    ASSERT_EQ(list.size(), 3u);
    // The entry for index 1 only keeps the positions aligned; that result fails and its size is
    // never compared.
    const std::pair<int, int> sizes[] = {{30, 40}, {0, 0}, {50, 20}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto &result = list[size_t(i)];
        EXPECT_EQ(*result.find("index"), EncodableValue(i));
        const bool ok = i != 1;
        EXPECT_EQ(*result.find("success"), EncodableValue(ok));
        // A result carries either an error or a path, and the key that does not apply is absent.
        if (!ok) {
            EXPECT_EQ(*result.find("error"), EncodableValue("Failed to render image with effects"));
            EXPECT_EQ(result.find("bakedPath"), nullptr);
            continue;
        }
        EXPECT_EQ(result.find("error"), nullptr);
        const auto *path = result.find("bakedPath")->getIf<std::string>();
        ASSERT_TRUE(path);
        const fs::path baked(*path);
        // rfind with position 0 tests for a prefix. The rest of the name is left open here; the
        // number in it is the index among the valid requests.
        EXPECT_EQ(baked.filename().string().rfind("baked_000" + std::to_string(i) + "_", 0), 0u) << *path;
        EXPECT_EQ(baked.parent_path().filename().string().rfind("TessaVora_Baking_", 0), 0u) << *path;
        // The user id in the folder name gives each user a separate folder.
        EXPECT_EQ(baked.parent_path().parent_path().filename(), "TessaVora_Temp-" + std::to_string(::getuid()));
        // Opens the written file to prove that it is a JPEG with exactly the pixels of the canvas,
        // whatever the size of the photo.
        auto reader = codecs::openImageReader(*path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->info().format, codecs::ImageFormat::Jpeg);
        EXPECT_EQ(int(reader->info().width), sizes[i].first);
        EXPECT_EQ(int(reader->info().height), sizes[i].second);
    }
}

// The whole call fails only if nothing in it can be baked. A malformed argument map gives
// INVALID_ARGUMENTS, while a proper list that yields no valid request gives NO_REQUESTS.
TEST_F(BakeTest, ArgumentsWithoutABakeableRequestAreErrors)
{
    struct Row
    {
        const char *tag;
        EncodableValue args;
        const char *code;
        const char *message;
    };
    // In the last row the width 30.0 is a double. It is not taken for an integer, so the single
    // request is dropped and nothing remains.
    const Row rows[] = {
        {"a list", EncodableValue(EncodableList {}), "INVALID_ARGUMENTS", "Expected map of arguments"},
        {"no requests", EncodableValue(EncodableMap {}), "INVALID_ARGUMENTS",
         "Missing or invalid 'requests' parameter"},
        {"requests a map", EncodableValue(EncodableMap {{key("requests"), EncodableValue(EncodableMap {})}}),
         "INVALID_ARGUMENTS", "Missing or invalid 'requests' parameter"},
        {"empty", EncodableValue(EncodableMap {{key("requests"), EncodableValue(EncodableList {})}}), "NO_REQUESTS",
         "No valid bake requests found"},
        {"a real canvas side",
         EncodableValue(EncodableMap {{key("requests"),
                                       EncodableValue(EncodableList {EncodableValue(EncodableMap {
                                           {key("sourcePath"), EncodableValue("a.jpg")},
                                           {key("canvasWidth"), EncodableValue(30.0)},
                                           {key("canvasHeight"), EncodableValue(int32_t(40))},
                                       })})}}),
         "NO_REQUESTS", "No valid bake requests found"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto reply = bake(row.args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, row.code);
        EXPECT_EQ(reply.error.message, row.message);
    }
}

// The quality cannot be read back from a JPEG directly, so the first quantiser stands in for it. A
// missing quality and an ignored 90.0 both give 2, the mark of the default 95, where an accepted
// 90 would give 3.
TEST_F(BakeTest, TheQualityIsClampedAndOnlyAnIntegerCounts)
{
    const std::string photo = writeFixture(m_work, "photo", quadrants(64, 48));
    struct Row
    {
        const char *tag;
        EncodableValue quality; // null: not sent
        int quantiser;
    };
    const Row rows[] = {
        {"missing", EncodableValue(), 2},
        {"0 is 1", EncodableValue(int32_t(0)), 255},
        {"150 is 100", EncodableValue(int32_t(150)), 1},
        {"90", EncodableValue(int32_t(90)), 3},
        {"90.0 is ignored", EncodableValue(90.0), 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EncodableMap extra;
        // Leaves the key out altogether, which is a different case from sending a null.
        if (!row.quality.isNull())
            extra[key("jpegQuality")] = row.quality;
        const auto reply = bake(EncodableList {EncodableValue(bakeRequest(photo, 32, 32))}, extra);
        ASSERT_TRUE(reply.isValue());
        ASSERT_EQ(results(reply).size(), 1u);
        const auto *path = results(reply)[0].find("bakedPath");
        ASSERT_TRUE(path && path->getIf<std::string>());
        EXPECT_EQ(firstQuantiser(*path->getIf<std::string>()), row.quantiser);
    }
}

TEST(BakeThreads, OneFewerThanTheHardwareThreadsAtMostEightAndNoMoreThanImages)
{
    struct Row
    {
        int32_t wish;
        unsigned hardware;
        size_t images;
        int threads;
    };
    // A wish of 0 or less means automatic: 4 hardware threads give 3, and 16 give 15, cut to 8. A
    // positive wish ignores the hardware but not the limit, so 20 on 4 threads becomes 8. The
    // number of images caps both, as 8 for 2 images becomes 2. The result is at least 1, even when
    // the hardware count is 0, which the standard library reports when it does not know.
    const Row rows[] = {
        {0, 4, 3, 3}, {0, 4, 10, 3}, {0, 16, 20, 8}, {20, 4, 10, 8}, {8, 4, 2, 2},
        {0, 1, 5, 1}, {0, 0, 5, 1},  {-3, 6, 9, 5},  {1, 16, 9, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "wish " << row.wish << ", hardware " << row.hardware << ", images " << row.images);
        EXPECT_EQ(bakeThreadCount(row.wish, row.hardware, row.images), row.threads);
    }
}

TEST(BakeRequests, FieldsOfAnotherTypeKeepTheirDefaults)
{
    // Wraps the effects in an otherwise valid request, since effects are parsed as part of one. If
    // parsing fails, the failure is recorded and default effects keep the caller's comparison well
    // defined.
    auto effectsOf = [](EncodableMap effects) {
        EncodableMap request = bakeRequest("a.jpg", 10, 10);
        request[key("effects")] = EncodableValue(std::move(effects));
        auto parsed = parseBakeRequest(EncodableValue(request));
        EXPECT_TRUE(parsed);
        return parsed ? parsed->effects : BakeEffects {};
    };
    // Colours have to arrive as doubles. The 32-bit integer is ignored and the default, opaque
    // black, remains.
    EXPECT_EQ(effectsOf({{key("strokeColor"), EncodableValue(int32_t(0x00FF00))}}).strokeColor, 0xFF000000u);
    // 4294901760 is 0xFFFF0000, opaque red in ARGB order. The next value, 8589934591, is
    // 0x1FFFFFFFF and loses its top bit.
    EXPECT_EQ(effectsOf({{key("strokeColor"), EncodableValue(4294901760.0)}}).strokeColor, 0xFFFF0000u);
    EXPECT_EQ(effectsOf({{key("strokeColor"), EncodableValue(8589934591.0)}}).strokeColor, 0xFFFFFFFFu)
        << "the low 32 bits";
    // This switch is sent as a number: a real boolean is ignored, 1.0 turns it on and 0.4 does
    // not.
    EXPECT_FALSE(effectsOf({{key("strokeExternal"), EncodableValue(true)}}).strokeExternal);
    EXPECT_TRUE(effectsOf({{key("strokeExternal"), EncodableValue(1.0)}}).strokeExternal);
    EXPECT_FALSE(effectsOf({{key("strokeExternal"), EncodableValue(0.4)}}).strokeExternal);
    EXPECT_FLOAT_EQ(effectsOf({{key("stroke"), EncodableValue(int32_t(1))}}).stroke, 0.0f);
    EXPECT_FLOAT_EQ(effectsOf({{key("stroke"), EncodableValue(0.25)}}).stroke, 0.25f);

    EncodableMap request = bakeRequest("a.jpg", 10, 10);
    // An integer is not accepted where a double is expected, so the scale stays at 1. The double
    // for rotateForOutput is ignored as well, the reverse of strokeExternal above.
    request[key("imageScale")] = EncodableValue(int32_t(2));
    request[key("offsetX")] = EncodableValue(3.5);
    request[key("rotateForOutput")] = EncodableValue(1.0);
    const auto parsed = parseBakeRequest(EncodableValue(request));
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->imageScale, 1.0);
    EXPECT_DOUBLE_EQ(parsed->offsetX, 3.5);
    EXPECT_FALSE(parsed->rotateForOutput);
}

// One refused folder must not turn the call into an error. The reply keeps its usual form, with a
// failed result for each request.
TEST_F(BakeTest, ARefusedPrivateFolderFailsEveryResult)
{
    const std::string photo = writeFixture(m_work, "photo", quadrants(64, 48));
    const std::string tmp = m_work + "/tmp";
    fs::create_directories(tmp + "/elsewhere");
    // Puts a symbolic link where the private folder belongs. It leads to an existing, writable
    // folder, so a check that follows links would accept it and the images would land elsewhere.
    fs::create_directory_symlink(tmp + "/elsewhere", tmp + "/TessaVora_Temp-" + std::to_string(::getuid()));
    const std::string savedTmp = std::getenv("TMPDIR");
    setenv("TMPDIR", tmp.c_str(), 1);
    const auto reply
        = bake(EncodableList {EncodableValue(bakeRequest(photo, 20, 20)), EncodableValue(bakeRequest(photo, 20, 20))});
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // pass the changed TMPDIR on to later tests.
    setenv("TMPDIR", savedTmp.c_str(), 1);
    ASSERT_TRUE(reply.isValue());
    EXPECT_EQ(*reply.value.find("successCount"), EncodableValue(int32_t(0)));
    EXPECT_EQ(*reply.value.find("failureCount"), EncodableValue(int32_t(2)));
    for (int32_t i = 0; i < 2; ++i) {
        const auto &result = results(reply)[size_t(i)];
        EXPECT_EQ(*result.find("index"), EncodableValue(i));
        EXPECT_EQ(*result.find("error"), EncodableValue("Failed to create output directory"));
    }
    // Nothing may have been written through the link, not even before the refusal.
    EXPECT_TRUE(fs::is_empty(tmp + "/elsewhere"));
}

// Tiny photos on tiny canvases make 24 jobs end close together on 8 workers, which is when names
// built from the time alone could collide. The jobs go straight to BakeImagesParallel, so the
// channel plays no part.
TEST_F(BakeTest, WorkersThatFinishTogetherNeverShareAName)
{
    const std::string photo = writeFixture(m_work, "photo", quadrants(8, 8));
    std::vector<BakeRequest> requests(24);
    for (auto &request : requests) {
        request.sourcePath = photo;
        request.canvasWidth = 4;
        request.canvasHeight = 4;
    }
    BakeOptions options;
    // Places the output under the test's own folder instead of the private temporary one.
    options.parentFolder = m_work;
    const auto results = BakeImagesParallel(requests, 8, "srgb", 90, options);
    std::set<std::string> names;
    for (const auto &result : results) {
        EXPECT_TRUE(result.success) << result.error;
        EXPECT_TRUE(fs::exists(result.bakedPath)) << result.bakedPath;
        names.insert(result.bakedPath);
    }
    // A set keeps equal paths once, so its size reaches 24 only if each path is different.
    EXPECT_EQ(names.size(), requests.size());
}

// std::tm counts years from 1900 and months from 0, so the 2 is March. The month appears as 03,
// the day as a bare 5, and 9:07:04 as 974, which makes 2025035_974.
TEST(BakeFolder, TheStampKeepsItsUnpaddedFields)
{
    std::tm local {};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 4;
    EXPECT_EQ(bakeFolderName(local), "TessaVora_Baking_2025035_974");
}

TEST(BakePlacement, CoverFitZoomOffsetsAndHalfPixels)
{
    struct Row
    {
        const char *tag;
        int canvasW, canvasH, photoW, photoH;
        double scale, dx, dy;
        bool rotate;
        BakePlacement want;
    };
    // The photo is scaled until it covers the canvas, then zoomed, centred and moved. In the first
    // row the factors are 1000 / 3000 and 1500 / 2000; the larger, 0.75, gives 2250 x 1500, and x
    // is 500 - 1125 = -625. A drawn size loses its fraction: 81 x 1.5 = 121.5 becomes 121. With a
    // turn, the photo's sides are swapped first, so 80 x 40 covers a 60 x 60 canvas as 60 x 120.
    const Row rows[] = {
        {"wide photo on a tall canvas", 1000, 1500, 3000, 2000, 1, 0, 0, false, {2250, 1500, -625, 0}},
        {"zoomed", 40, 60, 80, 40, 2, 0, 0, false, {240, 120, -100, -30}},
        {"moved", 40, 60, 80, 40, 1, -10, 12, false, {120, 60, -50, 12}},
        {"even canvas: a half goes away from zero", 40, 60, 81, 40, 1, 0, 0, false, {121, 60, -41, 0}},
        {"odd canvas keeps the half, then truncates", 41, 61, 80, 40, 1, 0, 0, false, {122, 61, -40, 0}},
        {"odd canvas, a quarter rounds to the half", 41, 61, 80, 40, 1, 0.3, 0, false, {122, 61, -40, 0}},
        {"odd canvas, positive half", 41, 61, 80, 40, 1, 81.5, 0, false, {122, 61, 41, 0}},
        {"turned", 40, 80, 80, 40, 1, 0, 0, true, {40, 80, 0, 0}},
        {"turned and cover", 60, 60, 80, 40, 1, 0, 0, true, {60, 120, 0, -30}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto got
            = placePhoto(row.canvasW, row.canvasH, row.photoW, row.photoH, row.scale, row.dx, row.dy, row.rotate);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->drawnWidth, row.want.drawnWidth);
        EXPECT_EQ(got->drawnHeight, row.want.drawnHeight);
        EXPECT_EQ(got->x, row.want.x);
        EXPECT_EQ(got->y, row.want.y);
    }
    // Converting a double that no int can hold is undefined in C++, so such a placement must come
    // back empty before the conversion takes place.
    const double nan = std::nan("");
    EXPECT_FALSE(placePhoto(40, 60, 80, 40, nan, 0, 0, false)) << "a scale that is not a number";
    EXPECT_FALSE(placePhoto(40, 60, 80, 40, 1e300, 0, 0, false)) << "a size no int holds";
    EXPECT_FALSE(placePhoto(40, 60, 80, 40, 1, 0, HUGE_VAL, false)) << "an endless offset";
}

TEST_F(BakeTest, ALargePhotoIsDecodedAtTheSizeThatCoversOneAndAHalfCanvases)
{
    testing::JpegFixture recipe;
    // Only sizes are compared, so the picture itself can be one flat colour.
    recipe.solid = true;
    struct Row
    {
        int photoW, photoH, requiredW, requiredH, wantW, wantH;
    };
    // The first row needs the larger of 600 / 4000 and 900 / 3000, which is 0.3 and gives 1200 x
    // 900. In the third row the factor is 0.9, or 900 x 720; that saves too little, and the photo
    // keeps its full size. A photo smaller than required is not enlarged.
    const Row rows[] = {
        {4000, 3000, 600, 900, 1200, 900}, // scaled
        {3000, 2000, 1500, 2250, 3000, 2000}, // the cover size is not smaller
        {1000, 800, 900, 600, 1000, 800}, // less than a quarter saved
        {800, 600, 1500, 1500, 800, 600}, // smaller than required
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.photoW << "x" << row.photoH);
        recipe.width = row.photoW;
        recipe.height = row.photoH;
        const std::string path = m_work + "/big.jpg";
        ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
        BakePhoto decoded;
        ASSERT_TRUE(DecodeScaledForBake(path, row.requiredW, row.requiredH, decoded));
        const BakePhoto *photo = &decoded;
        // Width and height are the size aimed at, while pixels holds what the decoder delivered,
        // which may be larger.
        EXPECT_EQ(photo->width, row.wantW);
        EXPECT_EQ(photo->height, row.wantH);
        // The decoder shrinks in eighths, never below the wanted size.
        EXPECT_GE(int(photo->pixels.width), row.wantW);
        EXPECT_GE(int(photo->pixels.height), row.wantH);
        // One step of the decoder is an eighth of the photo. For 4000 pixels that is 500, so a
        // target of 1200 is met by 3/8, or 1500, and anything from 1701 up would mean a step too
        // many.
        EXPECT_LT(int(photo->pixels.width), row.wantW + row.photoW / 8 + 1);
    }
}

// Canvas pixels in the middle of each quadrant of a canvas.
struct Probe
{
    int x, y;
    Rgb colour;
};

// Calls the renderer directly and looks at the canvas before it is saved as a JPEG, so the colours
// can be compared with a small tolerance.
class BakePixelTest : public BakeTest
{
protected:
    QImage render(const BakeRequest &request)
    {
        auto canvas = RenderImageWithEffects(request);
        EXPECT_TRUE(canvas);
        // A failed render becomes a null image, which expectProbes refuses before it reads a
        // pixel.
        return canvas ? *canvas : QImage();
    }
    void expectProbes(const QImage &canvas, std::initializer_list<Probe> probes, int tolerance = 3)
    {
        ASSERT_FALSE(canvas.isNull());
        for (const auto &probe : probes)
            expectColour(canvas, probe.x, probe.y, probe.colour, tolerance);
    }
};

TEST_F(BakePixelTest, ThePhotoCoversTheCanvasIsZoomedAndMoved)
{
    BakeRequest request;
    request.sourcePath = writeFixture(m_work, "wide", quadrants(80, 40));
    request.canvasWidth = 40;
    request.canvasHeight = 60;
    using testing::kBottomLeft, testing::kBottomRight, testing::kTopLeft, testing::kTopRight;
    // Drawn 120 x 60 at (-40, 0): the middle third shows, seams at 20 and 30.
    expectProbes(render(request), {{5, 5, kTopLeft}, {35, 5, kTopRight}, {5, 55, kBottomLeft}, {35, 55, kBottomRight}});
    // Zoomed twice and moved right by 10: the vertical seam goes to 30.
    request.imageScale = 2;
    // The photo is now 240 x 120 at (20 - 120 + 10, 30 - 60) = (-90, -30), which leaves the
    // horizontal seam at 30.
    request.offsetX = 10;
    expectProbes(render(request), {{25, 5, kTopLeft}, {35, 5, kTopRight}, {25, 55, kBottomLeft}});
    // Moved down by 12 at its own size: white above, seams at 10 and 42.
    request.imageScale = 1;
    request.offsetX = -10;
    request.offsetY = 12;
    // The photo is 120 x 60 again and lies at (-50, 12), so it leaves the canvas on the left and
    // at the bottom.
    expectProbes(render(request),
                 {{5, 5, kWhite}, {30, 8, kWhite}, {5, 20, kTopLeft}, {20, 20, kTopRight}, {20, 55, kBottomRight}});
}

TEST_F(BakePixelTest, AnOddCanvasPlacesThePhotoByItsTruncatedHalfPixel)
{
    BakeRequest request;
    request.sourcePath = writeFixture(m_work, "wide", quadrants(80, 40));
    request.canvasWidth = 41;
    request.canvasHeight = 61;
    request.offsetX = 81.5; // x = 20.5 - 61 + 81.5 = 41: the photo starts past the canvas
    expectProbes(render(request), {{20, 30, kWhite}, {40, 30, kWhite}});
    // The photo is drawn 122 x 61. Columns run from 0 to 40, so x = 40 leaves exactly one of them
    // to the photo, and column 39 must still be white.
    request.offsetX = 80.5; // x = 40: only the last column shows the photo
    const QImage canvas = render(request);
    expectProbes(canvas, {{20, 10, kWhite}, {39, 10, kWhite}, {40, 10, testing::kTopLeft}}, 4);
}

TEST_F(BakePixelTest, ATurnedPhotoAndItsFrameAreTurnedClockwise)
{
    BakeRequest request;
    request.sourcePath = writeFixture(m_work, "wide", quadrants(80, 40));
    // The frame has the same four colours as the photo, and each probe still tells the two apart
    // from an unturned version. An unturned frame would show its top-left colour at (10, 20), and
    // an unturned photo would show its bottom-left colour through the hole.
    ImageFixture frame = quadrants(40, 80);
    frame.transparentQuadrant = true; // the stored bottom-right quadrant is a hole
    request.framePath = writeFixture(m_work, "frame", frame);
    request.canvasWidth = 40;
    request.canvasHeight = 80;
    request.rotateForOutput = true;
    using testing::kBottomLeft, testing::kBottomRight, testing::kTopLeft, testing::kTopRight;
    // The frame turned clockwise is 80 x 40 with its hole at the bottom
    // left, where the turned photo shows its stored bottom-right quadrant.
    expectProbes(render(request),
                 {{10, 20, kBottomLeft}, {30, 20, kTopLeft}, {10, 60, kBottomRight}, {30, 60, kTopRight}});
}

// Orientation 6 asks for a quarter turn clockwise when the picture is shown, so the expected
// corners equal those of the turned photo above, here without rotateForOutput. Both widths matter
// because the orientation must be applied once, whether or not the decoder also shrinks the
// picture.
TEST_F(BakePixelTest, AnOrientedPhotoIsBakedUprightAtFullAndAtScaledSize)
{
    // 80 x 40 decodes at full size for a 40 x 80 canvas; 480 x 240 is
    // shrunk while decoding.
    for (const int width : {80, 480}) {
        SCOPED_TRACE(width);
        ImageFixture recipe = quadrants(width, width / 2);
        recipe.format = testing::FixtureFormat::Jpeg;
        recipe.orientation = 6; // stored turned: upright it is tall
        BakeRequest request;
        request.sourcePath = writeFixture(m_work, "oriented", recipe);
        request.canvasWidth = 40;
        request.canvasHeight = 80;
        using testing::kBottomLeft, testing::kBottomRight, testing::kTopLeft, testing::kTopRight;
        // The wider tolerance allows for the lossy JPEG source.
        expectProbes(render(request),
                     {{10, 20, kBottomLeft}, {30, 20, kTopLeft}, {10, 60, kBottomRight}, {30, 60, kTopRight}}, 12);
    }
}

TEST_F(BakePixelTest, TheBorderLiesInsideOrAcrossTheCanvasEdge)
{
    // A plain photo of the canvas's own size shows no seams or white, so a probe is either border
    // or grey.
    ImageFixture grey = quadrants(100, 100);
    grey.solid = true;
    grey.colour = {128, 128, 128};
    BakeRequest request;
    request.sourcePath = writeFixture(m_work, "grey", grey);
    request.canvasWidth = 100;
    request.canvasHeight = 100;
    request.effects.stroke = 1.0f; // 100 x 1.0 x 0.1 = a 10-pixel pen
    // The colour is ARGB, here fully opaque red.
    request.effects.strokeColor = 0xFFFF0000;
    const Rgb g {128, 128, 128};
    // Inside: the whole pen within the canvas, 10 pixels on every side.
    expectProbes(render(request), {{2, 50, kRed}, {7, 50, kRed}, {50, 97, kRed}, {13, 50, g}, {50, 50, g}});
    // Across: the pen is centred on the outermost pixels, half of it shows.
    request.effects.strokeExternal = true;
    // About 5 of the 10 pixels remain visible, so column 7, red a moment ago, is grey now. Column
    // 92 checks the same on the far side.
    expectProbes(render(request), {{2, 50, kRed}, {97, 50, kRed}, {50, 2, kRed}, {7, 50, g}, {92, 50, g}});
    // A zero width draws no border, although the colour and the external switch are still set.
    request.effects.stroke = 0;
    expectProbes(render(request), {{1, 1, g}, {98, 50, g}});
}

// The frame is decoration and the photo is the content, so a frame that cannot be read is skipped
// while a missing photo ends the job.
TEST_F(BakePixelTest, AMissingFrameIsLeftOutAndAMissingPhotoFails)
{
    BakeRequest request;
    request.sourcePath = writeFixture(m_work, "wide", quadrants(80, 40));
    request.framePath = m_work + "/no-frame.png";
    request.canvasWidth = 40;
    request.canvasHeight = 60;
    expectProbes(render(request), {{5, 5, testing::kTopLeft}, {35, 55, testing::kBottomRight}});

    request.sourcePath = m_work + "/no-photo.jpg";
    EXPECT_FALSE(RenderImageWithEffects(request));
    // The same failure one level up: the empty canvas becomes the error text that the channel
    // reports, the caller's index 7 is passed through, and no path is given.
    const auto result = BakeSingleImage(request, 7, m_work, "srgb", 90);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "Failed to render image with effects");
    EXPECT_EQ(result.index, 7);
    EXPECT_TRUE(result.bakedPath.empty());
}

} // namespace
} // namespace tv::host
