#pragma once

// A baseline JPEG encoded on every processor: the picture is cut into
// bands of whole MCU rows, each band is compressed on its own with the
// same tables, and the bands' entropy-coded data are joined with restart
// markers in one scan. A restart resets exactly what starting a band
// afresh resets (the DC predictions, the bit buffer), so the file decodes
// to the pixels one encoder would give; it is only larger by the markers.

#include <QByteArray>

#include <cstdint>

namespace tv {

// RGBA rows of width * 4 bytes, 4:2:0 at quality 1..100. Empty when a band
// could not be encoded, or when the bands' headers differ (they cannot be
// joined then): the caller encodes in one piece.
QByteArray encodeJpegInBands(const uint8_t *rgba, int width, int height, int quality, int bands);

} // namespace tv
