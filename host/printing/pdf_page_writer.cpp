/*
 * Reads the frame header of a JPEG, fits the image into a printable area and writes JPEGs
 * unaltered as the pages of a PDF streamed to a sink. The output is never rewound or patched: the
 * offset of each object is noted as it goes out, and finish builds the cross-reference table from
 * those notes. finish needs at least one addPage before it, and once the sink refuses a piece,
 * every later write fails too.
 */
#include "pdf_page_writer.h"

#include "common/numbers.h"

#include <algorithm>
#include <cstring>

namespace tv::host {

namespace {

// Objects 1 and 2 are the catalogue and the page tree; the tree is written
// last, when its pages are known.
constexpr int kCatalog = 1;
constexpr int kPageTree = 2;

std::string ref(int object)
{
    return num::formatInt(object) + " 0 R";
}

// Points with three decimals are finer than any printer's dot; the fixed form
// keeps exponents out of the file.
std::string pts(double value)
{
    return num::formatFixed(value, 3);
}

} // namespace

// Walks the marker segments up to the first frame header and never looks at the compressed data.
// Anything malformed, cut short before the frame or coded in a way PDF readers need not support
// gives no result.
std::optional<JpegFacts> readJpegFacts(const std::vector<uint8_t> &bytes)
{
    const size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    JpegFacts facts;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (bytes[pos] != 0xFF)
            return std::nullopt;
        const uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        // These markers stand alone, without a length field, so only their two bytes are skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // data or the end before any frame
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 11
        // mean 17: a body of 15 bytes, with the next marker 19 bytes further on.
        const size_t length = (size_t(bytes[pos + 2]) << 8) | bytes[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return std::nullopt;
        const uint8_t *segment = bytes.data() + pos + 4;
        const size_t body = length - 2;
        // Adobe's CMYK JPEGs store their inks inverted. The flag is noted for any component count,
        // but addPage acts on it only with four.
        if (marker == 0xEE && body >= 12 && std::memcmp(segment, "Adobe", 5) == 0)
            facts.adobeInverted = true;
        // Start of frame: every SOFn except the DHT, JPG and DAC markers
        // that share the range.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (body < 6)
                return std::nullopt;
            // After one precision byte come height and width, two bytes each with the high one
            // first, then the component count; hence the minimum of 6. Bytes 0D B4 give 3508.
            facts.height = (segment[1] << 8) | segment[2];
            facts.width = (segment[3] << 8) | segment[4];
            facts.components = segment[5];
            if (facts.width <= 0 || facts.height <= 0)
                return std::nullopt;
            if (facts.components != 1 && facts.components != 3 && facts.components != 4)
                return std::nullopt;
            // Arithmetic coding (SOF9 and up) is not a filter PDF readers
            // must know.
            if (marker >= 0xC9)
                return std::nullopt;
            return facts;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// Turns the image when its orientation differs from the area's (a square counts as upright),
// scales it up or down to the largest fit and centres it. An image of 3508 x 2480 on an area of
// 595 x 842 is turned, scaled by 595 / 2480 and drawn 595 x 841.6, about 0.2 above the area's
// lower edge. Both image sides must be above zero, which readJpegFacts ensures.
PagePlacement placeImage(int imageWidth, int imageHeight, const PrintableArea &area)
{
    PagePlacement placement;
    const bool imageUpright = imageHeight >= imageWidth;
    const bool areaUpright = area.height >= area.width;
    placement.rotated = imageUpright != areaUpright;
    const double w = placement.rotated ? imageHeight : imageWidth;
    const double h = placement.rotated ? imageWidth : imageHeight;
    const double scale = std::min(area.width / w, area.height / h);
    placement.width = scale * w;
    placement.height = scale * h;
    placement.x = area.x + (area.width - placement.width) / 2;
    placement.y = area.y + (area.height - placement.height) / 2;
    return placement;
}

PdfPageWriter::PdfPageWriter(Sink sink)
    : m_sink(std::move(sink))
{
}

// Object numbers start at 1, so object n keeps its offset at index n - 1. The 0 is replaced just
// before the object is written.
int PdfPageWriter::newObject()
{
    m_objectOffsets.push_back(0);
    return int(m_objectOffsets.size());
}

bool PdfPageWriter::put(const std::string &text)
{
    return putBytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// All output passes through here, because m_offset has to match the bytes sent for the
// cross-reference table to be right. A refusal by the sink is final.
bool PdfPageWriter::putBytes(const uint8_t *data, size_t size)
{
    if (m_failed)
        return false;
    // Large images go out in pieces, so a cancel or a stalled server is
    // noticed between them.
    constexpr size_t kPiece = 256 * 1024;
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(kPiece, size - done);
        if (!m_sink(reinterpret_cast<const char *>(data + done), n)) {
            m_failed = true;
            return false;
        }
        done += n;
    }
    m_offset += size;
    return true;
}

bool PdfPageWriter::addPage(double pageWidth, double pageHeight, const PagePlacement &placement, const JpegFacts &jpeg,
                            const std::vector<uint8_t> &bytes)
{
    // Reserving these two first gives them numbers 1 and 2, so pages can name the page tree as
    // their parent long before it is written.
    if (!m_started) {
        m_started = true;
        newObject(); // catalogue
        newObject(); // page tree
        // The binary comment line tells transfer programs the file is binary.
        if (!put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"))
            return false;
        m_objectOffsets[kCatalog - 1] = m_offset;
        if (!put("1 0 obj\n<< /Type /Catalog /Pages " + ref(kPageTree) + " >>\nendobj\n"))
            return false;
    }

    const int image = newObject();
    const char *colourSpace = jpeg.components == 1 ? "/DeviceGray"
        : jpeg.components == 3                     ? "/DeviceRGB"
                                                   : "/DeviceCMYK";
    std::string head = num::formatInt(image) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width "
        + num::formatInt(jpeg.width) + " /Height " + num::formatInt(jpeg.height) + " /ColorSpace " + colourSpace
        + " /BitsPerComponent 8 /Filter /DCTDecode";
    // Reverses the range of each of the four inks, which undoes the inversion.
    if (jpeg.components == 4 && jpeg.adobeInverted)
        head += " /Decode [1 0 1 0 1 0 1 0]";
    // Counts the JPEG bytes alone; the line break before endstream is not part of the stream.
    head += " /Length " + num::formatInt(bytes.size()) + " >>\nstream\n";
    m_objectOffsets[image - 1] = m_offset;
    if (!put(head) || !putBytes(bytes.data(), bytes.size()) || !put("\nendstream\nendobj\n"))
        return false;

    // The image space is the unit square; a clockwise turn sends its top
    // left corner to the drawn rectangle's top right.
    const PagePlacement &p = placement;
    // The six numbers a b c d e f map (x, y) to (ax + cy + e, bx + dy + f). In the turned case the
    // image's bottom left corner (0, 0) lands on the rectangle's top left, and its bottom right
    // (1, 0) on the bottom left.
    std::string matrix = p.rotated
        ? "0 " + pts(-p.height) + " " + pts(p.width) + " 0 " + pts(p.x) + " " + pts(p.y + p.height)
        : pts(p.width) + " 0 0 " + pts(p.height) + " " + pts(p.x) + " " + pts(p.y);
    const std::string content = "q " + matrix + " cm /Im0 Do Q\n";
    const int contents = newObject();
    m_objectOffsets[contents - 1] = m_offset;
    if (!put(num::formatInt(contents) + " 0 obj\n<< /Length " + num::formatInt(content.size()) + " >>\nstream\n"
             + content + "endstream\nendobj\n"))
        return false;

    // Written after the image and contents it refers to. Each page uses three numbers, so the
    // first page object is 5 and the second 8.
    const int page = newObject();
    m_objectOffsets[page - 1] = m_offset;
    if (!put(num::formatInt(page) + " 0 obj\n<< /Type /Page /Parent " + ref(kPageTree) + " /MediaBox [0 0 "
             + pts(pageWidth) + " " + pts(pageHeight) + "] /Resources << /XObject << /Im0 " + ref(image)
             + " >> >> /Contents " + ref(contents) + " >>\nendobj\n"))
        return false;
    m_pages.push_back(page);
    return true;
}

// Completes the document with the parts that depend on all pages. With no page begun or a write
// refused there is nothing valid to close, and it returns false.
bool PdfPageWriter::finish()
{
    if (!m_started || m_failed)
        return false;
    std::string kids;
    for (int page : m_pages)
        kids += (kids.empty() ? "" : " ") + ref(page);
    m_objectOffsets[kPageTree - 1] = m_offset;
    if (!put("2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + num::formatInt(m_pages.size())
             + " >>\nendobj\n"))
        return false;
    // Taken before the table is sent, because startxref must give the position where the table
    // begins.
    const uint64_t xref = m_offset;
    // One more than the objects written, for the free entry 0 that heads the table: two pages make
    // 8 objects and a count of 9.
    std::string table = "xref\n0 " + num::formatInt(m_objectOffsets.size() + 1) + "\n0000000000 65535 f \n";
    for (uint64_t offset : m_objectOffsets) {
        std::string digits = num::formatInt(offset);
        // Each entry must be exactly 20 bytes, hence the ten padded digits and the space before
        // the line break. The catalogue, at offset 15, becomes 0000000015 00000 n. The min keeps
        // the unsigned subtraction from wrapping on longer offsets.
        table += std::string(10 - std::min<size_t>(10, digits.size()), '0') + digits + " 00000 n \n";
    }
    table += "trailer\n<< /Size " + num::formatInt(m_objectOffsets.size() + 1) + " /Root " + ref(kCatalog)
        + " >>\nstartxref\n" + num::formatInt(xref) + "\n%%EOF\n";
    return put(table);
}

} // namespace tv::host
