/*
 * Calls getThumbnail and getResizedJpeg on the thumbnail channel with generated image files and
 * checks the pictures that come back. Each test writes its fixtures to a temporary directory,
 * sends the path and sizes through a HostHarness, and passes the reply to inspect(), which reads
 * format and dimensions from the encoded bytes. The tests fix how pictures fit their limits, when
 * a reply is PNG and when JPEG, what quality values mean, and what is returned for files that
 * cannot be decoded. Bad arguments must give a null value and unknown method names a
 * not-implemented reply.
 */
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>

using namespace tv::channels;
using namespace tv::testing;

namespace {

// Builds the argument map of a call. Keys become encodable strings, and a key given twice keeps
// its last value.
EncodableValue args(std::initializer_list<std::pair<const char *, EncodableValue>> items)
{
    EncodableMap map;
    for (const auto &[key, value] : items)
        map[EncodableValue(key)] = value;
    return EncodableValue(std::move(map));
}

// Kind None stands for a null reply, for fewer than 8 bytes and for an unknown format alike, so a
// test that expects null has to check for it separately. The subsampling stays -1 unless a JPEG
// header was read.
struct Picture
{
    enum Kind { None, Jpeg, Png } kind = None;
    int width = 0;
    int height = 0;
    int subsampling = -1;
};

// What came back, read with the libraries directly.
Picture inspect(const ChannelReply &reply)
{
    Picture picture;
    const auto *bytes = reply.value.getIf<std::vector<uint8_t>>();
    if (!bytes || bytes->size() < 8)
        return picture;
    // FF D8 opens every JPEG. Only the header is read, no pixels, and the kind is set only if that
    // succeeds, so bytes with a broken header still count as None.
    if ((*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8) {
        tjhandle tj = tjInitDecompress();
        int colourspace = 0;
        if (tjDecompressHeader3(tj, bytes->data(), bytes->size(), &picture.width, &picture.height, &picture.subsampling,
                                &colourspace)
            == 0)
            picture.kind = Picture::Jpeg;
        tjDestroy(tj);
    } else if (std::memcmp(bytes->data(), "\x89PNG", 4) == 0 && bytes->size() >= 24) {
        // PNG stores its numbers with the highest byte first: 00 00 01 F4 is 500. The width starts
        // at byte 16, after the 8-byte signature and the length and type of the first chunk, and
        // the height at 20, which is why at least 24 bytes are required.
        auto be32 = [&](size_t at) {
            return int((*bytes)[at] << 24 | (*bytes)[at + 1] << 16 | (*bytes)[at + 2] << 8 | (*bytes)[at + 3]);
        };
        picture.kind = Picture::Png;
        picture.width = be32(16);
        picture.height = be32(20);
    }
    return picture;
}

// A failed write is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then goes on with a path that may not exist.
std::string writeFixture(const std::string &dir, const std::string &name, const ImageFixture &recipe)
{
    std::string path = dir + "/" + name + fixtureExtension(recipe.format);
    EXPECT_TRUE(writeImageFixture(path, recipe)) << name;
    return path;
}

// A JPEG that no decoder here reads (lossless SOF3, which libjpeg-turbo does
// not support) but whose EXIF block carries a 16 x 12 thumbnail: what a
// camera RAW file looks like to the codecs.
std::string writeUndecodableWithPreview(const std::string &dir, int orientation)
{
    ImageFixture recipe;
    recipe.width = 320;
    recipe.height = 240;
    recipe.orientation = orientation;
    recipe.exifThumbnail = true;
    // The orientation is part of the name, so that fixtures for several orientations can share a
    // directory.
    std::string path = writeFixture(dir, "raw" + std::to_string(orientation), recipe);
    std::vector<uint8_t> bytes = readFile(path);
    // Walk the top-level segments: the thumbnail inside APP1 has an SOF0 of
    // its own that must stay.
    size_t at = 2;
    // Starts behind the two-byte start marker. A segment's length field counts itself but not the
    // two marker bytes, hence the extra 2: a length of 00 10 moves on by 18. APP1 is passed over
    // as a whole, together with the thumbnail inside it.
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        uint8_t marker = bytes[at + 1];
        // C0 marks a baseline frame and C3 a lossless one. Changing this single byte makes the
        // main picture undecodable while the EXIF block stays intact.
        if (marker == 0xC0) {
            bytes[at + 1] = 0xC3;
            break;
        }
        at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
    }
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
}

} // namespace

TEST(ThumbnailChannel, GetThumbnailFitsTheScaledBox)
{
    std::string dir = makeTempDir("thumb");
    ImageFixture photo;
    photo.width = 1000;
    photo.height = 800;
    std::string path = writeFixture(dir, "photo", photo);
    ImageFixture turned = photo;
    // Orientation 6 means that the picture is shown turned by a quarter, so the stored 1000 x 800
    // pixels are 800 x 1000 when upright.
    turned.orientation = 6;
    std::string turnedPath = writeFixture(dir, "turned", turned);
    struct Row
    {
        const char *tag;
        std::string path;
        EncodableValue scale; // null: not sent
        int wantWidth, wantHeight;
    };
    // The 300 x 200 box is multiplied by the scale and the picture fitted inside it with its
    // proportions kept. At scale 2 the box is 600 x 400 and the height decides: 400/800 is a half,
    // so 500 x 400. At 1.5 the box is 450 x 300, which gives 375 x 300. The turned picture fits
    // the 600 x 400 box at 400/1000, so it comes out 320 x 400.
    const Row rows[] = {
        {"scale 2 fits 600 x 400", path, EncodableValue(2.0), 500, 400},
        {"scale sent as an int", path, EncodableValue(int32_t(2)), 500, 400},
        {"scale 0 counts as 1", path, EncodableValue(0.0), 250, 200},
        {"a negative scale counts as 1", path, EncodableValue(-3.0), 250, 200},
        {"no scale", path, EncodableValue(), 250, 200},
        {"scale 1.5 rounds the box", path, EncodableValue(1.5), 375, 300},
        {"a 64-bit scale is not a scale", path, EncodableValue(int64_t(2)), 250, 200},
        {"the box is in upright terms", turnedPath, EncodableValue(2.0), 320, 400},
    };
    HostHarness host;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EncodableMap map {{EncodableValue("path"), EncodableValue(row.path)},
                          {EncodableValue("width"), EncodableValue(int32_t(300))},
                          {EncodableValue("height"), EncodableValue(int32_t(200))}};
        // An absent scale is left out of the map altogether, not sent as a null value.
        if (!row.scale.isNull())
            map[EncodableValue("scale")] = row.scale;
        ChannelReply reply = host.call("thumbnail_channel", "getThumbnail", EncodableValue(map));
        ASSERT_TRUE(reply.isValue());
        Picture picture = inspect(reply);
        ASSERT_EQ(picture.kind, Picture::Jpeg);
        EXPECT_EQ(picture.width, row.wantWidth);
        EXPECT_EQ(picture.height, row.wantHeight);
        EXPECT_EQ(picture.subsampling, TJSAMP_420) << "thumbnails use the default subsampling";
    }
}

TEST(ThumbnailChannel, GetResizedJpeg)
{
    std::string dir = makeTempDir("resized");
    ImageFixture photo;
    photo.width = 1000;
    photo.height = 800;
    std::string path = writeFixture(dir, "photo", photo);
    ImageFixture turned;
    turned.width = 600;
    turned.height = 400;
    turned.orientation = 8;
    std::string turnedPath = writeFixture(dir, "turned", turned);
    HostHarness host;
    // Leaves the quality out of the map when it is null, so that the default can be tested.
    auto resized = [&](const std::string &p, int32_t maxEdge, const EncodableValue &quality) {
        EncodableMap map {{EncodableValue("path"), EncodableValue(p)},
                          {EncodableValue("maxEdge"), EncodableValue(maxEdge)}};
        if (!quality.isNull())
            map[EncodableValue("quality")] = quality;
        return host.call("thumbnail_channel", "getResizedJpeg", EncodableValue(map));
    };
    struct Row
    {
        const char *tag;
        std::string path;
        int32_t maxEdge;
        int wantWidth, wantHeight;
    };
    // The longer edge is brought down to maxEdge and the other follows in proportion. The turned
    // file is 400 x 600 when upright, so a limit of 160 gives 400 * 160 / 600 = 106.7, rounded to
    // 107. With maxEdge 1 the short edge would be 0.8 and still comes out as one pixel.
    const Row rows[] = {
        {"long edge limited", path, 500, 500, 400},
        {"never enlarged", path, 2000, 1000, 800},
        {"orientation 8 comes back upright", turnedPath, 160, 107, 160},
        {"maxEdge 1", path, 1, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        ChannelReply reply = resized(row.path, row.maxEdge, EncodableValue());
        ASSERT_TRUE(reply.isValue());
        Picture picture = inspect(reply);
        ASSERT_EQ(picture.kind, Picture::Jpeg);
        EXPECT_EQ(picture.width, row.wantWidth);
        EXPECT_EQ(picture.height, row.wantHeight);
        // Resized copies keep full colour resolution, unlike the thumbnails, which are expected
        // with 4:2:0.
        EXPECT_EQ(picture.subsampling, TJSAMP_444);
    }
    // Without a quality, and with one out of range, it encodes at 0.92.
    ChannelReply byDefault = resized(path, 400, EncodableValue());
    // Whole encoded files are compared: the same pixels at the same quality must give the same
    // bytes.
    EXPECT_EQ(resized(path, 400, EncodableValue(0.92)).value, byDefault.value);
    EXPECT_EQ(resized(path, 400, EncodableValue(1.5)).value, byDefault.value);
    EXPECT_EQ(resized(path, 400, EncodableValue(-1.0)).value, byDefault.value);
    // This one must differ, otherwise the equal results above could simply mean that the quality
    // is ignored.
    EXPECT_NE(resized(path, 400, EncodableValue(0.5)).value, byDefault.value);
    // An integer 1 is taken as full quality and not rejected for its type.
    EXPECT_EQ(resized(path, 400, EncodableValue(int32_t(1))).value, resized(path, 400, EncodableValue(1.0)).value);
}

TEST(ThumbnailChannel, TransparencyAndColourDescriptions)
{
    std::string dir = makeTempDir("alpha");
    ImageFixture logo;
    logo.format = FixtureFormat::Png;
    logo.width = 200;
    logo.height = 100;
    logo.transparentQuadrant = true;
    ImageFixture adobe;
    // The profile is read from the system's colour data. Without it the test fails here, because
    // the Adobe RGB row would otherwise run on a photo with no profile.
    adobe.iccProfile = systemIccProfile("colord/AdobeRGB1998.icc");
    ASSERT_FALSE(adobe.iccProfile.empty()) << "colord-data is not installed";
    struct Row
    {
        const char *tag;
        ImageFixture recipe;
        Picture::Kind thumbnail;
        Picture::Kind resized;
    };
    // Copied after the logo's size and transparency are set, so the variants differ from it only
    // in format or in transparency.
    ImageFixture webpLogo = logo;
    webpLogo.format = FixtureFormat::Webp;
    ImageFixture opaquePng = logo;
    opaquePng.transparentQuadrant = false;
    // A thumbnail becomes PNG only when the picture has transparency to keep; an opaque PNG file
    // still gives a JPEG. Resized copies are JPEG even for transparent sources. The Adobe RGB
    // photo gets a thumbnail but no resized copy.
    const Row rows[] = {
        {"PNG with transparency", logo, Picture::Png, Picture::Jpeg},
        {"WEBP with transparency", webpLogo, Picture::Png, Picture::Jpeg},
        {"opaque PNG", opaquePng, Picture::Jpeg, Picture::Jpeg},
        {"Adobe RGB photo", adobe, Picture::Jpeg, Picture::None},
    };
    HostHarness host;
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The running number keeps the files apart, as two of the recipes share the PNG extension.
        std::string path = writeFixture(dir, "f" + std::to_string(n++), row.recipe);
        ChannelReply thumb = host.call("thumbnail_channel", "getThumbnail",
                                       args({{"path", EncodableValue(path)},
                                             {"width", EncodableValue(int32_t(50))},
                                             {"height", EncodableValue(int32_t(50))}}));
        Picture t = inspect(thumb);
        EXPECT_EQ(t.kind, row.thumbnail);
        ChannelReply resized
            = host.call("thumbnail_channel", "getResizedJpeg",
                        args({{"path", EncodableValue(path)}, {"maxEdge", EncodableValue(int32_t(50))}}));
        ASSERT_TRUE(resized.isValue());
        EXPECT_EQ(inspect(resized).kind, row.resized);
        // Kind None would also fit bytes that inspect() cannot read, so the null is checked on its
        // own.
        if (row.resized == Picture::None) {
            EXPECT_TRUE(resized.value.isNull());
        }
    }
}

TEST(ThumbnailChannel, FilesWithoutADecoderGiveTheirEmbeddedPreview)
{
    std::string dir = makeTempDir("shell");
    HostHarness host;
    // Orientation 1 is upright and 6 needs a quarter turn, so the pair shows that the main
    // picture's orientation is applied to the embedded preview too.
    for (int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        std::string path = writeUndecodableWithPreview(dir, orientation);
        ChannelReply thumb = host.call("thumbnail_channel", "getThumbnail",
                                       args({{"path", EncodableValue(path)},
                                             {"width", EncodableValue(int32_t(100))},
                                             {"height", EncodableValue(int32_t(100))}}));
        Picture picture = inspect(thumb);
        // The preview comes back as PNG although the file is a JPEG, and it is not enlarged to the
        // 100 x 100 box. Turned by orientation 6, its 16 x 12 pixels become 12 x 16.
        ASSERT_EQ(picture.kind, Picture::Png);
        EXPECT_EQ(picture.width, orientation == 6 ? 12 : 16);
        EXPECT_EQ(picture.height, orientation == 6 ? 16 : 12);
        ChannelReply resized
            = host.call("thumbnail_channel", "getResizedJpeg",
                        args({{"path", EncodableValue(path)}, {"maxEdge", EncodableValue(int32_t(100))}}));
        ASSERT_TRUE(resized.isValue());
        EXPECT_TRUE(resized.value.isNull()) << "resized copies have no preview fallback";
    }
}

TEST(ThumbnailChannel, BadCallsAnswerNullAndUnknownMethodsNotImplemented)
{
    std::string dir = makeTempDir("bad");
    std::string path = writeFixture(dir, "p", ImageFixture());
    // A 32-bit 100 is valid as width, height and maxEdge, so a row that uses it fails only for the
    // reason in its tag.
    const EncodableValue size = EncodableValue(int32_t(100));
    struct Row
    {
        const char *tag;
        const char *method;
        EncodableValue arguments;
    };
    // Sizes must be 32-bit integers above zero; a double or a 64-bit integer is refused even when
    // its value would fit. This is stricter than for the scale, where an unsuitable type just
    // counts as 1.
    const Row rows[] = {
        {"not a map", "getThumbnail", EncodableValue(path)},
        {"no arguments", "getResizedJpeg", EncodableValue()},
        {"no path", "getThumbnail", args({{"width", size}, {"height", size}})},
        {"empty path", "getThumbnail", args({{"path", EncodableValue("")}, {"width", size}, {"height", size}})},
        {"path as a number", "getThumbnail",
         args({{"path", EncodableValue(int32_t(1))}, {"width", size}, {"height", size}})},
        {"width as a double", "getThumbnail",
         args({{"path", EncodableValue(path)}, {"width", EncodableValue(300.0)}, {"height", size}})},
        {"width as a 64-bit integer", "getThumbnail",
         args({{"path", EncodableValue(path)}, {"width", EncodableValue(int64_t(300))}, {"height", size}})},
        {"no height", "getThumbnail", args({{"path", EncodableValue(path)}, {"width", size}})},
        {"height 0", "getThumbnail",
         args({{"path", EncodableValue(path)}, {"width", size}, {"height", EncodableValue(int32_t(0))}})},
        {"missing file", "getThumbnail",
         args({{"path", EncodableValue(dir + "/none.jpg")}, {"width", size}, {"height", size}})},
        {"no maxEdge", "getResizedJpeg", args({{"path", EncodableValue(path)}})},
        {"negative maxEdge", "getResizedJpeg",
         args({{"path", EncodableValue(path)}, {"maxEdge", EncodableValue(int32_t(-1))}})},
        {"maxEdge as a double", "getResizedJpeg",
         args({{"path", EncodableValue(path)}, {"maxEdge", EncodableValue(100.0)}})},
        {"missing file", "getResizedJpeg", args({{"path", EncodableValue(dir + "/none.jpg")}, {"maxEdge", size}})},
    };
    HostHarness host;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + ": " + row.tag);
        ChannelReply reply = host.call("thumbnail_channel", row.method, row.arguments);
        // A bad call must still be answered as a value, and that value is null; an error reply
        // would fail here.
        ASSERT_TRUE(reply.isValue()) << "the media channels answer no errors";
        EXPECT_TRUE(reply.value.isNull());
    }
    // Method names are matched exactly, including their case. The arguments lack width, height and
    // maxEdge, so a name wrongly taken for a real method would be answered with null and not pass
    // as not implemented.
    for (const char *method : {"GetThumbnail", "getThumbnails", "getresizedjpeg", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(host.call("thumbnail_channel", method, args({{"path", EncodableValue(path)}})).isNotImplemented());
    }
}
