#pragma once

// Photo files into RGBA8 pixels and pixels back into JPEG files, for the
// look engine. Full-size decodes go to the host's native codec first; the
// application's own decode (reduced sizes, and full size when the host
// refuses) gives upright sRGB pixels for every format the import takes.
// Raw pixel files exchanged with the host live in "tessavora_lr_raw" inside
// the application's private temporary folder and never outlive the call.

#include "app/core/result.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tv::channels {
class Messenger;
}

namespace tv {

struct DecodedRgba
{
    std::vector<std::uint8_t> bytes; // RGBA8, width × height × 4, rows top to bottom
    int width = 0;
    int height = 0;
};

// The folder of the raw pixel files, made private when missing; empty when
// it cannot be made.
QString lrRawFolder();

// The size a photo of upright size width × height is decoded at for a
// maximum edge (its own size when the edge is not smaller than its long side).
struct LrDecodeSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const LrDecodeSize &, const LrDecodeSize &) = default;
};
LrDecodeSize lrDecodeSize(int width, int height, std::optional<int> maxEdge);

// The application's own decode, run where it is called: upright by the
// EXIF orientation, converted to sRGB from an embedded profile that is not
// sRGB, reduced while decoding when a maximum edge is given.
Result<DecodedRgba> decodeRgbaInApp(const QString &path, std::optional<int> maxEdge);

// Full size in this process, for a bake: the host's codec is this same
// library in this same process, so a photo it takes gives the same pixels
// (alpha opaque) without a photo-sized raw file written and read back, and
// one it refuses (a profile that is not sRGB) is converted as above. Runs
// where it is called.
Result<DecodedRgba> decodeRgbaFullSize(const QString &path);

// Full size from the host's codec, or nothing; never fails. The raw file is
// deleted whatever happens.
QCoro::Task<std::optional<DecodedRgba>> nativeDecodeToRaw(channels::Messenger *messenger, QString path);

// Without a maximum edge the host's codec first, then the application's;
// with one, the application's alone (in a one-off worker).
QCoro::Task<Result<DecodedRgba>> decodeRgba(channels::Messenger *messenger, QString path,
                                            std::optional<int> maxEdge = std::nullopt);

// Writes the pixels as a quality-95 JPEG at outPath: the host from a raw
// file, then the host with the pixels in the message, then the
// application's own encoder in a one-off worker (written under a temporary
// name and renamed). Fails only when all three fail.
// The host's encoding (quality 95, 4:4:4, the same bytes) done in this
// process, written under a temporary name and renamed; the output's folder
// is made when missing. Runs where it is called.
Result<void> encodeRgbaToJpegFile(const std::uint8_t *rgba, int width, int height, const QString &outPath);

QCoro::Task<Result<void>> encodeRgbaToJpeg(channels::Messenger *messenger, std::vector<std::uint8_t> bytes, int width,
                                           int height, QString outPath);

} // namespace tv
