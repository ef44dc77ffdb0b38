#pragma once

// The 8-bit RGBA pictures the on-device models work on, decoded and
// encoded through platform/codecs so that they may run on any worker.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace tv {

struct RgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4, alpha 255

    bool isNull() const { return width <= 0 || height <= 0; }
    uint8_t *at(int x, int y) { return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const uint8_t *at(int x, int y) const { return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    static RgbaImage filled(int width, int height, uint8_t r, uint8_t g, uint8_t b);
};

// The upright size stored in the header; nullopt for bytes no codec reads.
std::optional<std::pair<int, int>> storedUprightSize(const QByteArray &bytes);

// Decoded upright at its own size, or reduced by area averaging to exactly
// width x height (upright terms) when both are given.
std::optional<RgbaImage> decodeRgba(const QByteArray &bytes, int width = 0, int height = 0);

// Area average when the picture shrinks, bilinear when it grows.
RgbaImage resized(const RgbaImage &image, int width, int height);

QByteArray encodePng(const RgbaImage &image);
QByteArray encodeJpeg(const RgbaImage &image, int quality);

} // namespace tv
