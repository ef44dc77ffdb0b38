/*
 * Saves an RGBA page as a JPEG file. The page is first compressed in memory with libjpeg-turbo
 * through a handle kept per thread; if that or the file write fails, the page is stripped to RGB
 * and streamed to the same path by stb_image_write. Both paths count a failed fclose as a failed
 * save.
 */
#include "page_encoder.h"

#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>

namespace loomcell {

namespace {

struct TurboEncoder
{
    tjhandle handle = tjInitCompress();
    ~TurboEncoder()
    {
        if (handle)
            tjDestroy(handle);
    }
};

tjhandle threadEncoder()
{
    // Created on a thread's first encode and destroyed when that thread ends, so no two threads
    // share a handle.
    thread_local TurboEncoder encoder;
    return encoder.handle;
}

bool writeWholeFile(const std::string &path, const unsigned char *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed even after a short write;
    // buffered data may fail only here.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

void stbWriteToFile(void *context, void *data, int size)
{
    // A short write sets the stream's error flag, which the caller tests.
    if (size > 0)
        std::fwrite(data, 1, size_t(size), static_cast<std::FILE *>(context));
}

bool stbEncodeJpeg(const RgbaBitmap &page, const std::string &path, int quality)
{
    size_t count = size_t(page.width()) * size_t(page.height());
    auto *rgb = static_cast<uint8_t *>(std::malloc(count * 3));
    if (!rgb)
        return false;
    const uint8_t *src = page.pixels();
    // Alpha is dropped, not blended: stb gets three tightly packed bytes per pixel.
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = src[i * 4];
        rgb[i * 3 + 1] = src[i * 4 + 1];
        rgb[i * 3 + 2] = src[i * 4 + 2];
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::free(rgb);
        return false;
    }
    int ok = stbi_write_jpg_to_func(stbWriteToFile, f, page.width(), page.height(), 3, rgb, quality);
    std::free(rgb);
    // The error flag has to be read before fclose, which ends the stream's life.
    bool written = ok != 0 && !std::ferror(f);
    written = (std::fclose(f) == 0) && written;
    return written;
}

} // namespace

bool pageUsesFullChroma(int quality)
{
    // Quality 91 gets 4:4:4, 90 gets 4:2:0.
    return quality >= 91;
}

bool TurboEncodeJpeg(const std::string &path, const uint8_t *rgba, int width, int height, int quality)
{
    if (quality < 1 || quality > 100)
        return false; // outside what libjpeg-turbo accepts; stb clamps instead
    tjhandle tj = threadEncoder();
    if (!tj)
        return false;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    int subsamp = pageUsesFullChroma(quality) ? TJSAMP_444 : TJSAMP_420;
    // Pitch 0 means rows of width * 4 bytes without padding. With jpeg null, the library allocates
    // the output itself, hence tjFree on success and failure alike.
    int rc = tjCompress2(tj, rgba, width, 0, height, TJPF_RGBA, &jpeg, &size, subsamp, quality, 0);
    bool ok = rc == 0 && writeWholeFile(path, jpeg, size);
    tjFree(jpeg);
    return ok;
}

bool SavePageJpeg(const RgbaBitmap &page, const std::string &path, int quality)
{
    if (page.empty())
        return false;
    if (TurboEncodeJpeg(path, page.pixels(), page.width(), page.height(), quality))
        return true;
    return stbEncodeJpeg(page, path, quality);
}

} // namespace loomcell
