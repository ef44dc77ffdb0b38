/*
 * Sends calls to the lr_codec channel through HostHarness and checks both the reply and the files
 * left on disk. Before each test the fixture writes two photos that differ only in their colour
 * profile; the Adobe RGB one has to be refused. Most tests are tables in which a valid request is
 * spoiled in one respect per row. A refused decodeToRaw answers null and the other methods answer
 * false, while unknown method names are reported as not implemented.
 */
#include "platform/codecs/image_decode.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tv::channels;
using namespace tv::testing;

namespace {

// lstat does not follow links, so even a link that points nowhere counts as a leftover.
bool exists(const std::string &path)
{
    // The word struct is required here, because stat is also the name of a function. The braces
    // zero the buffer.
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// Builds call arguments from plain string keys. If a key is given twice, the later value replaces
// the earlier one.
EncodableValue map(std::initializer_list<std::pair<const char *, EncodableValue>> items)
{
    EncodableMap m;
    for (const auto &[key, value] : items)
        m[EncodableValue(key)] = value;
    return EncodableValue(std::move(m));
}

EncodableValue size(int32_t w, int32_t h)
{
    return map({{"width", EncodableValue(w)}, {"height", EncodableValue(h)}});
}

// The table that leaves every colour as it is.
std::vector<float> identityLut(int n)
{
    std::vector<float> lut;
    // Red runs fastest, then green, then blue, so the colour (r, g, b) is entry r + g * n + b * n
    // * n. Dividing by n - 1 makes the last step exactly 1.0 and needs n to be at least 2. With n
    // = 3, the colour (1, 2, 0) is entry 7 and holds 0.5, 1, 0.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                lut.push_back(float(r) / float(n - 1));
                lut.push_back(float(g) / float(n - 1));
                lut.push_back(float(b) / float(n - 1));
            }
    return lut;
}

tv::codecs::DecodedImage decoded(const std::string &path)
{
    tv::codecs::DecodedImage image;
    // The limit of 0 keeps the full size. The result of the call is not passed on, so callers
    // judge success by the dimensions.
    tv::codecs::DecodeImageRgba(path, 0, image);
    return image;
}

class LrCodec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = makeTempDir("lr");
        ImageFixture recipe;
        recipe.width = 64;
        recipe.height = 48;
        // Orientation 6 asks for a quarter turn on display, so the 64 x 48 pixels stored here are
        // expected as 48 x 64 in the tests.
        recipe.orientation = 6;
        photo = dir + "/photo.jpg";
        ASSERT_TRUE(writeImageFixture(photo, recipe));
        // The same recipe is used again with only the profile added, so a refusal of this photo
        // cannot have another cause.
        recipe.iccProfile = systemIccProfile("colord/AdobeRGB1998.icc");
        ASSERT_FALSE(recipe.iccProfile.empty()) << "colord-data is not installed";
        adobe = dir + "/adobe.jpg";
        ASSERT_TRUE(writeImageFixture(adobe, recipe));
    }

    // Also checks that a handled method answered with a value, even for bad arguments. The test
    // for unknown methods goes to host.call directly, because this check would fail there.
    ChannelReply call(const std::string &method, const EncodableValue &arguments)
    {
        ChannelReply reply = host.call("lr_codec", method, arguments);
        EXPECT_TRUE(reply.isValue()) << method << ": the media channels answer no errors";
        return reply;
    }

    std::string dir;
    std::string photo;
    std::string adobe;
    HostHarness host;
};

} // namespace

TEST_F(LrCodec, DecodeToRaw)
{
    struct Row
    {
        const char *tag;
        EncodableValue maxEdge; // null: not sent
        int32_t wantWidth, wantHeight;
    };
    // The limit applies to the long edge of the upright photo: with 32, the 64 falls to 32 and the
    // 48 to 24. Only a 32-bit integer is taken as a limit; other number types are ignored and do
    // not make the call fail.
    const Row rows[] = {
        {"maxEdge omitted: full size, upright", EncodableValue(), 48, 64},
        {"maxEdge 32", EncodableValue(int32_t(32)), 24, 32},
        {"maxEdge as a double counts as omitted", EncodableValue(32.0), 48, 64},
        {"maxEdge as a 64-bit integer counts as omitted", EncodableValue(int64_t(32)), 48, 64},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The rows share this name, so the file is removed before each call; otherwise the output
        // of an earlier row could satisfy the size check.
        std::string out = dir + "/out.rgba";
        ::unlink(out.c_str());
        EncodableMap args {{EncodableValue("path"), EncodableValue(photo)},
                           {EncodableValue("out"), EncodableValue(out)}};
        // A null entry leaves the key out of the map altogether instead of sending a null value.
        if (!row.maxEdge.isNull())
            args[EncodableValue("maxEdge")] = row.maxEdge;
        ChannelReply reply = call("decodeToRaw", EncodableValue(args));
        EXPECT_EQ(reply.value, size(row.wantWidth, row.wantHeight));
        // The output is bare RGBA with no header, four bytes to a pixel: 24 x 32 gives 3,072
        // bytes.
        EXPECT_EQ(readFile(out).size(), size_t(row.wantWidth) * row.wantHeight * 4);
    }

    struct Bad
    {
        const char *tag;
        EncodableValue args;
    };
    const Bad bad[] = {
        {"not a map", EncodableValue(photo)},
        {"out missing", map({{"path", EncodableValue(photo)}})},
        {"path missing", map({{"out", EncodableValue(dir + "/x.rgba")}})},
        {"out empty", map({{"path", EncodableValue(photo)}, {"out", EncodableValue("")}})},
        {"unreadable photo",
         map({{"path", EncodableValue(dir + "/none.jpg")}, {"out", EncodableValue(dir + "/x.rgba")}})},
        {"Adobe RGB photo", map({{"path", EncodableValue(adobe)}, {"out", EncodableValue(dir + "/x.rgba")}})},
    };
    for (const Bad &row : bad) {
        SCOPED_TRACE(row.tag);
        EXPECT_TRUE(call("decodeToRaw", row.args).value.isNull());
    }
    // The bad rows that name an output share this one, so a single check after the loop covers
    // them, including a temporary file left behind.
    EXPECT_FALSE(exists(dir + "/x.rgba"));
    EXPECT_FALSE(exists(dir + "/x.rgba.tmp"));
}

TEST_F(LrCodec, BakeLut)
{
    const int n = 33;
    std::vector<float> lut = identityLut(n);
    // 33 * 33 * 33 colours with three floats each.
    ASSERT_EQ(lut.size(), 107'811u);
    std::string out = dir + "/baked.jpg";
    ChannelReply reply = call("bakeLut",
                              map({{"src", EncodableValue(photo)},
                                   {"out", EncodableValue(out)},
                                   {"size", EncodableValue(int32_t(n))},
                                   {"lut", EncodableValue(lut)}}));
    EXPECT_EQ(reply.value, EncodableValue(true));
    tv::codecs::DecodedImage baked = decoded(out);
    // The baked photo comes back upright, with the sides of the stored 64 x 48 swapped.
    EXPECT_EQ(baked.width, 48u);
    EXPECT_EQ(baked.height, 64u);

    // Both variants miss by one property: the first has the right type but lacks one float, the
    // second has the right count and values but the wrong element type.
    std::vector<float> shortLut(lut.begin(), lut.end() - 1);
    std::vector<double> doubles(lut.begin(), lut.end());
    std::string never = dir + "/never.jpg";
    struct Row
    {
        const char *tag;
        EncodableValue args;
    };
    // In the row with size 1, three floats are the correct count for 1 * 1 * 1 colours, so only
    // the size itself can be the reason for refusal. A table needs at least two steps along each
    // axis to interpolate between.
    const Row rows[] = {
        {"one float short",
         map({{"src", EncodableValue(photo)},
              {"out", EncodableValue(never)},
              {"size", EncodableValue(int32_t(n))},
              {"lut", EncodableValue(shortLut)}})},
        {"size 1",
         map({{"src", EncodableValue(photo)},
              {"out", EncodableValue(never)},
              {"size", EncodableValue(int32_t(1))},
              {"lut", EncodableValue(std::vector<float> {0, 0, 0})}})},
        {"size as a 64-bit integer",
         map({{"src", EncodableValue(photo)},
              {"out", EncodableValue(never)},
              {"size", EncodableValue(int64_t(n))},
              {"lut", EncodableValue(lut)}})},
        {"a list of doubles",
         map({{"src", EncodableValue(photo)},
              {"out", EncodableValue(never)},
              {"size", EncodableValue(int32_t(n))},
              {"lut", EncodableValue(doubles)}})},
        {"no lut",
         map({{"src", EncodableValue(photo)}, {"out", EncodableValue(never)}, {"size", EncodableValue(int32_t(n))}})},
        {"no out",
         map({{"src", EncodableValue(photo)}, {"size", EncodableValue(int32_t(n))}, {"lut", EncodableValue(lut)}})},
        {"not a map", EncodableValue(lut)},
        {"Adobe RGB photo",
         map({{"src", EncodableValue(adobe)},
              {"out", EncodableValue(never)},
              {"size", EncodableValue(int32_t(n))},
              {"lut", EncodableValue(lut)}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(call("bakeLut", row.args).value, EncodableValue(false));
    }
    EXPECT_FALSE(exists(never));
    EXPECT_FALSE(exists(never + ".tmp"));
}

TEST_F(LrCodec, EncodeJpegFromRaw)
{
    const int32_t w = 20, h = 10;
    // 20 * 10 pixels of four bytes make 800 bytes.
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 200);
    struct Row
    {
        const char *tag;
        size_t rawBytes;
        EncodableValue width;
        bool sendPath;
        bool ok;
    };
    // The raw file is used up by the call whether it succeeds or not, as long as its path was
    // given. A sender that wants to try again has to write it anew.
    const Row rows[] = {
        {"exact", pixels.size(), EncodableValue(w), true, true},
        {"one byte short", pixels.size() - 1, EncodableValue(w), true, false},
        {"width 0 still deletes the raw file", pixels.size(), EncodableValue(int32_t(0)), true, false},
        {"width as a double", pixels.size(), EncodableValue(double(w)), true, false},
        {"no output path still deletes the raw file", pixels.size(), EncodableValue(w), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string raw = dir + "/in.rgba";
        std::string out = dir + "/out.jpg";
        ::unlink(out.c_str());
        std::vector<uint8_t> bytes = pixels;
        bytes.resize(row.rawBytes);
        // Written again for every row, because the call before has deleted it.
        ASSERT_TRUE(writeFile(raw, bytes));
        // The byte limit is far above what a 20 x 10 image needs, so it plays no part in these
        // results.
        EncodableMap args {{EncodableValue("raw"), EncodableValue(raw)},
                           {EncodableValue("width"), row.width},
                           {EncodableValue("height"), EncodableValue(h)},
                           {EncodableValue("maxBytes"), EncodableValue(int32_t(1'000'000))}};
        if (row.sendPath)
            args[EncodableValue("path")] = EncodableValue(out);
        EXPECT_EQ(call("encodeJpegFromRaw", EncodableValue(args)).value, EncodableValue(row.ok));
        EXPECT_FALSE(exists(raw));
        // The output exists exactly when the reply is true, so a refusal leaves no partial file
        // under the final name.
        EXPECT_EQ(exists(out), row.ok);
        if (row.ok) {
            tv::codecs::DecodedImage image = decoded(out);
            EXPECT_EQ(image.width, uint32_t(w));
            EXPECT_EQ(image.height, uint32_t(h));
        }
    }
    EXPECT_EQ(call("encodeJpegFromRaw", map({{"path", EncodableValue(dir + "/o.jpg")}})).value, EncodableValue(false));
    EXPECT_EQ(call("encodeJpegFromRaw", EncodableValue()).value, EncodableValue(false));
}

TEST_F(LrCodec, EncodeJpeg)
{
    struct Row
    {
        const char *tag;
        size_t bytes;
        EncodableValue width;
        bool ok;
    };
    // The list may be longer than width * height * 4 but not shorter. With 40,004 bytes the last
    // four are ignored, while 39,999 are refused.
    const Row rows[] = {
        {"exactly 100 x 100 x 4", 40'000, EncodableValue(int32_t(100)), true},
        {"one byte short", 39'999, EncodableValue(int32_t(100)), false},
        {"longer lists are cut", 40'004, EncodableValue(int32_t(100)), true},
        {"width as a 64-bit integer", 40'000, EncodableValue(int64_t(100)), false},
        {"width 0", 40'000, EncodableValue(int32_t(0)), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string out = dir + "/e.jpg";
        ::unlink(out.c_str());
        std::vector<uint8_t> rgba(row.bytes, 90);
        ChannelReply reply = call("encodeJpeg",
                                  map({{"rgba", EncodableValue(rgba)},
                                       {"width", row.width},
                                       {"height", EncodableValue(int32_t(100))},
                                       {"path", EncodableValue(out)}}));
        EXPECT_EQ(reply.value, EncodableValue(row.ok));
        EXPECT_EQ(exists(out), row.ok);
    }
    // 10,000 is the right count for 50 * 50 * 4, so only the element type can cause the refusal.
    EXPECT_EQ(call("encodeJpeg",
                   map({{"rgba", EncodableValue(std::vector<int32_t>(10000, 1))},
                        {"width", EncodableValue(int32_t(50))},
                        {"height", EncodableValue(int32_t(50))},
                        {"path", EncodableValue(dir + "/i.jpg")}}))
                  .value,
              EncodableValue(false))
        << "rgba must be a byte list";
    EXPECT_EQ(call("encodeJpeg", EncodableValue("x")).value, EncodableValue(false));
    // The 400 bytes fit 10 x 10 exactly, so the missing folder is the only cause of failure.
    EXPECT_EQ(call("encodeJpeg",
                   map({{"rgba", EncodableValue(std::vector<uint8_t>(400, 1))},
                        {"width", EncodableValue(int32_t(10))},
                        {"height", EncodableValue(int32_t(10))},
                        {"path", EncodableValue(dir + "/no/such/folder.jpg")}}))
                  .value,
              EncodableValue(false));
    // Looks at the topmost missing folder, which would exist if any part of the path had been
    // created.
    EXPECT_FALSE(exists(dir + "/no"));
}

TEST_F(LrCodec, UnknownMethodsAreNotImplemented)
{
    // Names must match in full and in case: the first two differ from real methods only in
    // capitals, and the third is just the beginning of one.
    for (const char *method : {"DecodeToRaw", "bakelut", "encode", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(host.call("lr_codec", method, map({{"path", EncodableValue(photo)}})).isNotImplemented());
    }
}
