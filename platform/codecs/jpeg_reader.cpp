/*
 * Decodes JPEG data held in memory through libjpeg-turbo, optionally shrinking it during the
 * decode. Opening parses the header, refuses oversized pictures and collects the ICC profile and
 * EXIF facts; decoding then picks a scale and pushes rows into the sink. Both stages use one
 * decompressor object, so opening must have succeeded before decoding starts. Fatal libjpeg errors
 * leave by longjmp, and each stage sets its own landing point that turns them into false.
 */
#include "format_readers.h"

#include "common/image_limits.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace tv::codecs::detail {

namespace {

struct JpegError
{
    // Must stay the first member: libjpeg hands back a pointer to this part, and jpegErrorExit
    // casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    // libjpeg expects error_exit not to return. The buffer must have been set by a function that
    // is still running, so a new entry point into libjpeg needs a setjmp of its own.
    longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// Warnings (for example a truncated scan) still give a picture; nothing is
// printed from a worker thread.
void jpegOutputMessage(j_common_ptr) { }

class JpegReader final : public ImageReader
{
public:
    explicit JpegReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
        // Set before jpeg_create_decompress, which already reports its own failures through err.
        m_cinfo.err = jpeg_std_error(&m_error.pub);
        m_error.pub.error_exit = jpegErrorExit;
        m_error.pub.output_message = jpegOutputMessage;
    }

    ~JpegReader() override
    {
        // If creation itself failed there is nothing to destroy.
        if (m_created)
            jpeg_destroy_decompress(&m_cinfo);
    }

    bool open()
    {
        // No C++ object with a destructor lives in this frame: a longjmp
        // out of libjpeg must skip nothing.
        if (setjmp(m_error.jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_created = true;
        // libjpeg reads from this memory without copying it, so m_bytes must stay unchanged until
        // decoding is over.
        jpeg_mem_src(&m_cinfo, m_bytes.data(), (unsigned long)m_bytes.size());
        // Has to be requested before the header is read, or libjpeg discards these segments. APP1
        // carries EXIF and APP2 the ICC profile; 0xFFFF covers the longest segment a JPEG can
        // have.
        jpeg_save_markers(&m_cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&m_cinfo, JPEG_APP0 + 2, 0xFFFF);
        if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK)
            return false;
        if (!imageDimensionsAcceptable(m_cinfo.image_width, m_cinfo.image_height))
            return false;
        m_info.format = ImageFormat::Jpeg;
        m_info.width = m_cinfo.image_width;
        m_info.height = m_cinfo.image_height;
        readProfile();
        return true;
    }

    bool decode(uint32_t minWidth, uint32_t minHeight, RowSink &sink) override
    {
        return decodeRows(minWidth, minHeight, PixelOrder::rgba, sink);
    }

    // libjpeg-turbo writes either order itself, with the fourth byte 255.
    bool decodeInOrder(uint32_t minWidth, uint32_t minHeight, PixelOrder order, RowSink &sink) override
    {
        return decodeRows(minWidth, minHeight, order, sink);
    }

private:
    bool decodeRows(uint32_t minWidth, uint32_t minHeight, PixelOrder order, RowSink &sink)
    {
        // Set anew because the landing point from open() became invalid when that function
        // returned.
        if (setjmp(m_error.jump))
            return false;
        // The smallest DCT scaling that still covers the wanted size: the
        // scaled IDCT is itself an average over each block, so what remains
        // for the area filter is a reduction of less than two.
        unsigned num = 8;
        // For 4000 x 3000 with at least 1000 x 700 wanted, m = 1 gives 500 x 375, too small, and m
        // = 2 gives 1000 x 750, so the scale is 2/8. Adding 7 rounds up, as libjpeg does for its
        // output size. If no reduced size covers the request, num stays 8, the full size.
        for (unsigned m = 1; m < 8; ++m) {
            uint64_t w = (uint64_t(m_info.width) * m + 7) / 8;
            uint64_t h = (uint64_t(m_info.height) * m + 7) / 8;
            if (w >= minWidth && h >= minHeight) {
                num = m;
                break;
            }
        }
        m_cinfo.scale_num = num;
        m_cinfo.scale_denom = 8;
        bool cmyk = m_cinfo.jpeg_color_space == JCS_CMYK || m_cinfo.jpeg_color_space == JCS_YCCK;
        const bool bgra = order == PixelOrder::bgra;
        // libjpeg converts YCCK to CMYK but not CMYK to RGB, so four-ink pictures come out as CMYK
        // and cmykToRgba does the rest.
        m_cinfo.out_color_space = cmyk ? JCS_CMYK : bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
        jpeg_start_decompress(&m_cinfo);
        // The scaled output size is known once decompression has started, so this is where the
        // sink gets to refuse it.
        if (!sink.begin(m_cinfo.output_width, m_cinfo.output_height)) {
            jpeg_abort_decompress(&m_cinfo);
            return false;
        }
        m_row.resize(size_t(m_cinfo.output_width) * 4);
        m_rgba.resize(size_t(m_cinfo.output_width) * 4);
        while (m_cinfo.output_scanline < m_cinfo.output_height) {
            // CMYK rows still need converting and go through m_row; others may be decoded directly
            // into the sink's memory.
            uint8_t *target = cmyk ? nullptr : sink.nextRowTarget();
            JSAMPROW rows[1] = {target ? target : m_row.data()};
            if (jpeg_read_scanlines(&m_cinfo, rows, 1) != 1)
                break;
            if (cmyk) {
                cmykToRgba(bgra);
                sink.row(m_rgba.data());
            } else {
                sink.row(rows[0]);
            }
        }
        // If the loop stopped early, libjpeg raises an error here for the missing rows, and the
        // setjmp above turns it into false.
        jpeg_finish_decompress(&m_cinfo);
        return true;
    }

    void readProfile()
    {
        bool hasIccMarker = false;
        const uint8_t *exif = nullptr;
        size_t exifSize = 0;
        for (jpeg_saved_marker_ptr m = m_cinfo.marker_list; m; m = m->next) {
            // 14 bytes are the 12-byte signature plus the chunk number and chunk count.
            if (m->marker == JPEG_APP0 + 2 && m->data_length >= 14 && std::memcmp(m->data, "ICC_PROFILE\0", 12) == 0)
                hasIccMarker = true;
            // The first EXIF segment wins. The pointer refers to memory owned by m_cinfo and is
            // not freed here.
            if (!exif && m->marker == JPEG_APP0 + 1 && m->data_length >= 6
                && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                exif = m->data;
                exifSize = m->data_length;
            }
        }
        if (hasIccMarker) {
            JOCTET *icc = nullptr;
            unsigned int iccSize = 0;
            // Joins the chunks of a profile split over several segments into one malloc block,
            // which the caller frees. A missing or inconsistent chunk makes it fail, and the file
            // is then marked as having an unreadable colour description.
            if (jpeg_read_icc_profile(&m_cinfo, &icc, &iccSize) && icc && iccSize > 0) {
                ColourContext context;
                context.kind = ColourContext::Kind::Profile;
                context.profile.assign(icc, icc + iccSize);
                m_info.colourContexts.push_back(std::move(context));
            } else {
                m_info.colourContextsUnreadable = true;
            }
            std::free(icc);
        }
        // Comes after the profile, because addExifFacts checks whether one has been recorded.
        if (exif)
            addExifFacts(m_info, exif, exifSize);
    }

    // Adobe applications write CMYK JPEGs inverted; that is what every
    // CMYK JPEG in the wild looks like.
    void cmykToRgba(bool bgra)
    {
        const size_t red = bgra ? 2 : 0;
        const size_t blue = bgra ? 0 : 2;
        bool inverted = m_cinfo.saw_Adobe_marker;
        for (size_t x = 0; x < m_cinfo.output_width; ++x) {
            const uint8_t *s = &m_row[x * 4];
            // From here on the values mean light, not ink: 255 is no ink. Adobe files store them
            // that way already; others are turned round.
            unsigned c = inverted ? s[0] : 255 - s[0];
            unsigned m = inverted ? s[1] : 255 - s[1];
            unsigned y = inverted ? s[2] : 255 - s[2];
            unsigned k = inverted ? s[3] : 255 - s[3];
            uint8_t *d = &m_rgba[x * 4];
            // Colour times black, scaled back to 0..255 with rounding: 200 and 128 give 25727 /
            // 255, which is 100.
            d[red] = uint8_t((c * k + 127) / 255);
            d[1] = uint8_t((m * k + 127) / 255);
            d[blue] = uint8_t((y * k + 127) / 255);
            d[3] = 255;
        }
    }

    std::vector<uint8_t> m_bytes;
    // Holds pointers to m_error and into m_bytes, so a reader must not be copied or moved; it is
    // created on the heap and stays there.
    jpeg_decompress_struct m_cinfo {};
    JpegError m_error {};
    bool m_created = false;
    // The row buffers are members, not locals of decodeRows, so a longjmp out of libjpeg skips no
    // destructor and the reader still frees them.
    std::vector<uint8_t> m_row;
    std::vector<uint8_t> m_rgba;
};

} // namespace

std::unique_ptr<ImageReader> openJpegReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<JpegReader>(std::move(bytes));
    // On failure the reader is destroyed here, which also releases whatever libjpeg had allocated.
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail
