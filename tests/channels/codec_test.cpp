/*
 * Pins the binary message format byte by byte, then checks that the decoder undoes the encoder and
 * turns down what it cannot read in full. Values pass through encodeMessage and decodeMessage,
 * whose result carries either a value or an error text; calls and envelopes are built from the
 * same encoded values. The fixed vectors catch a change made alike in both directions, which round
 * trips would let through. The other tests go after size headers, alignment, and cut, malformed or
 * random input.
 */
#include "channels/method_codec.h"
#include "channels/standard_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tv::channels;

namespace {

// Taking ints lets a row mix numbers and character literals without narrowing errors; each is cut
// to its low 8 bits.
Bytes hex(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

// The left part is taken by value and grown, so calls can be nested to join several pieces in
// order.
Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes textBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Each row is used both ways: value has to encode to bytes, and bytes have to decode to an equal
// value.
struct Vector
{
    const char *tag;
    EncodableValue value;
    Bytes bytes;
};

} // namespace

// Byte vectors worked out by hand from the wire format: type byte, size,
// alignment from the start of the message, little-endian payload.
TEST(StandardCodec, EncodesEveryKindAsWorkedOutByHand)
{
    // Padding fills up to the next multiple of the element size, counted from byte 0. A lone
    // double has its type at 0, so 7 zeros bring the payload to 8; an int64 list has type and size
    // in front, so 6 zeros do; an int32 list needs 2. A lone int32 or int64 is not padded and
    // starts at byte 1. Inside a list the double's type sits at 2, so 5 zeros follow it.
    const Vector vectors[] = {
        {"null", EncodableValue(), hex({0x00})},
        {"true", EncodableValue(true), hex({0x01})},
        {"false", EncodableValue(false), hex({0x02})},
        {"int32 1", EncodableValue(int32_t(1)), hex({0x03, 0x01, 0, 0, 0})},
        {"int32 -2", EncodableValue(int32_t(-2)), hex({0x03, 0xfe, 0xff, 0xff, 0xff})},
        {"int64 1", EncodableValue(int64_t(1)), hex({0x04, 0x01, 0, 0, 0, 0, 0, 0, 0})},
        {"int64 2^40", EncodableValue(int64_t(1) << 40), hex({0x04, 0, 0, 0, 0, 0, 0x01, 0, 0})},
        {"double 1.0 padded to 8", EncodableValue(1.0), hex({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"string", EncodableValue("hi"), hex({0x07, 0x02, 'h', 'i'})},
        {"hebrew string is UTF-8", EncodableValue(std::string("\xd7\xa9\xd7\x9c")),
         hex({0x07, 0x04, 0xd7, 0xa9, 0xd7, 0x9c})},
        {"empty string", EncodableValue(std::string()), hex({0x07, 0x00})},
        {"bytes", EncodableValue(std::vector<uint8_t> {1, 2}), hex({0x08, 0x02, 0x01, 0x02})},
        {"int32 list aligned to 4", EncodableValue(std::vector<int32_t> {1}), hex({0x09, 0x01, 0, 0, 1, 0, 0, 0})},
        {"int64 list aligned to 8", EncodableValue(std::vector<int64_t> {1}),
         hex({0x0a, 0x01, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"float32 list aligned to 4", EncodableValue(std::vector<float> {1.0f}),
         hex({0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f})},
        {"float64 list aligned to 8", EncodableValue(std::vector<double> {1.0}),
         hex({0x0b, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"empty float64 list still aligns", EncodableValue(std::vector<double> {}),
         hex({0x0b, 0x00, 0, 0, 0, 0, 0, 0})},
        {"list", EncodableValue(EncodableList {EncodableValue(int32_t(1)), EncodableValue("a")}),
         hex({0x0c, 0x02, 0x03, 0x01, 0, 0, 0, 0x07, 0x01, 'a'})},
        {"map", EncodableValue(EncodableMap {{EncodableValue("a"), EncodableValue(true)}}),
         hex({0x0d, 0x01, 0x07, 0x01, 'a', 0x01})},
        {"double inside a list aligns from the message start", EncodableValue(EncodableList {EncodableValue(0.5)}),
         hex({0x0c, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f})},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.tag);
        // The decoder is fed the handmade bytes rather than the encoder's output, so a failure
        // shows which of the two is off.
        EXPECT_EQ(encodeMessage(v.value), v.bytes);
        auto decoded = decodeMessage(v.bytes);
        ASSERT_TRUE(decoded.value) << decoded.error;
        EXPECT_EQ(*decoded.value, v.value);
    }
}

// A small int64 keeps its 8-byte form and is not shrunk to an int32. The two kinds also compare
// unequal at equal value, so the equality checks in the other tests cover the width too.
TEST(StandardCodec, KeepsThirtyTwoAndSixtyFourBitIntegersApart)
{
    auto small = decodeMessage(encodeMessage(EncodableValue(int64_t(5))));
    ASSERT_TRUE(small.value);
    EXPECT_TRUE(small.value->is<int64_t>());
    EXPECT_NE(EncodableValue(int32_t(5)), EncodableValue(int64_t(5)));
}

// One byte holds a size up to 253; fe announces a 2-byte size and ff a 4-byte one, low byte first.
// So 254 has to be written fe fe 00, because a lone fe is the mark, 65535 is the last to fit as fe
// ff ff, and 65536 becomes ff 00 00 01 00.
TEST(StandardCodec, SizeEncodingAtItsEdges)
{
    struct Row
    {
        size_t size;
        Bytes header;
    };
    const Row rows[] = {
        {253, hex({0x07, 0xfd})},
        {254, hex({0x07, 0xfe, 0xfe, 0x00})},
        {65535, hex({0x07, 0xfe, 0xff, 0xff})},
        {65536, hex({0x07, 0xff, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        std::string text(row.size, 'x');
        Bytes encoded = encodeMessage(EncodableValue(text));
        ASSERT_EQ(encoded.size(), row.header.size() + row.size);
        // This slice needs at least a header's worth of bytes, which is why the length check
        // before it is an ASSERT.
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + long(row.header.size())), row.header);
        auto decoded = decodeMessage(encoded);
        ASSERT_TRUE(decoded.value) << decoded.error;
        EXPECT_EQ(*decoded.value, EncodableValue(text));
    }
}

// A string of n bytes in front of a typed list moves the list's start
// through every offset mod 8; the payload must always start aligned and the
// padding must be zero.
TEST(StandardCodec, TypedListsAlignAtEveryOffset)
{
    for (size_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EncodableList list {EncodableValue(std::string(n, 'x')), EncodableValue(std::vector<double> {1.5}),
                            EncodableValue(std::vector<int32_t> {7}), EncodableValue(std::vector<float> {2.0f}),
                            EncodableValue(std::vector<int64_t> {-3})};
        Bytes bytes = encodeMessage(EncodableValue(list));
        // 0c 05 | 07 n x..x | 0b 01 pad f64
        size_t pos = 2 + 2 + n + 2;
        // The outer % 8 turns a pad of 8 into 0 when pos is already aligned. For n = 0, pos is 6
        // and pad is 2; for n = 2, pos is 8 and pad is 0.
        size_t pad = (8 - pos % 8) % 8;
        for (size_t i = 0; i < pad; ++i)
            EXPECT_EQ(bytes[pos + i], 0);
        double d = 0;
        // Copying takes the bytes in host order, so the comparison relies on a little-endian host.
        std::memcpy(&d, &bytes[pos + pad], 8);
        EXPECT_EQ(d, 1.5);
        // Steps over the padding, the 8-byte double and the next list's type and size bytes, which
        // leaves pos where that list's padding begins. For n = 0 that is 6 + 2 + 8 + 2 = 18, and
        // the int32 starts at 20.
        pos += pad + 8 + 2; // 09 01
        pad = (4 - pos % 4) % 4;
        int32_t i32 = 0;
        std::memcpy(&i32, &bytes[pos + pad], 4);
        EXPECT_EQ(i32, 7);
        pos += pad + 4 + 2; // 0e 01
        pad = (4 - pos % 4) % 4;
        float f = 0;
        std::memcpy(&f, &bytes[pos + pad], 4);
        EXPECT_EQ(f, 2.0f);
        pos += pad + 4 + 2; // 0a 01
        // For n = 0, pos is 34 here, so 6 zeros put the int64 at 40 and the message ends at 48,
        // with nothing after the last payload.
        pad = (8 - pos % 8) % 8;
        int64_t i64 = 0;
        std::memcpy(&i64, &bytes[pos + pad], 8);
        EXPECT_EQ(i64, -3);
        EXPECT_EQ(bytes.size(), pos + pad + 8);
        auto decoded = decodeMessage(bytes);
        ASSERT_TRUE(decoded.value) << decoded.error;
        EXPECT_EQ(*decoded.value, EncodableValue(list));
    }
}

// Cuts a valid message at each length from 0 to one byte short. The values mix text, a double, a
// typed list and a nested list, so the cuts fall within sizes and payloads of several kinds.
TEST(StandardCodec, RefusesEveryTruncation)
{
    EncodableMap args {{EncodableValue("path"), EncodableValue("/tmp/a.jpg")},
                       {EncodableValue("scale"), EncodableValue(2.0)},
                       {EncodableValue("lut"), EncodableValue(std::vector<float> {0.1f, 0.2f})},
                       {EncodableValue("nested"), EncodableValue(EncodableList {EncodableValue(int64_t(9))})}};
    Bytes full = encodeMessage(EncodableValue(args));
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The span narrows only the view: the rest of the message still follows in memory, so the
        // decoder has to go by the length it is given.
        auto decoded = decodeMessage(std::span<const uint8_t>(full.data(), cut));
        EXPECT_FALSE(decoded.value);
        EXPECT_FALSE(decoded.error.empty());
    }
}

TEST(StandardCodec, RefusesMalformedMessages)
{
    struct Row
    {
        const char *tag;
        Bytes bytes;
    };
    // The first five rows claim more than the message holds. 40 42 0f 00 is 1000000 items with one
    // byte to follow, and 2^32-1 doubles take a byte count that no longer fits in 32 bits. The
    // type byte 0f is one past the float32 list's 0e. Trailing bytes are refused because a message
    // is exactly one value, and no bytes at all is not a null.
    const Row rows[] = {
        {"string claims 4 GiB", hex({0x07, 0xff, 0xff, 0xff, 0xff, 0xff, 'a'})},
        {"byte list claims 65535", hex({0x08, 0xfe, 0xff, 0xff, 1, 2, 3})},
        {"float64 list claims 2^32-1 elements", hex({0x0b, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0})},
        {"list claims a million items", hex({0x0c, 0xff, 0x40, 0x42, 0x0f, 0x00, 0x00})},
        {"map claims more pairs than bytes", hex({0x0d, 0x05, 0x00, 0x00})},
        {"unknown type byte", hex({0x0f})},
        {"type byte 255", hex({0xff})},
        {"trailing bytes", hex({0x00, 0x00})},
        {"empty message", Bytes {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        auto decoded = decodeMessage(row.bytes);
        EXPECT_FALSE(decoded.value);
        EXPECT_FALSE(decoded.error.empty());
    }
}

TEST(StandardCodec, RefusesNestingDeepEnoughToExhaustTheStack)
{
    // Each 0c 01 opens a list of one item, and the final null closes the innermost. The 200001
    // bytes are well formed, so depth is the one reason to refuse them; a reader that recursed
    // without a limit could overflow the stack.
    Bytes bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes.push_back(0x0c);
        bytes.push_back(0x01);
    }
    bytes.push_back(0x00);
    auto decoded = decodeMessage(bytes);
    EXPECT_FALSE(decoded.value);
}

// Random bytes never crash the reader; whatever it accepts re-encodes to a
// message that decodes to the same bytes again.
TEST(StandardCodec, SurvivesRandomBytes)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 64);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        Bytes bytes(size_t(length(rng)));
        // Two rounds in three draw from 0 to 15, which takes in the type bytes of the vectors.
        // Every third round uses the full range and so also reaches the size marks fe and ff.
        for (auto &b : bytes) {
            // Bias towards type bytes so nested values are reached often.
            b = uint8_t(byte(rng) % (round % 3 == 0 ? 256 : 16));
        }
        auto decoded = decodeMessage(bytes);
        if (!decoded.value)
            continue;
        ++accepted;
        Bytes again = encodeMessage(*decoded.value);
        auto redecoded = decodeMessage(again);
        ASSERT_TRUE(redecoded.value);
        // Bytes are compared instead of values because random doubles can be NaN, which does not
        // equal itself in an ordinary comparison.
        EXPECT_EQ(encodeMessage(*redecoded.value), again);
    }
    // Had no message been accepted, the loop would have tested no round trip at all.
    EXPECT_GT(accepted, 0);
}

// A call is two values end to end: the name as a string, then the arguments, null if there are
// none. An envelope opens with a bare byte, 00 before a result or 01 before code, message and
// details. The 13, 10 and 4 are the lengths of the texts that follow.
TEST(MethodCodec, EncodesCallsAndEnvelopes)
{
    Bytes call = encodeMethodCall({"getSystemInfo", EncodableValue()});
    EXPECT_EQ(call, concat(concat(hex({0x07, 13}), textBytes("getSystemInfo")), hex({0x00})));
    auto decodedCall = decodeMethodCall(call);
    ASSERT_TRUE(decodedCall);
    EXPECT_EQ(decodedCall->method, "getSystemInfo");
    EXPECT_TRUE(decodedCall->arguments.isNull());

    EXPECT_EQ(encodeSuccessEnvelope(EncodableValue(int32_t(3))), hex({0x00, 0x03, 3, 0, 0, 0}));
    Bytes error = encodeErrorEnvelope({"NO_PRINTER", "none", EncodableValue()});
    EXPECT_EQ(error,
              concat(concat(concat(hex({0x01, 0x07, 10}), textBytes("NO_PRINTER")), hex({0x07, 4})),
                     concat(textBytes("none"), hex({0x00}))));

    auto env = decodeEnvelope(error);
    ASSERT_TRUE(env);
    // The outer check says that the bytes could be read, the variant inside says which outcome
    // they hold.
    auto *e = std::get_if<ChannelError>(&*env);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "NO_PRINTER");
    EXPECT_EQ(e->message, "none");

    // An envelope of no bytes is valid and means not implemented, whereas decodeMessage refuses
    // the same input.
    auto empty = decodeEnvelope(Bytes {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::holds_alternative<NotImplemented>(*empty));
}

TEST(MethodCodec, RefusesMalformedCallsAndEnvelopes)
{
    std::string why;
    EXPECT_FALSE(decodeMethodCall(hex({0x03, 1, 0, 0, 0, 0x00}), &why)) << "method name must be text";
    EXPECT_FALSE(why.empty());
    // The name claims 5 bytes and has 1. The parameter for the reason can be left out.
    EXPECT_FALSE(decodeMethodCall(hex({0x07, 0x05, 'a'})));
    // This and the next two: a first byte that is neither 00 nor 01, an error code sent as an
    // int32 instead of text, and a byte left over after a null result.
    EXPECT_FALSE(decodeEnvelope(hex({0x02, 0x00})));
    EXPECT_FALSE(decodeEnvelope(hex({0x01, 0x03, 1, 0, 0, 0, 0x00, 0x00})));
    EXPECT_FALSE(decodeEnvelope(hex({0x00, 0x00, 0x00})));
}
