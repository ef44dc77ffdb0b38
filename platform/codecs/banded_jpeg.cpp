#include "banded_jpeg.h"

#include "image_encode.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace tv::codecs {

namespace {

struct Segment
{
    size_t start; // at its 0xFF
    size_t length; // marker and payload
    uint8_t marker;
};

// The marker segments before the scan data, and where the data starts;
// nothing for a stream that is not laid out that way.
struct Layout
{
    std::vector<Segment> segments; // SOI first, SOS last
    size_t dataStart = 0;
    size_t dataEnd = 0; // at EOI
};

std::optional<Layout> layoutOf(const std::vector<uint8_t> &jpeg)
{
    Layout out;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF
        || jpeg[jpeg.size() - 1] != 0xD9)
        return std::nullopt;
    out.segments.push_back({0, 2, 0xD8});
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF)
            return std::nullopt;
        const uint8_t marker = jpeg[at + 1];
        const size_t length = 2 + ((size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
        if (at + length > jpeg.size())
            return std::nullopt;
        // Restart markers or a second scan would need more than a join.
        if (marker == 0xDD)
            return std::nullopt;
        out.segments.push_back({at, length, marker});
        at += length;
        if (marker == 0xDA) {
            out.dataStart = at;
            out.dataEnd = jpeg.size() - 2;
            return out;
        }
    }
    return std::nullopt;
}

bool sameBytes(const std::vector<uint8_t> &a, const Segment &sa, const std::vector<uint8_t> &b, const Segment &sb)
{
    return sa.length == sb.length
        && std::equal(a.begin() + long(sa.start), a.begin() + long(sa.start + sa.length), b.begin() + long(sb.start));
}

} // namespace

std::vector<uint8_t> EncodeJpegInBands(const uint8_t *pixels, uint32_t width, uint32_t height, PixelOrder order,
                                       float quality, bool fullChroma, int threads)
{
    // A JPEG's frame header holds at most 65535 columns and rows; larger is
    // not ours to join (the one-piece encoder refuses it too).
    if (!pixels || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return {};
    const int mcuSide = fullChroma ? 8 : 16;
    const int mcuRows = (int(height) + mcuSide - 1) / mcuSide;
    const int mcuColumns = (int(width) + mcuSide - 1) / mcuSide;
    threads = std::clamp(threads, 1, mcuRows);
    // The restart interval is counted in MCUs in 16 bits: a wide picture on
    // few threads is cut into more bands than there are threads.
    const int rowsPerBand = std::min((mcuRows + threads - 1) / threads, 0xFFFF / mcuColumns);
    if (rowsPerBand < 1)
        return {};
    const int bands = (mcuRows + rowsPerBand - 1) / rowsPerBand;
    threads = std::min(threads, bands);
    std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(bands));
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    auto work = [&] {
        JpegEncoder encoder;
        for (int b = next++; b < bands && !failed; b = next++) {
            const uint32_t top = uint32_t(b) * uint32_t(rowsPerBand * mcuSide);
            const uint32_t rows = std::min(height, top + uint32_t(rowsPerBand * mcuSide)) - top;
            if (!encoder.encode(pixels + size_t(top) * width * 4, width, rows, order, quality, fullChroma)) {
                failed = true;
                return;
            }
            encoded[size_t(b)].assign(encoder.data(), encoder.data() + encoder.size());
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // the bands left are taken by the threads that did start
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    if (failed)
        return {};

    std::vector<Layout> layouts;
    for (const std::vector<uint8_t> &jpeg : encoded) {
        std::optional<Layout> layout = layoutOf(jpeg);
        if (!layout)
            return {};
        layouts.push_back(std::move(*layout));
    }
    // Every band must carry the first band's tables and scan header; the
    // frame header differs only in its height.
    const Layout &first = layouts.front();
    for (size_t b = 1; b < layouts.size(); ++b) {
        const Layout &other = layouts[b];
        if (other.segments.size() != first.segments.size())
            return {};
        for (size_t s = 0; s < first.segments.size(); ++s) {
            const Segment &x = first.segments[s];
            const Segment &y = other.segments[s];
            if (x.marker != y.marker)
                return {};
            if (x.marker != 0xC0 && !sameBytes(encoded.front(), x, encoded[b], y))
                return {};
        }
    }

    size_t total = 6 + 2;
    for (size_t b = 0; b < layouts.size(); ++b)
        total += layouts[b].dataEnd - layouts[b].dataStart + 2;
    total += first.dataStart;
    std::vector<uint8_t> out;
    out.reserve(total);
    const std::vector<uint8_t> &head = encoded.front();
    auto append = [&out](const uint8_t *bytes, size_t length) { out.insert(out.end(), bytes, bytes + length); };
    for (const Segment &segment : first.segments) {
        if (segment.marker == 0xDA) {
            const int interval = rowsPerBand * mcuColumns;
            const uint8_t dri[6] = {0xFF, 0xDD, 0, 4, uint8_t(interval >> 8), uint8_t(interval & 0xFF)};
            append(dri, 6);
        }
        const size_t at = out.size();
        append(head.data() + segment.start, segment.length);
        if (segment.marker == 0xC0) {
            // Baseline frame header: FF C0, length, precision, height, width.
            if (segment.length < 9)
                return {};
            out[at + 5] = uint8_t(height >> 8);
            out[at + 6] = uint8_t(height & 0xFF);
        }
    }
    for (size_t b = 0; b < layouts.size(); ++b) {
        if (b > 0) {
            const uint8_t rst[2] = {0xFF, uint8_t(0xD0 + (b - 1) % 8)};
            append(rst, 2);
        }
        append(encoded[b].data() + layouts[b].dataStart, layouts[b].dataEnd - layouts[b].dataStart);
    }
    const uint8_t eoi[2] = {0xFF, 0xD9};
    append(eoi, 2);
    return out;
}

} // namespace tv::codecs
