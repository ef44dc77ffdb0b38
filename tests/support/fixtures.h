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
inline constexpr Rgb kTopLeft {230, 20, 20};
inline constexpr Rgb kTopRight {20, 200, 20};
inline constexpr Rgb kBottomLeft {20, 20, 230};
inline constexpr Rgb kBottomRight {240, 240, 30};

struct JpegFixture
{
    int width = 64;
    int height = 48;
    int orientation = 0; // 0 writes no orientation tag
    std::string dateTimeOriginal; // empty writes none
    std::string dateTime;
    int quality = 95;
    bool solid = false; // one colour instead of quadrants
    Rgb colour {128, 128, 128};
};

// The stored RGB pixels of a fixture, row by row.
std::vector<uint8_t> fixturePixels(const JpegFixture &recipe);

// Writes the JPEG (4:4:4, so colours stay clean) and its EXIF block.
bool writeJpegFixture(const std::string &path, const JpegFixture &recipe);
// The quadrant JPEG of that size, without metadata.
bool writeJpegFixture(const std::string &path, int width, int height);

enum class FixtureFormat { Jpeg, Png, Tiff, Bmp, Webp, Heic };

inline constexpr FixtureFormat kAllFixtureFormats[] = {FixtureFormat::Jpeg, FixtureFormat::Png,  FixtureFormat::Tiff,
                                                       FixtureFormat::Bmp,  FixtureFormat::Webp, FixtureFormat::Heic};

// Any format, with the same quadrant pattern as JpegFixture. Formats that
// cannot carry a requested feature make the writer fail rather than write
// a file without it: BMP carries no metadata at all, TIFF no EXIF colour
// space, JPEG no transparency.
struct ImageFixture
{
    FixtureFormat format = FixtureFormat::Jpeg;
    int width = 64;
    int height = 48;
    // 0 writes none. EXIF tag 274 (for TIFF the file's own tag 274); HEIC
    // stores it as its rotation and mirror boxes, unless heicOrientationInExif
    // puts it into the HEIC's EXIF block only.
    int orientation = 0;
    bool heicOrientationInExif = false;
    std::vector<uint8_t> iccProfile; // embedded when not empty
    int exifColourSpace = 0; // EXIF 40961; 0 writes none
    // The stored bottom-right quadrant is fully transparent (its colour stays
    // stored under the transparency).
    bool transparentQuadrant = false;
    bool exifThumbnail = false; // JPEG: a 16 x 12 EXIF thumbnail of the pattern
    bool solid = false;
    Rgb colour {128, 128, 128};
    int quality = 95; // JPEG and HEIC; PNG, TIFF, BMP and WEBP are lossless
    // HEIC: a stored thumbnail of the picture with this longer side (0
    // writes none), turned like the picture unless heicThumbnailUnturned.
    int heicThumbnail = 0;
    bool heicThumbnailUnturned = false;
};

bool writeImageFixture(const std::string &path, const ImageFixture &recipe);

// The stored RGBA pixels of a fixture, row by row.
std::vector<uint8_t> fixtureRgba(const ImageFixture &recipe);

const char *fixtureFormatName(FixtureFormat format);
// ".jpg", ".png", ...
const char *fixtureExtension(FixtureFormat format);

// True when libheif has an HEVC encoder here.
bool heicEncoderAvailable();

// The test's own pixels (RGB rows, top to bottom) as a JPEG file, with an
// EXIF orientation (0 writes none) and an embedded ICC profile (none when
// empty).
bool writeRgbJpeg(const std::string &path, const std::vector<uint8_t> &rgb, int width, int height, int orientation = 0,
                  const std::vector<uint8_t> &iccProfile = {}, int quality = 90);

// An ICC profile shipped by a Debian package (colord-data puts its own into
// a "colord" subfolder): "sRGB.icc", "colord/AdobeRGB1998.icc", ... Empty
// when missing.
std::vector<uint8_t> systemIccProfile(const std::string &relativePath);

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> readFile(const std::string &path);

} // namespace tv::testing
