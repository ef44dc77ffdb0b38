#pragma once

namespace tv::codecs {

// The byte order of a 4-byte pixel in memory. bgra is a little-endian
// 0xAARRGGBB word, the layout of Qt's 32-bit formats, so pixels meant for
// a QImage need no channel swap on their way in or out.
enum class PixelOrder { rgba, bgra };

} // namespace tv::codecs
