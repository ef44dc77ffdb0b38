#pragma once

// A PNG's chunk lengths, checked before a decoder sees the file. libpng only
// warns about a chunk longer than its chunk limit and then allocates (and
// touches) what the chunk claims: a 48-byte file whose text chunk states
// 2^31-1 bytes cost 2 GB on every open. stb grows its image data by each
// IDAT's stated length the same way. A chunk that fits inside the file costs
// at most the file's own size.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

constexpr uint32_t pngChunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
        | uint32_t(uint8_t(name[3]));
}

enum class PngWalk { next, stop };

// Walks the chunks from the signature on, calling visit(type, length,
// offset of the chunk's length field) for each before its length is checked;
// visit answers PngWalk::stop to end the walk there. True when the walk
// ended at IEND or by visit; false for a file that is no PNG, a length over
// 2^31-1 (the format's own limit), or a chunk that runs past the end.
template<class Visit> bool walkPngChunks(const uint8_t *data, size_t size, Visit &&visit)
{
    if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        return false;
    size_t at = sizeof kPngSignature;
    for (;;) {
        if (size - at < 8)
            return false;
        const uint8_t *p = data + at;
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        const uint32_t type = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        if (length > 0x7FFFFFFFu)
            return false;
        if (visit(type, length, at) == PngWalk::stop)
            return true;
        if (uint64_t(size - at - 8) < uint64_t(length) + 4)
            return false;
        at += 12 + size_t(length);
        if (type == pngChunkType("IEND"))
            return true;
    }
}

} // namespace tv
