/*
 * Opens an image from a path or from bytes, recognises its format by content and hands the bytes
 * to the matching format reader. A path is first read whole into memory, with limits on file type
 * and size, and then takes the same route as bytes. Helpers shared by the format readers extract
 * the orientation and colour space from EXIF data and merge them into the frame facts. For a
 * reader that cannot write BGRA itself, a wrapping sink swaps the bytes between decoder and
 * receiver.
 */
#include "image_reader.h"

#include "format_readers.h"
#include "image_metadata.h"

#include "common/large_buffer.h"

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::codecs {

namespace {

// Formats that are decoded from memory are read whole; a real photo is far
// below this, and a bigger file would only be a way to exhaust memory.
constexpr off_t kMaxFileBytes = off_t(1) << 30;

bool readWholeFile(const std::string &path, std::vector<uint8_t> &out)
{
    // O_NONBLOCK lets open return at once on a FIFO, so that the fstat check can reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // A FIFO or device would block or never end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    resizeLargeVector(out, size_t(st.st_size));
    size_t done = 0;
    // One read may deliver less than the rest of the file, so this continues until the buffer is
    // full, the file ends or an error occurs.
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    // A file that shrank while being read is read as far as it goes.
    out.resize(done);
    // An empty result counts as failure; a partial one is passed on for the decoder to judge.
    return done > 0;
}

// Hands each row on with red and blue exchanged, from a row of its own.
class SwappingSink final : public RowSink
{
public:
    explicit SwappingSink(RowSink &sink)
        : m_sink(sink)
    {
    }

    bool begin(uint32_t width, uint32_t height) override
    {
        // Sized before the receiver sees the picture, because row() takes its loop length from
        // this buffer.
        m_row.resize(size_t(width) * 4);
        return m_sink.begin(width, height);
    }

    void row(const uint8_t *rgba) override
    {
        // A pixel 10, 20, 30, 255 leaves as 30, 20, 10, 255. The source row is const and belongs
        // to the decoder, hence the separate buffer.
        for (size_t i = 0; i < m_row.size(); i += 4) {
            m_row[i] = rgba[i + 2];
            m_row[i + 1] = rgba[i + 1];
            m_row[i + 2] = rgba[i];
            m_row[i + 3] = rgba[i + 3];
        }
        m_sink.row(m_row.data());
    }

private:
    // Borrowed, so it must outlive this object. nextRowTarget is not forwarded and stays null: a
    // decoder writing straight into the receiver's memory would leave unswapped pixels there.
    RowSink &m_sink;
    std::vector<uint8_t> m_row;
};

} // namespace

bool ImageReader::decodeInOrder(uint32_t minWidth, uint32_t minHeight, PixelOrder order, RowSink &sink)
{
    if (order == PixelOrder::rgba)
        return decode(minWidth, minHeight, sink);
    // Lives on the stack, which is enough because decode delivers its rows before it returns.
    SwappingSink swapping(sink);
    return decode(minWidth, minHeight, swapping);
}

// Each test checks the size before it touches head, so short or empty input falls through to
// Unknown. Twelve bytes are enough for every test here.
ImageFormat sniffImageFormat(const uint8_t *head, size_t size)
{
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFormat::Png;
    // The length of 4 makes the NUL part of the comparison. II marks little-endian TIFF and MM
    // big-endian, so the number 42 has its bytes in opposite order.
    if (size >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        return ImageFormat::Tiff;
    if (size >= 2 && head[0] == 'B' && head[1] == 'M')
        return ImageFormat::Bmp;
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return ImageFormat::Webp;
    // Bytes 4 to 7 name the box and bytes 8 to 11 the main brand. The compatible brands that
    // follow are not looked at, so a file with another main brand is Unknown.
    if (size >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0) {
        static const char *const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
        for (const char *brand : brands) {
            if (std::memcmp(head + 8, brand, 4) == 0)
                return ImageFormat::Heif;
        }
    }
    return ImageFormat::Unknown;
}

std::unique_ptr<ImageReader> openImageReader(std::vector<uint8_t> bytes)
{
    // Done before a reader is opened, since readExifFacts relies on exiv2.
    initializeMetadataLibrary();
    switch (sniffImageFormat(bytes.data(), bytes.size())) {
    case ImageFormat::Jpeg:
        return detail::openJpegReader(std::move(bytes));
    case ImageFormat::Png:
        return detail::openPngReader(std::move(bytes));
    case ImageFormat::Tiff:
        return detail::openTiffReader(std::move(bytes));
    case ImageFormat::Bmp:
        return detail::openBmpReader(std::move(bytes));
    case ImageFormat::Webp:
        return detail::openWebpReader(std::move(bytes));
    case ImageFormat::Heif:
        return detail::openHeifReader(std::move(bytes));
    case ImageFormat::Unknown:
        break;
    }
    return nullptr;
}

std::unique_ptr<ImageReader> openImageReader(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (path.empty() || !readWholeFile(path, bytes))
        return nullptr;
    return openImageReader(std::move(bytes));
}

ExifFacts readExifFacts(const uint8_t *data, size_t size)
{
    ExifFacts facts;
    // With the prefix skipped, data points at the TIFF header, from which EXIF offsets are
    // counted.
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    // A TIFF header alone takes 8 bytes, and the parser receives the length as 32 bits, so a
    // longer block must not be cut silently by the cast.
    if (size < 8 || size > 0xFFFFFFFFu)
        return facts;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, uint32_t(size));
        auto orient = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // Only an unsigned 16-bit value counts, as the tag is defined.
        if (orient != exif.end() && orient->typeId() == Exiv2::unsignedShort && orient->count() > 0) {
            long v = orient->toLong();
            if (v >= 1 && v <= 8)
                facts.orientation = int(v);
        }
        auto space = exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
        // Unlike the orientation, a 32-bit value is accepted too, and the number is kept as it
        // stands without a range check.
        if (space != exif.end() && space->count() > 0
            && (space->typeId() == Exiv2::unsignedShort || space->typeId() == Exiv2::unsignedLong)) {
            facts.hasColourSpace = true;
            facts.colourSpace = uint32_t(space->toLong());
        }
    } catch (const std::exception &) {
        // A damaged EXIF block describes nothing.
    }
    return facts;
}

namespace detail {

// Call this after any ICC profile has been added to info: an EXIF colour space is recorded only
// when no profile is present. The orientation is overwritten in either case, with 1 if the block
// has none.
void addExifFacts(FrameInfo &info, const uint8_t *exif, size_t size)
{
    ExifFacts facts = readExifFacts(exif, size);
    info.orientation = facts.orientation;
    bool hasProfile = false;
    for (const auto &context : info.colourContexts)
        hasProfile = hasProfile || context.kind == ColourContext::Kind::Profile;
    if (facts.hasColourSpace && !hasProfile) {
        ColourContext context;
        context.kind = ColourContext::Kind::ExifColourSpace;
        context.exifColourSpace = facts.colourSpace;
        info.colourContexts.push_back(std::move(context));
    }
}

} // namespace detail

} // namespace tv::codecs
