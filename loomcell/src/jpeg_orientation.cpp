/*
 * Finds the orientation value, 1 to 8, in the leading bytes of a JPEG, falling back to 1 when none
 * can be read. The scan hops from marker to marker by segment length and hands APP1 payloads to
 * the EXIF parser, which walks the first tag directory. A parser result of 0 lets the scan go on
 * to later segments, while any other result ends it.
 */
#include "file_bytes.h"
#include "image_loader.h"

namespace loomcell {

namespace {

// Every offset in the EXIF block comes from the file; bounds are checked in
// 64-bit arithmetic before any byte is read, so no crafted offset can reach
// outside the buffer.
struct ByteReader
{
    const uint8_t *data;
    uint64_t size;
    bool littleEndian;

    // Subtracting from size, after checking offset against it, cannot wrap, whereas offset + count
    // could. The readers below check nothing themselves, so their callers must establish the range
    // first.
    bool has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint16_t u16(uint64_t at) const
    {
        return littleEndian ? uint16_t(data[at] | (data[at + 1] << 8)) : uint16_t((data[at] << 8) | data[at + 1]);
    }
    uint32_t u32(uint64_t at) const
    {
        uint32_t b0 = data[at], b1 = data[at + 1], b2 = data[at + 2], b3 = data[at + 3];
        return littleEndian ? (b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)) : ((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
    }
};

// 0 when the APP1 payload holds no orientation tag.
int orientationFromExif(const uint8_t *payload, uint64_t payloadSize)
{
    static const uint8_t exifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (payloadSize < 6)
        return 0;
    for (int i = 0; i < 6; ++i)
        if (payload[i] != exifId[i])
            return 0;
    const uint8_t *tiff = payload + 6;
    uint64_t tiffSize = payloadSize - 6;
    // The directory offset occupies bytes 4 to 7, so eight bytes must exist before u32(4) is
    // called.
    if (tiffSize <= 7)
        return 0;
    ByteReader r {tiff, tiffSize, tiff[0] == 'I'};
    uint64_t ifd = r.u32(4);
    if (!r.has(ifd, 2))
        return 0;
    uint16_t count = r.u16(ifd);
    for (uint64_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with ifd at 8 they start at 10, 22, 34.
        uint64_t entry = ifd + 2 + i * 12;
        if (!r.has(entry, 12))
            break;
        if (r.u16(entry) == 0x0112) {
            uint16_t value = r.u16(entry + 8);
            // An out-of-range value becomes 1 rather than 0, so it counts as found and stops the
            // search.
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 0;
}

} // namespace

int readJpegOrientation(const uint8_t *data, size_t size)
{
    if (size > kOrientationScanBytes)
        size = kOrientationScanBytes;
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 1;
    uint64_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF)
            return 1;
        // A marker may be preceded by several 0xFF fill bytes, so the whole run is skipped.
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return 1;
        uint8_t marker = data[pos++];
        // This marker carries no length field, so the scan resumes directly after it.
        if (marker == 0xD8)
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return 1;
        if (pos + 2 > size)
            return 1;
        uint64_t length = (uint64_t(data[pos]) << 8) | data[pos + 1];
        // The length counts its own two bytes; rejecting smaller values also guarantees that pos
        // moves forward.
        if (length < 2)
            return 1;
        if (marker == 0xE1 && length > 8) {
            uint64_t payloadStart = pos + 2;
            // A segment running past the scanned bytes is still parsed, using just the part that
            // is present.
            uint64_t payloadEnd = pos + length < size ? pos + length : size;
            if (payloadStart < payloadEnd) {
                int found = orientationFromExif(data + payloadStart, payloadEnd - payloadStart);
                if (found)
                    return found;
            }
        }
        pos += length;
    }
    return 1;
}

int ReadJpegOrientation(const std::string &path)
{
    std::string head;
    if (!readRegularFile(path, head, kOrientationScanBytes, true))
        return 1;
    return readJpegOrientation(reinterpret_cast<const uint8_t *>(head.data()), head.size());
}

} // namespace loomcell
