#include "image_loader.h"

#include "common/image_limits.h"
#include "common/png_chunks.h"
#include "composer_state.h"
#include "file_bytes.h"
#include "log_stream.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>
// After <cstddef> and <cstdio>: jpeglib.h needs size_t and FILE declared.
#include <jpeglib.h>

namespace loomcell {

namespace {

// Orientations 5 to 8 store the picture on its side.
bool orientationSwapsAxes(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// stb read CMYK JPEGs as Adobe writes them, inverted, with each ink times
// black (stbi__blinn_8x8); libjpeg-turbo hands over the inks, YCCK already
// turned into CMYK, and the same product keeps those photos as they were.
void cmykToRgbaInPlace(RgbaBitmap &image)
{
    auto times = [](unsigned a, unsigned b) {
        unsigned t = a * b + 128;
        return uint8_t((t + (t >> 8)) >> 8);
    };
    uint8_t *p = image.pixels();
    for (size_t i = 0, n = size_t(image.width()) * image.height(); i < n; ++i, p += 4) {
        const unsigned k = p[3];
        p[0] = times(p[0], k);
        p[1] = times(p[1], k);
        p[2] = times(p[2], k);
        p[3] = 255;
    }
}

bool looksLikeJpeg(const uint8_t *data, size_t size)
{
    return size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// stb sizes its image data by each IDAT's stated length, and copies into it
// from a null pointer when the first IDAT is empty (memcpy(NULL, p, 0): the
// sanitizer build stops there). A PNG whose chunks do not fit in the file is
// refused; empty IDATs, which hold nothing, are left out of the copy stb
// sees. Other formats pass as they are.
bool pngReadyForStb(const uint8_t *data, size_t size, std::vector<uint8_t> &withoutEmptyIdats)
{
    if (size < sizeof tv::kPngSignature || std::memcmp(data, tv::kPngSignature, sizeof tv::kPngSignature) != 0)
        return true;
    std::vector<size_t> emptyIdats;
    const bool fits = tv::walkPngChunks(data, size, [&](uint32_t type, uint32_t length, size_t offset) {
        if (type == tv::pngChunkType("IDAT") && length == 0)
            emptyIdats.push_back(offset);
        return tv::PngWalk::next;
    });
    if (!fits)
        return false;
    if (emptyIdats.empty())
        return true;
    constexpr size_t kEmptyChunkBytes = 12;
    withoutEmptyIdats.clear();
    withoutEmptyIdats.reserve(size - emptyIdats.size() * kEmptyChunkBytes);
    size_t from = 0;
    for (size_t offset : emptyIdats) {
        withoutEmptyIdats.insert(withoutEmptyIdats.end(), data + from, data + offset);
        from = offset + kEmptyChunkBytes;
    }
    withoutEmptyIdats.insert(withoutEmptyIdats.end(), data + from, data + size);
    return true;
}

bool stbDecodeRgba(const uint8_t *data, size_t size, RgbaBitmap &out)
{
    std::vector<uint8_t> cleaned;
    if (!pngReadyForStb(data, size, cleaned))
        return false;
    if (!cleaned.empty()) {
        data = cleaned.data();
        size = cleaned.size();
    }
    if (size > size_t(INT32_MAX))
        return false;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
        return false;
    if (!tv::imageDimensionsAcceptable(w, h))
        return false;
    stbi_uc *pixels = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!pixels)
        return false;
    // stb allocates with malloc (its default STBI_MALLOC), which is what the
    // bitmap frees with.
    out.adopt(pixels, w, h);
    return true;
}

} // namespace

namespace {

struct JpegErrorJump
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegFatal(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrorJump *>(cinfo->err)->jump, 1);
}

// Warnings are not errors: nothing is printed for them.
void jpegQuiet(j_common_ptr) { }

// The decode itself. Only plain C values live in this frame, so a longjmp
// out of libjpeg skips no destructor; out is the caller's.
bool decodeJpeg(jpeg_decompress_struct &cinfo, JpegErrorJump &error, const uint8_t *data, size_t size, RgbaBitmap &out,
                int orientation, const DecodeSizeHint &hint)
{
    if (setjmp(error.jump))
        return false;
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    const int w = int(cinfo.image_width), h = int(cinfo.image_height);
    if (!tv::imageDimensionsAcceptable(w, h))
        return false;

    unsigned denominator = 1;
    if (hint && composerState().scaledDecode.load(std::memory_order_relaxed)) {
        bool swap = orientationSwapsAxes(orientation);
        PixelSize need = hint(swap ? PixelSize {h, w} : PixelSize {w, h});
        int needW = swap ? need.height : need.width;
        int needH = swap ? need.width : need.height;
        if (needW > 0 && needH > 0) {
            // Smallest of 1/8, 1/4, 1/2 that still covers what the caller
            // scales down to; the fast integer IDCT paths exist for these.
            for (unsigned denom : {8u, 4u, 2u}) {
                int sw = int((unsigned(w) + denom - 1) / denom), sh = int((unsigned(h) + denom - 1) / denom);
                // A scale that made a near-square photo square (or turned
                // its longer side) would change how the cell turns it.
                bool sameShape = (w > h) == (sw > sh) && (w < h) == (sw < sh);
                if (sw >= needW && sh >= needH && sameShape) {
                    denominator = denom;
                    break;
                }
            }
        }
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = denominator;
    // Four bytes a pixel either way, so CMYK lands in the same buffer.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || !out.allocateScratch(int(cinfo.output_width), int(cinfo.output_height)))
        return false;
    const size_t stride = size_t(cinfo.output_width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels() + stride * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&cinfo);
    if (cmyk)
        cmykToRgbaInPlace(out);
    return true;
}

} // namespace

bool TurboDecodeRgba(const uint8_t *data, size_t size, RgbaBitmap &out, int orientation, const DecodeSizeHint &hint)
{
    if (!looksLikeJpeg(data, size))
        return false;
    // libjpeg's own API rather than TurboJPEG's: a warning (a few bytes
    // missing at the end, stray bytes between markers) still gives the whole
    // picture, as the host shows it on screen, while TurboJPEG reports a
    // failure after an earlier warning as a warning too. What shows is what
    // prints.
    jpeg_decompress_struct cinfo {};
    JpegErrorJump error {};
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegFatal;
    error.pub.output_message = jpegQuiet;
    jpeg_create_decompress(&cinfo);
    RgbaBitmap decoded;
    const bool ok = decodeJpeg(cinfo, error, data, size, decoded, orientation, hint);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        return false;
    out = std::move(decoded);
    return true;
}

bool LoadImageRgba(RgbaBitmap &image, const std::string &path, const DecodeSizeHint &hint, LoadedImageInfo *info)
{
    image.reset();
    // One buffer per worker thread; the workers of a job end with it, and
    // their buffers with them.
    thread_local FileBytes bytes;
    if (!readRegularFile(path, bytes, kMaxImageFileBytes))
        return false;
    const uint8_t *data = bytes.data.get();
    int orientation = readJpegOrientation(data, bytes.size);

    // A JPEG is libjpeg-turbo's alone: stb's JPEG decoder read out of bounds
    // on damaged Huffman tables, so it is not even built (stb_impl.cpp).
    RgbaBitmap decoded;
    const bool ok = looksLikeJpeg(data, bytes.size) ? TurboDecodeRgba(data, bytes.size, decoded, orientation, hint)
                                                    : stbDecodeRgba(data, bytes.size, decoded);
    if (!ok)
        return false;

    PixelSize raw {decoded.width(), decoded.height()};
    applyOrientation(decoded, orientation);
    if (composerState().imageTrace.load(std::memory_order_relaxed)) {
        logLine("load " + path + " raw=" + std::to_string(raw.width) + "x" + std::to_string(raw.height)
                + " exif=" + std::to_string(orientation) + " final=" + std::to_string(decoded.width()) + "x"
                + std::to_string(decoded.height()));
    }
    if (info) {
        info->decoded = raw;
        info->orientation = orientation;
    }
    image = std::move(decoded);
    return true;
}

} // namespace loomcell
