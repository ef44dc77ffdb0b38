#pragma once

#include <cstdint>

namespace tv {

// Every decoder checks a header against these before it allocates: a crafted
// 65000 x 65000 header must be refused, while the largest real camera files
// (about 150 megapixels, 14204 x 10652) still pass.
inline constexpr int64_t kMaxImageEdge = 32768;
inline constexpr int64_t kMaxImagePixels = 200'000'000;

constexpr bool imageDimensionsAcceptable(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageEdge && height <= kMaxImageEdge
        && width * height <= kMaxImagePixels;
}

} // namespace tv
