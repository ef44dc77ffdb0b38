#include "image_loader.h"

#include "common/image_limits.h"
#include "composer_state.h"
#include "file_bytes.h"
#include "log_stream.h"

#include <stb/stb_image.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>

namespace loomcell {

namespace {

struct TurboDecoder
{
    tjhandle handle = tjInitDecompress();
    ~TurboDecoder()
    {
        if (handle)
            tjDestroy(handle);
    }
    // After a call that failed on a damaged file, libjpeg-turbo 2.1's
    // decompressor refused every later file ("Bogus marker length"): one
    // damaged photo failed every JPEG after it on that page worker.
    void renew()
    {
        if (handle)
            tjDestroy(handle);
        handle = tjInitDecompress();
    }
};

// One decompressor per page worker: making one costs little, but a job asks
// for one per photo and frame.
TurboDecoder &threadDecoder()
{
    thread_local TurboDecoder decoder;
    return decoder;
}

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

bool stbDecodeRgba(const uint8_t *data, size_t size, RgbaBitmap &out)
{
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

bool TurboDecodeRgba(const uint8_t *data, size_t size, RgbaBitmap &out, int orientation, const DecodeSizeHint &hint)
{
    if (!looksLikeJpeg(data, size))
        return false;
    TurboDecoder &decoder = threadDecoder();
    tjhandle tj = decoder.handle;
    if (!tj)
        return false;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, (unsigned long)size, &w, &h, &subsamp, &colorspace) != 0) {
        decoder.renew();
        return false;
    }
    if (!tv::imageDimensionsAcceptable(w, h))
        return false;

    int scaledW = w, scaledH = h;
    if (hint && composerState().scaledDecode.load(std::memory_order_relaxed)) {
        bool swap = orientationSwapsAxes(orientation);
        PixelSize need = hint(swap ? PixelSize {h, w} : PixelSize {w, h});
        int needW = swap ? need.height : need.width;
        int needH = swap ? need.width : need.height;
        if (needW > 0 && needH > 0) {
            // Smallest of 1/8, 1/4, 1/2 that still covers what the caller
            // scales down to; the fast integer IDCT paths exist for these.
            for (int denom : {8, 4, 2}) {
                tjscalingfactor sf {1, denom};
                int sw = TJSCALED(w, sf), sh = TJSCALED(h, sf);
                // A scale that made a near-square photo square (or turned
                // its longer side) would change how the cell turns it.
                bool sameShape = (w > h) == (sw > sh) && (w < h) == (sw < sh);
                if (sw >= needW && sh >= needH && sameShape) {
                    scaledW = sw;
                    scaledH = sh;
                    break;
                }
            }
        }
    }

    RgbaBitmap decoded;
    if (!decoded.allocateScratch(scaledW, scaledH))
        return false;
    // Four bytes a pixel either way, so CMYK lands in the same buffer.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const int format = cmyk ? TJPF_CMYK : TJPF_RGBA;
    if (tjDecompress2(tj, data, (unsigned long)size, decoded.pixels(), scaledW, 0, scaledH, format, 0) != 0) {
        // Warnings count too: a file cut short or with a damaged scan is a
        // photo that cannot be loaded, not a grey half of one.
        decoder.renew();
        return false;
    }
    if (cmyk)
        cmykToRgbaInPlace(decoded);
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
