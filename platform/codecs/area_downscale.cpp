/*
 * Shrinks a picture while its rows arrive, first across each row and then down the rows. begin
 * must come first: it fixes the output size and works out the column weights once. Each row call
 * then reduces one source row into m_rowSums and adds it to m_acc, which emitRow writes out when
 * an output row is full. When the size does not change, rows are copied or decoded straight into
 * the output instead.
 */
#include "area_downscale.h"

#include "image_decode.h"

#include "common/large_buffer.h"

#include <algorithm>
#include <cstring>

namespace tv::codecs {

AreaDownscaleSink::AreaDownscaleSink(uint32_t targetWidth, uint32_t targetHeight, DecodedImage &out)
    : m_targetWidth(std::max<uint32_t>(targetWidth, 1))
    , m_targetHeight(std::max<uint32_t>(targetHeight, 1))
    , m_out(out)
{
}

bool AreaDownscaleSink::begin(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return false;
    m_srcWidth = width;
    m_srcHeight = height;
    m_targetWidth = std::min(m_targetWidth, width);
    m_targetHeight = std::min(m_targetHeight, height);
    m_passThrough = m_targetWidth == width && m_targetHeight == height;
    m_out.width = m_targetWidth;
    m_out.height = m_targetHeight;
    // Rows copied whole need no zeroed buffer, and a buffer of the same
    // size kept from an earlier picture is reused as it is.
    if (!m_passThrough)
        m_out.pixels.clear();
    resizeLargeVector(m_out.pixels, size_t(m_targetWidth) * m_targetHeight * 4);
    m_srcRow = 0;
    m_outRow = 0;
    if (m_passThrough)
        return true;

    // In units of 1/targetWidth of a source pixel, source column x spans
    // [x*tw, (x+1)*tw) and output column o spans [o*w, (o+1)*w).
    const uint64_t w = width;
    const uint64_t tw = m_targetWidth;
    m_colStart.resize(tw);
    m_colCount.resize(tw);
    m_colWeightAt.resize(tw);
    m_weights.clear();
    for (uint64_t o = 0; o < tw; ++o) {
        uint64_t lo = o * w;
        uint64_t hi = (o + 1) * w;
        uint64_t first = lo / tw;
        // hi is exclusive, hence the minus one: reducing 4 columns to 2, the last output column
        // has hi = 8, and 8 / 2 would name source column 4, which does not exist.
        uint64_t last = (hi - 1) / tw;
        m_colStart[o] = uint32_t(first);
        m_colCount[o] = uint32_t(last - first + 1);
        m_colWeightAt[o] = uint32_t(m_weights.size());
        for (uint64_t x = first; x <= last; ++x) {
            // Reducing 5 columns to 2, output column 0 spans [0, 5) and overlaps source columns 0,
            // 1 and 2 by 2, 2 and 1, giving weights 0.4, 0.4 and 0.2. The weights of a column add
            // up to 1, apart from float rounding.
            uint64_t overlap = std::min(hi, (x + 1) * tw) - std::max(lo, x * tw);
            m_weights.push_back(float(double(overlap) / double(w)));
        }
    }
    m_rowSums.assign(tw * 4, 0.0f);
    m_acc.assign(tw * 4, 0.0f);
    return true;
}

void AreaDownscaleSink::row(const uint8_t *rgba)
{
    if (m_srcRow >= m_srcHeight)
        return;
    if (m_passThrough) {
        uint8_t *target = m_out.pixels.data() + size_t(m_srcRow) * m_srcWidth * 4;
        // The row may already be in place, decoded into the pointer from nextRowTarget; row must
        // still be called then, as it does the counting.
        if (rgba != target)
            std::memcpy(target, rgba, size_t(m_srcWidth) * 4);
        ++m_srcRow;
        m_outRow = m_srcRow;
        return;
    }
    const uint32_t tw = m_targetWidth;
    for (uint32_t o = 0; o < tw; ++o) {
        const uint8_t *src = rgba + size_t(m_colStart[o]) * 4;
        const float *weight = &m_weights[m_colWeightAt[o]];
        float r = 0, g = 0, b = 0, a = 0;
        for (uint32_t i = 0; i < m_colCount[o]; ++i) {
            float wgt = weight[i];
            r += wgt * src[0];
            g += wgt * src[1];
            b += wgt * src[2];
            a += wgt * src[3];
            src += 4;
        }
        float *sum = &m_rowSums[size_t(o) * 4];
        sum[0] = r;
        sum[1] = g;
        sum[2] = b;
        sum[3] = a;
    }
    // Vertically, in units of 1/targetHeight: this source row spans
    // [y*th, (y+1)*th), the current output row [o*h, (o+1)*h). Since the
    // picture only shrinks, one source row touches at most two output rows.
    const uint64_t h = m_srcHeight;
    const uint64_t th = m_targetHeight;
    uint64_t lo = uint64_t(m_srcRow) * th;
    uint64_t hi = lo + th;
    while (lo < hi && m_outRow < m_targetHeight) {
        uint64_t outEnd = (uint64_t(m_outRow) + 1) * h;
        // With 5 rows reduced to 2, source row 2 spans [4, 6) and the first output row ends at 5:
        // one unit completes that row, and the other opens the next.
        uint64_t part = std::min(hi, outEnd) - lo;
        float wgt = float(double(part) / double(h));
        for (size_t i = 0; i < m_acc.size(); ++i)
            m_acc[i] += wgt * m_rowSums[i];
        lo += part;
        // The bounds are integers, so this equality is exact and the last source row always closes
        // the last output row.
        if (lo == outEnd)
            emitRow();
    }
    ++m_srcRow;
}

uint8_t *AreaDownscaleSink::nextRowTarget()
{
    if (!m_passThrough || m_srcRow >= m_srcHeight)
        return nullptr;
    return m_out.pixels.data() + size_t(m_srcRow) * m_srcWidth * 4;
}

void AreaDownscaleSink::emitRow()
{
    uint8_t *dst = m_out.pixels.data() + size_t(m_outRow) * m_targetWidth * 4;
    for (size_t i = 0; i < m_acc.size(); ++i) {
        // Adding a half makes the cut to int round to nearest; the clamp catches sums that float
        // error carries outside 0 to 255.
        float v = m_acc[i] + 0.5f;
        dst[i] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v));
        // Cleared for the next output row, which may start with the rest of the same source row.
        m_acc[i] = 0;
    }
    ++m_outRow;
}

bool AreaDownscaleSink::complete() const
{
    return m_srcWidth > 0 && m_outRow == m_targetHeight;
}

} // namespace tv::codecs
