/*
 * Decodes the first picture of WebP data held in memory and hands it to a sink as RGBA rows.
 * open() uses the demuxer to find the frame and the metadata chunks and fills m_info; decode()
 * then gives the frame found there to the decoder, so open() must have succeeded first. The
 * demuxer and the frame iterator point into m_bytes without copying, so that vector must stay
 * unchanged while they exist.
 */
#include "format_readers.h"

#include "common/image_limits.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace tv::codecs::detail {

namespace {

class WebpReader final : public ImageReader
{
public:
    explicit WebpReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    ~WebpReader() override
    {
        // The iterator is released before the demuxer it came from.
        if (m_demux) {
            if (m_frameValid)
                WebPDemuxReleaseIterator(&m_frame);
            WebPDemuxDelete(m_demux);
        }
    }

    bool open()
    {
        WebPData data {m_bytes.data(), m_bytes.size()};
        m_demux = WebPDemux(&data);
        if (!m_demux)
            return false;
        // Frame 0 of an animation, or the one picture of a still file.
        if (!WebPDemuxGetFrame(m_demux, 1, &m_frame))
            return false;
        // Set once the iterator holds a frame, so the destructor does not release one that was
        // never filled.
        m_frameValid = true;
        WebPBitstreamFeatures features;
        // The size comes from the frame's own bitstream, not the canvas, because an animation
        // frame can be smaller and decode() sizes its buffer by it.
        if (WebPGetFeatures(m_frame.fragment.bytes, m_frame.fragment.size, &features) != VP8_STATUS_OK)
            return false;
        if (!imageDimensionsAcceptable(features.width, features.height))
            return false;
        m_info.format = ImageFormat::Webp;
        m_info.width = uint32_t(features.width);
        m_info.height = uint32_t(features.height);
        m_info.hasAlpha = features.has_alpha != 0;
        uint32_t flags = WebPDemuxGetI(m_demux, WEBP_FF_FORMAT_FLAGS);
        WebPChunkIterator chunk;
        // The header flag promises a profile, so a missing or empty chunk is recorded as
        // unreadable rather than as no profile.
        if (flags & ICCP_FLAG) {
            if (WebPDemuxGetChunk(m_demux, "ICCP", 1, &chunk) && chunk.chunk.size > 0) {
                ColourContext context;
                context.kind = ColourContext::Kind::Profile;
                context.profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
                m_info.colourContexts.push_back(std::move(context));
            } else {
                m_info.colourContextsUnreadable = true;
            }
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        // A promised EXIF chunk that is missing is passed over and does not fail the open.
        if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(m_demux, "EXIF", 1, &chunk)) {
            addExifFacts(m_info, chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        return true;
    }

    bool decode(uint32_t, uint32_t, RowSink &sink) override
    {
        size_t stride = size_t(m_info.width) * 4;
        // Holds the whole picture: 3000 x 2000 takes a stride of 12,000 and 24,000,000 bytes.
        std::vector<uint8_t> pixels(stride * m_info.height);
        // Given the buffer size, libwebp fails instead of writing past the end.
        if (!WebPDecodeRGBAInto(m_frame.fragment.bytes, m_frame.fragment.size, pixels.data(), pixels.size(),
                                int(stride)))
            return false;
        // Started after the decode has succeeded, so a damaged frame sends the sink nothing.
        if (!sink.begin(m_info.width, m_info.height))
            return false;
        for (uint32_t y = 0; y < m_info.height; ++y)
            sink.row(pixels.data() + stride * y);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    WebPDemuxer *m_demux = nullptr;
    WebPIterator m_frame {};
    bool m_frameValid = false;
};

} // namespace

std::unique_ptr<ImageReader> openWebpReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<WebpReader>(std::move(bytes));
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail
