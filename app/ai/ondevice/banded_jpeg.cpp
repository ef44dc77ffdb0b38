#include "app/ai/ondevice/banded_jpeg.h"

#include <opencv2/core/utility.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tv {

namespace {

constexpr int kMcuSide = 16; // 4:2:0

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

QByteArray encodeJpegInBands(const uint8_t *rgba, int width, int height, int quality, int bands)
{
    // A JPEG's frame header holds at most 65535 rows; taller is not ours to
    // join (the caller's one-piece encoder refuses it too).
    if (!rgba || width <= 0 || height <= 0 || height > 0xFFFF)
        return {};
    const int mcuRows = (height + kMcuSide - 1) / kMcuSide;
    const int mcuColumns = (width + kMcuSide - 1) / kMcuSide;
    bands = std::clamp(bands, 1, mcuRows);
    const int rowsPerBand = (mcuRows + bands - 1) / bands; // in MCU rows
    // The restart interval is counted in MCUs in 16 bits.
    if (int64_t(rowsPerBand) * mcuColumns > 0xFFFF)
        return {};
    bands = (mcuRows + rowsPerBand - 1) / rowsPerBand;
    std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(bands));
    std::vector<char> failed(size_t(bands), 0);
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range &range) {
            tjhandle tj = tjInitCompress();
            for (int b = range.start; b < range.end; ++b) {
                const int top = b * rowsPerBand * kMcuSide;
                const int rows = std::min(height, top + rowsPerBand * kMcuSide) - top;
                unsigned char *jpeg = nullptr;
                unsigned long size = 0;
                if (!tj
                    || tjCompress2(tj, rgba + size_t(top) * size_t(width) * 4, width, width * 4, rows, TJPF_RGBA, &jpeg,
                                   &size, TJSAMP_420, quality, 0)
                        != 0) {
                    failed[size_t(b)] = 1;
                } else {
                    encoded[size_t(b)].assign(jpeg, jpeg + size);
                }
                tjFree(jpeg);
            }
            if (tj)
                tjDestroy(tj);
        },
        bands);
    if (std::any_of(failed.begin(), failed.end(), [](char f) { return f != 0; }))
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
    QByteArray out;
    out.reserve(qsizetype(total));
    const std::vector<uint8_t> &head = encoded.front();
    for (const Segment &segment : first.segments) {
        if (segment.marker == 0xDA) {
            const int interval = rowsPerBand * mcuColumns;
            const char dri[6] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
            out.append(dri, 6);
        }
        const qsizetype at = out.size();
        out.append(reinterpret_cast<const char *>(head.data() + segment.start), qsizetype(segment.length));
        if (segment.marker == 0xC0) {
            // Baseline frame header: FF C0, length, precision, height, width.
            if (segment.length < 9)
                return {};
            out[at + 5] = char(height >> 8);
            out[at + 6] = char(height & 0xFF);
        }
    }
    for (size_t b = 0; b < layouts.size(); ++b) {
        if (b > 0) {
            const char rst[2] = {char(0xFF), char(0xD0 + (b - 1) % 8)};
            out.append(rst, 2);
        }
        out.append(reinterpret_cast<const char *>(encoded[b].data() + layouts[b].dataStart),
                   qsizetype(layouts[b].dataEnd - layouts[b].dataStart));
    }
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace tv
