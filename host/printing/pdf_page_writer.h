#pragma once

// The document of a page-image print job: a PDF with one page per page
// image, each JPEG embedded as it is (no decoding, no re-encoding), written
// as a stream so that only one page is in memory at a time. Every number is
// written without the locale.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::host {

// What the PDF needs from a JPEG's header.
struct JpegFacts
{
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK
    bool adobeInverted = false; // CMYK stored inverted, as Adobe writes it
};

// Null when the bytes are not a JPEG whose frame a PDF can hold.
std::optional<JpegFacts> readJpegFacts(const std::vector<uint8_t> &bytes);

// Where an image goes on its page, in points from the page's lower left.
struct PagePlacement
{
    bool rotated = false; // turned 90 degrees clockwise
    double x = 0;
    double y = 0;
    double width = 0; // drawn size, after the turn
    double height = 0;
};

// The printable area, in points from the page's lower left.
struct PrintableArea
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// An image counts as upright when it is at least as high as it is wide, and
// so does the printable area; when the two differ the image is turned
// clockwise. It is then enlarged or reduced until it touches the area on two
// sides, and centred on the other axis.
PagePlacement placeImage(int imageWidth, int imageHeight, const PrintableArea &area);

class PdfPageWriter
{
public:
    using Sink = std::function<bool(const char *data, size_t size)>;

    explicit PdfPageWriter(Sink sink);

    // Each returns false once the sink has failed; nothing is written after
    // that.
    bool addPage(double pageWidth, double pageHeight, const PagePlacement &placement, const JpegFacts &jpeg,
                 const std::vector<uint8_t> &bytes);
    bool finish();

    int pageCount() const { return int(m_pages.size()); }

private:
    int newObject();
    bool put(const std::string &text);
    bool putBytes(const uint8_t *data, size_t size);

    Sink m_sink;
    bool m_failed = false;
    bool m_started = false;
    uint64_t m_offset = 0;
    std::vector<uint64_t> m_objectOffsets; // index = object number - 1
    std::vector<int> m_pages;
};

} // namespace tv::host
