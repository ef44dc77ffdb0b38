/*
 * Checks the RAW binding and the pixel and JPEG helpers against outside references: raw-identify,
 * dcraw_emu, Exiv2 and fixtures with known corner colours. The loading tests hand candidate paths
 * to LoadLibRaw, while the binding tests open a generated DNG through OpenedRaw with the shared
 * table from GetLibRawApi. From there a file goes either to preview extraction or through unpack,
 * process and makeImage. RgbPixels is the common form in which decoded pixels are compared and
 * from which JPEGs are written.
 */
#include "host/media/libraw_binding.h"
#include "host/media/raw_pixels.h"
#include "platform/codecs/image_decode.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace tv::host;
using namespace tv::testing;

namespace {

// Runs the command through the shell and returns its standard output, so callers quote their paths
// and add 2>&1 when they want error text too. The exit status is dropped: a failed tool has to be
// noticed by the caller's checks on the text or on the file it should have written.
std::string runTool(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // The last read is usually shorter than the buffer, so exactly n bytes are appended; a count
    // of 0 ends the loop.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

struct OpenedRaw
{
    explicit OpenedRaw(const std::string &path)
        : api(GetLibRawApi())
        , handle(api, api.init(0))
    {
        // LibRaw answers 0 for success. The null test comes first, so open is not called on a
        // handle that init failed to make.
        opened = handle.handle && api.open(handle.handle, path.c_str()) == 0;
    }
    // Must stay declared before handle: members are initialised in declaration order, and handle
    // is built from this reference.
    const LibRawApi &api;
    LibRawHandle handle;
    // Tests assert this before they use the handle, since the constructor itself reports no
    // failure.
    bool opened = false;
};

// Reads the metadata back with Exiv2 rather than with the code under test. A file that Exiv2
// cannot open raises an exception, which gtest reports as a failure. If a key occurs twice, the
// later value stays.
std::map<std::string, std::string> exifOf(const std::string &path)
{
    std::map<std::string, std::string> out;
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    for (const auto &datum : image->exifData())
        out[datum.key()] = datum.toString();
    return out;
}

RgbPixels solidPixels(int width, int height, Rgb colour)
{
    RgbPixels pixels;
    pixels.width = width;
    pixels.height = height;
    for (int i = 0; i < width * height; ++i)
        pixels.bytes.insert(pixels.bytes.end(), colour.begin(), colour.end());
    return pixels;
}

Rgb pixelAt(const RgbPixels &pixels, int x, int y)
{
    // Rows follow each other without padding, three bytes to a pixel. In an image 60 wide, pixel
    // (1, 1) starts at (1 * 60 + 1) * 3 = 183. There is no bounds check, so x and y must lie
    // inside the image.
    size_t at = (size_t(y) * pixels.width + x) * 3;
    return {pixels.bytes[at], pixels.bytes[at + 1], pixels.bytes[at + 2]};
}

// The default tolerance leaves room for JPEG loss and for the blending that resizing brings.
void expectNear(Rgb actual, Rgb expected, int tolerance = 12)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[size_t(c)], expected[size_t(c)], tolerance) << "channel " << c;
}

} // namespace

TEST(LibRawLoading, AbsentLibraryIsUnavailableAndSaysWhy)
{
    std::string dir = makeTempDir("nolib");
    ::testing::internal::CaptureStderr();
    // The folder is new and empty, so the only candidate is missing. The log has to give the bare
    // file name and the reason, because the returned table says no more than that it is
    // unavailable.
    LibRawApi api = LoadLibRaw({dir + "/libraw_r.so.20"});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(api.available);
    EXPECT_NE(log.find("RAW: libraw_r.so.20 could not be loaded ("), std::string::npos) << log;
    EXPECT_NE(log.find("No such file"), std::string::npos) << log;
}

TEST(LibRawLoading, RelativePathsAreNeverTried)
{
    // A copy in the working folder must not be picked up even when it is
    // named exactly; only absolute candidates count.
    std::string dir = makeTempDir("cwdlib");
    // A complete, loadable library is copied, so a refusal can only come from the form of the
    // path.
    std::filesystem::copy_file(std::string(TV_SYSTEM_LIBRAW), dir + "/libraw_r.so.20");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ::testing::internal::CaptureStderr();
    LibRawApi api = LoadLibRaw({"libraw_r.so.20", "./libraw_r.so.20"});
    ::testing::internal::GetCapturedStderr();
    // The working folder belongs to the whole process, so it is put back before the check;
    // otherwise later tests would run inside the temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_FALSE(api.available);
}

TEST(LibRawLoading, IncompleteLibraryIsUnavailable)
{
    ::testing::internal::CaptureStderr();
    LibRawApi api = LoadLibRaw({TV_PARTIAL_LIBRAW});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(api.available);
    // One function was found and its pointer is set, yet the table is unavailable. Code that uses
    // the table must therefore test available and not single pointers.
    EXPECT_NE(api.init, nullptr);
    EXPECT_NE(log.find("RAW: libraw_r.so.20 is missing functions"), std::string::npos) << log;
}

TEST(LibRawLoading, SystemLibraryLoadsAfterAMissingProgramFolderCopy)
{
    // The first candidate does not exist, which must not end the search: the next one is still
    // tried.
    LibRawApi api = LoadLibRaw({makeTempDir("empty") + "/libraw_r.so.20", TV_SYSTEM_LIBRAW});
    EXPECT_TRUE(api.available);
    // 0.20 has no indexed preview call; previews come from the default one.
    EXPECT_EQ(api.unpackPreviewAt, nullptr);
    EXPECT_TRUE(GetLibRawApi().available);
}

TEST(LibRawBinding, ReadsWhatRawIdentifyReports)
{
    std::string path = makeTempDir("ident") + "/photo.dng";
    DngFixture recipe;
    recipe.orientation = 6;
    recipe.previewWidth = 48;
    recipe.previewHeight = 32;
    recipe.dateTimeOriginal = "2023:07:14 18:30:05";
    ASSERT_TRUE(writeDngFixture(path, recipe));

    // The outside tool first confirms that the fixture holds what the recipe asked for. If these
    // assertions pass, a failure further down points to the binding and not to the DNG writer.
    std::string report = runTool("raw-identify -v '" + path + "' 2>&1");
    ASSERT_NE(report.find("Image size:    96 x 64"), std::string::npos) << report;
    ASSERT_NE(report.find("Image flip: 6"), std::string::npos) << report;
    ASSERT_NE(report.find("Thumb size:    48 x 32"), std::string::npos) << report;

    OpenedRaw raw(path);
    ASSERT_TRUE(raw.opened);
    // These are the stored dimensions. Flip 6 means a quarter turn, but width and height are not
    // swapped to 64 x 96 here.
    EXPECT_EQ(raw.handle.handle->sizes.width, 96);
    EXPECT_EQ(raw.handle.handle->sizes.height, 64);
    EXPECT_EQ(raw.handle.handle->sizes.flip, 6);
    auto previews = listPreviews(raw.api, raw.handle.handle);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].format, LIBRAW_THUMBNAIL_JPEG);
    EXPECT_EQ(previews[0].width, 48);
    EXPECT_EQ(previews[0].height, 32);

    CameraFacts facts = cameraFactsOf(*raw.handle.handle);
    EXPECT_EQ(facts.make, "Fixturecam");
    EXPECT_EQ(facts.model, "FX-1");
    // LibRaw reads the EXIF wall-clock time as local time (TZ is set by the
    // test runner): 18:30:05 in Jerusalem in July is 15:30:05 UTC.
    EXPECT_EQ(facts.timestamp, 1689348605);

    // The index comes from the list entry itself and goes back with the same handle it was listed
    // from.
    auto reader = ExtractPreview(raw.api, raw.handle.handle, previews[0].index);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().width, 48u);
}

TEST(LibRawBinding, BitmapPreviewGivesNoPreviewSource)
{
    std::string path = makeTempDir("bmp") + "/photo.dng";
    DngFixture recipe;
    recipe.preview = DngPreview::Rgb;
    ASSERT_TRUE(writeDngFixture(path, recipe));
    OpenedRaw raw(path);
    ASSERT_TRUE(raw.opened);
    auto previews = listPreviews(raw.api, raw.handle.handle);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].format, LIBRAW_THUMBNAIL_BITMAP);
    // A bitmap preview is still listed, but extraction gives null for it, so an entry in the list
    // does not promise a reader.
    EXPECT_EQ(ExtractPreview(raw.api, raw.handle.handle, previews[0].index), nullptr);
}

TEST(LibRawBinding, DevelopedBitmapMatchesDcrawEmu)
{
    std::string dir = makeTempDir("emu");
    std::string path = dir + "/photo.dng";
    DngFixture recipe;
    recipe.orientation = 6;
    ASSERT_TRUE(writeDngFixture(path, recipe));
    // The tool leaves its result beside the input, as photo.dng.ppm. Its -w option selects the
    // camera's white balance and has to match use_camera_wb below, or the pixels would differ.
    runTool("dcraw_emu -w '" + path + "' 2>&1");
    std::vector<uint8_t> ppm = readFile(path + ".ppm");
    ASSERT_FALSE(ppm.empty());
    // A PPM starts with a short text header, such as "P6", "64 96" and "255", followed by binary
    // pixels. The first 32 bytes are enough to parse it, and the minimum keeps a shorter file from
    // being read past its end.
    std::istringstream header(std::string(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32)));
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    ASSERT_EQ(magic, "P6");

    OpenedRaw raw(path);
    ASSERT_TRUE(raw.opened);
    // Parameters have to be set before process, which applies them. The calls also depend on each
    // other: unpack loads the sensor data, process develops it and makeImage copies out the
    // result.
    raw.handle.handle->params.use_camera_wb = 1;
    ASSERT_EQ(raw.api.unpack(raw.handle.handle), 0);
    ASSERT_EQ(raw.api.process(raw.handle.handle), 0);
    int error = 0;
    ProcessedImage image(raw.api, raw.api.makeImage(raw.handle.handle, &error));
    auto bitmap = RgbBufferToBitmap(image.image);
    ASSERT_TRUE(bitmap);
    RgbPixels pixels;
    ASSERT_TRUE(DecodeToPixels(*bitmap, kTransformNone, 0, pixels));
    EXPECT_EQ(pixels.width, width);
    EXPECT_EQ(pixels.height, height);
    // Same library, same options: the same pixels as the command-line tool.
    size_t pixelStart = ppm.size() - size_t(width) * height * 3;
    // The pixel data is found by counting back from the end of the file, so the length of the
    // header does not matter. For 96 x 64 pixels it is the last 18,432 bytes.
    EXPECT_TRUE(std::equal(pixels.bytes.begin(), pixels.bytes.end(), ppm.begin() + long(pixelStart)));
}

TEST(DecodeToPixels, ReducesAndTurns)
{
    std::string path = makeTempDir("dec") + "/source.jpg";
    JpegFixture recipe;
    recipe.width = 60;
    recipe.height = 40;
    ASSERT_TRUE(writeJpegFixture(path, recipe));
    struct Row
    {
        const char *tag;
        int transform;
        // 0 means no limit.
        int32_t maxLongEdge;
        int width;
        int height;
        Rgb topLeft; // displayed corners
        Rgb topRight;
    };
    // The limit applies to the long edge, and a quarter turn swaps the sides. In the last row 60 x
    // 40 is reduced to 30 x 20 and comes out as 20 x 30. A limit equal to the long edge changes
    // nothing.
    const Row rows[] = {
        {"full size", kTransformNone, 60, 60, 40, kTopLeft, kTopRight},
        {"no limit", kTransformNone, 0, 60, 40, kTopLeft, kTopRight},
        {"reduced", kTransformNone, 30, 30, 20, kTopLeft, kTopRight},
        // A quarter turn clockwise: the top row is the left column read
        // from bottom to top.
        {"cw90", kTransformCw90, 0, 40, 60, kBottomLeft, kTopLeft},
        {"180", kTransform180, 0, 60, 40, kBottomRight, kBottomLeft},
        {"ccw90 reduced", kTransformCcw90, 30, 20, 30, kTopRight, kBottomRight},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        auto reader = tv::codecs::openImageReader(path);
        ASSERT_TRUE(reader);
        RgbPixels pixels;
        ASSERT_TRUE(DecodeToPixels(*reader, row.transform, row.maxLongEdge, pixels));
        EXPECT_EQ(pixels.width, row.width);
        EXPECT_EQ(pixels.height, row.height);
        ASSERT_EQ(pixels.bytes.size(), size_t(row.width) * row.height * 3);
        // The two top corners are enough to tell the turns apart, because each transform brings a
        // different pair there. Sampling one pixel in from the edges keeps clear of the outermost
        // row and column.
        expectNear(pixelAt(pixels, 1, 1), row.topLeft);
        expectNear(pixelAt(pixels, row.width - 2, 1), row.topRight);
    }
}

TEST(WriteJpegWithExif, WritesMakeModelAndLocalCaptureTime)
{
    std::string dir = makeTempDir("exif");
    RgbPixels pixels = solidPixels(16, 8, {200, 100, 50});
    struct Row
    {
        const char *tag;
        CameraFacts facts;
        std::map<std::string, std::string> expected; // key -> value; "" = absent
    };
    // A timestamp of 0 means that no capture time is known, and then neither date tag may be
    // written. An empty make likewise leaves its tag out instead of writing an empty one. The
    // timestamp in the first row is UTC and must come back as local wall-clock time, the reverse
    // of what cameraFactsOf reads.
    const Row rows[] = {
        {"everything",
         {"Fixturecam", "FX-1", 1689348605},
         {{"Exif.Image.Make", "Fixturecam"},
          {"Exif.Image.Model", "FX-1"},
          {"Exif.Photo.DateTimeOriginal", "2023:07:14 18:30:05"},
          {"Exif.Image.DateTime", "2023:07:14 18:30:05"}}},
        {"no capture time",
         {"Fixturecam", "FX-1", 0},
         {{"Exif.Image.Make", "Fixturecam"}, {"Exif.Photo.DateTimeOriginal", ""}, {"Exif.Image.DateTime", ""}}},
        {"no make", {"", "FX-1", 0}, {{"Exif.Image.Make", ""}, {"Exif.Image.Model", "FX-1"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string out = dir + "/" + row.tag + ".jpg";
        ASSERT_TRUE(WriteJpegWithExif(pixels, out, 0.92, &row.facts));
        auto exif = exifOf(out);
        for (const auto &[key, value] : row.expected) {
            // Absence is tested with count, because exif[key] would insert an empty entry. In the
            // other branch a missing key gives an empty string, which differs from the expected
            // value and so fails.
            if (value.empty())
                EXPECT_EQ(exif.count(key), 0u) << key;
            else
                EXPECT_EQ(exif[key], value) << key;
        }
        // The file must still decode once the metadata is in it. Only the first red byte is
        // compared, which is enough for a single solid colour.
        tv::codecs::DecodedImage decoded;
        ASSERT_TRUE(tv::codecs::DecodeImageRgba(out, 0, decoded));
        EXPECT_EQ(decoded.width, 16u);
        EXPECT_EQ(decoded.height, 8u);
        EXPECT_NEAR(decoded.pixels[0], 200, 4);
    }
}

TEST(WriteJpegWithExif, QualityIsClampedToTheUsefulRange)
{
    std::string dir = makeTempDir("quality");
    // Detail, so that the quality changes the bytes.
    RgbPixels pixels = solidPixels(64, 64, {0, 0, 0});
    // The products wrap at 256, so neighbouring bytes differ strongly. Byte 1 becomes 37, and byte
    // 200 becomes (7400 ^ 1) cut to 8 bits, which is 233.
    for (size_t i = 0; i < pixels.bytes.size(); ++i)
        pixels.bytes[i] = uint8_t((i * 37) ^ (i / 191));
    auto bytesAt = [&](double quality) {
        std::string out = dir + "/q.jpg";
        EXPECT_TRUE(WriteJpegWithExif(pixels, out, quality, nullptr));
        return readFile(out);
    };
    // Qualities below 0.1 act as 0.1 and those above 1.0 act as 1.0. Whole files can be compared
    // because the same pixels at the same quality give the same bytes. The two inequalities show
    // that the quality has an effect at all; if it were ignored, the equalities would hold too.
    EXPECT_EQ(bytesAt(0.0), bytesAt(0.1));
    EXPECT_EQ(bytesAt(-3.0), bytesAt(0.1));
    EXPECT_EQ(bytesAt(5.0), bytesAt(1.0));
    EXPECT_NE(bytesAt(0.92), bytesAt(1.0));
    EXPECT_NE(bytesAt(0.92), bytesAt(0.1));
}

TEST(WriteJpegWithExif, MissingFolderLeavesNothing)
{
    std::string dir = makeTempDir("missing");
    std::string out = dir + "/absent/photo.jpg";
    CameraFacts facts {"Fixturecam", "FX-1", 1689348605};
    EXPECT_FALSE(WriteJpegWithExif(solidPixels(8, 8, {1, 2, 3}), out, 0.92, &facts));
    // Neither the target nor its temporary neighbour may appear, and the empty parent shows that
    // the absent folder was not created on the way.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}
