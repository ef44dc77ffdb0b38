/*
 * Builds small JPEG byte strings by hand and checks how the orientation reader and resetter treat
 * them, then checks the text form of a hash. The put helpers write numbers in either byte order,
 * and exifSegment uses them to lay out a TIFF block that jpegWith places between the start marker
 * and the scan. Malformed, cut or late blocks are expected to read as 1, the upright value. The
 * reset test feeds its output back to the reader, so the two functions must agree on where the tag
 * lies.
 */
#include "app/core/fnv1a63_hex.h"
#include "app/printprep/jpeg_orientation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

void put16(QByteArray &out, int value, bool little)
{
    // Low byte first for little-endian: 274 (0x0112) becomes 12 01, and 01 12 otherwise.
    if (little) {
        out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    } else {
        out.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
    }
}

void put32(QByteArray &out, uint32_t value, bool little)
{
    // The halves must swap along with the bytes inside them: 8 becomes 08 00 00 00 or 00 00 00 08.
    put16(out, little ? int(value & 0xFFFF) : int(value >> 16), little);
    put16(out, little ? int(value >> 16) : int(value & 0xFFFF), little);
}

// A segment with its marker and big-endian length.
QByteArray segment(uint8_t marker, const QByteArray &body)
{
    QByteArray out;
    out.append(char(0xFF)).append(char(marker));
    // The length counts its own two bytes but not the marker, so a body of 5 bytes is written as
    // 7.
    put16(out, int(body.size()) + 2, false);
    return out + body;
}

// An APP1 Exif block whose IFD0 holds a width tag, then the orientation.
QByteArray exifSegment(int orientation, bool little)
{
    QByteArray tiff = little ? "II"_ba : "MM"_ba;
    put16(tiff, 42, little);
    // IFD0 starts at offset 8, right behind the 8-byte TIFF header.
    put32(tiff, 8, little);
    put16(tiff, 2, little);
    // With the width entry first, the reader has to step over one 12-byte entry to reach tag 274.
    for (const auto &[tag, value] : {std::pair {256, 640}, std::pair {274, orientation}}) {
        put16(tiff, tag, little);
        put16(tiff, 3, little); // SHORT
        put32(tiff, 1, little);
        put16(tiff, value, little);
        // A SHORT fills only the first two bytes of the four-byte value field; these two pad it in
        // both byte orders.
        put16(tiff, 0, little);
    }
    put32(tiff, 0, little);
    return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

const QByteArray kSoi("\xFF\xD8", 2);
const QByteArray kScan = segment(0xDA, QByteArray(10, 0)) + QByteArray("\xFF\xD9", 2);

QByteArray jpegWith(const QByteArray &segments)
{
    return kSoi + segments + kScan;
}

// Three segments of 65000 bytes push what follows past the 200000 bytes
// the scan reads.
QByteArray padding(int segments)
{
    QByteArray out;
    // One segment takes 65004 bytes with marker and length, so two leave the Exif block at offset
    // 130010 and four at 260018.
    for (int i = 0; i < segments; ++i)
        out += segment(0xE2, QByteArray(65000, 'x'));
    return out;
}

TEST(JpegOrientation, ReadsTheTagOfIfd0)
{
    const QByteArray mm6 = jpegWith(exifSegment(6, false));
    const struct
    {
        const char *tag;
        QByteArray bytes;
        int expected;
    } rows[] = {
        {"little-endian", jpegWith(exifSegment(8, true)), 8},
        {"big-endian", jpegWith(exifSegment(3, false)), 3},
        {"after another segment", jpegWith(segment(0xE0, "JFIF\0"_ba) + exifSegment(5, true)), 5},
        {"value 0 is upright", jpegWith(exifSegment(0, true)), 1},
        {"value 9 is upright", jpegWith(exifSegment(9, false)), 1},
        {"Exif block within 200000 bytes", jpegWith(padding(2) + exifSegment(6, true)), 6},
        {"Exif block after 200000 bytes", jpegWith(padding(4) + exifSegment(6, true)), 1},
        {"after the start of scan", kSoi + kScan + exifSegment(6, true), 1},
        {"not a JPEG", "\x89PNG\r\n\x1a\n"_ba + exifSegment(6, true), 1},
        {"too short", "\xFF\xD8"_ba, 1},
        {"empty", QByteArray(), 1},
        {"cut inside the entries", mm6.left(kSoi.size() + 4 + 6 + 8 + 2 + 14), 1},
        {"cut inside the TIFF header", mm6.left(kSoi.size() + 4 + 6 + 5), 1},
        {"length below 2", kSoi + "\xFF\xE1\x00\x01"_ba + exifSegment(6, true), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(readJpegOrientation(row.bytes), row.expected);
    }
}

TEST(JpegOrientation, ResetWritesOneInTheFilesByteOrder)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const QByteArray bytes = jpegWith(segment(0xE0, "JFIF\0"_ba) + exifSegment(6, little));
        const QByteArray reset = resetJpegOrientationTag(bytes);
        ASSERT_EQ(reset.size(), bytes.size());
        EXPECT_EQ(readJpegOrientation(reset), 1);
        int changed = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            changed += bytes[i] != reset[i];
        // The high byte of the value is 0 before and after, so only the low byte may differ.
        EXPECT_EQ(changed, 1) << "6 becomes 1 in the value, nothing else changes";
    }
    const QByteArray late = jpegWith(padding(4) + exifSegment(6, true));
    EXPECT_EQ(resetJpegOrientationTag(late), late);
    EXPECT_EQ(resetJpegOrientationTag("not a jpeg"_ba), "not a jpeg"_ba);
}

TEST(Fnv1a63Hex, KnownValues)
{
    EXPECT_EQ(fnv1a63Hex(QString()), u"4bf29ce484222325"_s);
    // The 64-bit FNV-1a hash of abc is e71fa2190541574b; clearing its top bit gives this text.
    EXPECT_EQ(fnv1a63Hex(u"abc"_s), u"671fa2190541574b"_s);
    // One step per UTF-16 unit: hashing the UTF-8 bytes would give ...aeba607b73c1612.
    EXPECT_EQ(fnv1a63Hex(u"\u05D0"_s), u"2f678d4c8608324f"_s);
}

} // namespace
