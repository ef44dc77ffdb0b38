#include "image_loader.h"
#include "image_resize.h"
#include "page_encoder.h"
#include "rgba_bitmap.h"
#include "test_images.h"

#include "common/image_limits.h"
#include "support/damaged_jpegs.h"
#include "support/damaged_pngs.h"
#include "support/fixtures.h"
#include "support/mutations.h"
#include "support/test_env.h"

#include <sys/resource.h>

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <turbojpeg.h>

namespace loomcell {
namespace {

using namespace loomcell::testing;
using tv::testing::JpegFixture;

// ---- EXIF orientation walk over hand-made marker streams -------------------

std::vector<uint8_t> segment(uint8_t marker, const std::vector<uint8_t> &payload)
{
    size_t len = payload.size() + 2;
    std::vector<uint8_t> s {0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

std::vector<uint8_t> exifPayload(uint16_t orientation, bool bigEndian)
{
    auto u16 = [&](uint16_t v) {
        return bigEndian ? std::vector<uint8_t> {uint8_t(v >> 8), uint8_t(v)}
                         : std::vector<uint8_t> {uint8_t(v), uint8_t(v >> 8)};
    };
    std::vector<uint8_t> p {'E', 'x', 'i', 'f', 0, 0};
    auto add = [&](const std::vector<uint8_t> &b) { p.insert(p.end(), b.begin(), b.end()); };
    add(bigEndian ? std::vector<uint8_t> {'M', 'M'} : std::vector<uint8_t> {'I', 'I'});
    add(u16(42));
    add(bigEndian ? std::vector<uint8_t> {0, 0, 0, 8} : std::vector<uint8_t> {8, 0, 0, 0});
    add(u16(2)); // two entries: another tag first, then the orientation
    add(u16(0x010F));
    add(u16(2));
    add(bigEndian ? std::vector<uint8_t> {0, 0, 0, 1} : std::vector<uint8_t> {1, 0, 0, 0});
    add({0, 0, 0, 0});
    add(u16(0x0112));
    add(u16(3));
    add(bigEndian ? std::vector<uint8_t> {0, 0, 0, 1} : std::vector<uint8_t> {1, 0, 0, 0});
    add(u16(orientation));
    add({0, 0});
    return p;
}

std::vector<uint8_t> jpegStream(const std::vector<std::vector<uint8_t>> &segments)
{
    std::vector<uint8_t> data {0xFF, 0xD8};
    for (const auto &s : segments)
        data.insert(data.end(), s.begin(), s.end());
    std::vector<uint8_t> sos = segment(0xDA, {1, 2, 3});
    data.insert(data.end(), sos.begin(), sos.end());
    return data;
}

TEST(JpegOrientation, MarkerWalk)
{
    std::vector<uint8_t> xmp {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e'};
    struct Case
    {
        const char *tag;
        std::vector<uint8_t> data;
        int expected;
    };
    const Case cases[] = {
        {"little endian 6", jpegStream({segment(0xE1, exifPayload(6, false))}), 6},
        {"big endian 6", jpegStream({segment(0xE1, exifPayload(6, true))}), 6},
        {"big endian 8", jpegStream({segment(0xE1, exifPayload(8, true))}), 8},
        {"xmp block before exif", jpegStream({segment(0xE1, xmp), segment(0xE1, exifPayload(3, false))}), 3},
        {"value 9", jpegStream({segment(0xE1, exifPayload(9, false))}), 1},
        {"value 0", jpegStream({segment(0xE1, exifPayload(0, false))}), 1},
        {"exif beyond 64 KiB",
         jpegStream({std::vector<uint8_t> {0xFF, 0xFE, 0xFF, 0xFF}, std::vector<uint8_t>(65533, 'c'),
                     segment(0xE1, exifPayload(6, false))}),
         1},
        {"not a jpeg", std::vector<uint8_t> {0x89, 'P', 'N', 'G'}, 1},
        {"no exif", jpegStream({segment(0xE0, {'J', 'F', 'I', 'F', 0})}), 1},
        {"padding bytes before a marker",
         [] {
             std::vector<uint8_t> d {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
             auto s = segment(0xE1, exifPayload(5, false));
             d.insert(d.end(), s.begin() + 1, s.end());
             return d;
         }(),
         5},
        {"length below two", std::vector<uint8_t> {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, 1},
        {"truncated stream", std::vector<uint8_t> {0xFF, 0xD8, 0xFF}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(readJpegOrientation(c.data.data(), c.data.size()), c.expected);
    }
}

// Offsets and counts come from the file; none may lead outside it.
TEST(JpegOrientation, HostileOffsetsStayInside)
{
    // Payload bytes 10..13 hold the first IFD's offset, 14..15 its count.
    std::vector<uint8_t> farIfd = exifPayload(6, false);
    farIfd.at(10) = 0xF0;
    farIfd.at(11) = 0xFF;
    farIfd.at(12) = 0xFF;
    farIfd.at(13) = 0x7F;
    std::vector<uint8_t> hugeCount = exifPayload(6, false);
    hugeCount.at(14) = 0xFF;
    hugeCount.at(15) = 0xFF;
    hugeCount.resize(hugeCount.size() - 14); // the orientation entry is cut off
    for (const auto &payload : {farIfd, hugeCount}) {
        std::vector<uint8_t> data = jpegStream({segment(0xE1, payload)});
        EXPECT_EQ(readJpegOrientation(data.data(), data.size()), 1);
    }
}

// ---- the turns -------------------------------------------------------------

RgbaBitmap numbered(int w, int h)
{
    return makeBitmap(w, h, [w](int x, int y) { return Rgba {uint8_t(y * w + x), 0, 0, 255}; });
}

std::vector<int> numbers(const RgbaBitmap &b)
{
    std::vector<int> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            out.push_back(b.pixel(x, y)[0]);
    return out;
}

TEST(ImageTurns, MoveEveryPixelWhereItBelongs)
{
    RgbaBitmap a = numbered(3, 1);
    Rotate180(a);
    EXPECT_EQ(numbers(a), (std::vector<int> {2, 1, 0}));

    RgbaBitmap one = numbered(1, 3);
    MirrorHorizontal(one);
    EXPECT_EQ(numbers(one), (std::vector<int> {0, 1, 2}));

    // 3 x 2:  0 1 2 / 3 4 5
    RgbaBitmap cw = numbered(3, 2);
    RotateClockwise(cw);
    ASSERT_EQ(cw.width(), 2);
    ASSERT_EQ(cw.height(), 3);
    EXPECT_EQ(numbers(cw), (std::vector<int> {3, 0, 4, 1, 5, 2}));

    RgbaBitmap ccw = numbered(3, 2);
    RotateCounterClockwise(ccw);
    EXPECT_EQ(numbers(ccw), (std::vector<int> {2, 5, 1, 4, 0, 3}));

    RgbaBitmap m = numbered(4, 2);
    MirrorHorizontal(m);
    EXPECT_EQ(numbers(m), (std::vector<int> {3, 2, 1, 0, 7, 6, 5, 4}));
}

// A worker lends its recycled buffers to its next decodes and turns. The
// capacity must follow the pixels through moves, or a larger picture would
// be written into a smaller buffer (the sanitizer tree sees that).
TEST(ScratchBitmaps, OnlyABufferThatHoldsThePictureIsLentAgain)
{
    // A thread of its own: the spares are the thread's.
    std::thread([] {
        RgbaBitmap first;
        ASSERT_TRUE(first.allocateScratch(64, 64));
        const uint8_t *buffer = first.pixels();
        RgbaBitmap moved = std::move(first);
        RgbaBitmap other;
        other.swap(moved);
        other.recycle();
        EXPECT_TRUE(other.empty());

        RgbaBitmap same;
        ASSERT_TRUE(same.allocateScratch(64, 60));
        EXPECT_EQ(same.pixels(), buffer) << "a picture that fits takes the spare";
        std::memset(same.pixels(), 7, same.sizeInBytes());
        same.recycle();

        RgbaBitmap larger;
        ASSERT_TRUE(larger.allocateScratch(64, 65));
        EXPECT_NE(larger.pixels(), buffer);
        std::memset(larger.pixels(), 7, larger.sizeInBytes());

        RgbaBitmap small;
        ASSERT_TRUE(small.allocateScratch(16, 16));
        EXPECT_NE(small.pixels(), buffer) << "a small picture would hold a large buffer";

        // The larger one goes back beside the first; both are lent again.
        larger.recycle();
        RgbaBitmap a, b;
        ASSERT_TRUE(a.allocateScratch(64, 65));
        ASSERT_TRUE(b.allocateScratch(64, 64));
        EXPECT_EQ(b.pixels(), buffer);
        std::memset(a.pixels(), 1, a.sizeInBytes());
        std::memset(b.pixels(), 1, b.sizeInBytes());
    }).join();
}

// ---- loading ---------------------------------------------------------------

class ImageLoading : public ::testing::Test
{
protected:
    std::string dir = tv::testing::makeTempDir("img");
};

// Which stored quadrant each upright corner shows, for every orientation.
TEST_F(ImageLoading, ExifOrientationsOneToEightComeOutUpright)
{
    using tv::testing::Rgb;
    const Rgb TL = tv::testing::kTopLeft, TR = tv::testing::kTopRight, BL = tv::testing::kBottomLeft,
              BR = tv::testing::kBottomRight;
    struct Case
    {
        int orientation;
        bool swapsAxes;
        Rgb topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {1, false, TL, TR, BL, BR}, {2, false, TR, TL, BR, BL}, {3, false, BR, BL, TR, TL}, {4, false, BL, BR, TL, TR},
        {5, true, TL, BL, TR, BR},  {6, true, BL, TL, BR, TR},  {7, true, BR, TR, BL, TL},  {8, true, TR, BR, TL, BL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        JpegFixture fixture;
        fixture.width = 64;
        fixture.height = 48;
        fixture.orientation = c.orientation;
        std::string path = dir + "/o" + std::to_string(c.orientation) + ".jpg";
        ASSERT_TRUE(tv::testing::writeJpegFixture(path, fixture));
        EXPECT_EQ(ReadJpegOrientation(path), c.orientation);

        RgbaBitmap image;
        LoadedImageInfo info;
        ASSERT_TRUE(LoadImageRgba(image, path, {}, &info));
        EXPECT_EQ(info.decoded.width, 64);
        EXPECT_EQ(info.decoded.height, 48);
        EXPECT_EQ(image.width(), c.swapsAxes ? 48 : 64);
        EXPECT_EQ(image.height(), c.swapsAxes ? 64 : 48);
        const int w = image.width(), h = image.height();
        auto near = [](Rgba got, Rgb want) {
            return channelDistance(got, Rgba {want[0], want[1], want[2], 255}) <= 12;
        };
        EXPECT_TRUE(near(pixelAt(image, 4, 4), c.topLeft));
        EXPECT_TRUE(near(pixelAt(image, w - 5, 4), c.topRight));
        EXPECT_TRUE(near(pixelAt(image, 4, h - 5), c.bottomLeft));
        EXPECT_TRUE(near(pixelAt(image, w - 5, h - 5), c.bottomRight));
    }
}

TEST_F(ImageLoading, PngGoesThroughStbAndKeepsItsPixels)
{
    RgbaBitmap source = makeBitmap(5, 3, [](int x, int y) {
        return Rgba {uint8_t(x * 50), uint8_t(y * 80), 7, uint8_t(100 + x)};
    });
    ASSERT_TRUE(writePng(dir + "/a.png", source));
    RgbaBitmap image;
    LoadedImageInfo info;
    ASSERT_TRUE(LoadImageRgba(image, dir + "/a.png", {}, &info));
    EXPECT_EQ(info.orientation, 1);
    ASSERT_EQ(image.width(), 5);
    ASSERT_EQ(image.height(), 3);
    EXPECT_EQ(std::memcmp(image.pixels(), source.pixels(), source.sizeInBytes()), 0);
}

TEST_F(ImageLoading, FailuresLeaveNoPixels)
{
    std::vector<uint8_t> junk {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    ASSERT_TRUE(tv::testing::writeFile(dir + "/junk.jpg", junk));
    RgbaBitmap image = solidBitmap(2, 2, {1, 2, 3, 4});
    for (const std::string &path : {dir + "/junk.jpg", dir + "/missing.png", dir, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(LoadImageRgba(image, path));
        EXPECT_TRUE(image.empty());
    }
}

// A JPEG that libjpeg-turbo refuses is a photo that cannot be loaded: it
// never reaches stb, whose JPEG decoder indexes out of bounds on some of
// these (a sanitizer tree catches that). One it decodes with only a warning
// is loaded whole, as the host shows it.
TEST_F(ImageLoading, DamagedJpegsAreRefusedOrLoadWhole)
{
    const std::string good = dir + "/good.jpg";
    ASSERT_TRUE(tv::testing::writeFile(good, tv::testing::undamagedJpeg()));
    RgbaBitmap image;
    ASSERT_TRUE(LoadImageRgba(image, good));
    EXPECT_EQ(image.width(), tv::testing::kDamagedJpegWidth);
    std::vector<tv::testing::DamagedJpeg> rows = tv::testing::damagedJpegs();
    rows.push_back({"broken pixels after a readable header", tv::testing::brokenPixelsJpeg()});
    for (const tv::testing::DamagedJpeg &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string path = dir + "/damaged.jpg";
        ASSERT_TRUE(tv::testing::writeFile(path, row.bytes));
        for (PixelSize need : {PixelSize {0, 0}, PixelSize {8, 6}}) {
            image = solidBitmap(2, 2, {1, 2, 3, 4});
            if (LoadImageRgba(image, path, [&](PixelSize) { return need; })) {
                EXPECT_EQ(image.width(), tv::testing::kDamagedJpegWidth / (need.width ? 8 : 1));
                EXPECT_EQ(image.height(), tv::testing::kDamagedJpegHeight / (need.width ? 8 : 1));
            } else {
                EXPECT_TRUE(image.empty());
            }
            // The page worker's decompressor must not keep the failure.
            EXPECT_TRUE(LoadImageRgba(image, good, [&](PixelSize) { return need; }));
        }
    }
    const std::string broken = dir + "/broken.jpg";
    ASSERT_TRUE(tv::testing::writeFile(broken, tv::testing::brokenPixelsJpeg()));
    EXPECT_FALSE(LoadImageRgba(image, broken));
    for (const tv::testing::DamagedJpeg &row : tv::testing::warningJpegs()) {
        SCOPED_TRACE(row.tag);
        ASSERT_TRUE(tv::testing::writeFile(dir + "/warning.jpg", row.bytes));
        EXPECT_TRUE(LoadImageRgba(image, dir + "/warning.jpg"));
        EXPECT_EQ(image.width(), tv::testing::kDamagedJpegWidth);
    }
    // Fill bytes before the start marker: stb would take this for a JPEG,
    // libjpeg-turbo does not.
    std::vector<uint8_t> filled = tv::testing::undamagedJpeg();
    filled.insert(filled.begin(), 0xFF);
    ASSERT_TRUE(tv::testing::writeFile(dir + "/filled.jpg", filled));
    EXPECT_FALSE(LoadImageRgba(image, dir + "/filled.jpg"));
}

// stb grew its image data by each IDAT's stated length and copied from a
// null pointer for an empty first IDAT; the chunks are checked first.
TEST_F(ImageLoading, PngChunksAreCheckedBeforeStbSeesThem)
{
    RgbaBitmap image;
    const std::string path = dir + "/chunks.png";
    ASSERT_TRUE(tv::testing::writeFile(path, tv::testing::smallRgbPng(4, 3, 2, true)));
    ASSERT_TRUE(LoadImageRgba(image, path)) << "an empty IDAT among others holds nothing";
    ASSERT_EQ(image.width(), 4);
    EXPECT_EQ(pixelAt(image, 1, 2), (Rgba {40, 120, 90, 255}));

    std::vector<uint8_t> hugeIdat = tv::testing::smallRgbPng(4, 3);
    hugeIdat[33] = 0x7F; // the first IDAT's length: 2^31-1 and more
    struct Row
    {
        const char *tag;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"zero-length IDAT only", tv::testing::pngZeroLengthIdat()},
        {"text chunk of 2^31-1 bytes in 48", tv::testing::pngTextChunkLength2GB()},
        {"IDAT claiming gigabytes", hugeIdat},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        ASSERT_TRUE(tv::testing::writeFile(path, row.bytes));
        rusage before {}, after {};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(LoadImageRgba(image, path));
        getrusage(RUSAGE_SELF, &after);
        EXPECT_TRUE(image.empty());
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    }
}

// Deterministic mutants of PNG seeds, mostly in their chunk headers, through
// stb: none may crash or touch memory outside its buffers (the sanitizer
// tree), and what loads has a sane size.
TEST_F(ImageLoading, PngHeaderFuzz)
{
    const std::vector<std::vector<uint8_t>> seeds = {
        tv::testing::smallRgbPng(5, 4, 3),
        tv::testing::smallRgbPng(3, 2, 1, true),
        tv::testing::pngZeroLengthIdat(),
        tv::testing::pngTextChunkLength2GB(),
    };
    for (size_t s = 0; s < seeds.size(); ++s) {
        SCOPED_TRACE(s);
        tv::testing::Mutator mutator(0xF0220000u + uint32_t(s), 96);
        for (int i = 0; i < 500; ++i) {
            SCOPED_TRACE(i);
            // A new file each time: truncating one in place waits for the
            // disk on some file systems.
            const std::string path = dir + "/fuzz" + std::to_string(s) + "_" + std::to_string(i) + ".png";
            ASSERT_TRUE(tv::testing::writeFile(path, mutator.mutate(seeds[s])));
            RgbaBitmap image;
            if (LoadImageRgba(image, path)) {
                EXPECT_TRUE(tv::imageDimensionsAcceptable(image.width(), image.height()));
            }
        }
    }
}

// stb decoded CMYK JPEGs before JPEGs became libjpeg-turbo's alone; they
// keep stb's reading: Adobe's inverted inks, each channel ink times black.
TEST_F(ImageLoading, CmykJpegsKeepTheirColours)
{
    const int w = 32, h = 16;
    const uint8_t ink[4] = {200, 120, 40, 180}; // as stored, inverted
    std::vector<uint8_t> cmyk(size_t(w) * h * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = ink[i % 4];
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, cmyk.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    ASSERT_TRUE(tv::testing::writeFile(dir + "/cmyk.jpg", bytes));
    for (PixelSize need : {PixelSize {0, 0}, PixelSize {4, 2}}) {
        RgbaBitmap image;
        ASSERT_TRUE(LoadImageRgba(image, dir + "/cmyk.jpg", [&](PixelSize) { return need; }));
        auto times = [](int a, int b) { return uint8_t((a * b + 127) / 255); };
        EXPECT_LE(channelDistance(pixelAt(image, image.width() / 2, image.height() / 2),
                                  {times(ink[0], ink[3]), times(ink[1], ink[3]), times(ink[2], ink[3]), 255}),
                  3);
    }
}

// A header may claim any size; the decoders must refuse before allocating.
TEST_F(ImageLoading, HugeDimensionsAreRefused)
{
    RgbaBitmap small = solidBitmap(16, 16, {9, 9, 9, 255});
    ASSERT_TRUE(writeJpeg(dir + "/s.jpg", small));
    std::vector<uint8_t> jpeg = tv::testing::readFile(dir + "/s.jpg");
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA; // height 60000
            jpeg[i + 6] = 0x60;
            jpeg[i + 7] = 0xEA; // width 60000
            jpeg[i + 8] = 0x60;
            break;
        }
    }
    ASSERT_TRUE(tv::testing::writeFile(dir + "/huge.jpg", jpeg));
    ASSERT_TRUE(writePng(dir + "/s.png", small));
    std::vector<uint8_t> png = tv::testing::readFile(dir + "/s.png");
    png[16] = 0; // IHDR width and height, 60000 each
    png[17] = 0;
    png[18] = 0xEA;
    png[19] = 0x60;
    png[20] = 0;
    png[21] = 0;
    png[22] = 0xEA;
    png[23] = 0x60;
    ASSERT_TRUE(tv::testing::writeFile(dir + "/huge.png", png));
    for (const char *name : {"/huge.jpg", "/huge.png"}) {
        SCOPED_TRACE(name);
        RgbaBitmap image;
        EXPECT_FALSE(LoadImageRgba(image, dir + name));
    }
}

TEST_F(ImageLoading, ScaledDecodeStillCoversWhatIsNeeded)
{
    RgbaBitmap source = solidBitmap(400, 300, {200, 100, 50, 255});
    ASSERT_TRUE(writeJpeg(dir + "/big.jpg", source, 90));
    struct Case
    {
        const char *tag;
        PixelSize need;
        PixelSize expected;
    };
    const Case cases[] = {
        {"an eighth", {50, 30}, {50, 38}}, {"a quarter", {51, 30}, {100, 75}}, {"a half", {150, 150}, {200, 150}},
        {"full", {201, 10}, {400, 300}},   {"no hint", {0, 0}, {400, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        RgbaBitmap image;
        LoadedImageInfo info;
        ASSERT_TRUE(LoadImageRgba(
            image, dir + "/big.jpg", [&](PixelSize) { return c.need; }, &info));
        EXPECT_EQ(info.decoded.width, c.expected.width);
        EXPECT_EQ(info.decoded.height, c.expected.height);
        EXPECT_LE(channelDistance(pixelAt(image, image.width() / 2, image.height() / 2), {200, 100, 50, 255}), 3);
    }
    // Scaling that would make a nearly square photo square would change how
    // its cell turns it; such scales are not used.
    ASSERT_TRUE(writeJpeg(dir + "/nearly.jpg", solidBitmap(1000, 999, {1, 2, 3, 255}), 80));
    RgbaBitmap image;
    LoadedImageInfo info;
    ASSERT_TRUE(LoadImageRgba(
        image, dir + "/nearly.jpg",
        [](PixelSize) {
            return PixelSize {100, 100};
        },
        &info));
    EXPECT_GT(info.decoded.width, info.decoded.height);
}

// ---- resizing (stb_image_resize v1, clamped edges) -------------------------

TEST(ResizeRgba, ExpectedPixels)
{
    // A solid picture stays solid, up or down, at every pixel.
    for (PixelSize to : {PixelSize {17, 5}, PixelSize {3, 40}, PixelSize {1, 1}}) {
        RgbaBitmap b = solidBitmap(9, 9, {10, 120, 240, 255});
        ASSERT_TRUE(ResizeRgba(b, to.width, to.height));
        ASSERT_EQ(b.width(), to.width);
        ASSERT_EQ(b.height(), to.height);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                ASSERT_EQ(pixelAt(b, x, y), (Rgba {10, 120, 240, 255})) << x << "," << y;
    }
    // Quarter-size of four 12-pixel blocks: the corner pixels of the result
    // lie far enough inside their blocks that the filter (8 source pixels
    // wide on each side at this factor) reads their block only; tolerance 1
    // for rounding.
    RgbaBitmap blocks = makeBitmap(24, 24, [](int x, int y) {
        return ((x / 12) + (y / 12)) % 2 ? Rgba {250, 250, 250, 255} : Rgba {10, 10, 10, 255};
    });
    ASSERT_TRUE(ResizeRgba(blocks, 6, 6));
    EXPECT_LE(channelDistance(pixelAt(blocks, 0, 0), {10, 10, 10, 255}), 1);
    EXPECT_LE(channelDistance(pixelAt(blocks, 5, 0), {250, 250, 250, 255}), 1);
    EXPECT_LE(channelDistance(pixelAt(blocks, 0, 5), {250, 250, 250, 255}), 1);
    EXPECT_LE(channelDistance(pixelAt(blocks, 5, 5), {10, 10, 10, 255}), 1);
    // Across the boundary the values pass from one block to the other.
    EXPECT_GT(pixelAt(blocks, 3, 0)[0], pixelAt(blocks, 2, 0)[0]);
    // Clamped edges: upscaling a left-dark, right-light picture keeps the
    // outer columns at their own colour instead of fading toward black.
    RgbaBitmap edge = makeBitmap(4, 1, [](int x, int) {
        return x < 2 ? Rgba {40, 40, 40, 255} : Rgba {200, 200, 200, 255};
    });
    ASSERT_TRUE(ResizeRgba(edge, 16, 1));
    EXPECT_LE(channelDistance(pixelAt(edge, 0, 0), {40, 40, 40, 255}), 1);
    EXPECT_LE(channelDistance(pixelAt(edge, 15, 0), {200, 200, 200, 255}), 1);
}

// Transparent pixels of a frame must not lend their colour to their
// neighbours: the alpha channel weighs the colours while filtering.
TEST(ResizeRgba, TransparentColourDoesNotBleed)
{
    RgbaBitmap b = makeBitmap(2, 1, [](int x, int) { return x == 0 ? Rgba {255, 0, 0, 0} : Rgba {0, 0, 255, 255}; });
    ASSERT_TRUE(ResizeRgba(b, 1, 1));
    Rgba p = pixelAt(b, 0, 0);
    EXPECT_LE(p[0], 2);
    EXPECT_GE(p[2], 253);
    EXPECT_NEAR(p[3], 128, 2);
}

TEST(ResizeRgba, AbsurdSizeLeavesTheImage)
{
    RgbaBitmap b = solidBitmap(1, 3, {1, 2, 3, 4});
    EXPECT_FALSE(ResizeRgba(b, 1000, 40000));
    EXPECT_FALSE(ResizeRgba(b, 0, 5));
    EXPECT_EQ(b.width(), 1);
    EXPECT_EQ(b.height(), 3);
}

// ---- page encoding ---------------------------------------------------------

TEST(SavePageJpeg, QualityChoosesChromaAndFailuresAreReported)
{
    std::string dir = tv::testing::makeTempDir("enc");
    RgbaBitmap page = makeBitmap(64, 32, [](int x, int) {
        return x < 32 ? Rgba {200, 30, 30, 255} : Rgba {30, 30, 200, 255};
    });
    struct Case
    {
        int quality;
        int subsampling;
    };
    for (Case c : {Case {95, TJSAMP_444}, Case {91, TJSAMP_444}, Case {90, TJSAMP_420}, Case {50, TJSAMP_420}}) {
        SCOPED_TRACE(c.quality);
        std::string path = dir + "/q" + std::to_string(c.quality) + ".jpg";
        ASSERT_TRUE(SavePageJpeg(page, path, c.quality));
        EXPECT_EQ(jpegSubsampling(path), c.subsampling);
        RgbaBitmap back = readJpeg(path);
        ASSERT_EQ(back.width(), 64);
        EXPECT_LE(channelDistance(pixelAt(back, 8, 8), {200, 30, 30, 255}), 8);
        EXPECT_LE(channelDistance(pixelAt(back, 56, 8), {30, 30, 200, 255}), 8);
    }
    // A quality libjpeg-turbo refuses still gets a page, from the fallback.
    ASSERT_TRUE(SavePageJpeg(page, dir + "/q0.jpg", 0));
    EXPECT_EQ(readJpeg(dir + "/q0.jpg").width(), 64);
    EXPECT_FALSE(SavePageJpeg(page, dir + "/no/such/folder/p.jpg", 95));
}

} // namespace
} // namespace loomcell
