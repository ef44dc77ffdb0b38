/*
 * Decodes PNG data held in memory with libpng and hands RGBA rows to a sink. openPngReader takes
 * over the bytes, open() checks the chunk layout, sets the limits and fills m_info, and decode()
 * carries on the same libpng read from where open() stopped. So open() must succeed first, and
 * decode() works once. libpng reports errors by a long jump, and both methods set their own
 * landing point before the calls that may fail. The libpng structs, the read position and the row
 * buffers belong to the object, so the destructor can release them however a call ended.
 */
#include "format_readers.h"

#include "common/image_limits.h"
#include "common/png_chunks.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tv::codecs::detail {

namespace {

// libpng does not allow its error callback to return. The jump lands in the setjmp of whichever
// method is running, which then returns false; the message is dropped.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

class PngReader final : public ImageReader
{
public:
    explicit PngReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    ~PngReader() override
    {
        // m_pngInfo is still null when creating the info struct failed, and then just the read
        // struct is freed.
        if (m_png)
            png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
    }

    bool open()
    {
        // libpng reads every chunk before the first IDAT whole (the image
        // data comes in small pieces), so those must fit in the file.
        const bool fits = walkPngChunks(m_bytes.data(), m_bytes.size(), [](uint32_t type, uint32_t, size_t) {
            return type == pngChunkType("IDAT") ? PngWalk::stop : PngWalk::next;
        });
        if (!fits)
            return false;
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
        if (!m_png)
            return false;
        m_pngInfo = png_create_info_struct(m_png);
        if (!m_pngInfo)
            return false;
        // From here on a libpng error comes back as a nonzero setjmp result. decode() has to set
        // this again, because jumping into a function that has already returned is undefined.
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        // libpng's own limits, in case a header gets past ours. Its chunk
        // size limit only warns (a benign error) and then allocates anyway,
        // so the text chunks, which nothing here reads, are skipped unread.
        png_set_user_limits(m_png, uint32_t(kMaxImageEdge), uint32_t(kMaxImageEdge));
        png_set_chunk_cache_max(m_png, 1000);
        png_set_chunk_malloc_max(m_png, 16u << 20);
        // libpng expects five bytes per entry, the four-letter name and a zero; the 3 passed below
        // counts entries, not bytes.
        static const png_byte textChunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
        // Has to come before png_read_info, which already reads the chunks ahead of the image
        // data.
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, textChunks, 3);
        png_set_read_fn(m_png, this, readData);
        png_read_info(m_png, m_pngInfo);
        uint32_t width = png_get_image_width(m_png, m_pngInfo);
        uint32_t height = png_get_image_height(m_png, m_pngInfo);
        if (!imageDimensionsAcceptable(width, height))
            return false;
        m_info.format = ImageFormat::Png;
        m_info.width = width;
        m_info.height = height;
        int colourType = png_get_color_type(m_png, m_pngInfo);
        // tRNS gives transparency to pictures without an alpha channel, such as palette ones;
        // png_set_expand in decode() turns it into real alpha.
        m_info.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_pngInfo, PNG_INFO_tRNS);
        // A profile that is present but cannot be fetched is recorded as unreadable, so it differs
        // from a file that has none.
        if (png_get_valid(m_png, m_pngInfo, PNG_INFO_iCCP)) {
            png_charp name = nullptr;
            int compression = 0;
            png_bytep profile = nullptr;
            png_uint_32 length = 0;
            if (png_get_iCCP(m_png, m_pngInfo, &name, &compression, &profile, &length) && profile && length) {
                ColourContext context;
                context.kind = ColourContext::Kind::Profile;
                // The profile memory belongs to libpng's info struct, so it is copied.
                context.profile.assign(profile, profile + length);
                m_info.colourContexts.push_back(std::move(context));
            } else {
                m_info.colourContextsUnreadable = true;
            }
        }
#ifdef PNG_eXIf_SUPPORTED
        png_bytep exif = nullptr;
        png_uint_32 exifSize = 0;
        if (png_get_eXIf_1(m_png, m_pngInfo, &exifSize, &exif) && exif && exifSize)
            addExifFacts(m_info, exif, exifSize);
#endif
        return true;
    }

    // Both size arguments are ignored: the sink gets the picture at its stored size.
    bool decode(uint32_t, uint32_t, RowSink &sink) override
    {
        if (m_decoded)
            return false;
        // Set before any work, so a failed attempt also uses up the reader: the libpng stream runs
        // forward and cannot be restarted.
        m_decoded = true;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        // Together these bring the PNG colour types to four 8-bit channels: palettes and low-depth
        // grey are expanded, 16-bit samples cut to 8, grey copied to RGB. The filler adds opaque
        // alpha where there is none.
        png_set_expand(m_png);
        png_set_strip_16(m_png);
        png_set_gray_to_rgb(m_png);
        png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
        int passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_pngInfo);
        // The row buffers below are sized for four bytes per pixel, so a longer row would be
        // written past their end.
        if (png_get_rowbytes(m_png, m_pngInfo) != size_t(m_info.width) * 4)
            return false;
        if (!sink.begin(m_info.width, m_info.height))
            return false;
        size_t stride = size_t(m_info.width) * 4;
        // Without interlacing one row buffer is enough: 16,000 bytes at 4000 x 3000, against
        // 48,000,000 for the whole picture below.
        if (passes == 1) {
            m_rows.resize(stride);
            for (uint32_t y = 0; y < m_info.height; ++y) {
                png_read_row(m_png, m_rows.data(), nullptr);
                sink.row(m_rows.data());
            }
        } else {
            // Interlaced rows are only final after the last pass.
            m_rows.resize(stride * m_info.height);
            m_rowPointers.resize(m_info.height);
            for (uint32_t y = 0; y < m_info.height; ++y)
                m_rowPointers[y] = m_rows.data() + stride * y;
            png_read_image(m_png, m_rowPointers.data());
            for (uint32_t y = 0; y < m_info.height; ++y)
                sink.row(m_rowPointers[y]);
        }
        return true;
    }

private:
    static void readData(png_structp png, png_bytep out, size_t length)
    {
        auto *self = static_cast<PngReader *>(png_get_io_ptr(png));
        // Written as a subtraction because m_offset never passes the size, whereas offset plus
        // length could wrap. png_error does not return, so the copy is not reached.
        if (length > self->m_bytes.size() - self->m_offset)
            png_error(png, "truncated");
        std::memcpy(out, self->m_bytes.data() + self->m_offset, length);
        self->m_offset += length;
    }

    std::vector<uint8_t> m_bytes;
    size_t m_offset = 0;
    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    bool m_decoded = false;
    // Members rather than locals of decode(), since a long jump does not run the destructors of
    // locals.
    std::vector<uint8_t> m_rows;
    std::vector<png_bytep> m_rowPointers;
};

} // namespace

std::unique_ptr<ImageReader> openPngReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<PngReader>(std::move(bytes));
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail
