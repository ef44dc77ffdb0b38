#pragma once

// Test images made at test time with the same libraries the program reads
// them with. The stored pixels are four solid quadrants, so a reader that
// turns a picture the wrong way is caught by looking at one corner.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::testing {

using Rgb = std::array<uint8_t, 3>;

// Stored (not displayed) quadrant colours.
inline constexpr Rgb kTopLeft{230, 20, 20};
inline constexpr Rgb kTopRight{20, 200, 20};
inline constexpr Rgb kBottomLeft{20, 20, 230};
inline constexpr Rgb kBottomRight{240, 240, 30};

struct JpegFixture
{
    int width = 64;
    int height = 48;
    int orientation = 0; // 0 writes no orientation tag
    std::string dateTimeOriginal; // empty writes none
    std::string dateTime;
    int quality = 95;
    bool solid = false; // one colour instead of quadrants
    Rgb colour{128, 128, 128};
};

// The stored RGB pixels of a fixture, row by row.
std::vector<uint8_t> fixturePixels(const JpegFixture &spec);

// Writes the JPEG (4:4:4, so colours stay clean) and its EXIF block.
bool writeJpegFixture(const std::string &path, const JpegFixture &spec);

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> readFile(const std::string &path);

} // namespace tv::testing
