/*
 * Assembles PNG files in memory from a list of chunks. pngFromChunks adds the signature, lengths
 * and checksums, and the other builders only choose which chunks go in. Lengths and checksums are
 * therefore consistent, except where pngTextChunkLength2GB appends raw bytes behind a finished
 * header.
 */
#include "damaged_pngs.h"

#include <zlib.h>

namespace tv::testing {

namespace {

void putBe32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

std::vector<uint8_t> header(int w, int h)
{
    std::vector<uint8_t> ihdr;
    putBe32(ihdr, uint32_t(w));
    putBe32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, not interlaced
    return ihdr;
}

} // namespace

std::vector<uint8_t> pngFromChunks(const std::vector<PngChunkBytes> &chunks)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunkBytes &chunk : chunks) {
        putBe32(out, uint32_t(chunk.data.size()));
        // The checksum covers the type and the data but not the length field, so its start is
        // noted after the length is written.
        const size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        putBe32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
    }
    return out;
}

std::vector<uint8_t> smallRgbPng(int w, int h, int idatParts, bool emptyIdatFirst)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < w; ++x)
            raw.insert(raw.end(), {uint8_t(x * 40), uint8_t(y * 60), 90});
    }
    // compressBound gives the worst-case size; compress then replaces it with the real one, and
    // the buffer is trimmed to that.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);

    std::vector<PngChunkBytes> chunks = {{"IHDR", header(w, h)}};
    if (emptyIdatFirst)
        chunks.push_back({"IDAT", {}});
    // Rounded up, so 10 bytes in 3 parts become 4, 4 and 2. Very short data can give fewer chunks
    // than asked: 4 bytes in 3 parts become 2 and 2. idatParts must be at least 1.
    const size_t part = (packed.size() + size_t(idatParts) - 1) / size_t(idatParts);
    for (size_t at = 0; at < packed.size(); at += part) {
        const size_t end = std::min(packed.size(), at + part);
        chunks.push_back(
            {"IDAT", std::vector<uint8_t>(packed.begin() + ptrdiff_t(at), packed.begin() + ptrdiff_t(end))});
    }
    chunks.push_back({"IEND", {}});
    return pngFromChunks(chunks);
}

std::vector<uint8_t> pngTextChunkLength2GB()
{
    std::vector<uint8_t> out = pngFromChunks({{"IHDR", header(4, 3)}});
    // Only eleven bytes follow this length. The signature takes 8 bytes, the header chunk 25 and
    // this chunk 15, 48 in all.
    putBe32(out, 0x7FFFFFFF);
    const uint8_t rest[] = {'t', 'E', 'X', 't', 'k', 0, 'v', 0xCB, 0x04, 0xF3, 0x90};
    out.insert(out.end(), std::begin(rest), std::end(rest));
    return out;
}

std::vector<uint8_t> pngZeroLengthIdat()
{
    return pngFromChunks({{"IHDR", header(1, 1)}, {"IDAT", {}}, {"IEND", {}}});
}

} // namespace tv::testing
