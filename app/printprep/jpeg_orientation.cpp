/*
 * Finds the orientation entry in JPEG bytes and either reports it or overwrites it in a copy. Both
 * public functions go through findOrientation, which steps from segment to segment and hands an
 * Exif block to findInTiff. The result carries the value's offset and byte order along with the
 * value, so the reset can write exactly where the read took place.
 */
#include "app/printprep/jpeg_orientation.h"

#include <cstdint>

namespace tv {

namespace {

// Markers this far into the file are photo data, not metadata: the scan
// stops there so a huge file costs nothing.
constexpr qsizetype kScanLimit = 200000;
constexpr uint16_t kOrientationTag = 274;

// A valueAt of -1 means no entry was found. The value is kept as stored and may lie outside 1..8.
struct OrientationEntry
{
    qsizetype valueAt = -1; // offset of the entry's 16-bit value
    bool littleEndian = false;
    int value = 0;
};

uint8_t byteAt(const QByteArray &bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? uint8_t(bytes[at]) : 0;
}

// The bytes 01 12 read as 274 in big-endian order, and 12 01 read as 274 in little-endian order.
uint16_t read16(const QByteArray &bytes, qsizetype at, bool little)
{
    const uint16_t a = byteAt(bytes, at);
    const uint16_t b = byteAt(bytes, at + 1);
    return little ? uint16_t(a | (b << 8)) : uint16_t((a << 8) | b);
}

uint32_t read32(const QByteArray &bytes, qsizetype at, bool little)
{
    const uint32_t a = read16(bytes, at, little);
    const uint32_t b = read16(bytes, at + 2, little);
    return little ? (a | (b << 16)) : ((a << 16) | b);
}

// The orientation entry of IFD0 in the TIFF block at tiff, or none.
OrientationEntry findInTiff(const QByteArray &bytes, qsizetype tiff)
{
    OrientationEntry found;
    // The block opens with 8 bytes: the byte order, a fixed number and the offset of IFD0, which
    // counts from the start of the block and not of the file.
    if (bytes.size() - tiff < 8)
        return found;
    const bool little = byteAt(bytes, tiff) == 'I' && byteAt(bytes, tiff + 1) == 'I';
    const qsizetype ifd = tiff + qsizetype(read32(bytes, tiff + 4, little));
    // The first test catches an offset that wraps where qsizetype has 32 bits.
    if (ifd < tiff || ifd + 2 > bytes.size())
        return found;
    const int count = read16(bytes, ifd, little);
    for (int i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the 2-byte count; the value field starts at byte 8
        // of an entry.
        const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
        if (entry + 12 > bytes.size())
            break;
        if (read16(bytes, entry, little) == kOrientationTag) {
            found.valueAt = entry + 8;
            found.littleEndian = little;
            found.value = read16(bytes, entry + 8, little);
            return found;
        }
    }
    return found;
}

OrientationEntry findOrientation(const QByteArray &bytes)
{
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return {};
    qsizetype at = 2;
    while (at <= kScanLimit) {
        if (bytes.size() - at < 4 || byteAt(bytes, at) != 0xFF)
            break;
        const uint8_t marker = byteAt(bytes, at + 1);
        if (marker == 0xD9 || marker == 0xDA)
            break;
        const int length = read16(bytes, at + 2, false);
        if (length < 2)
            break;
        const qsizetype body = at + 4;
        // The length counts its own 2 bytes, so 8 is the least that holds the 6-byte "Exif"
        // header.
        if (marker == 0xE1 && length >= 8 && byteAt(bytes, body) == 'E' && byteAt(bytes, body + 1) == 'x'
            && byteAt(bytes, body + 2) == 'i' && byteAt(bytes, body + 3) == 'f' && byteAt(bytes, body + 4) == 0
            && byteAt(bytes, body + 5) == 0) {
            const OrientationEntry found = findInTiff(bytes, body + 6);
            if (found.valueAt >= 0)
                return found;
        }
        // The marker's 2 bytes are not part of the length: a segment at 2 with length 16 is
        // followed by one at 20.
        at += length + 2;
    }
    return {};
}

} // namespace

int readJpegOrientation(const QByteArray &bytes)
{
    const OrientationEntry found = findOrientation(bytes);
    return found.value >= 1 && found.value <= 8 ? found.value : 1;
}

QByteArray resetJpegOrientationTag(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    const OrientationEntry found = findOrientation(bytes);
    // An entry with an out-of-range value is reset too, as only its position is tested. The write
    // goes to the copy, which detaches from the caller's bytes.
    if (found.valueAt < 0 || found.valueAt + 2 > copy.size())
        return copy;
    copy[found.valueAt] = char(found.littleEndian ? 1 : 0);
    copy[found.valueAt + 1] = char(found.littleEndian ? 0 : 1);
    return copy;
}

} // namespace tv
