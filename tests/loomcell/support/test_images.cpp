/*
 * Makes small RGBA pictures from a colour function, stores them as PNG or JPEG, and reads JPEGs
 * back so that tests can compare pixels. Pictures pass between the functions as RgbaBitmap, single
 * colours as Rgba. A JPEG that cannot be read comes back as an empty bitmap, or as -1 from the
 * subsampling query, rather than as an exception.
 */
#include "test_images.h"

#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include "support/fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace loomcell::testing {

// colourAt is called once per pixel, row by row from the top left, so a function that keeps state
// can rely on that order.
RgbaBitmap makeBitmap(int width, int height, const std::function<Rgba(int, int)> &colourAt)
{
    RgbaBitmap image;
    image.allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c = colourAt(x, y);
            std::copy(c.begin(), c.end(), image.pixel(x, y));
        }
    return image;
}

RgbaBitmap solidBitmap(int width, int height, Rgba colour)
{
    return makeBitmap(width, height, [&](int, int) { return colour; });
}

Rgba pixelAt(const RgbaBitmap &image, int x, int y)
{
    const uint8_t *p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

bool writePng(const std::string &path, const RgbaBitmap &image)
{
    return stbi_write_png(path.c_str(), image.width(), image.height(), 4, image.pixels(), image.width() * 4) != 0;
}

bool writeJpeg(const std::string &path, const RgbaBitmap &image, int quality)
{
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it has to
    // be released with tjFree.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, image.pixels(), image.width(), 0, image.height(), TJPF_RGBA, &jpeg, &size, TJSAMP_444,
                         quality, TJFLAG_ACCURATEDCT);
    bool ok = rc == 0 && tv::testing::writeFile(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

RgbaBitmap readJpeg(const std::string &path)
{
    RgbaBitmap image;
    std::vector<uint8_t> bytes = tv::testing::readFile(path);
    if (bytes.empty())
        return image;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    // The header supplies the size, so the bitmap is allocated before any pixel is decoded. A
    // failed decode resets it, so no half-filled picture is returned.
    if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &ss, &cs) == 0 && image.allocate(w, h)) {
        if (tjDecompress2(tj, bytes.data(), bytes.size(), image.pixels(), w, 0, h, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
            image.reset();
    }
    tjDestroy(tj);
    return image;
}

int jpegSubsampling(const std::string &path)
{
    std::vector<uint8_t> bytes = tv::testing::readFile(path);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = -1, cs = 0;
    if (bytes.empty() || tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &ss, &cs) != 0)
        ss = -1;
    tjDestroy(tj);
    return ss;
}

// Alpha is ignored: {10, 20, 30, 255} and {12, 15, 30, 0} are 5 apart, from green.
int channelDistance(Rgba a, Rgba b)
{
    int d = 0;
    for (int c = 0; c < 3; ++c)
        d = std::max(d, std::abs(int(a[size_t(c)]) - int(b[size_t(c)])));
    return d;
}

void touchForward(const std::string &path, int seconds)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    // The first entry is the access time, the second the modification time. Fractions are dropped,
    // so the real step can be shorter than asked: 100.7 s moved by 2 becomes 102.0 s.
    timeval times[2];
    times[0].tv_sec = st.st_atim.tv_sec;
    times[0].tv_usec = 0;
    times[1].tv_sec = st.st_mtim.tv_sec + seconds;
    times[1].tv_usec = 0;
    ::utimes(path.c_str(), times);
}

} // namespace loomcell::testing
