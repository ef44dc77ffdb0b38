/*
 * Turns 4-byte pixels into JPEG or PNG bytes in memory, and writes JPEG files that aim to stay
 * within a byte budget. The in-memory functions report failure as an empty vector, which the file
 * writer tests for before it touches the target path. JPEG work done here goes through
 * JpegEncoder, whose handle and output buffer outlive a call; PNG work goes through libpng
 * callbacks that append to a vector. The raw-file entry point loads the pixels, deletes its input
 * and then follows the same path as pixels already in memory.
 */
#include "image_encode.h"

#include "atomic_file.h"
#include "banded_jpeg.h"
#include "common/image_limits.h"
#include "common/large_buffer.h"

#include <png.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::codecs {

namespace {

constexpr float kDefaultFileQuality = 0.95f;
constexpr float kLowestBudgetQuality = 0.60f;
// 64 MiB, the most readExactly asks of one read call. The cast comes before the shift, so the
// arithmetic is done in size_t.
constexpr size_t kReadPiece = size_t(64) << 20;

std::vector<uint8_t> encodeJpeg(const uint8_t *rgba, uint32_t width, uint32_t height, float quality, bool fullChroma,
                                PixelOrder order = PixelOrder::rgba)
{
    // Stays empty when the encode fails. On success the bytes have to be copied out, because the
    // encoder is local and frees its buffer on return.
    std::vector<uint8_t> out;
    JpegEncoder encoder;
    if (encoder.encode(rgba, width, height, order, quality, fullChroma)) {
        resizeLargeVector(out, encoder.size());
        std::memcpy(out.data(), encoder.data(), encoder.size());
    }
    return out;
}

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    // The io pointer is the vector that writePng passed to png_set_write_fn; libpng calls this
    // many times for one picture, so the bytes are appended.
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector needs no flushing, but given a null function libpng would use its own flush, which
// takes the io pointer for a FILE.
void pngFlush(png_structp) { }

void pngError(png_structp png, png_const_charp)
{
    // libpng does not allow its error callback to return. The jump lands at the setjmp in
    // writePng, which then reports false.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

// The C part of the PNG writer, kept free of C++ objects with destructors so
// that libpng's longjmp skips nothing.
bool writePng(png_structp png, png_infop info, const uint8_t *rgba, uint32_t width, uint32_t height,
              std::vector<uint8_t> *out)
{
    // Armed before the libpng calls below, each of which may fail by jumping back here with a
    // non-zero value.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row offset is computed in size_t: row 30000 of a picture 40000 wide starts at byte
    // 4,800,000,000, which 32 bits cannot hold.
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * width * 4));
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> encodePng(const uint8_t *rgba, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return out;
    png_infop info = png_create_info_struct(png);
    bool ok = info && writePng(png, info, rgba, width, height, &out);
    // The write struct exists even if the info struct could not be made, so it is released on both
    // outcomes.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // An error midway leaves the start of a file in the vector; clearing it keeps the rule that
    // empty means failure.
    if (!ok)
        out.clear();
    return out;
}

// Loops because read may return fewer bytes than asked for. An interrupted call is repeated; an
// error, or the end of the file before size bytes, gives false with data partly filled.
bool readExactly(int fd, uint8_t *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        size_t piece = std::min(kReadPiece, size - done);
        ssize_t n = ::read(fd, data + done, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

JpegEncoder::~JpegEncoder()
{
    // The buffer is released with free, here and when encode outgrows it. The handle is created by
    // the first encode, so an unused encoder has none to destroy.
    std::free(m_data);
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
}

bool JpegEncoder::encode(const uint8_t *pixels, uint32_t width, uint32_t height, PixelOrder order, float quality,
                         bool fullChroma)
{
    // Cleared first, so each early return below leaves size() at 0 and the previous picture cannot
    // be taken for the new one.
    m_size = 0;
    // TurboJPEG takes sizes and the row pitch as int.
    if (!pixels || width == 0 || height == 0 || uint64_t(width) * 4 > uint64_t(INT_MAX) || height > uint32_t(INT_MAX))
        return false;
    if (!m_handle)
        m_handle = tjInitCompress();
    if (!m_handle)
        return false;
    const int subsampling = fullChroma ? TJSAMP_444 : TJSAMP_420;
    // Left to itself the encoder grows its output by doubling, writing each
    // fresh buffer in 4 KiB pages; one buffer of the worst-case size, of
    // which only the written part is ever touched, is advised once.
    const unsigned long bound = tjBufSize(int(width), int(height), subsampling);
    if (bound == static_cast<unsigned long>(-1))
        return false;
    // The buffer grows but does not shrink. Its old content is not needed, so it is freed before
    // the larger one is allocated, and the two are not held at once. If that fails, pointer and
    // capacity go back to null and 0, and the next call tries again.
    if (bound > m_capacity) {
        std::free(m_data);
        m_data = static_cast<uint8_t *>(allocateLargeBuffer(bound));
        m_capacity = m_data ? bound : 0;
        if (!m_data)
            return false;
    }
    // TurboJPEG takes both by address: size goes in as the room available and comes back as the
    // length written. Working on copies keeps m_data and m_capacity unchanged whatever the call
    // does.
    unsigned char *jpeg = m_data;
    unsigned long size = m_capacity;
    const int rc = tjCompress2(static_cast<tjhandle>(m_handle), pixels, int(width), int(width) * 4, int(height),
                               order == PixelOrder::bgra ? TJPF_BGRA : TJPF_RGBA, &jpeg, &size, subsampling,
                               jpegQualityPercent(quality), TJFLAG_NOREALLOC);
    if (rc != 0 || jpeg != m_data || size == 0 || size > m_capacity)
        return false;
    m_size = size;
    return true;
}

int jpegQualityPercent(float quality)
{
    // Rounding matters: 0.95f is stored slightly below 0.95, so the product is about 94.999999,
    // which truncation would turn into 94 instead of 95.
    long percent = std::lround(double(quality) * 100.0);
    // TurboJPEG accepts 1 to 100, so a quality of 0 becomes 1 and 1.5 becomes 100.
    return int(std::clamp<long>(percent, 1, 100));
}

std::vector<uint8_t> EncodeImageToMemory(const uint8_t *rgba, uint32_t width, uint32_t height, bool alpha,
                                         float quality, bool fullChroma)
{
    if (!rgba || width == 0 || height == 0)
        return {};
    // The PNG branch is lossless and ignores quality and fullChroma.
    if (alpha)
        return encodePng(rgba, width, height);
    return encodeJpeg(rgba, width, height, quality, fullChroma);
}

std::vector<uint8_t> EncodeJpegToMemory(const uint8_t *pixels, uint32_t width, uint32_t height, PixelOrder order,
                                        float quality, bool fullChroma)
{
    if (!pixels || width == 0 || height == 0)
        return {};
    return encodeJpeg(pixels, width, height, quality, fullChroma, order);
}

bool EncodeRgbaJpegFile(const uint8_t *rgba, int32_t width, int32_t height, const std::string &path, double quality,
                        int64_t maxBytes, int threads)
{
    if (!rgba || width < 1 || height < 1 || path.empty())
        return false;
    float q = float(quality);
    // Written as a negation so that NaN, which fails every ordered comparison, also gets the
    // default.
    if (!(q > 0.0f) || q > 1.0f)
        q = kDefaultFileQuality;
    std::vector<uint8_t> bytes;
    if (threads > 1 && uint64_t(width) * uint64_t(height) >= kBandedJpegMinPixels)
        bytes = EncodeJpegInBands(rgba, uint32_t(width), uint32_t(height), PixelOrder::rgba, q, true, threads);
    // Reached for small pictures and single-threaded calls, and also as the fallback when the
    // banded encoder returned nothing.
    if (bytes.empty())
        bytes = EncodeImageToMemory(rgba, uint32_t(width), uint32_t(height), false, q, true);
    if (bytes.empty())
        return false;
    if (maxBytes > 0 && int64_t(bytes.size()) > maxBytes) {
        // Chroma resolution goes first, then quality in steps of 0.05. The
        // callers want a file in every case, so the last attempt is kept
        // even when it is still over.
        std::vector<uint8_t> next = EncodeImageToMemory(rgba, uint32_t(width), uint32_t(height), false, q, false);
        // Goes false when a retry yields nothing. That ends the loop and leaves the last good
        // bytes in place, even if they are too large.
        bool encoded = !next.empty();
        if (encoded)
            bytes = std::move(next);
        // Starting at 0.95 the retries use 0.90, 0.85 and so on; from 0.62 the next step is 0.60,
        // as max stops it at the floor. A caller who asked for 0.60 or less gets the chroma step
        // alone, and q is never raised.
        while (encoded && int64_t(bytes.size()) > maxBytes && q > kLowestBudgetQuality) {
            q = std::max(q - 0.05f, kLowestBudgetQuality);
            next = EncodeImageToMemory(rgba, uint32_t(width), uint32_t(height), false, q, false);
            encoded = !next.empty();
            if (encoded)
                bytes = std::move(next);
        }
        if (int64_t(bytes.size()) > maxBytes) {
            std::fprintf(stderr, "DEBUG C++: JPEG budget missed: %zu bytes for a limit of %lld at quality %.2f\n",
                         bytes.size(), static_cast<long long>(maxBytes), double(q));
        }
    }
    return WriteFileAtomic(path, bytes.data(), bytes.size());
}

bool EncodeRawFileToJpeg(const std::string &rawPath, int32_t width, int32_t height, const std::string &path,
                         double quality, int64_t maxBytes, int threads)
{
    std::vector<uint8_t> pixels;
    bool read = false;
    if (width >= 1 && height >= 1 && imageDimensionsAcceptable(width, height)) {
        // O_NONBLOCK keeps open from waiting for a writer if the path is a FIFO; the fstat test
        // below then turns it away.
        int fd = ::open(rawPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st
            {
            };
            // For example, 4000 x 3000 pixels need exactly 48,000,000 bytes. A shorter or longer
            // file is refused before the pixel buffer is allocated.
            uint64_t expected = uint64_t(width) * uint64_t(height) * 4;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == expected) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                resizeLargeVector(pixels, size_t(expected));
                read = readExactly(fd, pixels.data(), pixels.size());
            }
            ::close(fd);
        }
    }
    // The app hands the raw file over: it is gone after this call whatever
    // happened, so nobody has to clean it up.
    if (!rawPath.empty())
        ::unlink(rawPath.c_str());
    if (!read)
        return false;
    return EncodeRgbaJpegFile(pixels.data(), width, height, path, quality, maxBytes, threads);
}

} // namespace tv::codecs
