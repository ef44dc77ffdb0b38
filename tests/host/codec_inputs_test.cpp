// The codecs over damaged and crafted headers: PNG chunks whose stated length
// is far past the file, JPEGs that decode with only a warning, and a fuzz run
// over PNG and JPEG headers (run in the AddressSanitizer tree as well).

#include "common/image_limits.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_metadata.h"
#include "platform/codecs/image_reader.h"

#include "image_loader.h" // loomcell's

#include "support/damaged_jpegs.h"
#include "support/damaged_pngs.h"
#include "support/fixtures.h"
#include "support/mutations.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

using namespace tv::codecs;
using namespace tv::testing;

namespace {

long peakResidentKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Everything a file meets in the host: the header read and the decode at
// full and at a small size.
bool openAndDecode(const std::vector<uint8_t> &bytes, DecodedImage &image)
{
    std::unique_ptr<ImageReader> reader = openImageReader(bytes);
    if (!reader)
        return false;
    const FrameInfo info = reader->info();
    EXPECT_TRUE(tv::imageDimensionsAcceptable(info.width, info.height));
    if (!decodeScaledUpright(*reader, 16, 16, image))
        return false;
    EXPECT_GT(image.width, 0u);
    EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height * 4);
    return true;
}

std::vector<uint8_t> withChunkLengthAt(std::vector<uint8_t> png, size_t at, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        png[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    return png;
}

} // namespace

// A chunk that claims more than the file holds once cost what it claimed:
// 2 GB for 48 bytes, on every open.
TEST(PngChunkLengths, AreCheckedAgainstTheFileBeforeLibpngSeesThem)
{
    const std::vector<uint8_t> good = smallRgbPng(4, 3);
    const size_t firstIdat = 8 + 25; // after the signature and the header
    std::vector<uint8_t> exifFirst = smallRgbPng(4, 3);
    const std::vector<uint8_t> exif = pngFromChunks({{"eXIf", {'M', 'M', 0, 42}}});
    exifFirst.insert(exifFirst.begin() + ptrdiff_t(firstIdat), exif.begin() + 8, exif.end());
    struct Row
    {
        const char *tag;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"text chunk of 2^31-1 bytes in 48", pngTextChunkLength2GB()},
        {"EXIF chunk of 2^31-1 bytes before the image data", withChunkLengthAt(exifFirst, firstIdat, 0x7FFFFFFF)},
        {"image data of 2^31-1 bytes", withChunkLengthAt(good, firstIdat, 0x7FFFFFFF)},
        {"length over the format's own limit", withChunkLengthAt(good, firstIdat, 0xFFFFFFF0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const long before = peakResidentKb();
        DecodedImage image;
        EXPECT_FALSE(openAndDecode(row.bytes, image));
        EXPECT_LT(peakResidentKb() - before, 64 * 1024) << "kilobytes more at the peak";
    }
    DecodedImage image;
    ASSERT_TRUE(openAndDecode(good, image));
    EXPECT_EQ(image.width, 4u);
}

// Text chunks are skipped unread (nothing here reads them), and a real one
// leaves the picture as it was.
TEST(PngChunkLengths, PngsWithTextAndEmptyImageDataStillDecode)
{
    std::vector<uint8_t> withText = smallRgbPng(4, 3, 2, true);
    const std::vector<uint8_t> text = pngFromChunks({{"tEXt", {'k', 0, 'v'}}, {"zTXt", {'k', 0, 0, 0x78, 0x9C}}});
    withText.insert(withText.begin() + 33, text.begin() + 8, text.end());
    const std::string dir = makeTempDir("png");
    ASSERT_TRUE(writeFile(dir + "/plain.png", smallRgbPng(4, 3)));
    ASSERT_TRUE(writeFile(dir + "/text.png", withText));
    DecodedImage plain, decoded;
    ASSERT_TRUE(DecodeImageRgba(dir + "/plain.png", 0, plain));
    ASSERT_TRUE(DecodeImageRgba(dir + "/text.png", 0, decoded));
    EXPECT_EQ(decoded.pixels, plain.pixels);
    EXPECT_EQ(decoded.pixels[4 * 1], 40); // (x * 40, y * 60, 90) at x = 1
    // An empty IDAT and nothing else is no picture, and no fault.
    EXPECT_FALSE(openAndDecode(pngZeroLengthIdat(), decoded));
}

// libjpeg-turbo keeps the whole picture through these warnings; the host
// shows it at its stated size, as loomcell prints it.
TEST(WarningJpegs, DecodeWhole)
{
    DecodedImage undamaged;
    ASSERT_TRUE(openAndDecode(undamagedJpeg(), undamaged));
    for (const DamagedJpeg &row : warningJpegs()) {
        SCOPED_TRACE(row.tag);
        std::unique_ptr<ImageReader> reader = openImageReader(row.bytes);
        ASSERT_TRUE(reader);
        DecodedImage image;
        ASSERT_TRUE(decodeScaledUpright(*reader, kDamagedJpegWidth, kDamagedJpegHeight, image));
        EXPECT_EQ(image.width, uint32_t(kDamagedJpegWidth));
        EXPECT_EQ(image.height, uint32_t(kDamagedJpegHeight));
    }
}

// What shows is what prints: the host's decoder and loomcell's give the same
// pixels for these, at full size and DCT-scaled to a half.
TEST(WarningJpegs, TheHostAndLoomcellDecodeThemAlike)
{
    const std::string dir = makeTempDir("warning");
    std::vector<DamagedJpeg> rows = warningJpegs();
    rows.push_back({"undamaged", undamagedJpeg()});
    for (const DamagedJpeg &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string path = dir + "/photo.jpg";
        ASSERT_TRUE(writeFile(path, row.bytes));
        for (uint32_t scale : {1u, 2u}) {
            SCOPED_TRACE(scale);
            const uint32_t w = kDamagedJpegWidth / scale, h = kDamagedJpegHeight / scale;
            std::unique_ptr<ImageReader> reader = openImageReader(path);
            ASSERT_TRUE(reader);
            DecodedImage shown;
            ASSERT_TRUE(decodeUprightCovering(*reader, w, h, shown));
            loomcell::RgbaBitmap printed;
            ASSERT_TRUE(loomcell::LoadImageRgba(printed, path, [&](loomcell::PixelSize) {
                return loomcell::PixelSize {int(w), int(h)};
            }));
            ASSERT_EQ(shown.width, w);
            ASSERT_EQ(uint32_t(printed.width()), w);
            ASSERT_EQ(uint32_t(printed.height()), h);
            EXPECT_EQ(std::memcmp(shown.pixels.data(), printed.pixels(), shown.pixels.size()), 0);
        }
    }
    const std::string broken = dir + "/broken.jpg";
    ASSERT_TRUE(writeFile(broken, brokenPixelsJpeg()));
    loomcell::RgbaBitmap printed;
    EXPECT_FALSE(loomcell::LoadImageRgba(printed, broken));
}

// A header that reads, with pixels that do not: opening answers the size,
// decoding fails (and the import marks the photo for it).
TEST(BrokenPixelsJpeg, OpensButDoesNotDecode)
{
    const std::vector<uint8_t> broken = brokenPixelsJpeg();
    std::unique_ptr<ImageReader> reader = openImageReader(broken);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().width, uint32_t(kBrokenPixelsJpegWidth));
    DecodedImage image;
    EXPECT_FALSE(decodeScaledUpright(*reader, 64, 48, image));
}

// Deterministic mutants of PNG and JPEG seeds, mostly inside their headers:
// none may crash, hang, read or write out of bounds (the AddressSanitizer
// tree) or answer a size over the cap.
TEST(CodecFuzz, PngAndJpegHeaders)
{
    ImageFixture withProfile;
    withProfile.format = FixtureFormat::Png;
    withProfile.width = 12;
    withProfile.height = 8;
    withProfile.transparentQuadrant = true;
    withProfile.iccProfile = systemIccProfile("colord/AdobeRGB1998.icc");
    const std::string fixturePng = makeTempDir("fuzz") + "/fixture.png";
    ASSERT_TRUE(writeImageFixture(fixturePng, withProfile));
    ImageFixture exifJpeg;
    exifJpeg.width = 40;
    exifJpeg.height = 24;
    exifJpeg.orientation = 6;
    exifJpeg.exifThumbnail = true;
    const std::string fixtureJpeg = makeTempDir("fuzz") + "/fixture.jpg";
    ASSERT_TRUE(writeImageFixture(fixtureJpeg, exifJpeg));

    struct Seed
    {
        const char *tag;
        std::vector<uint8_t> bytes;
        size_t focus; // where the headers end, roughly
    };
    std::vector<Seed> seeds = {
        {"small PNG", smallRgbPng(5, 4, 2), 80},
        {"PNG with a profile and transparency", readFile(fixturePng), 400},
        {"text chunk of 2^31-1 bytes", pngTextChunkLength2GB(), 48},
        {"zero-length IDAT", pngZeroLengthIdat(), 57},
        {"baseline JPEG", undamagedJpeg(), 640},
        {"JPEG with EXIF and a thumbnail", readFile(fixtureJpeg), 1200},
        {"JPEG stating 65000 x 65000", withStatedSize(undamagedJpeg(), 65000, 65000), 640},
    };
    for (DamagedJpeg &row : warningJpegs())
        seeds.push_back({"JPEG with a warning", std::move(row.bytes), 640});

    // The header read of the import (the metadata library) sees every
    // tenth mutant, each in a file of its own.
    initializeMetadataLibrary();
    const std::string dir = makeTempDir("fuzz");
    constexpr int kMutantsPerSeed = 2000;
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed.tag);
        ASSERT_FALSE(seed.bytes.empty());
        Mutator mutator(0x5EED0000u + uint32_t(seed.bytes.size()), seed.focus);
        for (int i = 0; i < kMutantsPerSeed; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> mutant = mutator.mutate(seed.bytes);
            DecodedImage image;
            openAndDecode(mutant, image);
            if (i % 10 != 0)
                continue;
            const std::string path = dir + "/" + std::to_string(&seed - seeds.data()) + "_" + std::to_string(i);
            ASSERT_TRUE(writeFile(path, mutant));
            if (std::optional<ImageMetadata> meta = readImageMetadata(path)) {
                EXPECT_TRUE((meta->width == 0 && meta->height == 0)
                            || tv::imageDimensionsAcceptable(meta->width, meta->height));
            }
        }
    }
}
