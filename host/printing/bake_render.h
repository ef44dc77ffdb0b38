#pragma once

// Baking one photo: decoded at about one and a half times the canvas
// (shrunk while decoding when that saves more than a quarter), upright by
// its EXIF orientation, scaled to cover the canvas, zoomed, moved and
// optionally turned a quarter, with its border and frame drawn over it, and
// written as one JPEG file.

#include "bake_request.h"
#include "platform/codecs/image_decode.h"

#include <QImage>

#include <optional>
#include <string>

namespace tv::host {

// The photo as the rendering places it: its pixels, and the size the
// placement is computed from (the decode may deliver a little more).
struct BakePhoto
{
    codecs::DecodedImage pixels; // RGBA, upright
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
};

// Decodes the photo for a canvas: the required size is 1.5 times the
// canvas; a photo that covers it with more than a quarter to spare is
// reduced to the size that just covers it. False when it cannot be read.
// photo's memory is reused (each bake thread keeps one).
bool DecodeScaledForBake(const std::string &path, int requiredWidth, int requiredHeight, BakePhoto &photo);

// Where the photo goes on a canvas of W x H: its drawn size and its top-left
// corner, in whole canvas pixels.
struct BakePlacement
{
    int drawnWidth = 0;
    int drawnHeight = 0;
    int x = 0;
    int y = 0;
};
// photoWidth x photoHeight as decoded, before any quarter turn. Null when
// the caller's scale or offsets give no size or place a canvas can have
// (not finite, or beyond any canvas by far).
std::optional<BakePlacement> placePhoto(int canvasWidth, int canvasHeight, int photoWidth, int photoHeight,
                                        double imageScale, double offsetX, double offsetY, bool rotateForOutput);

// The canvas with the photo, border and frame; null when the photo cannot
// be read or the canvas is not a size we can hold.
std::optional<QImage> RenderImageWithEffects(const BakeRequest &request);

// Renders and writes baked_<index>_<time>_<n>.jpg into folder.
BakeResult BakeSingleImage(const BakeRequest &request, int32_t index, const std::string &folder,
                           const std::string &profileId, int quality);

} // namespace tv::host
