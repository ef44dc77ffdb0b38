#pragma once

// Small DNG files made at test time: a Bayer (RGGB) raw image in a SubIFD
// and, in IFD0, an embedded preview (a baseline JPEG or an uncompressed RGB
// strip). LibRaw opens them like a camera's own DNG. The raw scene is four
// solid quadrants in linear camera RGB, so a road that turns or colours a
// picture the wrong way shows in one corner.

#include <array>
#include <string>

namespace tv::testing {

using LinearRgb = std::array<double, 3>;

enum class DngPreview { None, Jpeg, Rgb };

// Preview tags changed the way a damaged card or one flipped byte changes
// them. Without a compression tag LibRaw 0.20 takes the preview for raw
// pixels and reads up to samples x byte count into a buffer sized for
// samples x width x height: past its end once the byte count is well over
// width x height.
enum class DngDamage {
    None,
    PreviewLengthPastEnd, // the preview's byte count runs past the end of the file
    JpegPreviewMisread, // a JPEG preview whose compression tag became a height of 4 rows,
                        // so its bytes count as 3-component pixels
    RgbPreviewUncompressedUntagged, // an RGB preview without a compression tag: its byte
                                    // count (3 x width x height) is not the size read
};

struct DngFixture
{
    int width = 96; // raw size, before the orientation
    int height = 64;
    int orientation = 0; // EXIF 274; 0 writes none
    std::string make = "Fixturecam";
    std::string model = "FX-1";
    std::string dateTimeOriginal; // EXIF 36867; empty writes none
    std::string dateTime; // IFD0 306; empty writes none
    // Stored (not displayed) quadrants of the raw scene, linear 0..1.
    LinearRgb topLeft {0.40, 0.10, 0.10};
    LinearRgb topRight {0.10, 0.40, 0.10};
    LinearRgb bottomLeft {0.10, 0.10, 0.40};
    LinearRgb bottomRight {0.45, 0.45, 0.12};
    bool solid = false; // the whole scene is topLeft
    // XYZ -> camera (ColorMatrix1, D65). The default is the XYZ -> linear
    // sRGB matrix, a camera whose channels are the sRGB primaries.
    std::array<double, 9> colorMatrix {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570};
    LinearRgb asShotNeutral {1.0, 1.0, 1.0};
    int whiteLevel = 4095;
    DngPreview preview = DngPreview::Jpeg;
    int previewWidth = 96; // the preview's stored quadrants are those of
    int previewHeight = 64; // fixtures.h (kTopLeft, ...)
    // The raw strip's byte count claims more than the file holds, so LibRaw
    // opens the file but cannot unpack it.
    bool truncateRaw = false;
    DngDamage damage = DngDamage::None;
};

bool writeDngFixture(const std::string &path, const DngFixture &recipe);

} // namespace tv::testing
