/*
 * Decodes TIFF data held in memory with libtiff and hands RGBA rows to a sink. TiffReader owns the
 * bytes, and MemoryFile adds a read position to them and serves as the handle for the callbacks
 * that stand in for file access. open() sets up libtiff, checks that the picture can be rendered
 * and fills m_info; decode() then renders the whole picture into one raster and passes it on row
 * by row. libtiff keeps the address of m_file, so the object must not move while the TIFF is open;
 * openTiffReader creates it on the heap.
 */
#include "format_readers.h"

#include "common/image_limits.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstring>

namespace tv::codecs::detail {

namespace {

// libtiff's own cap on one allocation (strip and tile buffers); the pixel
// raster itself is ours and checked against the image cap first.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(256) << 20;

struct MemoryFile
{
    // Not owned: points at the reader's m_bytes.
    const std::vector<uint8_t> *bytes = nullptr;
    toff_t offset = 0;
};

tmsize_t memRead(thandle_t handle, void *buf, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    // memSeek may leave the position past the end. Such a read returns 0 bytes, and the
    // subtraction below cannot wrap.
    if (size < 0 || f->offset >= f->bytes->size())
        return 0;
    // A read across the end is shortened: 20 bytes asked for at offset 90 of a 100-byte file give
    // 10.
    tmsize_t n = std::min<tmsize_t>(size, tmsize_t(f->bytes->size() - f->offset));
    std::memcpy(buf, f->bytes->data() + f->offset, size_t(n));
    f->offset += toff_t(n);
    return n;
}

tmsize_t memWrite(thandle_t, void *, tmsize_t)
{
    // The file is opened for reading, so the callback exists because libtiff wants one and reports
    // nothing written.
    return 0;
}

toff_t memSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    toff_t base = whence == SEEK_CUR ? f->offset : whence == SEEK_END ? toff_t(f->bytes->size()) : 0;
    // Offsets are unsigned, so a step backwards arrives as a huge number and the sum wraps to the
    // right place: from 100, a step of -4 gives 96. The range is left to memRead to check.
    f->offset = base + offset;
    return f->offset;
}

int memClose(thandle_t)
{
    // Nothing to close, as the bytes belong to the reader.
    return 0;
}

toff_t memSize(thandle_t handle)
{
    return static_cast<MemoryFile *>(handle)->bytes->size();
}

int quietHandler(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // handled: nothing reaches libtiff's global handler (stderr)
}

class TiffReader final : public ImageReader
{
public:
    explicit TiffReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
        m_file.bytes = &m_bytes;
    }

    ~TiffReader() override
    {
        // Runs before the members are destroyed, so the callbacks still find m_file and m_bytes if
        // closing uses them.
        if (m_tiff)
            TIFFClose(m_tiff);
    }

    bool open()
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            return false;
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
        // In the mode, r is for reading and m turns memory mapping off, which is why the two
        // mapping callbacks can be null.
        m_tiff = TIFFClientOpenExt("memory", "rm", &m_file, memRead, memWrite, memSeek, memClose, memSize, nullptr,
                                   nullptr, options);
        // The options matter just for the open call, so they are freed here before its result is
        // tested, on success and failure alike.
        TIFFOpenOptionsFree(options);
        if (!m_tiff)
            return false;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height))
            return false;
        if (!imageDimensionsAcceptable(width, height))
            return false;
        char message[1024] = {};
        // Asks libtiff whether its RGBA interface can render this layout, so an unsupported one is
        // turned down here rather than in decode().
        if (!TIFFRGBAImageOK(m_tiff, message))
            return false;
        m_info.format = ImageFormat::Tiff;
        m_info.width = width;
        m_info.height = height;
        // TIFFGetField takes variable arguments, so the compiler cannot check these types; they
        // must be exactly what the tag delivers, here a 16-bit count and a pointer.
        uint16_t extraCount = 0;
        uint16_t *extraTypes = nullptr;
        if (TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes) {
            // Just the first extra sample is looked at, and one of unspecified meaning does not
            // count as alpha.
            m_info.hasAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
        }
        uint32_t iccSize = 0;
        void *icc = nullptr;
        // No tag means no colour context, while a tag with an empty profile is recorded as
        // unreadable.
        if (TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc)) {
            if (icc && iccSize > 0) {
                ColourContext context;
                context.kind = ColourContext::Kind::Profile;
                // The memory belongs to libtiff, so the profile is copied.
                context.profile.assign(static_cast<uint8_t *>(icc), static_cast<uint8_t *>(icc) + iccSize);
                m_info.colourContexts.push_back(std::move(context));
            } else {
                m_info.colourContextsUnreadable = true;
            }
        }
        // A TIFF file is itself a TIFF-structured EXIF block: orientation is
        // tag 274 of its first directory, the colour space sits in its EXIF
        // directory.
        addExifFacts(m_info, m_bytes.data(), m_bytes.size());
        return true;
    }

    bool decode(uint32_t, uint32_t, RowSink &sink) override
    {
        char message[1024] = {};
        TIFFRGBAImage image {};
        // The 1 makes libtiff stop at the first read error instead of carrying on with a partly
        // filled picture.
        if (!TIFFRGBAImageBegin(&image, m_tiff, 1, message))
            return false;
        // Rows in stored order: the orientation is applied after scaling,
        // like every other format's.
        image.req_orientation = image.orientation;
        std::vector<uint32_t> raster;
        // The raster is sized from m_info, so the renderer has to agree on the dimensions.
        bool ok = image.width == m_info.width && image.height == m_info.height;
        if (ok) {
            raster.resize(size_t(m_info.width) * m_info.height);
            ok = TIFFRGBAImageGet(&image, raster.data(), m_info.width, m_info.height) != 0;
        }
        // Failures above are collected in ok instead of returning at once, so that what
        // TIFFRGBAImageBegin set up is released on those paths too.
        TIFFRGBAImageEnd(&image);
        if (!ok || !sink.begin(m_info.width, m_info.height))
            return false;
        std::vector<uint8_t> row(size_t(m_info.width) * 4);
        for (uint32_t y = 0; y < m_info.height; ++y) {
            const uint32_t *src = raster.data() + size_t(y) * m_info.width;
            for (uint32_t x = 0; x < m_info.width; ++x) {
                // A raster word holds red in its lowest byte and alpha in its highest. The macros
                // pick by value, not by memory order, so 0xFF0000C8 gives 200, 0, 0, 255 on any
                // machine.
                uint32_t p = src[x];
                row[x * 4 + 0] = uint8_t(TIFFGetR(p));
                row[x * 4 + 1] = uint8_t(TIFFGetG(p));
                row[x * 4 + 2] = uint8_t(TIFFGetB(p));
                row[x * 4 + 3] = uint8_t(TIFFGetA(p));
            }
            sink.row(row.data());
        }
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    MemoryFile m_file;
    TIFF *m_tiff = nullptr;
};

} // namespace

std::unique_ptr<ImageReader> openTiffReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<TiffReader>(std::move(bytes));
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail
