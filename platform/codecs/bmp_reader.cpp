/*
 * Parses a Windows bitmap held whole in memory and hands its rows to a sink as R, G, B, A bytes.
 * openBmpReader() runs open() before it gives a reader out, and decode() depends on that: open()
 * checks header, masks, palette and pixel data against the buffer once and stores offset, stride
 * and channel layout. decode() then chooses the file row for each output row and pixel() converts
 * one stored pixel at a time, neither checking bounds again.
 */
#include "format_readers.h"

#include "common/image_limits.h"

#include <cstring>

namespace tv::codecs::detail {

namespace {

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Where a channel sits in a BI_BITFIELDS pixel: shift and width of its mask.
struct Field
{
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds the lowest set bit, then the length of the run of ones above it: 0x03E0 gives shift 5 and
// 5 bits. An empty mask must return early, since the first loop would never meet a set bit.
Field fieldOf(uint32_t mask)
{
    Field f;
    f.mask = mask;
    if (!mask)
        return f;
    while (!((mask >> f.shift) & 1))
        ++f.shift;
    while (f.shift + f.bits < 32 && ((mask >> (f.shift + f.bits)) & 1))
        ++f.bits;
    return f;
}

// Scales a channel to 0..255, rounding to nearest: 16 in a 5-bit field gives (16 * 255 + 15) / 31
// = 132. An absent channel reads as 255. The product is taken in 64 bits because a wide field
// times 255 overflows 32.
uint8_t expand(uint32_t pixel, const Field &f)
{
    if (!f.bits)
        return 255;
    uint32_t v = (pixel & f.mask) >> f.shift;
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum directly.
    uint32_t max = f.bits >= 32 ? 0xFFFFFFFFu : ((1u << f.bits) - 1);
    return uint8_t((uint64_t(v) * 255 + max / 2) / max);
}

// Uncompressed Windows bitmaps: 1, 4 and 8 bits with a palette, 16, 24 and
// 32 bits, bottom-up or top-down. RLE bitmaps are not decoded.
class BmpReader final : public ImageReader
{
public:
    explicit BmpReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    bool open()
    {
        // 26 bytes are the 14-byte file header plus the smallest, 12-byte info header, which
        // covers every read made before the header size is known.
        if (m_bytes.size() < 26)
            return false;
        const uint8_t *d = m_bytes.data();
        m_dataOffset = le32(d + 10);
        uint32_t headerSize = le32(d + 14);
        if (headerSize < 12 || uint64_t(14) + headerSize > m_bytes.size())
            return false;
        int64_t width = 0;
        int64_t height = 0;
        uint32_t compression = 0;
        uint32_t paletteCount = 0;
        // The 12-byte header has 16-bit sides and three-byte palette entries, and no compression
        // field, so compression stays 0.
        if (headerSize == 12) {
            width = le16(d + 18);
            height = int16_t(le16(d + 20));
            m_bitCount = le16(d + 24);
            m_paletteEntryBytes = 3;
        } else {
            if (headerSize < 40)
                return false;
            width = int32_t(le32(d + 18));
            height = int32_t(le32(d + 22));
            m_bitCount = le16(d + 28);
            compression = le32(d + 30);
            paletteCount = le32(d + 46);
            m_paletteEntryBytes = 4;
        }
        // A negative height marks rows stored top to bottom. The height is held in 64 bits, so
        // even the lowest 32-bit value can be negated.
        m_topDown = height < 0;
        if (height < 0)
            height = -height;
        if (!imageDimensionsAcceptable(width, height))
            return false;
        m_info.format = ImageFormat::Bmp;
        m_info.width = uint32_t(width);
        m_info.height = uint32_t(height);

        if (compression == 3 || compression == 6) { // BI_BITFIELDS, BI_ALPHABITFIELDS
            if (m_bitCount != 16 && m_bitCount != 32)
                return false;
            // The masks start at byte 54, whether they follow a 40-byte header or are part of a
            // longer one.
            uint32_t maskAt = 14 + 40;
            if (uint64_t(maskAt) + 12 > m_bytes.size())
                return false;
            m_red = fieldOf(le32(d + maskAt));
            m_green = fieldOf(le32(d + maskAt + 4));
            m_blue = fieldOf(le32(d + maskAt + 8));
            // Without one of these two signs the four bytes after the blue mask are not an alpha
            // mask, and the picture is treated as opaque.
            bool alphaMask = headerSize >= 56 || compression == 6;
            if (alphaMask && uint64_t(maskAt) + 16 <= m_bytes.size())
                m_alpha = fieldOf(le32(d + maskAt + 12));
            m_info.hasAlpha = m_alpha.bits > 0;
        } else if (compression == 0) {
            // Default layouts when the file brings no masks: five bits per channel, or eight.
            // m_alpha stays empty, so the spare bits are ignored and pixel() writes 255.
            if (m_bitCount == 16) {
                m_red = fieldOf(0x7C00);
                m_green = fieldOf(0x03E0);
                m_blue = fieldOf(0x001F);
            } else if (m_bitCount == 32) {
                m_red = fieldOf(0x00FF0000);
                m_green = fieldOf(0x0000FF00);
                m_blue = fieldOf(0x000000FF);
            }
        } else {
            return false;
        }
        // Must come before the palette and stride are worked out: pixel() divides by the depth and
        // handles just these six values.
        if (m_bitCount != 1 && m_bitCount != 4 && m_bitCount != 8 && m_bitCount != 16 && m_bitCount != 24
            && m_bitCount != 32)
            return false;
        if (m_bitCount <= 8) {
            uint32_t maxEntries = 1u << m_bitCount;
            if (paletteCount == 0 || paletteCount > maxEntries)
                paletteCount = maxEntries;
            uint64_t paletteAt = 14 + uint64_t(headerSize);
            if (paletteAt + uint64_t(paletteCount) * m_paletteEntryBytes > m_bytes.size())
                return false;
            // The table has an entry for every index the depth can express, even if the file
            // stores fewer, so pixel() can't read past it. Entries the file leaves out stay 0, 0,
            // 0, 0.
            m_palette.resize(maxEntries * 4, 0);
            for (uint32_t i = 0; i < paletteCount; ++i) {
                const uint8_t *e = d + paletteAt + uint64_t(i) * m_paletteEntryBytes;
                m_palette[i * 4 + 0] = e[2];
                m_palette[i * 4 + 1] = e[1];
                m_palette[i * 4 + 2] = e[0];
                m_palette[i * 4 + 3] = 255;
            }
        }
        // File rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, which round up to 3
        // words, or 12 bytes.
        m_stride = ((uint64_t(m_info.width) * m_bitCount + 31) / 32) * 4;
        if (uint64_t(m_dataOffset) + m_stride * m_info.height > m_bytes.size())
            return false;
        return true;
    }

    // The requested minimum size is ignored, and the stored size is delivered.
    bool decode(uint32_t, uint32_t, RowSink &sink) override
    {
        if (!sink.begin(m_info.width, m_info.height))
            return false;
        std::vector<uint8_t> row(size_t(m_info.width) * 4);
        for (uint32_t y = 0; y < m_info.height; ++y) {
            // In a bottom-up file output row 0 is the last file row, so the sink receives rows top
            // to bottom either way.
            uint32_t fileRow = m_topDown ? y : m_info.height - 1 - y;
            const uint8_t *src = m_bytes.data() + m_dataOffset + m_stride * fileRow;
            for (uint32_t x = 0; x < m_info.width; ++x)
                pixel(src, x, &row[size_t(x) * 4]);
            sink.row(row.data());
        }
        return true;
    }

private:
    void pixel(const uint8_t *src, uint32_t x, uint8_t *out) const
    {
        switch (m_bitCount) {
        case 1:
        case 4:
        case 8: {
            unsigned perByte = 8 / m_bitCount;
            unsigned byte = src[x / perByte];
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
            // by 0.
            unsigned shift = 8 - m_bitCount * (x % perByte + 1);
            unsigned index = (byte >> shift) & ((1u << m_bitCount) - 1);
            std::memcpy(out, &m_palette[index * 4], 4);
            return;
        }
        case 24:
            out[0] = src[x * 3 + 2];
            out[1] = src[x * 3 + 1];
            out[2] = src[x * 3 + 0];
            out[3] = 255;
            return;
        default: {
            uint32_t p = m_bitCount == 16 ? le16(src + x * 2) : le32(src + x * 4);
            out[0] = expand(p, m_red);
            out[1] = expand(p, m_green);
            out[2] = expand(p, m_blue);
            out[3] = m_alpha.bits ? expand(p, m_alpha) : 255;
            return;
        }
        }
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_dataOffset = 0;
    uint16_t m_bitCount = 0;
    unsigned m_paletteEntryBytes = 4;
    bool m_topDown = false;
    // Bytes from one file row to the next, padding included.
    uint64_t m_stride = 0;
    std::vector<uint8_t> m_palette;
    // Filled in for 16 and 32 bits; the other depths don't use them.
    Field m_red, m_green, m_blue, m_alpha;
};

} // namespace

std::unique_ptr<ImageReader> openBmpReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<BmpReader>(std::move(bytes));
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail
