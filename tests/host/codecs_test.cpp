/*
 * Checks the image codec functions end to end: test images are generated, written to a fresh
 * temporary folder, passed through a decoder, encoder or lookup-table call, and the result is
 * compared with known quadrant colours, an independent TurboJPEG encode, ffmpeg's output or a
 * second path through the same library. The helpers in the unnamed namespaces build inputs and
 * compare pixels, and each test walks a table of rows that hold an input and its expected answer.
 * Many rows write to the same file name, so a file must be written, read and judged before the
 * next row starts. Fixture and profile checks use ASSERT because later steps would mean nothing
 * without them.
 */
#include "common/image_limits.h"
#include "common/large_buffer.h"
#include "platform/codecs/atomic_file.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_metadata.h"
#include "platform/codecs/lut3d.h"
#include "platform/codecs/scaled_image.h"
#include "support/damaged_jpegs.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace tv::codecs;
using namespace tv::testing;

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Any failure of
// the call, not only a missing file, reads as absent.
bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// Adds the extension that belongs to the format. The same folder, name and format give the same
// path, so a loop that keeps them fixed overwrites its file on each pass.
std::string fixturePath(const std::string &dir, const std::string &name, FixtureFormat format)
{
    return dir + "/" + name + fixtureExtension(format);
}

// Copies out the four bytes of one pixel in the order they are stored. There is no bounds check:
// the caller must know that x and y lie inside the image and that pixels holds width * height * 4
// bytes.
std::array<uint8_t, 4> pixelAt(const DecodedImage &image, uint32_t x, uint32_t y)
{
    std::array<uint8_t, 4> p;
    std::memcpy(p.data(), &image.pixels[(size_t(y) * image.width + x) * 4], 4);
    return p;
}

::testing::AssertionResult near(const std::array<uint8_t, 4> &got, const Rgb &want, int tolerance)
{
    // Three channels only: alpha is left out, so tests that care about it check the fourth byte
    // themselves. One channel over the tolerance is enough to fail, and the message shows all
    // three.
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(got[c]) - int(want[c])) > tolerance) {
            return ::testing::AssertionFailure()
                << "got (" << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ") want (" << int(want[0])
                << "," << int(want[1]) << "," << int(want[2]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The largest difference per channel that near() should accept for a fixture stored in this
// format. Zero means the colours must come back exactly.
int toleranceFor(FixtureFormat format)
{
    // HEIC goes through 4:2:0 YCbCr even at high quality; the others are
    // lossless or 4:4:4 JPEG at 95.
    return format == FixtureFormat::Heic ? 24 : format == FixtureFormat::Jpeg ? 6 : 0;
}

// Which stored quadrant each EXIF orientation shows at the displayed top
// left, top right, bottom left and bottom right (CIPA DC-008, tag 274).
struct OrientationRow
{
    // The EXIF value itself, 1 to 8. Tests reach a row as kOrientations[orientation - 1], so it
    // must stay one more than the row's index.
    int orientation;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
};
// Must stay sorted by orientation with no gaps, because it is indexed directly. Orientation 6, for
// example, is at index 5 and shows the stored bottom left quadrant at the top left.
const OrientationRow kOrientations[] = {
    {1, kTopLeft, kTopRight, kBottomLeft, kBottomRight}, {2, kTopRight, kTopLeft, kBottomRight, kBottomLeft},
    {3, kBottomRight, kBottomLeft, kTopRight, kTopLeft}, {4, kBottomLeft, kBottomRight, kTopLeft, kTopRight},
    {5, kTopLeft, kBottomLeft, kTopRight, kBottomRight}, {6, kBottomLeft, kTopLeft, kBottomRight, kTopRight},
    {7, kBottomRight, kTopRight, kBottomLeft, kTopLeft}, {8, kTopRight, kBottomRight, kTopLeft, kBottomLeft},
};

// Checks size and quadrant colours of a decoded image against an orientation row. The sizes passed
// in are those before the turn, and the swap is made here. A failed ASSERT leaves only this
// helper, so the calling test goes on to its next statement.
void expectUpright(const DecodedImage &image, const OrientationRow &row, uint32_t storedWidth, uint32_t storedHeight,
                   int tolerance)
{
    // Orientations 5 to 8 exchange rows and columns: a stored 64 x 48 picture must come out as 48
    // x 64.
    bool quarter = row.orientation >= 5;
    ASSERT_EQ(image.width, quarter ? storedHeight : storedWidth);
    ASSERT_EQ(image.height, quarter ? storedWidth : storedHeight);
    // Has to come before the pixelAt calls below, which index the buffer from width and height
    // alone.
    ASSERT_EQ(image.pixels.size(), size_t(image.width) * image.height * 4);
    // Samples the middle of each quadrant, away from the borders where scaling or chroma
    // subsampling mixes neighbouring colours. At 64 x 48 the points are x = 16 and 48, y = 12 and
    // 36.
    uint32_t left = image.width / 4, right = image.width * 3 / 4;
    uint32_t top = image.height / 4, bottom = image.height * 3 / 4;
    EXPECT_TRUE(near(pixelAt(image, left, top), row.topLeft, tolerance)) << "top left";
    EXPECT_TRUE(near(pixelAt(image, right, top), row.topRight, tolerance)) << "top right";
    EXPECT_TRUE(near(pixelAt(image, left, bottom), row.bottomLeft, tolerance)) << "bottom left";
    EXPECT_TRUE(near(pixelAt(image, right, bottom), row.bottomRight, tolerance)) << "bottom right";
}

} // namespace

// Writes one fixture per format and orientation and decodes it twice, at full size and reduced, so
// that the turn is checked both with and without scaling.
TEST(ImageDecode, EveryFormatEveryOrientationComesOutUpright)
{
    ASSERT_TRUE(heicEncoderAvailable()) << "libheif has no HEVC encoder: the HEIC fixtures cannot be made";
    std::string dir = makeTempDir("orient");
    for (FixtureFormat format : kAllFixtureFormats) {
        for (const OrientationRow &row : kOrientations) {
            // A BMP has nowhere to store an orientation.
            if (format == FixtureFormat::Bmp && row.orientation != 1)
                continue;
            SCOPED_TRACE(std::string(fixtureFormatName(format)) + " orientation " + std::to_string(row.orientation));
            ImageFixture recipe;
            recipe.format = format;
            // A BMP reaches this line only in the pass for orientation 1, and its recipe then asks
            // for no orientation at all.
            recipe.orientation = format == FixtureFormat::Bmp ? 0 : row.orientation;
            std::string path = fixturePath(dir, "o" + std::to_string(row.orientation), format);
            ASSERT_TRUE(writeImageFixture(path, recipe));
            for (int maxEdge : {0, 32}) {
                SCOPED_TRACE("maxEdge " + std::to_string(maxEdge));
                DecodedImage image;
                ASSERT_TRUE(DecodeImageRgba(path, maxEdge, image));
                // The recipe keeps its default size, which is expected to be 64 x 48. A longest
                // edge of 32 halves both sides to 32 x 24, stated before any turn because
                // expectUpright does the swapping.
                uint32_t w = maxEdge ? 32 : 64, h = maxEdge ? 24 : 48;
                expectUpright(image, row, w, h, toleranceFor(format));
                // Starts at the first alpha byte and steps a whole pixel at a time. The colour
                // checks in expectUpright ignore alpha, so opacity is tested only here.
                for (size_t i = 3; i < image.pixels.size(); i += 4)
                    ASSERT_EQ(image.pixels[i], 255);
            }
        }
    }
}

// The face detector's decode: JPEG's DCT scaling down to the smallest size
// whose long side is still at least asked for, turned upright, and no
// refusal of photos in another colour space.
TEST(ImageDecode, UprightAtLeastALongSide)
{
    struct Row
    {
        const char *tag;
        FixtureFormat format;
        int width;
        int height;
        int orientation;
        // The least the longer side may measure after decoding. It is a lower bound, not an exact
        // target, so the result may be larger.
        uint32_t minLongSide;
        uint32_t storedWidth; // as delivered, before the turn
        uint32_t storedHeight;
    };
    // JPEG sizes move in eighths. For 1600 x 800, two eighths give a long side of exactly 400,
    // which satisfies 400; asking for 401 needs three eighths, 600 x 300. A photo smaller than the
    // request is not enlarged, and the PNG stays at 64 x 48 although 10 would do.
    const Row rows[] = {
        {"JPEG shrunk to a quarter", FixtureFormat::Jpeg, 1600, 800, 1, 400, 400, 200},
        {"one pixel more takes three eighths", FixtureFormat::Jpeg, 1600, 800, 1, 401, 600, 300},
        {"the long side is the stored height", FixtureFormat::Jpeg, 800, 1600, 1, 400, 200, 400},
        {"orientation 6 turns after shrinking", FixtureFormat::Jpeg, 1600, 800, 6, 400, 400, 200},
        {"more than the photo has: full size", FixtureFormat::Jpeg, 64, 48, 8, 1000, 64, 48},
        {"PNG cannot shrink while decoding", FixtureFormat::Png, 64, 48, 3, 10, 64, 48},
    };
    const std::string dir = makeTempDir("atleast");
    const std::vector<uint8_t> adobe = systemIccProfile("colord/AdobeRGB1998.icc");
    // An empty profile would turn the Adobe RGB passes into plain repeats, so a missing package
    // fails the test here.
    ASSERT_FALSE(adobe.empty()) << "colord-data";
    for (const Row &row : rows) {
        // Each row runs with and without the Adobe RGB profile against the same colours and
        // tolerance: the profile must neither cause a refusal nor change the pixel values.
        for (bool adobeRgb : {false, true}) {
            SCOPED_TRACE(std::string(row.tag) + (adobeRgb ? ", Adobe RGB" : ""));
            ImageFixture recipe;
            recipe.format = row.format;
            recipe.width = row.width;
            recipe.height = row.height;
            recipe.orientation = row.orientation;
            if (adobeRgb)
                recipe.iccProfile = adobe;
            // Only the profile flag and the format vary the name, so rows reuse files. The reader
            // is opened after the write and is gone at the end of the pass.
            const std::string path = fixturePath(dir, std::string("a") + (adobeRgb ? "1" : "0"), row.format);
            ASSERT_TRUE(writeImageFixture(path, recipe));
            auto reader = openImageReader(path);
            ASSERT_TRUE(reader);
            DecodedImage image;
            ASSERT_TRUE(decodeUprightAtLeast(*reader, row.minLongSide, image));
            // For the row with orientation 6 this expects 200 x 400, since the 400 x 200 in the
            // table is the size before the turn.
            expectUpright(image, kOrientations[row.orientation - 1], row.storedWidth, row.storedHeight,
                          toleranceFor(row.format));
        }
    }
}

// Stores an orientation of 6 in the HEIC's EXIF data and expects the picture to come out unturned.
TEST(ImageDecode, HeicIgnoresExifOrientation)
{
    // libheif already turns the picture by the file's own boxes; an EXIF
    // orientation on top would turn it twice.
    std::string dir = makeTempDir("heic");
    ImageFixture recipe;
    recipe.format = FixtureFormat::Heic;
    recipe.orientation = 6;
    recipe.heicOrientationInExif = true;
    std::string path = dir + "/exif6.heic";
    ASSERT_TRUE(writeImageFixture(path, recipe));
    DecodedImage image;
    ASSERT_TRUE(DecodeImageRgba(path, 0, image));
    // Index 0 is the orientation that changes nothing. If the EXIF value were applied, the image
    // would be 48 x 64 and the width check would fail.
    expectUpright(image, kOrientations[0], 64, 48, toleranceFor(FixtureFormat::Heic));
}

// A preview may come from the HEIC's stored thumbnail when it covers the
// size asked for, turned as the picture is; everything else decodes the
// picture itself.
TEST(ImageDecode, HeicStoredThumbnailStandsInForPreviews)
{
    // The test needs HEIC files made on the spot, so without the encoder it fails at once and does
    // not pass over nothing.
    ASSERT_TRUE(heicEncoderAvailable()) << "libheif has no HEVC encoder: the HEIC fixtures cannot be made";
    const std::string dir = makeTempDir("heicthumb");
    struct Row
    {
        const char *tag;
        int orientation;
        // Asks the fixture for a thumbnail that was not turned along with the main picture, so its
        // contents disagree with what the picture shows.
        bool unturned;
        // Passed to allowStoredThumbnails on the reader. When false, even a thumbnail that is
        // large enough must not be used.
        bool allowed;
        uint32_t minLongSide;
        uint32_t storedWidth; // the size delivered, before the turn
        uint32_t storedHeight;
    };
    // The delivered size tells which source was used: 160 x 120 is the thumbnail, 640 x 480 the
    // picture. The limit is inclusive, so a request for 160 takes the thumbnail and one for 161
    // does not.
    const Row rows[] = {
        {"a thumbnail that covers is taken", 1, false, true, 100, 160, 120},
        {"exactly its size", 1, false, true, 160, 160, 120},
        {"one pixel more than it has: the picture", 1, false, true, 161, 640, 480},
        {"not allowed: the picture", 1, false, false, 100, 640, 480},
        {"an unturned thumbnail of a turned picture is passed over", 6, true, true, 100, 640, 480},
    };
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // Adds the seven remaining orientations, each with a thumbnail turned like its picture. The
    // colours checked by expectUpright then show whether the thumbnail was turned correctly as
    // well as chosen.
    for (int orientation = 2; orientation <= 8; ++orientation)
        all.push_back({"turned with the picture", orientation, false, true, 100, 160, 120});
    for (const Row &row : all) {
        SCOPED_TRACE(std::string(row.tag) + ", orientation " + std::to_string(row.orientation));
        ImageFixture recipe;
        recipe.format = FixtureFormat::Heic;
        recipe.width = 640;
        recipe.height = 480;
        recipe.orientation = row.orientation;
        recipe.heicThumbnail = 160;
        recipe.heicThumbnailUnturned = row.unturned;
        const std::string path = dir + "/t.heic";
        ASSERT_TRUE(writeImageFixture(path, recipe));
        auto reader = openImageReader(path);
        ASSERT_TRUE(reader);
        // Set on the reader after opening and before the decode whose source it governs.
        reader->allowStoredThumbnails(row.allowed);
        DecodedImage image;
        ASSERT_TRUE(decodeUprightAtLeast(*reader, row.minLongSide, image));
        expectUpright(image, kOrientations[row.orientation - 1], row.storedWidth, row.storedHeight,
                      toleranceFor(FixtureFormat::Heic));
    }
}

// Checks only sizes, through DecodeImageRgba: how maxEdge is fitted, rounded and combined with an
// orientation.
TEST(ImageDecode, SizeLimits)
{
    struct Row
    {
        const char *tag;
        int width, height, orientation, maxEdge;
        uint32_t wantWidth, wantHeight;
    };
    // Both sides scale by the same factor and round to nearest: 999 x 333 to 500 gives 333 * 500 /
    // 999 = 166.7, so 167. The 3000 x 1 strip would round to 0 rows and is held at 1. With
    // orientation 6, 4000 x 3000 becomes 1000 x 750 first and then turns to 750 x 1000.
    const Row rows[] = {
        {"maxEdge 0 is full size", 400, 300, 0, 0, 400, 300},
        {"a negative maxEdge is full size", 400, 300, 0, -7, 400, 300},
        {"maxEdge at the longer side", 400, 300, 0, 400, 400, 300},
        {"maxEdge above the longer side never enlarges", 400, 300, 0, 5000, 400, 300},
        {"4000 x 3000 to 1000", 4000, 3000, 0, 1000, 1000, 750},
        {"a strip never loses its last row", 3000, 1, 0, 1000, 1000, 1},
        {"orientation 6 is fitted before it turns", 4000, 3000, 6, 1000, 750, 1000},
        {"odd factor rounds to nearest", 999, 333, 0, 500, 500, 167},
        {"one pixel", 1, 1, 0, 1, 1, 1},
    };
    std::string dir = makeTempDir("sizes");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        ImageFixture recipe;
        recipe.width = row.width;
        recipe.height = row.height;
        recipe.orientation = row.orientation;
        // One colour throughout, because nothing but the size is compared and these fixtures reach
        // 4000 x 3000.
        recipe.solid = true;
        std::string path = dir + "/s.jpg";
        ASSERT_TRUE(writeImageFixture(path, recipe));
        DecodedImage image;
        ASSERT_TRUE(DecodeImageRgba(path, row.maxEdge, image));
        EXPECT_EQ(image.width, row.wantWidth);
        EXPECT_EQ(image.height, row.wantHeight);
        // Catches a buffer that kept the size from before the fit or has padding at the end of its
        // rows.
        EXPECT_EQ(image.pixels.size(), size_t(row.wantWidth) * row.wantHeight * 4);
    }
}

// A single pixel is the smallest valid picture, where any rounding down of a size or a chroma
// plane would leave nothing. The thumbnail and resize calls are held only to returning some bytes.
TEST(ImageDecode, OnePixelImagesInEveryFormat)
{
    std::string dir = makeTempDir("one");
    for (FixtureFormat format : kAllFixtureFormats) {
        SCOPED_TRACE(fixtureFormatName(format));
        ImageFixture recipe;
        recipe.format = format;
        recipe.width = 1;
        recipe.height = 1;
        recipe.solid = true;
        recipe.colour = {200, 100, 50};
        std::string path = fixturePath(dir, "one", format);
        ASSERT_TRUE(writeImageFixture(path, recipe));
        DecodedImage image;
        ASSERT_TRUE(DecodeImageRgba(path, 1, image));
        ASSERT_EQ(image.width, 1u);
        ASSERT_EQ(image.height, 1u);
        // The extra 4 applies to each format here, so the lossless ones are given a little room
        // too.
        EXPECT_TRUE(near(pixelAt(image, 0, 0), recipe.colour, toleranceFor(format) + 4));
        EXPECT_FALSE(MakeThumbnailImage(path, 1, 1, 1.0).empty());
        EXPECT_FALSE(MakeResizedJpeg(path, 1, 0.9).empty());
    }
}

// Reduces a fine black and white pattern by several factors and requires each output pixel to stay
// close to mid grey.
TEST(ImageDecode, ReductionAveragesTheAreaItCovers)
{
    // One-pixel black and white stripes: an area average gives even grey
    // at any factor; a scaler that picks or drops source rows or columns
    // gives black or white bands.
    std::string dir = makeTempDir("area");
    const int width = 300, height = 300;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // The value depends on x + y, so neighbours differ along rows and along columns, and sampling
    // single pixels in either direction gives pure black or white.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(&rgb[(size_t(y) * width + x) * 3], ((x + y) & 1) ? 255 : 0, 3);
    // Stored as PNG so the source pixels are exact.
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
    // Alpha was filled with 255 when the buffer was made, so only the three colour bytes are
    // copied over.
    for (size_t i = 0; i < size_t(width) * height; ++i)
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
    std::string path = dir + "/stripes.png";
    ASSERT_TRUE(writeFile(path, EncodeImageToMemory(rgba.data(), width, height, true, 1.0f, false)));
    // From a side of 300, 150 is exactly half and 200 is a factor of 1.5, while 97 and 7 give
    // factors of about 3.09 and 42.9 whose pixel borders fall inside source pixels.
    for (int maxEdge : {150, 200, 97, 7}) {
        SCOPED_TRACE(maxEdge);
        DecodedImage image;
        ASSERT_TRUE(DecodeImageRgba(path, maxEdge, image));
        ASSERT_EQ(image.width, uint32_t(maxEdge));
        ASSERT_EQ(image.height, uint32_t(maxEdge));
        // Starts at the opposite ends of the range so that the first pixel sets both. Only red is
        // looked at, which is enough because the source has equal channels.
        int lo = 255, hi = 0;
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            lo = std::min<int>(lo, image.pixels[i]);
            hi = std::max<int>(hi, image.pixels[i]);
        }
        // A perfect average is 127.5. The allowed band of 100 to 155 leaves room for uneven
        // coverage at fractional factors but none for a picked source pixel of 0 or 255.
        EXPECT_GE(lo, 100);
        EXPECT_LE(hi, 155);
    }
}

// Makes one quadrant of a PNG transparent and decodes it with DecodeImageRgba, which must return
// that quadrant's stored colour with full alpha, not black or a blend.
TEST(ImageDecode, TransparentPixelsKeepTheColourStoredUnderThem)
{
    std::string dir = makeTempDir("alpha");
    ImageFixture recipe;
    recipe.format = FixtureFormat::Png;
    recipe.transparentQuadrant = true;
    std::string path = dir + "/logo.png";
    ASSERT_TRUE(writeImageFixture(path, recipe));
    DecodedImage image;
    ASSERT_TRUE(DecodeImageRgba(path, 0, image));
    // In the 64 x 48 fixture the point (60, 40) lies well inside the bottom right quadrant, the
    // one expected to have been transparent.
    auto p = pixelAt(image, 60, 40);
    EXPECT_TRUE(near(p, kBottomRight, 0));
    EXPECT_EQ(p[3], 255);
}

// Decides by colour description which files DecodeImageRgba accepts: first by ICC profile, then,
// in files given no profile, by the EXIF colour space value.
TEST(ImageDecode, ColourDescriptionRule)
{
    struct Profile
    {
        const char *name; // under /usr/share/color/icc
        bool decodes;
    };
    // colord's sRGB names itself only in UTF-16; icc-profiles-free's in ASCII.
    const Profile profiles[] = {
        {"sRGB.icc", true},
        {"colord/sRGB.icc", true},
        {"colord/AdobeRGB1998.icc", false},
        {"compatibleWithAdobeRGB1998.icc", false},
        {"colord/ProPhotoRGB.icc", false},
        {"Gray.icc", false},
    };
    // These two profiles are the accepting cases. Checking them up front gives a clear message
    // about the package and not a failure deep in the loops.
    ASSERT_FALSE(systemIccProfile("colord/sRGB.icc").empty()) << "colord-data is not installed";
    ASSERT_FALSE(systemIccProfile("sRGB.icc").empty()) << "icc-profiles-free is not installed";
    std::string dir = makeTempDir("icc");
    for (FixtureFormat format : kAllFixtureFormats) {
        if (format == FixtureFormat::Bmp)
            continue;
        for (const Profile &profile : profiles) {
            // libpng refuses to store a grey profile on a colour image.
            if (format == FixtureFormat::Png && std::string(profile.name) == "Gray.icc")
                continue;
            SCOPED_TRACE(std::string(fixtureFormatName(format)) + " " + profile.name);
            ImageFixture recipe;
            recipe.format = format;
            recipe.iccProfile = systemIccProfile(profile.name);
            // Without this, a profile that could not be read would leave an untagged fixture, and
            // a refusal case would fail for the wrong reason.
            ASSERT_FALSE(recipe.iccProfile.empty());
            std::string path = fixturePath(dir, "p", format);
            ASSERT_TRUE(writeImageFixture(path, recipe));
            DecodedImage image;
            EXPECT_EQ(DecodeImageRgba(path, 0, image), profile.decodes);
            // A refusal must also leave the image without pixels, so a caller that looks only at
            // the buffer sees nothing to show.
            EXPECT_EQ(image.pixels.empty(), !profile.decodes);
        }
    }
    // EXIF colour space: 1 is sRGB, 2 (Adobe RGB as some cameras write it)
    // and 0xFFFF (uncalibrated) are not.
    for (FixtureFormat format : {FixtureFormat::Jpeg, FixtureFormat::Png, FixtureFormat::Webp}) {
        for (int space : {1, 2, 0xFFFF}) {
            SCOPED_TRACE(std::string(fixtureFormatName(format)) + " EXIF colour space " + std::to_string(space));
            ImageFixture recipe;
            recipe.format = format;
            recipe.exifColourSpace = space;
            std::string path = fixturePath(dir, "e", format);
            ASSERT_TRUE(writeImageFixture(path, recipe));
            DecodedImage image;
            // The recipe holds no ICC profile, so the EXIF value alone decides whether the file is
            // accepted.
            EXPECT_EQ(DecodeImageRgba(path, 0, image), space == 1);
        }
    }
}

// Calls the profile check directly on altered bytes of an accepted sRGB profile, so that each
// refusal has a single cause.
TEST(ImageDecode, IccProfileBytes)
{
    std::vector<uint8_t> srgb = systemIccProfile("sRGB.icc");
    // An ICC profile begins with a 128-byte header followed by a 4-byte tag count, which makes 132
    // the shortest length with both. It also keeps the copies below in range.
    ASSERT_GE(srgb.size(), 132u);
    EXPECT_FALSE(iccProfileIsNotSrgb(srgb));
    std::vector<uint8_t> shortProfile(srgb.begin(), srgb.begin() + 131);
    // Puts the name into the shortened copy, which stays one byte below 132. Finding the name must
    // not outweigh the missing byte.
    std::memcpy(&shortProfile[100], "sRGB", 4);
    EXPECT_TRUE(iccProfileIsNotSrgb(shortProfile)) << "shorter than a header and tag count";
    std::vector<uint8_t> grey = srgb;
    // Bytes 16 to 19 of an ICC header name the colour space of the data. The rest of the profile,
    // including its sRGB name, is left as it was.
    std::memcpy(&grey[16], "GRAY", 4);
    EXPECT_TRUE(iccProfileIsNotSrgb(grey)) << "names sRGB but is not an RGB profile";
}

// Covers contents that are no usable picture and paths that are no regular file. In each case the
// answer must be false, with no crash and no waiting.
TEST(ImageDecode, DamagedAndForeignFilesAreRefused)
{
    std::string dir = makeTempDir("bad");
    ImageFixture recipe;
    std::string good = dir + "/good.jpg";
    ASSERT_TRUE(writeImageFixture(good, recipe));
    std::vector<uint8_t> bytes = readFile(good);
    struct Row
    {
        const char *tag;
        std::vector<uint8_t> bytes;
    };
    // Several rows begin with a genuine signature and then stop, so they get past format detection
    // by first bytes and must be refused by what follows.
    const Row rows[] = {
        {"empty file", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"JPEG cut inside its header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)},
        {"PNG signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
        {"BMP header only", {'B', 'M', 0, 0, 0, 0}},
        {"RIFF without WEBP data", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The extension names no image format, so it offers no hint about the contents.
        std::string path = dir + "/x.img";
        ASSERT_TRUE(writeFile(path, row.bytes));
        DecodedImage image;
        EXPECT_FALSE(DecodeImageRgba(path, 0, image));
    }
    DecodedImage image;
    EXPECT_FALSE(DecodeImageRgba(dir + "/missing.jpg", 0, image));
    EXPECT_FALSE(DecodeImageRgba(dir, 0, image));
    std::string fifo = dir + "/pipe.jpg";
    // Nothing ever opens this pipe for writing, and an ordinary blocking open for reading would
    // wait for a writer forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(DecodeImageRgba(fifo, 0, image)) << "a pipe must not block the worker";
}

// libjpeg keeps a picture through most warnings (a cut scan is grey below
// the cut), so a damaged JPEG may decode; what it must not do is come out at
// another size or touch memory outside its buffers (the sanitizer tree).
TEST(ImageDecode, DamagedJpegsDecodeAtTheirSizeOrAreRefused)
{
    // Each damaged file goes through full decode, reduced decode, raw file output, thumbnail,
    // resize and metadata read. Success and refusal are both accepted; a successful decode is then
    // held to its exact size.
    std::string dir = makeTempDir("damaged");
    const uint32_t width = kDamagedJpegWidth, height = kDamagedJpegHeight;
    auto expectSane = [](const DecodedImage &image, uint32_t w, uint32_t h) {
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_EQ(image.pixels.size(), size_t(w) * h * 4);
    };
    std::string good = dir + "/good.jpg";
    ASSERT_TRUE(writeFile(good, undamagedJpeg()));
    DecodedImage undamaged;
    // The undamaged file must decode, which shows that the sizes expected of the damaged ones are
    // right to begin with.
    ASSERT_TRUE(DecodeImageRgba(good, 0, undamaged));
    expectSane(undamaged, width, height);
    for (const DamagedJpeg &row : damagedJpegs()) {
        SCOPED_TRACE(row.tag);
        std::string path = dir + "/damaged.jpg";
        ASSERT_TRUE(writeFile(path, row.bytes));
        DecodedImage image;
        if (DecodeImageRgba(path, 0, image))
            expectSane(image, width, height);
        // Uses the same image object as the full-size decode, so a size or buffer left over from
        // that call would show up in expectSane.
        if (DecodeImageRgba(path, 16, image))
            expectSane(image, 16, 12);
        uint32_t w = 0, h = 0;
        if (DecodeToRawFile(path, 32, path + ".rgba", w, h)) {
            EXPECT_EQ(w, 32u);
            EXPECT_EQ(h, 24u);
        }
        // The results are ignored on purpose, since either answer is allowed. The calls are there
        // to run these code paths over damaged data.
        MakeThumbnailImage(path, 16, 12, 1.0);
        MakeResizedJpeg(path, 20, 0.9);
        if (auto meta = readImageMetadata(path)) {
            // Metadata may give 0 x 0 for a size it could not tell; any other answer must lie
            // within the common limits. One zero side alone does not pass as unknown.
            EXPECT_TRUE((meta->width == 0 && meta->height == 0)
                        || tv::imageDimensionsAcceptable(meta->width, meta->height));
        }
    }
}

// ---- crafted headers ----------------------------------------------------------

namespace {

// Stores the value with its most significant byte first, as PNG and HEIC do: 65000 becomes 00 00
// FD E8. The vector must already reach to at + 3.
void putBe32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// Returns the offset of the first match at or after from, or npos when there is none. The length
// comes from strlen, so a tag cannot contain a zero byte. Adding n to i keeps the test correct for
// vectors shorter than the tag.
size_t find(const std::vector<uint8_t> &b, const char *tag, size_t from = 0)
{
    size_t n = std::strlen(tag);
    for (size_t i = from; i + n <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, n) == 0)
            return i;
    return std::string::npos;
}

// Real files of each format with only their stated size changed to
// 65000 x 65000 (WebP can state at most 16383 x 16383 in its bitstream; its
// canvas says 65000).
std::vector<uint8_t> craftedHeader(FixtureFormat format, const std::string &dir)
{
    // Small enough for the two-byte size fields of a JPEG, which end at 65535, yet its square
    // comes to more than four billion pixels.
    const uint32_t big = 65000;
    ImageFixture recipe;
    recipe.format = format;
    recipe.width = 16;
    recipe.height = 16;
    std::string path = fixturePath(dir, "seed", format);
    if (!writeImageFixture(path, recipe))
        return {};
    std::vector<uint8_t> b = readFile(path);
    switch (format) {
    case FixtureFormat::Jpeg: {
        // After the two marker bytes come a two-byte length and one byte of precision, so the
        // height starts at offset 5 and the width at 7, both high byte first.
        size_t sof = find(b, "\xFF\xC0");
        b[sof + 5] = uint8_t(big >> 8);
        b[sof + 6] = uint8_t(big);
        b[sof + 7] = uint8_t(big >> 8);
        b[sof + 8] = uint8_t(big);
        break;
    }
    case FixtureFormat::Png: {
        // Eight signature bytes, a four-byte length and the chunk type come first, which puts the
        // width at 16 and the height at 20.
        putBe32(b, 16, big);
        putBe32(b, 20, big);
        // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12. It
        // must be computed after both sizes are changed, or the file could be refused for a bad
        // checksum and the size never be tested.
        uint32_t crc = uint32_t(crc32(0, &b[12], 17));
        putBe32(b, 29, crc);
        break;
    }
    case FixtureFormat::Tiff: {
        // A hand-made little-endian TIFF: 8-bit RGB, one strip.
        b.assign(8, 0);
        // Little-endian byte order mark, the TIFF number, and the offset of the directory: 8,
        // directly after this header.
        std::memcpy(b.data(), "II*\0\x08\0\0\0", 8);
        struct Tag
        {
            uint16_t id, type;
            uint32_t count, value;
        };
        // Entries are in ascending tag order, as TIFF requires. The directory ends at 8 + 2 + 9 *
        // 12 + 4 = 122, before the strip at 200. The strip's byte count, 6337500000, does not fit
        // in 32 bits and is stored as 2042532704, still far more than the file holds.
        const Tag tags[] = {{256, 4, 1, big}, {257, 4, 1, big}, {258, 3, 1, 8},
                            {259, 3, 1, 1},   {262, 3, 1, 2},   {273, 4, 1, 200},
                            {277, 3, 1, 3},   {278, 4, 1, big}, {279, 4, 1, uint32_t(uint64_t(big) * big * 3 / 2)}};
        auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
        // Low half first. This also places a 16-bit value such as the 8 for bits per sample at the
        // start of its four-byte field, where TIFF expects it.
        auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
        put16(uint16_t(std::size(tags)));
        for (const Tag &t : tags) {
            put16(t.id);
            put16(t.type);
            put32(t.count);
            put32(t.value);
        }
        // A next-directory offset of zero marks this directory as the last one.
        put32(0);
        // Pads the file so that the strip offset of 200 points inside it.
        b.resize(400, 0);
        break;
    }
    case FixtureFormat::Bmp: {
        // A BMP keeps its width at offset 18 and its height at 22, each as four bytes with the
        // lowest first.
        for (size_t at : {18, 22})
            for (int i = 0; i < 4; ++i)
                b[at + i] = uint8_t(big >> (8 * i));
        break;
    }
    case FixtureFormat::Webp: {
        size_t vp8l = find(b, "VP8L");
        // Skips the four-byte chunk name and its four-byte length to reach the signature byte; the
        // packed size begins one byte later.
        size_t sig = vp8l + 8;
        uint32_t bits = uint32_t(b[sig + 1]) | (uint32_t(b[sig + 2]) << 8) | (uint32_t(b[sig + 3]) << 16)
            | (uint32_t(b[sig + 4]) << 24);
        // Width and height take 14 bits each and are stored less one, so 16382 states 16383. The
        // mask keeps the top four bits, which are not part of the size.
        bits = (bits & ~0x0FFFFFFFu) | 16382u | (16382u << 14);
        for (int i = 0; i < 4; ++i)
            b[sig + 1 + i] = uint8_t(bits >> (8 * i));
        // Wrap it in a VP8X canvas of 65000 x 65000.
        std::vector<uint8_t> x = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0};
        // The canvas sides are also stored less one, in three bytes each with the lowest first.
        // The two of them and the four bytes already in x make up the chunk's stated length of 10.
        uint32_t side = big - 1;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k)
                x.push_back(uint8_t(side >> (8 * k)));
        // Offset 12 is just past the RIFF name, the file length and the WEBP name, because the
        // canvas chunk has to be the first chunk.
        b.insert(b.begin() + 12, x.begin(), x.end());
        // The RIFF length leaves out its own eight leading bytes. It is taken after the insertion
        // so that it includes the new chunk.
        uint32_t riff = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[4 + i] = uint8_t(riff >> (8 * i));
        break;
    }
    case FixtureFormat::Heic: {
        // Four bytes of box name and four of version and flags come before the two sizes, which
        // explains the offsets 8 and 12.
        size_t ispe = find(b, "ispe");
        putBe32(b, ispe + 8, big);
        putBe32(b, ispe + 12, big);
        break;
    }
    }
    return b;
}

} // namespace

// For each format, runs the decoding entry points on a file with a huge stated size inside a child
// process with limited memory. The child reports through its exit code, and the parent turns that
// into test results.
TEST(ImageDecode, CraftedHugeHeadersAreRefusedBeforeAllocating)
{
    std::string dir = makeTempDir("huge");
    for (FixtureFormat format : kAllFixtureFormats) {
        SCOPED_TRACE(fixtureFormatName(format));
        std::vector<uint8_t> bytes = craftedHeader(format, dir);
        ASSERT_FALSE(bytes.empty());
        std::string path = fixturePath(dir, "huge", format);
        ASSERT_TRUE(writeFile(path, bytes));
        // Under an address-space limit of about 2 GiB beyond what the
        // process already maps (the sanitizers map terabytes of shadow), a
        // pixel buffer for the stated size cannot be had: a decoder that
        // allocates before it checks dies or throws instead of answering
        // null.
        pid_t child = fork();
        // The limit is set in a child because it applies to a whole process and would otherwise
        // hold for the tests that follow.
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            // The first number in statm is the total mapped size in pages, which is why it is
            // multiplied by the page size below.
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
            // Adds 2 GiB to what is mapped now. A full canvas of 65000 x 65000 at four bytes a
            // pixel would take 16.9 billion bytes.
            rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(2) << 30);
            struct rlimit rl
            {
                limit, limit
            };
            // If the limit cannot be set, the run would prove nothing, so it ends with its own
            // code and is not counted as a pass.
            if (setrlimit(RLIMIT_AS, &rl) != 0)
                _exit(3);
            // Counted by hand because a gtest failure recorded in the child would stay in the
            // child's memory and never reach the parent's report.
            int failures = 0;
            try {
                DecodedImage image;
                if (DecodeImageRgba(path, 0, image) || !image.pixels.empty())
                    ++failures;
                // A small target must not help: the refusal has to rest on the size the header
                // states, not on the size asked for.
                if (DecodeImageRgba(path, 1000, image))
                    ++failures;
                if (!MakeResizedJpeg(path, 1000, 0.9).empty())
                    ++failures;
                if (!MakeThumbnailImage(path, 200, 200, 1.0).empty())
                    ++failures;
                uint32_t w = 0, h = 0;
                if (DecodeToRawFile(path, 0, path + ".rgba", w, h))
                    ++failures;
            } catch (...) {
                // Leaves with _exit so that the child runs none of the exit handlers and stream
                // flushes it inherited from the test program.
                _exit(2);
            }
            _exit(failures ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this has to hold before WEXITSTATUS is
        // read.
        ASSERT_TRUE(WIFEXITED(status)) << "the decoding process died (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a decode answered, 2: an allocation threw, 3: no limit";
    }
}

// ---- writing ----------------------------------------------------------------------

TEST(WriteFileAtomic, ReplacesOrLeavesEverythingAsItWas)
{
    std::string dir = makeTempDir("atomic");
    std::string target = dir + "/photo.rgba";
    const std::vector<uint8_t> first {1, 2, 3};
    const std::vector<uint8_t> second {9, 8, 7, 6};
    ASSERT_TRUE(WriteFileAtomic(target, first.data(), first.size()));
    // Writes a second, longer content over the first, so the comparison below proves replacement
    // and not just creation.
    ASSERT_TRUE(WriteFileAtomic(target, second.data(), second.size()));
    EXPECT_EQ(readFile(target), second);
    EXPECT_FALSE(exists(target + ".tmp"));

    // A null pointer is allowed when the size is zero, and the result is an empty file, not a
    // refusal.
    ASSERT_TRUE(WriteFileAtomic(dir + "/empty.rgba", nullptr, 0));
    EXPECT_TRUE(readFile(dir + "/empty.rgba").empty());

    EXPECT_FALSE(WriteFileAtomic(dir + "/no/such/folder/x.rgba", first.data(), first.size()));
    // The missing parent folders must not be created as a side effect of the failed write.
    EXPECT_FALSE(exists(dir + "/no"));

    // The rename fails onto a folder: the temporary file goes, the folder
    // stays.
    std::string folder = dir + "/taken";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Something inside the folder lets the test see that its contents survived, not only its name.
    ASSERT_EQ(mkdir((folder + "/inside").c_str(), 0700), 0);
    EXPECT_FALSE(WriteFileAtomic(folder, first.data(), first.size()));
    EXPECT_FALSE(exists(folder + ".tmp"));
    EXPECT_TRUE(exists(folder + "/inside"));

    // A link planted at the temporary name is not written through.
    std::string victim = dir + "/victim";
    ASSERT_TRUE(writeFile(victim, {42}));
    std::string linked = dir + "/linked.rgba";
    ASSERT_EQ(symlink(victim.c_str(), (linked + ".tmp").c_str()), 0);
    // The result is not checked, as both success and refusal are acceptable here. What matters is
    // that the link's target keeps its single byte.
    WriteFileAtomic(linked, second.data(), second.size());
    EXPECT_EQ(readFile(victim), std::vector<uint8_t> {42});
}

// Compares the raw file with an in-memory decode of the same photo, then checks that a refused
// photo leaves no file under the final or the temporary name.
TEST(DecodeToRawFile, WritesExactlyThePixelsOrNothing)
{
    std::string dir = makeTempDir("raw");
    ImageFixture recipe;
    recipe.orientation = 6;
    std::string photo = dir + "/p.jpg";
    ASSERT_TRUE(writeImageFixture(photo, recipe));
    uint32_t w = 0, h = 0;
    std::string raw = dir + "/p.rgba";
    ASSERT_TRUE(DecodeToRawFile(photo, 0, raw, w, h));
    // The sizes handed back are those after the turn: with orientation 6 the 64 x 48 fixture
    // becomes 48 x 64. They must match the file, which holds bare pixels and no header.
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 64u);
    DecodedImage image;
    ASSERT_TRUE(DecodeImageRgba(photo, 0, image));
    EXPECT_EQ(readFile(raw), image.pixels);
    EXPECT_FALSE(exists(raw + ".tmp"));

    recipe.iccProfile = systemIccProfile("colord/AdobeRGB1998.icc");
    std::string adobe = dir + "/adobe.jpg";
    ASSERT_TRUE(writeImageFixture(adobe, recipe));
    EXPECT_FALSE(DecodeToRawFile(adobe, 0, dir + "/adobe.rgba", w, h));
    EXPECT_FALSE(exists(dir + "/adobe.rgba"));
    EXPECT_FALSE(exists(dir + "/adobe.rgba.tmp"));
}

namespace {

// Makes repeatable noise with opaque alpha. The seed is fixed and unsigned arithmetic wraps by
// definition, so a given size yields the same bytes on each call; the comparisons of encoded files
// depend on that.
std::vector<uint8_t> noisyRgba(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rgba.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the middle bits of the generator, as its lowest bits repeat quickly, and mixes in
        // the pixel's position.
        rgba[i] = (i % 4 == 3) ? 255 : uint8_t((seed >> 16) ^ (i / 4 % 200));
    }
    return rgba;
}

// An independent encode of the same pixels with TurboJPEG.
std::vector<uint8_t> referenceJpeg(const std::vector<uint8_t> &rgba, int width, int height, int percent, int subsamp)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer, TurboJPEG allocates the output itself. That memory belongs to
    // the library, so it is copied into a vector and released with tjFree.
    EXPECT_EQ(tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBA, &jpeg, &size, subsamp, percent, 0), 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

} // namespace

// Finds out which quality and chroma setting the encoder settled on by comparing its file byte for
// byte with a reference made at the expected setting.
TEST(EncodeRgbaJpegFile, QualityAndByteBudget)
{
    const int w = 96, h = 64;
    std::vector<uint8_t> rgba = noisyRgba(w, h);
    // Byte limits are measured from real encodes, so each row sits exactly on its limit whatever
    // the sizes happen to be with the installed library.
    auto size = [&](int percent, int subsamp) { return int64_t(referenceJpeg(rgba, w, h, percent, subsamp).size()); };
    struct Row
    {
        const char *tag;
        double quality;
        int64_t maxBytes;
        int wantPercent;
        int wantSubsamp;
    };
    // With a limit, the order is 4:4:4 at the starting quality, then 4:2:0 at the same quality,
    // then lower quality. The row that ends at 80 passes through 95, 90 and 85 first. A limit of
    // 100 bytes cannot be met, yet the last attempt is still written and the call succeeds.
    const Row rows[] = {
        {"quality above 1 is 0.95", 1.5, 0, 95, TJSAMP_444},
        {"quality 0 is 0.95", 0.0, 0, 95, TJSAMP_444},
        {"a quality in range is kept", 0.5, 0, 50, TJSAMP_444},
        {"no limit: only the 4:4:4 encode", 0.95, 0, 95, TJSAMP_444},
        {"a limit that fits at once", 0.95, size(95, TJSAMP_444), 95, TJSAMP_444},
        {"chroma goes first", 0.95, size(95, TJSAMP_420), 95, TJSAMP_420},
        {"then quality in steps of 0.05", 0.95, size(80, TJSAMP_420), 80, TJSAMP_420},
        {"never below 0.60, written anyway", 0.95, 100, 60, TJSAMP_420},
        {"a start below 0.60 tries only chroma", 0.5, 100, 50, TJSAMP_420},
    };
    std::string dir = makeTempDir("jpeg");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string path = dir + "/out.jpg";
        ASSERT_TRUE(EncodeRgbaJpegFile(rgba.data(), w, h, path, row.quality, row.maxBytes));
        EXPECT_EQ(readFile(path), referenceJpeg(rgba, w, h, row.wantPercent, row.wantSubsamp));
        EXPECT_FALSE(exists(path + ".tmp"));
    }
    EXPECT_FALSE(EncodeRgbaJpegFile(rgba.data(), 0, h, dir + "/z.jpg", 0.9, 0));
    EXPECT_FALSE(EncodeRgbaJpegFile(rgba.data(), w, h, dir + "/no/such/z.jpg", 0.9, 0));
    EXPECT_FALSE(exists(dir + "/no"));
}

// Pure noise at full quality is about the worst a JPEG gets: several
// megabytes, so the output spans whole huge pages of the encoder's buffer.
TEST(EncodeImageToMemory, LargeJpegsAreTheEncodersBytes)
{
    const int w = 1400, h = 1000;
    const std::vector<uint8_t> rgba = noisyRgba(w, h);
    for (bool fullChroma : {true, false}) {
        SCOPED_TRACE(fullChroma ? "4:4:4" : "4:2:0");
        const std::vector<uint8_t> jpeg = EncodeImageToMemory(rgba.data(), w, h, false, 1.0f, fullChroma);
        // Makes sure the output really exceeds one huge page; a smaller file would not exercise
        // what this test is for.
        ASSERT_GT(jpeg.size(), tv::kHugePageBytes);
        EXPECT_EQ(jpeg, referenceJpeg(rgba, w, h, 100, fullChroma ? TJSAMP_444 : TJSAMP_420));
    }
}

// Compares resizeLargeVector with std::vector's own resize on an equal vector. Old bytes up to the
// smaller size must survive, and added bytes must be zero.
TEST(LargeBuffer, ResizeKeepsWhatResizeKeeps)
{
    // Three whole pages and a remainder, so that neither the start nor the end of the range can be
    // counted on to fit a page boundary.
    constexpr size_t kBig = tv::kHugePageBytes * 3 + 123;
    struct Row
    {
        const char *tag;
        size_t before;
        size_t reserved;
        size_t after;
    };
    const Row rows[] = {
        {"empty to large", 0, 0, kBig},         {"small to large keeps the small one's bytes", 1000, 0, kBig},
        {"large to larger", kBig, 0, kBig * 2}, {"within the capacity it has", 1000, kBig, kBig},
        {"shrinking", kBig, 0, 1000},           {"small to small", 10, 0, 5000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::vector<uint8_t> v;
        // Reserving before filling gives the vector room beyond its size, which lets one row grow
        // to kBig without a new allocation.
        v.reserve(row.reserved);
        for (size_t i = 0; i < row.before; ++i)
            v.push_back(uint8_t(i * 7 + 1));
        std::vector<uint8_t> want = v;
        want.resize(row.after);
        tv::resizeLargeVector(v, row.after);
        EXPECT_TRUE(v == want);
    }
}

// The raw file is an input that the call consumes: it must be gone after success and after
// failure, while the JPEG may exist only after success.
TEST(EncodeRawFileToJpeg, TheRawFileIsAlwaysGone)
{
    std::string dir = makeTempDir("rawjpeg");
    const int w = 10, h = 5;
    std::vector<uint8_t> rgba = noisyRgba(w, h);
    struct Row
    {
        const char *tag;
        size_t rawBytes;
        int width, height;
        bool ok;
    };
    // The file must hold exactly width * height * 4 bytes, here 10 * 5 * 4 = 200. Both 199 and 201
    // are refused.
    const Row rows[] = {
        {"exact size", rgba.size(), w, h, true},
        {"one byte short", rgba.size() - 1, w, h, false},
        {"one byte long", rgba.size() + 1, w, h, false},
        {"width 0", rgba.size(), 0, h, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string raw = dir + "/in.rgba";
        std::vector<uint8_t> bytes = rgba;
        bytes.resize(row.rawBytes, 7);
        ASSERT_TRUE(writeFile(raw, bytes));
        // The output is removed before each call, since a JPEG left by an earlier row would make
        // the refused rows look as if they had written one.
        std::string out = dir + "/out.jpg";
        ::unlink(out.c_str());
        EXPECT_EQ(EncodeRawFileToJpeg(raw, row.width, row.height, out, 0.9, 0), row.ok);
        EXPECT_FALSE(exists(raw));
        EXPECT_EQ(exists(out), row.ok);
    }
    EXPECT_FALSE(EncodeRawFileToJpeg(dir + "/missing.rgba", w, h, dir + "/m.jpg", 0.9, 0));
}

// ---- 3-D lookup tables --------------------------------------------------------

namespace {

// A look with a twist in every channel and values outside 0..1 at the ends,
// so interpolation, channel order and saturation all show.
std::vector<float> twistedLut(int n)
{
    // Three floats for each of the n * n * n grid points. Since positions are divided by n - 1, n
    // must be at least 2.
    std::vector<float> lut(size_t(n) * n * n * 3);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                double R = double(r) / (n - 1), G = double(g) / (n - 1), B = double(b) / (n - 1);
                // Red varies fastest, then green, then blue. This is the layout ApplyLut3D is
                // given and also the line order of a .cube file.
                float *e = &lut[3 * (size_t(r) + size_t(n) * g + size_t(n) * n * b)];
                // At red and green 0 this gives -0.05 and at both 1 it gives 1.05, so the two ends
                // need clamping in opposite directions.
                e[0] = float(std::pow(R, 0.8) * 0.9 + G * 0.2 - 0.05);
                e[1] = float(G * G * 0.7 + B * 0.4);
                e[2] = float(1.1 * B - 0.3 * R + 0.1 * std::sin(6 * G));
            }
    return lut;
}

// Each grid point holds its own position as its colour, in the same layout as twistedLut, so
// applying the table should change nothing. n must be at least 2 here too.
std::vector<float> identityLut(int n)
{
    std::vector<float> lut(size_t(n) * n * n * 3);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                float *e = &lut[3 * (size_t(r) + size_t(n) * g + size_t(n) * n * b)];
                e[0] = float(r) / float(n - 1);
                e[1] = float(g) / float(n - 1);
                e[2] = float(b) / float(n - 1);
            }
    return lut;
}

// Every red and green value, blue varying across them, alpha varying too.
std::vector<uint8_t> sweepRgba()
{
    // One pixel for each pair of red and green, 65536 in all.
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t *p = &rgba[(size_t(y) * 256 + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            // Wraps into a byte: x = 10 and y = 20 give 330, stored as 74. Blue therefore jumps
            // about the table and does not follow red or green.
            p[2] = uint8_t((x * 7 + y * 13) & 255);
            p[3] = uint8_t(x ^ y);
        }
    return rgba;
}

// Runs the line through the shell and hides its output. The answer is true only for exit status
// zero, and for a pipeline that is the status of its last command.
bool runCommand(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// Applies the same table to the same pixels with ffmpeg and with ApplyLut3D and compares the
// results. Paths go into the command line unquoted, so the temporary folder's name must contain
// nothing special to the shell.
TEST(Lut3D, MatchesFfmpegTetrahedral)
{
    ASSERT_TRUE(runCommand("ffmpeg -hide_banner -filters | grep -q lut3d")) << "ffmpeg with lut3d is not installed";
    std::string dir = makeTempDir("lut");
    for (int n : {2, 17, 33}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        std::vector<float> lut = twistedLut(n);
        std::ostringstream cube;
        // Nine significant digits are enough to bring a float back exactly from text, so both
        // sides work from the same table.
        cube.precision(9);
        cube << "LUT_3D_SIZE " << n << "\n";
        for (size_t i = 0; i < lut.size(); i += 3)
            cube << lut[i] << " " << lut[i + 1] << " " << lut[i + 2] << "\n";
        std::string cubePath = dir + "/look.cube";
        std::ofstream(cubePath) << cube.str();
        std::vector<uint8_t> rgba = sweepRgba();
        // ffmpeg is handed rgb24, so alpha is dropped here. This is why the comparison steps by 4
        // in one buffer and by 3 in the other.
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + ptrdiff_t(i), rgba.begin() + ptrdiff_t(i + 3));
        ASSERT_TRUE(writeFile(dir + "/in.rgb", rgb));
        ASSERT_TRUE(runCommand("ffmpeg -y -f rawvideo -pix_fmt rgb24 -s 256x256 -i " + dir + "/in.rgb -vf lut3d=file="
                               + cubePath + ":interp=tetrahedral -f rawvideo -pix_fmt rgb24 " + dir + "/out.rgb"));
        std::vector<uint8_t> oracle = readFile(dir + "/out.rgb");
        ASSERT_EQ(oracle.size(), rgb.size());

        std::vector<uint8_t> ours = rgba;
        ApplyLut3D(ours.data(), 256 * 256, lut.data(), uint32_t(n));
        int worst = 0;
        for (size_t i = 0; i < 256 * 256; ++i) {
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(ours[i * 4 + c]) - int(oracle[i * 3 + c])));
            // The sweep's alpha differs from pixel to pixel, so overwriting it with a constant or
            // a table value would be noticed.
            ASSERT_EQ(ours[i * 4 + 3], rgba[i * 4 + 3]) << "alpha is not the table's";
        }
        // A difference of one step allows for the two programs rounding differently.
        EXPECT_LE(worst, 1);
    }
}

// Interpolating between grid points that already hold their own positions has to return the input
// exactly, with no rounding loss at coarse or fine grids.
TEST(Lut3D, IdentityLeavesEveryPixel)
{
    std::vector<uint8_t> rgba = sweepRgba();
    for (int n : {2, 3, 17, 64}) {
        SCOPED_TRACE(n);
        std::vector<float> lut = identityLut(n);
        std::vector<uint8_t> out = rgba;
        ApplyLut3D(out.data(), 256 * 256, lut.data(), uint32_t(n));
        EXPECT_EQ(out, rgba);
    }
    std::vector<uint8_t> out = rgba;
    // A table with one point has no interval to interpolate in. If it were applied, the whole
    // picture would turn mid grey.
    float one[3] = {0.5f, 0.5f, 0.5f};
    ApplyLut3D(out.data(), 256 * 256, one, 1);
    EXPECT_EQ(out, rgba) << "N below 2 changes nothing";
}

// Checks how Lut3DSplit divides the pixels, then that a divided run gives the same bytes as an
// undivided one.
TEST(Lut3D, ThreadSplit)
{
    struct Row
    {
        uint64_t pixels;
        unsigned hw;
        std::vector<uint64_t> chunks;
    };
    // Below 200000 pixels there is one range. From there on the number is one less than the
    // hardware threads, at least 1 and at most 8: 4 threads give 3 ranges, 12 and 64 both give 8.
    // Left-over pixels go one each to the first ranges, so 200000 over 3 is 66667, 66667 and
    // 66666. No pixels still give one empty range.
    const Row rows[] = {
        {199'999, 16, {199'999}},
        {200'000, 4, {66'667, 66'667, 66'666}},
        {200'000, 1, {200'000}},
        {200'000, 2, {200'000}},
        {200'000, 0, {200'000}},
        {800'000, 12, {100'000, 100'000, 100'000, 100'000, 100'000, 100'000, 100'000, 100'000}},
        {800'000, 64, {100'000, 100'000, 100'000, 100'000, 100'000, 100'000, 100'000, 100'000}},
        {200'001, 3, {100'001, 100'000}},
        {0, 8, {0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.pixels) + " pixels, " + std::to_string(row.hw) + " threads");
        std::vector<Lut3DRange> ranges = Lut3DSplit(row.pixels, row.hw);
        ASSERT_EQ(ranges.size(), row.chunks.size());
        uint64_t at = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            // Each range must begin where the previous one ended, so that no pixel is done twice
            // or left out.
            EXPECT_EQ(ranges[i].begin, at);
            EXPECT_EQ(ranges[i].end - ranges[i].begin, row.chunks[i]);
            at = ranges[i].end;
        }
        EXPECT_EQ(at, row.pixels);
    }
    // Split over eight threads, the pixels come out as on one.
    std::vector<float> lut = twistedLut(17);
    std::vector<uint8_t> sweep = sweepRgba();
    std::vector<uint8_t> big;
    // Five sweeps make 327680 pixels, enough to pass the 200000 at which splitting starts.
    for (int i = 0; i < 5; ++i)
        big.insert(big.end(), sweep.begin(), sweep.end());
    std::vector<uint8_t> single = big, split = big;
    ApplyLut3D(single.data(), big.size() / 4, lut.data(), 17, 1);
    ApplyLut3D(split.data(), big.size() / 4, lut.data(), 17, 12);
    EXPECT_EQ(split, single);
}

// Bakes an identity table into a turned photo, where success means an unchanged upright picture,
// then checks that refused calls write nothing.
TEST(BakeLutToJpeg, BakesOrRefuses)
{
    std::string dir = makeTempDir("bake");
    ImageFixture recipe;
    recipe.orientation = 8;
    std::string photo = dir + "/p.jpg";
    ASSERT_TRUE(writeImageFixture(photo, recipe));
    std::vector<float> lut = identityLut(9);
    std::string out = dir + "/baked.jpg";
    ASSERT_TRUE(BakeLutToJpeg(photo, lut, 9, out, 0.95));
    DecodedImage baked;
    ASSERT_TRUE(DecodeImageRgba(out, 0, baked));
    // Expects the output to show orientation 8 already carried out, so 48 x 64. The tolerance is 8
    // and not the usual 6 for JPEG because the pixels have been through JPEG compression twice.
    expectUpright(baked, kOrientations[7], 64, 48, 8);

    // A table of size 9 needs 9 * 9 * 9 * 3 = 2187 floats, and this one has 2186.
    std::vector<float> shortLut(lut.begin(), lut.end() - 1);
    EXPECT_FALSE(BakeLutToJpeg(photo, shortLut, 9, dir + "/a.jpg", 0.95));
    EXPECT_FALSE(BakeLutToJpeg(photo, lut, 1, dir + "/b.jpg", 0.95));
    // The size is signed, so a negative value must be refused before it is used for a length or an
    // index.
    EXPECT_FALSE(BakeLutToJpeg(photo, lut, -9, dir + "/c.jpg", 0.95));
    recipe.iccProfile = systemIccProfile("colord/AdobeRGB1998.icc");
    std::string adobe = dir + "/adobe.jpg";
    ASSERT_TRUE(writeImageFixture(adobe, recipe));
    EXPECT_FALSE(BakeLutToJpeg(adobe, lut, 9, dir + "/d.jpg", 0.95));
    for (const char *name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/d.jpg.tmp"})
        EXPECT_FALSE(exists(dir + name)) << name;
}

namespace {

// Takes its argument by value, so the caller's pixels stay as they are. Applying it twice gives
// back the original, and the loop condition ignores an incomplete last pixel.
std::vector<uint8_t> swappedRedAndBlue(std::vector<uint8_t> pixels)
{
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// A YCCK JPEG with an Adobe marker, as TurboJPEG writes CMYK pixels.
std::vector<uint8_t> cmykJpeg(int width, int height)
{
    // The noise serves as four ink channels here, so the constant 255 that noisyRgba puts in each
    // fourth byte lands in the black channel.
    std::vector<uint8_t> cmyk = noisyRgba(width, height);
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, cmyk.data(), width, width * 4, height, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

} // namespace

// The BGRA decode is the RGBA decode with red and blue exchanged, byte for
// byte: through libjpeg's own BGRA output, its CMYK conversion, and the row
// swap of the other readers, at odd sizes, reduced and turned.
TEST(PixelOrder, BgraDecodeIsTheRgbaDecodeSwapped)
{
    struct Row
    {
        const char *tag;
        FixtureFormat format;
        int orientation;
        bool transparentQuadrant;
        bool cmyk;
    };
    const Row rows[] = {
        {"JPEG", FixtureFormat::Jpeg, 0, false, false},
        {"JPEG turned a quarter", FixtureFormat::Jpeg, 6, false, false},
        {"CMYK JPEG", FixtureFormat::Jpeg, 0, false, true},
        {"PNG with a transparent quadrant keeps its alpha", FixtureFormat::Png, 0, true, false},
        {"WEBP mirrored", FixtureFormat::Webp, 2, false, false},
        {"TIFF turned back", FixtureFormat::Tiff, 8, false, false},
    };
    const std::string dir = makeTempDir("order");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::vector<uint8_t> bytes;
        if (row.cmyk) {
            bytes = cmykJpeg(37, 23);
        } else {
            ImageFixture recipe;
            recipe.format = row.format;
            // Odd sides leave partly filled JPEG blocks and uneven rows, where a swap that assumes
            // even widths would go wrong.
            recipe.width = 37;
            recipe.height = 23;
            recipe.orientation = row.orientation;
            recipe.transparentQuadrant = row.transparentQuadrant;
            const std::string path = fixturePath(dir, "p", row.format);
            ASSERT_TRUE(writeImageFixture(path, recipe));
            bytes = readFile(path);
        }
        const bool turned = row.orientation >= 5;
        // Targets are given before the turn: full size, a reduction with unequal factors, and a
        // single pixel.
        for (const auto &[tw, th] : {std::pair<uint32_t, uint32_t> {37, 23}, {19, 11}, {1, 1}}) {
            SCOPED_TRACE("target " + std::to_string(tw) + "x" + std::to_string(th));
            // Each decode gets its own reader over the same bytes, so no result depends on what an
            // earlier decode left in a reader.
            auto rgbaReader = openImageReader(bytes);
            auto bgraReader = openImageReader(bytes);
            ASSERT_TRUE(rgbaReader && bgraReader);
            DecodedImage rgba;
            ASSERT_TRUE(decodeScaledUpright(*rgbaReader, tw, th, rgba));
            EXPECT_EQ(rgba.width, turned ? th : tw);
            // Into a picture of another size, then again into the same one:
            // reused memory gives the same pixels.
            DecodedImage bgra;
            // Begins with a valid 5 x 3 picture filled with 77. Any old size or old byte that
            // survives the decode makes the comparison fail.
            bgra.width = 5;
            bgra.height = 3;
            bgra.pixels.assign(5 * 3 * 4, 77);
            ASSERT_TRUE(decodeScaledUpright(*bgraReader, tw, th, bgra, PixelOrder::bgra));
            EXPECT_EQ(bgra.width, rgba.width);
            EXPECT_EQ(bgra.height, rgba.height);
            EXPECT_EQ(bgra.pixels, swappedRedAndBlue(rgba.pixels));
            auto again = openImageReader(bytes);
            ASSERT_TRUE(again && decodeScaledUpright(*again, tw, th, bgra, PixelOrder::bgra));
            EXPECT_EQ(bgra.pixels, swappedRedAndBlue(rgba.pixels));
            auto asRgba = openImageReader(bytes);
            // Names the order outright and must match the first decode, which left the argument
            // out: RGBA is the default.
            DecodedImage rgbaAgain;
            ASSERT_TRUE(asRgba && decodeScaledUpright(*asRgba, tw, th, rgbaAgain, PixelOrder::rgba));
            EXPECT_EQ(rgbaAgain.pixels, rgba.pixels);
        }
    }
    // Not a picture: refused in either order.
    const std::vector<uint8_t> junk(300, 0xAB);
    // Rejection happens at opening, before any pixel order can be given.
    EXPECT_EQ(openImageReader(junk), nullptr);
}

// The BGRA encoder writes the RGBA encoder's file for the same colours and
// never reads the fourth byte; a BGRA round trip comes back in BGRA.
TEST(PixelOrder, BgraEncodeIsTheRgbaFile)
{
    // Single pixels, single columns and odd widths make chroma averaging and edge padding matter,
    // and there a wrong channel order or row length shows in the bytes.
    for (const auto &[w, h] : {std::pair<int, int> {37, 23}, {1, 1}, {1, 17}, {333, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> rgba = noisyRgba(w, h);
        std::vector<uint8_t> bgra = swappedRedAndBlue(rgba);
        // Replaces the opaque fourth bytes with changing values: if the encoder read them, its
        // file would differ from the reference made with 255.
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = uint8_t(i * 7);
        for (bool fullChroma : {true, false}) {
            SCOPED_TRACE(fullChroma ? "4:4:4" : "4:2:0");
            const std::vector<uint8_t> reference = EncodeImageToMemory(rgba.data(), w, h, false, 0.98f, fullChroma);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(EncodeJpegToMemory(bgra.data(), w, h, PixelOrder::bgra, 0.98f, fullChroma), reference);
            EXPECT_EQ(EncodeJpegToMemory(rgba.data(), w, h, PixelOrder::rgba, 0.98f, fullChroma), reference);
        }
        const std::vector<uint8_t> jpeg = EncodeJpegToMemory(bgra.data(), w, h, PixelOrder::bgra, 1.0f, true);
        auto reader = openImageReader(jpeg);
        ASSERT_TRUE(reader);
        DecodedImage back;
        ASSERT_TRUE(decodeScaledUpright(*reader, w, h, back, PixelOrder::bgra));
        ASSERT_EQ(back.pixels.size(), bgra.size());
        int worst = 0;
        for (size_t i = 0; i < bgra.size(); ++i) {
            // JPEG stores no alpha, so the decode must supply 255 and not the varied values that
            // went into the encoder.
            if (i % 4 == 3)
                ASSERT_EQ(back.pixels[i], 255);
            else
                worst = std::max(worst, std::abs(int(back.pixels[i]) - int(bgra[i])));
        }
        // Noise at quality 100, 4:4:4: only the colour conversion's rounding.
        EXPECT_LE(worst, 8);
    }
    const uint8_t one[4] = {1, 2, 3, 4};
    // A null pointer, a zero width and a zero height each give an empty vector, the same sign of
    // failure that the other tests check for.
    EXPECT_TRUE(EncodeJpegToMemory(nullptr, 1, 1, PixelOrder::bgra, 0.9f, true).empty());
    EXPECT_TRUE(EncodeJpegToMemory(one, 0, 1, PixelOrder::bgra, 0.9f, true).empty());
    EXPECT_TRUE(EncodeJpegToMemory(one, 1, 0, PixelOrder::rgba, 0.9f, true).empty());
}

// One encoder through files that need more room, less, and none: each is
// the file a fresh encode gives, and a refused call leaves nothing behind.
TEST(JpegEncoder, KeptMemoryGivesTheFilesOfFreshEncodes)
{
    struct Row
    {
        int width;
        int height;
        PixelOrder order;
        bool fullChroma;
    };
    // The order matters: the 700 x 500 picture makes the memory grow, and the small ones after it
    // would reveal leftover bytes or an old length. The zero-width row is refused, and the row
    // after it shows that the encoder still works.
    const Row rows[] = {
        {37, 23, PixelOrder::bgra, true},  {700, 500, PixelOrder::rgba, true}, {1, 1, PixelOrder::bgra, false},
        {333, 2, PixelOrder::rgba, false}, {0, 5, PixelOrder::bgra, true},     {64, 48, PixelOrder::bgra, true},
    };
    // Declared outside the loop so that one object and its memory serve all the rows.
    JpegEncoder encoder;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // At least one column is generated, so the row with width 0 passes a real pointer and is
        // refused for its width alone.
        const std::vector<uint8_t> pixels = noisyRgba(std::max(row.width, 1), row.height);
        const std::vector<uint8_t> fresh
            = EncodeJpegToMemory(pixels.data(), row.width, row.height, row.order, 0.9f, row.fullChroma);
        const bool encoded = encoder.encode(pixels.data(), row.width, row.height, row.order, 0.9f, row.fullChroma);
        EXPECT_EQ(encoded, !fresh.empty());
        // Also checked after a refusal, where the fresh result is empty: the encoder must then
        // report size 0 and not the length of the previous file.
        ASSERT_EQ(encoder.size(), fresh.size());
        if (encoded) {
            EXPECT_EQ(std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size()), fresh);
        }
    }
}
