/*
 * Answers a request for a picture's size, thumbnail and capture time. readImageInfo reads the
 * options, decodes the file upright, shrinks it with a separable cubic filter when a thumbnail is
 * wanted, and picks the time from EXIF or the file. Problems are not reported as errors: the reply
 * always has the same four keys, with zero sizes or nulls for what could not be had.
 */
#include "app/photos/image_info.h"

#include "app/photos/capture_time.h"
#include "channels/channel_args.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// A request value of another kind counts as not sent.
bool flagOr(const EncodableMap &map, const char *key, bool fallback)
{
    return channels::optional<bool>(map, key, channels::IfNull::Absent).valueOr(fallback);
}

int64_t integerOr(const EncodableMap &map, const char *key, int64_t fallback)
{
    return channels::optional<int64_t>(map, key, channels::IfNull::Absent).valueOr(fallback);
}

// All four keys are always set; a missing thumbnail or time is sent as a null value, so the
// receiver need not tell an absent key from an empty one.
EncodableMap reply(int width, int height, std::optional<std::vector<uint8_t>> thumb, std::optional<int64_t> millis)
{
    EncodableMap out;
    out[EncodableValue("width")] = EncodableValue(int32_t(width));
    out[EncodableValue("height")] = EncodableValue(int32_t(height));
    out[EncodableValue("thumbBytes")] = thumb ? EncodableValue(std::move(*thumb)) : EncodableValue();
    out[EncodableValue("capturedAtMillis")] = millis ? EncodableValue(*millis) : EncodableValue();
    return out;
}

std::optional<int64_t> modificationMillis(const std::string &path)
{
    const auto time = fileModificationCaptureTime(path);
    return time ? std::optional<int64_t>(captureTimeMillis(*time)) : std::nullopt;
}

// The cubic convolution kernel: 1 at 0, 0 at 1 and from 2 outward, and negative in between, for
// example -0.0625 at 1.5. The negative part keeps edges crisp but lets sums leave the 0 to 255
// range.
double keys(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// The source pixels that make up one output pixel along one axis: a run starting at first, with
// one weight for each consecutive pixel.
struct Tap
{
    int first = 0;
    std::vector<float> weights;
};

// Both lengths must be positive. From 4 to 2 the scale and stretch are 2 and the radius 4; output
// 0 is centred at 0.5, and its range of -3 to 4 is cut to the source pixels 0 to 3.
std::vector<Tap> tapsFor(int from, int to)
{
    const double scale = double(from) / to;
    // When shrinking, the kernel widens with the scale so that source pixels between the output
    // centres still count; when enlarging it keeps its own width.
    const double stretch = std::max(1.0, scale);
    const double radius = 2 * stretch;
    std::vector<Tap> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = std::max(0, int(std::floor(centre - radius)) + 1);
        const int hi = std::min(from - 1, int(std::ceil(centre + radius)) - 1);
        Tap &tap = taps[size_t(i)];
        tap.first = lo;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double w = keys((s - centre) / stretch);
            tap.weights.push_back(float(w));
            sum += w;
        }
        if (tap.weights.empty()) {
            tap.first = std::clamp(int(std::lround(centre)), 0, from - 1);
            tap.weights.push_back(1.f);
            sum = 1;
        }
        // The kernel may be cut off at the picture's edge, so the weights are brought back to a
        // sum of 1. Without this a flat colour would change its brightness there.
        for (float &w : tap.weights)
            w = float(w / sum);
    }
    return taps;
}

} // namespace

EncodableMap emptyImageInfo()
{
    return reply(0, 0, std::nullopt, std::nullopt);
}

// True promises sides above zero, so readImageInfo can size a thumbnail without checking again.
bool decodeUpright(const std::string &path, codecs::DecodedImage &out)
{
    auto reader = codecs::openImageReader(path);
    if (!reader)
        return false;
    const codecs::FrameInfo &info = reader->info();
    if (info.width == 0 || info.height == 0)
        return false;
    return codecs::decodeScaledUpright(*reader, info.width, info.height, out) && out.width > 0 && out.height > 0;
}

// Never enlarges. 4000 by 3000 with a long edge of 1024 gives the scale 0.256 and so 1024 by 768.
ThumbnailSize thumbnailSizeFor(int width, int height, int longEdge)
{
    const int longer = height > width ? height : width;
    const double scale = longer > longEdge && longer > 0 ? double(longEdge) / longer : 1.0;
    // At least 2 pixels a side, except for a picture that is itself
    // narrower: a range of 2..1 would be empty.
    const auto side = [scale](int own) {
        // For 5000 by 3 at a long edge of 1000 the short side comes to 0.6, rounds to 1 and is
        // lifted to 2.
        const int scaled = int(std::lround(own * scale));
        return std::clamp(scaled, std::min(2, own), own);
    };
    return {side(width), side(height)};
}

// Filters across first and then down, which costs far fewer products than a full two-dimensional
// kernel. The pixels must be four bytes each with no padding between rows.
codecs::DecodedImage resizeCubic(const codecs::DecodedImage &image, int width, int height)
{
    const int srcW = int(image.width);
    const int srcH = int(image.height);
    const std::vector<Tap> across = tapsFor(srcW, width);
    const std::vector<Tap> down = tapsFor(srcH, height);

    // Holds the new width at the old height. Floats keep fractions and out-of-range values until
    // the second pass, so rounding happens once.
    std::vector<float> rows(size_t(width) * srcH * 4);
    for (int y = 0; y < srcH; ++y) {
        const uint8_t *src = image.pixels.data() + size_t(y) * srcW * 4;
        float *dst = rows.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const Tap &tap = across[size_t(x)];
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const uint8_t *p = src + size_t(tap.first + int(k)) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += tap.weights[k] * p[c];
            }
            std::copy(acc, acc + 4, dst + size_t(x) * 4);
        }
    }

    codecs::DecodedImage out;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.pixels.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const Tap &tap = down[size_t(y)];
        uint8_t *dst = out.pixels.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const float *p = rows.data() + (size_t(tap.first + int(k)) * width + x) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += tap.weights[k] * p[c];
            }
            // Clamped before narrowing, since a byte would wrap: -3 would come out as 253.
            for (int c = 0; c < 4; ++c)
                dst[size_t(x) * 4 + c] = uint8_t(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

// Failures come in steps. No path or no such file gives zeros and nulls, a file that does not
// decode still gets its modification time, and a thumbnail that cannot be encoded is just left
// null.
EncodableMap readImageInfo(const EncodableMap &request)
{
    const auto pathText = channels::required<std::string>(request, "path", channels::IfNull::Absent);
    if (!pathText)
        return emptyImageInfo();
    const std::string path = *pathText;
    const bool thumb = flagOr(request, "thumb", true);
    const int64_t longEdge = integerOr(request, "longEdge", 1024);
    // Clamped as a 64-bit number, so an oversized request cannot wrap in the cast: 300 becomes 100
    // and 0 becomes 1.
    const int quality = int(std::clamp<int64_t>(integerOr(request, "quality", 85), 1, 100));
    const bool skipExif = flagOr(request, "skipExif", false);

    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return emptyImageInfo();

    try {
        codecs::DecodedImage image;
        if (!decodeUpright(path, image))
            return reply(0, 0, std::nullopt, modificationMillis(path));

        std::optional<std::vector<uint8_t>> thumbBytes;
        if (thumb) {
            // A long edge of zero or less becomes 1; the upper bound keeps the value within int.
            const int edge = int(std::clamp<int64_t>(longEdge, 1, 1 << 20));
            const ThumbnailSize size = thumbnailSizeFor(int(image.width), int(image.height), edge);
            const codecs::DecodedImage small = size.width == int(image.width) && size.height == int(image.height)
                ? image
                : resizeCubic(image, size.width, size.height);
            thumbBytes = codecs::EncodeImageToMemory(small.pixels.data(), small.width, small.height, false,
                                                     float(quality) / 100.f, false);
            if (thumbBytes->empty())
                thumbBytes.reset();
        }

        std::optional<int64_t> millis;
        if (!skipExif) {
            if (const auto exif = exifCaptureTime(path))
                millis = captureTimeMillis(*exif);
        }
        // Reached with skipExif or when EXIF gives no date. Both sources are wall-clock
        // milliseconds, so the receiver can sort them together.
        if (!millis)
            millis = modificationMillis(path);
        // The size is that of the upright full picture, not of the thumbnail.
        return reply(int(image.width), int(image.height), std::move(thumbBytes), millis);
    } catch (...) {
        return reply(0, 0, std::nullopt, modificationMillis(path));
    }
}

} // namespace tv
