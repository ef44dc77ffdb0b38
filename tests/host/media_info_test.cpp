/*
 * Checks the EXIF date parser, the typed readers of channel arguments and the media info channel.
 * The channel tests write a picture into a temporary folder, send getQuickMeta its path through a
 * HostHarness and compare the reply. A fact the channel cannot state is expected as an absent key,
 * and unusable input as a null value instead of an error. setRawHeight edits a DNG in memory so
 * that its header states a size its pixels do not have. A test that needs other system figures or
 * fewer channels fills in Options before it builds its harness.
 */
#include "channels/channel_args.h"
#include "common/image_limits.h"
#include "host/media/exif_date.h"
#include "support/damaged_jpegs.h"
#include "support/dng_writer.h"
#include "support/exif_dates.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tv::channels;
using tv::host::ParseExifDateMillis;
using tv::testing::HostHarness;

namespace {

EncodableValue pathArgs(const std::string &path)
{
    return EncodableValue(EncodableMap {{EncodableValue("path"), EncodableValue(path)}});
}

} // namespace

// The time is read as UTC: 2023-07-14 begins at 1689292800 seconds, and 18:30:05 adds 66605, which
// gives 1689359405 and then three zeros for the milliseconds. Zero doubles as the refusal, so the
// first moment of 1970 cannot be told from a bad date by the result alone.
TEST(ParseExifDateMillis, Table)
{
    struct Row
    {
        const char *text;
        int64_t millis;
    };
    // The fields are taken from fixed positions, which is why other separators and trailing text
    // pass while a leading space ruins the date. Days are checked against the real calendar: 29
    // February is accepted in 2024 and refused in 2023.
    const Row rows[] = {
        {"2023:07:14 18:30:05", 1689359405000},
        {"2023-07-14 18:30:05", 1689359405000}, // separators are not checked
        {"2023:07:14 18:30", 0}, // 16 characters
        {"0000:00:00 00:00:00", 0}, // a camera whose clock was never set
        {"2024:02:29 12:00:00", 1709208000000}, // leap day
        {"2023:02:29 12:00:00", 0},
        {"2023:04:31 10:00:00", 0},
        {"2023:13:01 10:00:00", 0},
        {"2023:07:14 24:00:00", 0},
        {"2023:07:14 23:60:00", 0},
        {"1600:12:31 23:59:59", 0},
        {"1969:12:31 23:59:59", -1000}, // parses; the channel does not report it
        {"1970:01:01 00:00:00", 0},
        {" 2023:07:14 18:30:05", 0}, // the slices shift, the month slice reads ":0"
        {"2023:07:14 18:30:05 extra", 1689359405000},
        {"2023:7 :14 18:30:05", 1689359405000}, // digits up to the first non-digit
        {"abcd:07:14 18:30:05", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseExifDateMillis(row.text), row.millis);
    }
}

// A value of another kind reads as absent, exactly like a missing key, so valueOr supplies the
// fallback. The fallback -1 differs from the stored 5, which makes a wrongly accepted value
// visible.
TEST(ChannelArgs, ReadOnlyTheKindTheyAskFor)
{
    EncodableMap args {{EncodableValue("i"), EncodableValue(int32_t(5))},
                       {EncodableValue("d"), EncodableValue(5.0)},
                       {EncodableValue("l"), EncodableValue(int64_t(5))},
                       {EncodableValue("s"), EncodableValue("text")}};
    EXPECT_EQ(optional<int32_t>(args, "i", IfNull::Absent).valueOr(-1), 5);
    EXPECT_EQ(optional<int32_t>(args, "d", IfNull::Absent).valueOr(-1), -1);
    // The 5 would fit 32 bits, but it was sent as a 64-bit integer and that kind is not narrowed.
    EXPECT_EQ(optional<int32_t>(args, "l", IfNull::Absent).valueOr(-1), -1);
    EXPECT_EQ(optional<int32_t>(args, "missing", IfNull::Absent).valueOr(-1), -1);
    EXPECT_EQ(optional<Number>(args, "d", IfNull::Absent).valueOr(-1), 5.0);
    // Number takes a double or a 32-bit integer and hands back a double. The 64-bit integer and
    // the string below are refused.
    EXPECT_EQ(optional<Number>(args, "i", IfNull::Absent).valueOr(-1), 5.0);
    EXPECT_EQ(optional<Number>(args, "l", IfNull::Absent).valueOr(-1), -1);
    EXPECT_EQ(optional<Number>(args, "s", IfNull::Absent).valueOr(-1), -1);
    EXPECT_EQ(optional<std::string>(args, "i", IfNull::Absent).valueOr("kept"), "kept");
    EXPECT_EQ(optional<std::string>(args, "s", IfNull::Absent).valueOr("kept"), "text");
}

TEST(MediaInfoChannel, SystemInfoOfThisMachine)
{
    HostHarness host;
    ChannelReply reply = host.call("media_info_channel", "getSystemInfo");
    ASSERT_TRUE(reply.isValue());
    const auto *total = reply.value.find("totalMemoryMb");
    const auto *available = reply.value.find("availableMemoryMb");
    const auto *cpus = reply.value.find("processorCount");
    // The pointers are dereferenced further down, so a missing key has to end the test here.
    ASSERT_TRUE(total && available && cpus);
    ASSERT_TRUE(total->is<int32_t>() && available->is<int32_t>() && cpus->is<int32_t>());
    EXPECT_GT(*total->getIf<int32_t>(), 0);
    EXPECT_LE(*available->getIf<int32_t>(), *total->getIf<int32_t>());
    // Holds because the harness is built without Options and so reports the machine that runs the
    // test.
    EXPECT_EQ(*cpus->getIf<int32_t>(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(MediaInfoChannel, SystemInfoWithoutAMemoryStatusHasOnlyTheProcessors)
{
    HostHarness::Options options;
    // Replaces the source of the system figures. Only the processor count is set, and the memory
    // fields keep the state of a fresh SystemMemory, which the channel must treat as unknown.
    options.systemInfo = [] {
        tv::host::SystemMemory mem;
        mem.processorCount = 6;
        return mem;
    };
    HostHarness host(options);
    // getSystemInfo needs no arguments, and a stray one must not turn the answer into an error.
    ChannelReply reply = host.call("media_info_channel", "getSystemInfo", EncodableValue("ignored"));
    ASSERT_TRUE(reply.isValue());
    // Comparing the whole map also proves that no memory key is present, not even with a zero.
    EXPECT_EQ(reply.value,
              EncodableValue(EncodableMap {{EncodableValue("processorCount"), EncodableValue(int32_t(6))}}));
}

TEST(MediaInfoChannel, QuickMetaTurnsTheSizeForQuarterTurns)
{
    std::string dir = tv::testing::makeTempDir("orient");
    HostHarness host;
    // EXIF orientations 5 to 8 include a quarter turn, so the stored 600 x 400 must be reported as
    // 400 x 600. Orientations 1 to 4 mirror the picture or turn it by half and keep the size. The
    // sides differ so that a missed swap shows.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        std::string path = dir + "/o" + std::to_string(orientation) + ".jpg";
        tv::testing::JpegFixture recipe;
        recipe.width = 600;
        recipe.height = 400;
        recipe.orientation = orientation;
        ASSERT_TRUE(tv::testing::writeJpegFixture(path, recipe));
        ChannelReply reply = host.call("media_info_channel", "getQuickMeta", pathArgs(path));
        ASSERT_TRUE(reply.isValue());
        bool quarter = orientation >= 5;
        EXPECT_EQ(
            reply.value,
            EncodableValue(EncodableMap {{EncodableValue("width"), EncodableValue(int32_t(quarter ? 400 : 600))},
                                         {EncodableValue("height"), EncodableValue(int32_t(quarter ? 600 : 400))}}));
    }
}

TEST(MediaInfoChannel, QuickMetaCaptureTime)
{
    struct Row
    {
        const char *tag;
        std::string original;
        std::string changed;
        // No value means that the reply must lack capturedAtMillis altogether.
        std::optional<int64_t> millis;
    };
    const Row rows[] = {
        {"capture time wins over the change time", "2023:07:14 18:30:05", "2024:01:01 00:00:00", 1689359405000},
        {"change time when there is no capture time", "", "2024:01:01 00:00:00", 1704067200000},
        {"no dates", "", "", std::nullopt},
        {"unset camera clock", "0000:00:00 00:00:00", "", std::nullopt},
        {"before 1970 is not reported", "1969:07:20 20:17:40", "", std::nullopt},
    };
    std::string dir = tv::testing::makeTempDir("dates");
    HostHarness host;
    // The ASSERT macros return from the function they stand in, here the lambda. A failed row
    // therefore ends its own check and the loops go on to the next row, with the caller's
    // SCOPED_TRACE naming it.
    auto expectCaptured = [&](const std::string &path, std::optional<int64_t> millis) {
        ChannelReply reply = host.call("media_info_channel", "getQuickMeta", pathArgs(path));
        ASSERT_TRUE(reply.isValue());
        const auto *captured = reply.value.find("capturedAtMillis");
        if (!millis) {
            EXPECT_EQ(captured, nullptr);
            return;
        }
        ASSERT_NE(captured, nullptr);
        ASSERT_TRUE(captured->is<int64_t>()) << "capture times travel as 64-bit integers";
        EXPECT_EQ(*captured->getIf<int64_t>(), *millis);
    };
    // Both loops share the counter, so each row gets a file of its own: d0 to d4 for the table
    // above and d5 onwards for the shared rows.
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string path = dir + "/d" + std::to_string(n++) + ".jpg";
        tv::testing::JpegFixture recipe;
        recipe.dateTimeOriginal = row.original;
        recipe.dateTime = row.changed;
        ASSERT_TRUE(tv::testing::writeJpegFixture(path, recipe));
        expectCaptured(path, row.millis);
    }
    // Which of the three date tags decides.
    for (const auto &row : tv::testing::captureDateRows()) {
        SCOPED_TRACE(row.tag);
        std::string path = dir + "/d" + std::to_string(n++) + ".jpg";
        ASSERT_TRUE(tv::testing::writeJpegFixture(path, {}));
        ASSERT_TRUE(tv::testing::writeExifDates(path, row.dates));
        // The expected time comes from the parser itself, whose results are pinned by the table at
        // the top. This loop is therefore about which tag is chosen, not about how a date is
        // converted.
        expectCaptured(path, row.decides ? std::optional<int64_t>(ParseExifDateMillis(*row.decides)) : std::nullopt);
    }
}

namespace {

// The little-endian TIFF that the DNG writer makes, with the raw image's
// height (tag 257 in IFD0's SubIFD, tag 330) changed.
bool setRawHeight(std::vector<uint8_t> &b, uint32_t height)
{
    // Reading through at() makes an offset beyond the buffer throw instead of reading foreign
    // memory. The low byte comes first.
    auto u16 = [&](size_t at) { return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Finds a tag in a TIFF directory, which is a 16-bit count followed by entries of 12 bytes.
    // The result is the offset of the entry, and 0 can stand for "not found" because the file
    // header lies there.
    auto entry = [&](size_t ifd, uint32_t tag) -> size_t {
        for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
            if (u16(ifd + 2 + 12 * i) == tag)
                return ifd + 2 + 12 * i;
        }
        return 0;
    };
    // Bytes 4 to 7 of the header hold the offset of IFD0.
    size_t sub = entry(u32(4), 330);
    // An entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value, so the value
    // starts at byte 8. With a single SubIFD that value is the directory's offset.
    size_t length = sub ? entry(u32(sub + 8), 257) : 0;
    if (!length)
        return false;
    // Overwrites the four value bytes, low byte first: 2147483647 becomes FF FF FF 7F. This relies
    // on the height being stored as a 32-bit value within the entry.
    for (int i = 0; i < 4; ++i)
        b[length + 8 + i] = uint8_t(height >> (8 * i));
    return true;
}

} // namespace

// A header may state any size; one over the decoders' cap is no answer, so
// the app measures the file by decoding it, and the decoders refuse it.
TEST(MediaInfoChannel, QuickMetaStatesNoSizeOverTheCap)
{
    std::string dir = tv::testing::makeTempDir("cap");
    std::string jpeg = dir + "/huge.jpg";
    tv::testing::JpegFixture recipe;
    recipe.dateTimeOriginal = "2023:07:14 18:30:05";
    ASSERT_TRUE(tv::testing::writeJpegFixture(jpeg, recipe));
    // Only the size stated in the file is changed to 65000 x 65000; the picture data stays that of
    // the small fixture.
    ASSERT_TRUE(tv::testing::writeFile(jpeg, tv::testing::withStatedSize(tv::testing::readFile(jpeg), 65000, 65000)));

    std::string dng = dir + "/tall.dng";
    tv::testing::DngFixture raw;
    raw.width = 48;
    raw.height = 32;
    ASSERT_TRUE(tv::testing::writeDngFixture(dng, raw));
    std::vector<uint8_t> bytes = tv::testing::readFile(dng);
    // This is the largest signed 32-bit number, so it would still fit the reply's integer type. It
    // has to be dropped because of the cap, not because it overflows.
    ASSERT_TRUE(setRawHeight(bytes, 2147483647));
    ASSERT_TRUE(tv::testing::writeFile(dng, bytes));

    HostHarness host;
    ChannelReply reply = host.call("media_info_channel", "getQuickMeta", pathArgs(jpeg));
    ASSERT_TRUE(reply.isValue());
    EXPECT_EQ(
        reply.value,
        EncodableValue(EncodableMap {{EncodableValue("capturedAtMillis"), EncodableValue(int64_t(1689359405000))}}))
        << "the date stays, the size goes";
    reply = host.call("media_info_channel", "getQuickMeta", pathArgs(dng));
    ASSERT_TRUE(reply.isValue());
    EXPECT_EQ(reply.value.find("width"), nullptr);
    EXPECT_EQ(reply.value.find("height"), nullptr);
    // The largest size the cap allows still answers.
    std::string edge = dir + "/edge.dng";
    raw.height = 2;
    ASSERT_TRUE(tv::testing::writeDngFixture(edge, raw));
    bytes = tv::testing::readFile(edge);
    // The limit is inclusive: a height equal to kMaxImageEdge is reported, with the width still at
    // 48.
    ASSERT_TRUE(setRawHeight(bytes, uint32_t(tv::kMaxImageEdge)));
    ASSERT_TRUE(tv::testing::writeFile(edge, bytes));
    reply = host.call("media_info_channel", "getQuickMeta", pathArgs(edge));
    ASSERT_TRUE(reply.isValue());
    ASSERT_NE(reply.value.find("height"), nullptr);
    EXPECT_EQ(*reply.value.find("height"), EncodableValue(int32_t(tv::kMaxImageEdge)));
}

TEST(MediaInfoChannel, QuickMetaAnswersNullForBadInput)
{
    std::string dir = tv::testing::makeTempDir("bad");
    std::string text = dir + "/notes.jpg";
    // The name ends in .jpg but the content is text, so the extension alone must not make it an
    // image.
    tv::testing::writeFile(text, {'h', 'e', 'l', 'l', 'o'});
    std::string fifo = dir + "/pipe.jpg";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. The
    // channel has to notice the file type or the call would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row
    {
        const char *tag;
        EncodableValue args;
    };
    const Row rows[] = {
        {"arguments not a map", EncodableValue("/tmp/x.jpg")},
        {"no arguments", EncodableValue()},
        {"path as a number", EncodableValue(EncodableMap {{EncodableValue("path"), EncodableValue(int32_t(3))}})},
        {"empty path", pathArgs("")},
        {"missing file", pathArgs(dir + "/none.jpg")},
        {"a folder", pathArgs(dir)},
        {"not an image", pathArgs(text)},
        {"a pipe must not block the worker", pathArgs(fifo)},
    };
    // One harness serves the whole table, so a bad call must also leave the channel able to answer
    // the next one.
    HostHarness host;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        ChannelReply reply = host.call("media_info_channel", "getQuickMeta", row.args);
        ASSERT_TRUE(reply.isValue()) << "the media channels answer no errors";
        EXPECT_TRUE(reply.value.isNull());
    }
}

// The first name differs in the case of one letter, and the second continues a real name. A
// comparison that ignores case or looks at a prefix would accept one of them.
TEST(MediaInfoChannel, MethodNamesAreExact)
{
    HostHarness host;
    EXPECT_TRUE(host.call("media_info_channel", "GetSystemInfo").isNotImplemented());
    EXPECT_TRUE(host.call("media_info_channel", "getQuickMetadata").isNotImplemented());
}

// "Not implemented" comes from a channel that is wired but does not know the method, while "no
// handler" means that nothing is registered under the channel's name. Leaving a channel out must
// give the second answer.
TEST(HostHarness, WiresTheChannelsInOrderAndCanLeaveOneOut)
{
    HostHarness full;
    EXPECT_EQ(full.channels().wiredOrder,
              (std::vector<std::string> {"printing_channel", "thumbnail_channel", "media_info_channel", "lr_codec",
                                         "raw_develop_channel", "face_rects_channel"}));
    EXPECT_TRUE(full.call("printing_channel", "noSuchMethod").isNotImplemented());
    EXPECT_TRUE(full.call("face_rects_channel", "getFaceRects").isNotImplemented());

    HostHarness::Options options;
    options.leaveOut = {"media_info_channel"};
    HostHarness partial(options);
    EXPECT_TRUE(partial.call("media_info_channel", "getSystemInfo").isNoHandler());
}
