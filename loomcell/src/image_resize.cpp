#include "image_resize.h"

#include "common/image_limits.h"

#include <stb/stb_image_resize.h>

namespace loomcell {

bool ResizeRgba(RgbaBitmap &image, int newWidth, int newHeight)
{
    if (image.empty())
        return false;
    // Cover scaling of a sliver-shaped photo asks for absurd sizes (a 1 x 30000
    // strip covering a 1000-pixel cell would need 120 GB); such a size is
    // refused like an allocation that failed.
    if (!tv::imageDimensionsAcceptable(newWidth, newHeight))
        return false;
    RgbaBitmap out;
    if (!out.allocate(newWidth, newHeight))
        return false;
    // Debian packages the first generation of stb's resizer only; its generic
    // call with the alpha channel named does the same job as the newer one's
    // non-premultiplied RGBA layout: colour is weighted by alpha while
    // filtering, so transparent frame pixels do not bleed their colour.
    int ok = stbir_resize_uint8_generic(image.pixels(), image.width(), image.height(), image.width() * 4,
                                        out.pixels(), newWidth, newHeight, newWidth * 4, 4, 3, 0,
                                        STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok)
        return false;
    image = std::move(out);
    return true;
}

} // namespace loomcell
