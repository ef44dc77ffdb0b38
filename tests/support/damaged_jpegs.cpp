/*
 * Encodes a small picture with libjpeg-turbo, walks the markers of the result, and makes faulty
 * variants by editing copies at the offsets found. Those offsets come from layoutOf and first, so
 * no edit depends on a fixed file position. If encoding fails, undamagedJpeg returns an empty
 * vector, and the marker walk then throws instead of letting edits run on nothing.
 * brokenPixelsJpeg encodes a larger, noisy picture of its own and uses the same walk to check
 * where its header ends.
 */
#include "damaged_jpegs.h"

#include "fixtures.h"

#include <turbojpeg.h>

#include <random>
#include <stdexcept>

namespace tv::testing {

namespace {

// A segment takes 2 + length bytes in the file: the marker pair, then the length field and
// payload. The payload starts at at + 4.
struct Segment
{
    uint8_t marker = 0;
    size_t at = 0; // offset of the 0xFF
    size_t length = 0; // the stated length, which counts its own two bytes
};

struct Layout
{
    std::vector<Segment> segments; // up to and including SOS
    size_t scanStart = 0; // first byte of entropy-coded data
    size_t scanEnd = 0; // offset of the EOI marker
};

// The marker walk of the undamaged file, which libjpeg-turbo wrote: every
// segment up to the scan has a length, and the file ends with EOI.
Layout layoutOf(const std::vector<uint8_t> &b)
{
    Layout layout;
    // The start marker is two bytes and has no length field, so the walk begins behind it.
    size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        // The length is big-endian: bytes 0x00 0x43 give 67, and the next marker is then 69 bytes
        // further on.
        Segment s {b[at + 1], at, size_t(b[at + 2]) << 8 | b[at + 3]};
        layout.segments.push_back(s);
        at += 2 + s.length;
        // Entropy-coded data has no stated length, so the walk stops here and takes the end of the
        // scan from the file's last two bytes.
        if (s.marker == 0xDA) {
            layout.scanStart = at;
            layout.scanEnd = b.size() - 2;
            return layout;
        }
    }
    throw std::runtime_error("the source JPEG has no scan");
}

// skip counts down only on matching markers, because && evaluates it last; skip = 1 therefore
// returns the second match. The reference points into the layout, which must outlive it.
const Segment &first(const Layout &layout, uint8_t marker, int skip = 0)
{
    for (const Segment &s : layout.segments) {
        if (s.marker == marker && skip-- == 0)
            return s;
    }
    throw std::runtime_error("the source JPEG lacks a marker");
}

} // namespace

std::vector<uint8_t> undamagedJpeg()
{
    JpegFixture recipe;
    recipe.width = kDamagedJpegWidth;
    recipe.height = kDamagedJpegHeight;
    std::vector<uint8_t> rgb = fixturePixels(recipe);
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, rgb.data(), recipe.width, 0, recipe.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90,
                         TJFLAG_ACCURATEDCT);
    // The bytes are copied out before tjFree releases the encoder's buffer; on failure the result
    // stays empty.
    std::vector<uint8_t> out;
    if (rc == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::vector<uint8_t> withStatedSize(std::vector<uint8_t> jpeg, int width, int height)
{
    // SOF0: length, precision, then height and width.
    const size_t at = first(layoutOf(jpeg), 0xC0).at;
    // Two marker bytes, two length bytes and one precision byte come first, hence offset 5. Both
    // sizes are big-endian 16-bit values: 65000 is stored as 0xFD 0xE8. Nothing else changes, so
    // the scan still holds the original picture.
    jpeg[at + 5] = uint8_t(height >> 8);
    jpeg[at + 6] = uint8_t(height);
    jpeg[at + 7] = uint8_t(width >> 8);
    jpeg[at + 8] = uint8_t(width);
    return jpeg;
}

std::vector<DamagedJpeg> damagedJpegs()
{
    const std::vector<uint8_t> good = undamagedJpeg();
    const Layout layout = layoutOf(good);
    const Segment &dqt = first(layout, 0xDB);
    const Segment &sof = first(layout, 0xC0);
    const Segment &dcTable = first(layout, 0xC4); // luma DC
    const Segment &acTable = first(layout, 0xC4, 1); // luma AC
    const Segment &sos = first(layout, 0xDA);
    const size_t scanLength = layout.scanEnd - layout.scanStart;
    // A DHT payload: class and id, sixteen code counts, then the symbols.
    const size_t counts = 5;
    // Counted from the 0xFF, the class and id byte is at 4, the counts are at 5 to 20 and the
    // symbols start at 21.
    const size_t symbols = counts + 16;

    std::vector<DamagedJpeg> rows;
    // size is the number of bytes kept, so an offset from the layout cuts just before the byte at
    // that offset.
    auto cut = [&](const char *tag, size_t size) {
        rows.push_back({tag, std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(size))});
    };
    // Each row starts from a fresh copy of the good file, so faults never add up.
    auto changed = [&](const char *tag, auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        rows.push_back({tag, std::move(b)});
    };
    // XOR with 0xFF changes every byte it touches, whatever the value was, so a flip can never
    // leave the file as it was.
    auto flip = [](std::vector<uint8_t> &b, size_t at, size_t n = 1) {
        for (size_t i = 0; i < n; ++i)
            b[at + i] ^= 0xFF;
    };
    // Only the stated length changes; no bytes move. A reader that trusts it looks for the next
    // marker in the wrong place.
    auto setLength = [](std::vector<uint8_t> &b, const Segment &s, size_t length) {
        b[s.at + 2] = uint8_t(length >> 8);
        b[s.at + 3] = uint8_t(length);
    };

    cut("cut after the start marker", 2);
    cut("cut inside the quantisation table", dqt.at + 10);
    cut("cut inside the frame header", sof.at + 6);
    cut("cut inside a Huffman table", acTable.at + 30);
    cut("cut right after the scan header", layout.scanStart);
    cut("cut a few bytes into the scan", layout.scanStart + 8);
    cut("cut in the middle of the scan", layout.scanStart + scanLength / 2);
    cut("cut before the end marker", layout.scanEnd);

    // The last count is that of the 16-bit codes, 0 in the standard luma DC table. Flipped, it
    // becomes 255, and with the table's 12 codes the sum is 267.
    changed("Huffman code counts add up past 256", [&](auto &b) { flip(b, dcTable.at + counts + 15); });
    changed("Huffman code counts all flipped", [&](auto &b) { flip(b, acTable.at + counts, 16); });
    changed("Huffman table class and id flipped", [&](auto &b) { flip(b, dcTable.at + 4); });
    changed("DC Huffman symbols flipped", [&](auto &b) { flip(b, dcTable.at + symbols, 4); });
    changed("AC Huffman symbols flipped", [&](auto &b) { flip(b, acTable.at + symbols + 2, 8); });
    // The standard luma AC table has two 2-bit codes and 162 symbols. The counts now claim three
    // and 163, while the segment still holds 162 symbols.
    changed("Huffman code counts shifted by one", [&](auto &b) {
        // One short code more: the table no longer forms a prefix code.
        b[acTable.at + counts + 1] += 1;
    });

    changed("scan bytes flipped at its start", [&](auto &b) { flip(b, layout.scanStart, 4); });
    changed("scan bytes flipped in its middle", [&](auto &b) { flip(b, layout.scanStart + scanLength / 2, 4); });
    changed("scan bytes flipped near its end", [&](auto &b) { flip(b, layout.scanEnd - 6, 4); });
    // Inside a scan, a data byte 0xFF is followed by a stuffed 0x00. Followed by 0xC4 instead, it
    // reads as the start of a Huffman table segment.
    changed("scan bytes become a marker", [&](auto &b) {
        b[layout.scanStart + scanLength / 3] = 0xFF;
        b[layout.scanStart + scanLength / 3 + 1] = 0xC4;
    });

    changed("quantisation table length too long", [&](auto &b) { setLength(b, dqt, dqt.length + 20); });
    changed("quantisation table length too short", [&](auto &b) { setLength(b, dqt, dqt.length - 10); });
    // The fixed fields alone fill 8 bytes, so no room is left for the three component entries.
    changed("frame header length too short", [&](auto &b) { setLength(b, sof, 8); });
    changed("Huffman table length one short", [&](auto &b) { setLength(b, acTable, acTable.length - 1); });
    changed("Huffman table length past the end of the file", [&](auto &b) { setLength(b, dcTable, 0xFFFF); });
    changed("scan header length too long", [&](auto &b) { setLength(b, sos, sos.length + 2); });
    // The length counts its own two bytes, so a reader that subtracts 2 from it gets -1, or a huge
    // value in unsigned arithmetic.
    changed("segment length below its own two bytes", [&](auto &b) { setLength(b, dqt, 1); });
    return rows;
}

std::vector<DamagedJpeg> warningJpegs()
{
    const std::vector<uint8_t> good = undamagedJpeg();
    const Layout layout = layoutOf(good);
    // Cutting five bytes removes the two-byte end marker and three bytes of scan data.
    std::vector<DamagedJpeg> rows;
    // The end marker and the last scan bytes: libjpeg-turbo ends the scan
    // with "premature end of data".
    rows.push_back({"a few bytes missing at the end", std::vector<uint8_t>(good.begin(), good.end() - 5)});
    std::vector<uint8_t> stray = good;
    const size_t sos = first(layout, 0xDA).at;
    // None of these bytes is 0xFF, so a decoder that searches for the next marker passes over them
    // and still finds the scan header.
    const uint8_t junk[] = {0x00, 0x13, 0x37, 0x42};
    stray.insert(stray.begin() + ptrdiff_t(sos), std::begin(junk), std::end(junk));
    rows.push_back({"extraneous bytes between markers", std::move(stray)});
    return rows;
}

std::vector<uint8_t> brokenPixelsJpeg(unsigned seed)
{
    const int w = kBrokenPixelsJpegWidth, h = kBrokenPixelsJpegHeight;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    std::mt19937 random(seed);
    // i / 3 is the pixel number, so the value is column XOR row XOR noise of 0 to 15. For i = 1924
    // the pixel is 641, column 1 and row 1, which leaves only the noise. Noise compresses poorly
    // and helps the file outgrow the part that is kept.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i / 3 % size_t(w)) ^ (i / 3 / size_t(w)) ^ (random() & 0x0F));
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    std::vector<uint8_t> out;
    constexpr size_t kKept = 3072;
    if (rc == 0 && size > kKept) {
        out.assign(jpeg, jpeg + kKept);
        // If the header reached past the kept bytes, random data would overwrite part of it, and
        // the file would fail on its header instead of on its pixels.
        if (layoutOf(std::vector<uint8_t>(jpeg, jpeg + size)).scanStart >= kKept)
            throw std::runtime_error("the source JPEG's header is longer than what is kept");
        // The file keeps its full encoded size. The random bytes continue the generator that made
        // the pixel noise, so one seed fixes both.
        out.resize(size_t(size));
        for (size_t i = kKept; i < out.size(); ++i)
            out[i] = uint8_t(random());
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

} // namespace tv::testing
