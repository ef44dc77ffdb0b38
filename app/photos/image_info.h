#pragma once

// What an image-info worker does with one request: decode the file in full,
// upright, and measure it, with an optional JPEG thumbnail and the capture
// time. Plain values in and out, no Qt objects shared with the GUI thread.
//
// Request keys: "path" (text), "thumb" (flag, true), "longEdge" (integer,
// 1024), "quality" (integer, 85, kept to 1..100), "skipExif" (flag, false).
// Reply keys: "width", "height" (upright pixels), "thumbBytes" (JPEG bytes
// or null), "capturedAtMillis" (capture time in milliseconds, or null).

#include "channels/encodable_value.h"
#include "platform/codecs/image_decode.h"

#include <string>

namespace tv {

channels::EncodableMap readImageInfo(const channels::EncodableMap &request);

// The answer for a file that could not be read at all.
channels::EncodableMap emptyImageInfo();

// The whole picture, turned upright by its EXIF orientation. Unlike the
// host's colour-checked decode it takes any colour description: here only
// the size counts.
bool decodeUpright(const std::string &path, codecs::DecodedImage &out);

// The thumbnail size for an upright picture: the longer side brought down
// to longEdge, never enlarged.
struct ThumbnailSize
{
    int width = 0;
    int height = 0;
};
ThumbnailSize thumbnailSizeFor(int width, int height, int longEdge);

// Separable cubic (Keys, a = -0.5) resampling, widened when shrinking so
// that every source pixel counts.
codecs::DecodedImage resizeCubic(const codecs::DecodedImage &image, int width, int height);

} // namespace tv
