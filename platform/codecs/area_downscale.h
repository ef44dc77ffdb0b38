#pragma once

// An area-average (box) reduction that works on rows as they arrive from a
// decoder, so only the reduced picture is ever held in memory. Every output
// pixel is the mean of the source area it covers, partial pixels weighted by
// the fraction they cover; the arithmetic on the pixel grid is exact
// integers, so no row or column is lost to rounding.

#include "image_reader.h"

namespace tv::codecs {

struct DecodedImage;

class CODECS_EXPORT AreaDownscaleSink final : public RowSink
{
public:
    // The output is never larger than the source: a target bigger than the
    // delivered size along a side keeps that side.
    AreaDownscaleSink(uint32_t targetWidth, uint32_t targetHeight, DecodedImage &out);

    bool begin(uint32_t width, uint32_t height) override;
    void row(const uint8_t *rgba) override;
    // Rows kept whole go straight into the output picture.
    uint8_t *nextRowTarget() override;
    // True when every output row was written.
    bool complete() const;

private:
    void emitRow();

    uint32_t m_targetWidth;
    uint32_t m_targetHeight;
    DecodedImage &m_out;
    uint32_t m_srcWidth = 0;
    uint32_t m_srcHeight = 0;
    bool m_passThrough = false;
    uint32_t m_srcRow = 0;
    uint32_t m_outRow = 0;
    // Per output column: first source column, count, and where its weights
    // start in m_weights.
    std::vector<uint32_t> m_colStart;
    std::vector<uint32_t> m_colCount;
    std::vector<uint32_t> m_colWeightAt;
    std::vector<float> m_weights;
    std::vector<float> m_rowSums; // one horizontally reduced source row
    std::vector<float> m_acc; // the output row being gathered
};

} // namespace tv::codecs
