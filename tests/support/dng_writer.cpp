/*
 * Writes a small DNG: an optional preview, an optional EXIF directory, the raw directory, the main
 * directory and, last, the raw Bayer strip. TiffBuilder appends these parts to a byte vector and
 * returns their offsets, which the directories then store in their tags. Because the strip comes
 * after the directory that points at it, writeDngFixture first lays everything out on a copy and
 * then repeats the same steps for real. The recipe's damage touches only the preview's tags or the
 * length of the raw strip. The target file is opened only once the whole layout is complete.
 */
#include "dng_writer.h"

#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace tv::testing {

namespace {

enum TiffType : uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

// A little-endian TIFF built in memory. Blocks (pixel strips, IFDs) are
// appended in order; an IFD is written after the blocks it points at, so
// every offset is known when it is written.
class TiffBuilder
{
public:
    // The last four bytes are the offset of the first directory, zero until setFirstIfd fills it
    // in.
    TiffBuilder() { m_bytes = {'I', 'I', 42, 0, 0, 0, 0, 0}; }

    // Returns the offset of the block, which is even because of the padding. The header fills the
    // first eight bytes, so no block is ever at offset 0.
    uint32_t appendBlock(const std::vector<uint8_t> &data)
    {
        align();
        uint32_t at = uint32_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return at;
    }

    // The map keeps the entries sorted by tag, as TIFF requires, whatever order the setters are
    // called in. Setting a tag again replaces it, which the preview damage and the strip offset
    // rely on.
    struct Ifd
    {
        std::map<uint16_t, std::pair<uint16_t, std::vector<uint8_t>>> entries; // tag -> (type, payload)
        // TIFF counts values, not bytes: three shorts take 6 bytes and count as 3. A tag that was
        // never set makes at() throw.
        uint32_t count(uint16_t tag) const
        {
            auto &[type, payload] = entries.at(tag);
            size_t unit = type == Short ? 2 : type == Long ? 4 : (type == Rational || type == SRational) ? 8 : 1;
            return uint32_t(payload.size() / unit);
        }
        void shorts(uint16_t tag, std::vector<uint16_t> values)
        {
            std::vector<uint8_t> p;
            for (uint16_t v : values)
                p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8)});
            entries[tag] = {Short, p};
        }
        void longs(uint16_t tag, std::vector<uint32_t> values)
        {
            std::vector<uint8_t> p;
            for (uint32_t v : values)
                putLong(p, v);
            entries[tag] = {Long, p};
        }
        void bytes(uint16_t tag, std::vector<uint8_t> values) { entries[tag] = {Byte, std::move(values)}; }
        void ascii(uint16_t tag, const std::string &text)
        {
            std::vector<uint8_t> p(text.begin(), text.end());
            // The terminating zero is part of the value and is included in the count.
            p.push_back(0);
            entries[tag] = {Ascii, p};
        }
        void rationals(uint16_t tag, const std::vector<double> &values, bool isSigned)
        {
            std::vector<uint8_t> p;
            for (double v : values) {
                // A fixed denominator keeps four decimals: -0.1234 is stored as -1234 / 10000. The
                // cast through int32_t keeps a negative numerator in two's complement.
                const int32_t den = 10000;
                putLong(p, uint32_t(int32_t(std::lround(v * den))));
                putLong(p, uint32_t(den));
            }
            entries[tag] = {isSigned ? SRational : Rational, p};
        }
        static void putLong(std::vector<uint8_t> &p, uint32_t v)
        {
            p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
    };

    uint32_t appendIfd(const Ifd &ifd)
    {
        align();
        uint32_t at = uint32_t(m_bytes.size());
        // Two bytes for the entry count, twelve per entry and four for the next directory's
        // offset, so five entries take 66 bytes. Payloads that do not fit in an entry follow
        // directly behind, from extraAt.
        size_t tableSize = 2 + ifd.entries.size() * 12 + 4;
        uint32_t extraAt = uint32_t(at + tableSize);
        std::vector<uint8_t> table;
        std::vector<uint8_t> extra;
        putShort(table, uint16_t(ifd.entries.size()));
        for (const auto &[tag, entry] : ifd.entries) {
            const auto &[type, payload] = entry;
            putShort(table, tag);
            putShort(table, type);
            Ifd::putLong(table, ifd.count(tag));
            // Up to four bytes sit in the entry itself, padded with zeros at the end. Two shorts
            // just fit; three go to the extra area, and the entry holds their offset.
            if (payload.size() <= 4) {
                std::vector<uint8_t> inl = payload;
                inl.resize(4, 0);
                table.insert(table.end(), inl.begin(), inl.end());
            } else {
                // extraAt is even, since both the start and the table size are, so padding here
                // puts each outside payload at an even offset.
                if (extra.size() % 2)
                    extra.push_back(0);
                Ifd::putLong(table, uint32_t(extraAt + extra.size()));
                extra.insert(extra.end(), payload.begin(), payload.end());
            }
        }
        // Zero ends the chain: the other directories are reached through tags of the main one, not
        // as next directories.
        Ifd::putLong(table, 0);
        m_bytes.insert(m_bytes.end(), table.begin(), table.end());
        m_bytes.insert(m_bytes.end(), extra.begin(), extra.end());
        return at;
    }

    void setFirstIfd(uint32_t offset)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[4 + i] = uint8_t(offset >> (8 * i));
    }

    const std::vector<uint8_t> &bytes() const { return m_bytes; }

private:
    static void putShort(std::vector<uint8_t> &p, uint16_t v) { p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void align()
    {
        if (m_bytes.size() % 2)
            m_bytes.push_back(0);
    }
    std::vector<uint8_t> m_bytes;
};

const LinearRgb &sceneAt(const DngFixture &recipe, int x, int y)
{
    if (recipe.solid)
        return recipe.topLeft;
    // With an odd size the extra column or row falls to the right or bottom: for width 5, columns
    // 0 and 1 are left and 2 to 4 right.
    bool right = x >= recipe.width / 2;
    bool bottom = y >= recipe.height / 2;
    return bottom ? (right ? recipe.bottomRight : recipe.bottomLeft) : (right ? recipe.topRight : recipe.topLeft);
}

// RGGB: red on even rows and columns, blue on odd ones, green between.
std::vector<uint8_t> bayerStrip(const DngFixture &recipe)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(recipe.width) * recipe.height * 2);
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            // Clamping keeps the sample between 0 and whiteLevel: linear 0.5 at a white level of
            // 4095 gives 2048, and 1.3 gives 4095. The white level itself must fit in 16 bits.
            double linear = std::clamp(sceneAt(recipe, x, y)[size_t(channel)], 0.0, 1.0);
            auto v = uint16_t(std::lround(linear * recipe.whiteLevel));
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
    return out;
}

bool previewStrip(const DngFixture &recipe, const std::string &dngPath, std::vector<uint8_t> &out)
{
    if (recipe.preview == DngPreview::Rgb) {
        ImageFixture image;
        image.format = FixtureFormat::Png;
        image.width = recipe.previewWidth;
        image.height = recipe.previewHeight;
        std::vector<uint8_t> rgba = fixtureRgba(image);
        // The fixture has four bytes per pixel and the preview three, so each fourth byte, the
        // alpha, is dropped.
        out.clear();
        for (size_t i = 0; i < rgba.size(); i += 4)
            out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        return true;
    }
    JpegFixture jpeg;
    jpeg.width = recipe.previewWidth;
    jpeg.height = recipe.previewHeight;
    // The JPEG fixture writer works on files, so the preview takes a detour through a file beside
    // the DNG, removed again whether or not it was written.
    std::string tmp = dngPath + ".preview.jpg";
    bool written = writeJpegFixture(tmp, jpeg);
    out = written ? readFile(tmp) : std::vector<uint8_t>();
    std::remove(tmp.c_str());
    return !out.empty();
}

// The preview's tags as the recipe's damage leaves them.
void damagePreviewTags(TiffBuilder::Ifd &ifd0, const DngFixture &recipe, uint32_t previewBytes)
{
    switch (recipe.damage) {
    case DngDamage::None:
        break;
    case DngDamage::PreviewLengthPastEnd:
        // States 65536 bytes more than the preview has; the strip itself stays as it is.
        ifd0.longs(279, {previewBytes + 64 * 1024});
        break;
    case DngDamage::JpegPreviewMisread:
        // Without tag 259 nothing marks the preview as JPEG any more, and its stated height drops
        // to 4 rows.
        ifd0.entries.erase(259);
        ifd0.longs(257, {4});
        break;
    case DngDamage::RgbPreviewUncompressedUntagged:
        ifd0.entries.erase(259);
        break;
    }
}

} // namespace

bool writeDngFixture(const std::string &path, const DngFixture &recipe)
{
    TiffBuilder tiff;

    std::vector<uint8_t> preview;
    bool hasPreview = recipe.preview != DngPreview::None;
    if (hasPreview && !previewStrip(recipe, path, preview))
        return false;
    uint32_t previewAt = hasPreview ? tiff.appendBlock(preview) : 0;

    std::vector<uint8_t> raw = bayerStrip(recipe);
    // Taken before truncation, so the tag still states the full length. A 64 x 48 raw states 6144
    // bytes, of which a truncated file holds 1536.
    uint32_t rawCount = uint32_t(raw.size());
    if (recipe.truncateRaw)
        raw.resize(raw.size() / 4);
    // The raw strip goes last in the file so that a truncated one really
    // runs into the end of the file.
    TiffBuilder::Ifd rawIfd;
    rawIfd.longs(254, {0});
    rawIfd.longs(256, {uint32_t(recipe.width)});
    rawIfd.longs(257, {uint32_t(recipe.height)});
    rawIfd.shorts(258, {16});
    rawIfd.shorts(259, {1});
    rawIfd.shorts(262, {32803});
    rawIfd.shorts(277, {1});
    rawIfd.longs(278, {uint32_t(recipe.height)});
    rawIfd.longs(279, {rawCount});
    rawIfd.shorts(284, {1});
    rawIfd.shorts(33421, {2, 2});
    rawIfd.bytes(33422, {0, 1, 1, 2});
    rawIfd.longs(50717, {uint32_t(recipe.whiteLevel)});

    // Zero can stand for "no EXIF directory" because the file header occupies that offset.
    uint32_t exifAt = 0;
    if (!recipe.dateTimeOriginal.empty()) {
        TiffBuilder::Ifd exif;
        exif.ascii(36867, recipe.dateTimeOriginal);
        exifAt = tiff.appendIfd(exif);
    }

    TiffBuilder::Ifd ifd0;
    if (hasPreview) {
        ifd0.longs(254, {1});
        ifd0.longs(256, {uint32_t(recipe.previewWidth)});
        ifd0.longs(257, {uint32_t(recipe.previewHeight)});
        ifd0.shorts(258, {8, 8, 8});
        ifd0.shorts(259, {uint16_t(recipe.preview == DngPreview::Jpeg ? 7 : 1)});
        ifd0.shorts(262, {uint16_t(recipe.preview == DngPreview::Jpeg ? 6 : 2)});
        ifd0.longs(273, {previewAt});
        ifd0.shorts(277, {3});
        ifd0.longs(278, {uint32_t(recipe.previewHeight)});
        ifd0.longs(279, {uint32_t(preview.size())});
        ifd0.shorts(284, {1});
        // Has to run after the correct tags are set, since it overwrites or erases some of them.
        damagePreviewTags(ifd0, recipe, uint32_t(preview.size()));
    }
    if (!recipe.make.empty())
        ifd0.ascii(271, recipe.make);
    if (!recipe.model.empty())
        ifd0.ascii(272, recipe.model);
    if (recipe.orientation)
        ifd0.shorts(274, {uint16_t(recipe.orientation)});
    if (!recipe.dateTime.empty())
        ifd0.ascii(306, recipe.dateTime);
    if (exifAt)
        ifd0.longs(34665, {exifAt});
    ifd0.bytes(50706, {1, 4, 0, 0});
    ifd0.bytes(50707, {1, 1, 0, 0});
    ifd0.ascii(50708, recipe.make + " " + recipe.model);
    ifd0.rationals(50721, {recipe.colorMatrix.begin(), recipe.colorMatrix.end()}, true);
    ifd0.rationals(50728, {recipe.asShotNeutral.begin(), recipe.asShotNeutral.end()}, false);
    ifd0.shorts(50778, {21});

    // IFD0 points at the raw IFD and the raw IFD at its strip, which comes
    // after both. The IFDs' sizes do not depend on the offsets' values, so
    // a dry run on a copy gives the offsets.
    TiffBuilder probe = tiff;
    // The placeholder gives the directory its final number of entries. Without it the table would
    // be 12 bytes shorter in the dry run, and the offsets planned behind it would be wrong.
    rawIfd.longs(273, {0});
    uint32_t rawIfdAt = probe.appendIfd(rawIfd);
    ifd0.longs(330, {rawIfdAt});
    probe.appendIfd(ifd0);
    // An empty block adds at most a padding byte and returns where the next block, the raw strip,
    // will start.
    uint32_t plannedStripAt = probe.appendBlock({});
    rawIfd.longs(273, {plannedStripAt});

    // The real pass must repeat the dry run's order exactly. If either offset differs, the tags
    // would point at the wrong place, so nothing is written.
    if (tiff.appendIfd(rawIfd) != rawIfdAt)
        return false;
    uint32_t ifd0At = tiff.appendIfd(ifd0);
    if (tiff.appendBlock(raw) != plannedStripAt)
        return false;
    tiff.setFirstIfd(ifd0At);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(tiff.bytes().data()), std::streamsize(tiff.bytes().size()));
    return bool(out);
}

} // namespace tv::testing
