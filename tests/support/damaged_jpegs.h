#pragma once

// Damaged copies of one small baseline JPEG (the quadrant fixture of
// fixtures.h), the kinds a photographer's card or a broken copy produces:
// files cut short, bytes flipped inside the Huffman tables and inside the
// entropy-coded scan, marker segments whose stated length is wrong. Every
// decoder must refuse them or decode something of the stated size; none
// may read or write outside its buffers. A Huffman table whose code counts
// add up past 256 once sent stb's JPEG decoder out of bounds.

#include <cstdint>
#include <string>
#include <vector>

namespace tv::testing {

struct DamagedJpeg
{
    std::string tag; // what was done to it, for SCOPED_TRACE
    std::vector<uint8_t> bytes;
};

// The undamaged source: 64 x 48, 4:2:0, one DQT, SOF0 and DHT segment per
// table as libjpeg-turbo writes them.
inline constexpr int kDamagedJpegWidth = 64;
inline constexpr int kDamagedJpegHeight = 48;
std::vector<uint8_t> undamagedJpeg();

std::vector<DamagedJpeg> damagedJpegs();

// JPEGs that libjpeg-turbo decodes whole with only a warning: a few bytes
// missing at the end, stray bytes between two markers. Every program must
// show and print them alike.
std::vector<DamagedJpeg> warningJpegs();

// A photo whose header reads but whose pixels cannot be decoded, as a broken
// copy leaves one: the first 3 KB of a camera-sized JPEG, then random bytes
// (from the seed, so each run makes the same file).
inline constexpr int kBrokenPixelsJpegWidth = 640;
inline constexpr int kBrokenPixelsJpegHeight = 480;
std::vector<uint8_t> brokenPixelsJpeg(unsigned seed = 1);

// A JPEG (any, made by libjpeg-turbo) whose frame header states another
// size, the way a crafted file claims 65000 x 65000.
std::vector<uint8_t> withStatedSize(std::vector<uint8_t> jpeg, int width, int height);

} // namespace tv::testing
