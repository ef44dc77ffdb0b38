/*
 * Applies a photo's colour, gamma and sharpness settings to its RGBA pixels in place. The settings
 * are first reduced to plain factors and 256-entry tables, so that the kernels do only arithmetic
 * and lookups per pixel. ApplyImageEffects runs the colour, gamma and sharpening kernels in that
 * order over ranges handed to ParallelFor, each working on the bytes the pass before it stored.
 * The colour kernel picks one of many compiled variants by the passes that are on. AlphaMaskKernel
 * stands apart from that chain and blends a gamma table in according to a frame's alpha.
 */
#include "image_effects.h"

#include "parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace loomcell {

namespace {

// The single-precision store rule of every kernel: negative (or NaN) gives
// 0, else the value truncated after limiting it to 255.
inline uint8_t storeChannel(float v)
{
    // Written as a negated test because NaN fails every comparison and so lands here too;
    // converting it to uint8_t would be undefined.
    if (!(v >= 0.0f))
        return 0;
    return uint8_t(std::min(v, 255.0f));
}

constexpr float kInv255 = 0.003921569f;
// Range size for ParallelFor, counted in pixels; sharpening converts it to rows.
constexpr int32_t kPixelGrain = 16384;

int32_t pixelCount(const RgbaBitmap &image)
{
    // The product is formed in 64 bits, but the result has to fit the 32-bit indices of the
    // ranges.
    return int32_t(int64_t(image.width()) * image.height());
}

} // namespace

bool gammaIsNeutral(float gamma)
{
    return std::fabs(gamma - 1.0f) <= 0.001f;
}

bool effectsAreNeutral(const ImageEffects &e)
{
    // Neutral is 0.5 for the settings that go both ways from the middle and 0 for the others.
    // These comparisons are exact; only gamma has a tolerance.
    return e.brightness == 0.5f && e.contrast == 0.0f && e.saturation == 0.5f && e.exposure == 0.5f
        && e.grayscale == 0.0f && e.temperature == 0.0f && e.sharpness == 0.0f && e.wbTint == 0.0f && e.shadow == 0.0f
        && e.highlight == 0.0f && gammaIsNeutral(e.gamma);
}

ColorEffectsParams colorEffectsParams(const ImageEffects &e)
{
    ColorEffectsParams p;
    // Maps exposure 0..1 to -1..1, with 0.5 giving 0 and 0.75 giving 0.5. Brightening goes through
    // the tone table, darkening through a plain gain, and at 0 both stay at their defaults.
    float ev = (e.exposure - 0.5f) + e.exposure - 0.5f;
    ev = std::min(std::max(ev, -1.0f), 1.0f);
    if (ev > 0) {
        p.useTable = true;
        for (int i = 0; i < 256; ++i) {
            float u = float(i) * kInv255;
            // A square root lifts the tones, with a cubic below 0.25, where the root would climb
            // too steeply. Both pieces give 0.5 with slope 1 at u = 0.25, so no step shows. At
            // full exposure, entry 64 becomes about 127.75; fractions are kept for the later
            // passes.
            float curve = u > 0.25f ? std::sqrt(u) : ((16.0f * u - 12.0f) * u + 4.0f) * u;
            p.toneTable[size_t(i)] = (curve - u) * ev * 255.0f + float(i);
        }
    } else if (ev < 0) {
        // Full darkening, ev = -1, leaves a gain of about 0.05.
        p.gain = std::pow(2.0f, ev * 4.2857146f);
    }
    p.brightnessOffset = (e.brightness - 0.5f) * 561.0f;
    p.contrastFactor = e.contrast * 0.55f + 1.0f;
    p.saturationFactor = 2.0f * e.saturation;
    p.saturationOn = p.saturationFactor != 1.0f;
    p.grayscaleOn = e.grayscale > 0;
    p.grayscaleKeep = 1.0f - e.grayscale;
    p.grayscaleAmount = e.grayscale;
    p.temperatureOn = e.temperature != 0;
    // Temperature 1 scales red by 1.25, green by 1.05 and blue by 0.75; a negative value swings
    // the other way.
    p.tR = 1.0f + 0.25f * e.temperature;
    p.tG = 1.0f + 0.05f * e.temperature;
    p.tB = 1.0f - 0.25f * e.temperature;
    p.tintOn = e.wbTint != 0;
    p.wR = 1.0f + 0.15f * e.wbTint;
    p.wG = 1.0f - 0.2f * e.wbTint;
    p.wB = 1.0f + 0.1f * e.wbTint;
    p.shadowOn = e.shadow != 0;
    // Gain and offset are paired so that white stays put: with shadow 1, 0 rises to 114.75 while
    // 255 gives 140.25 + 114.75 = 255.
    p.shadowGain = 1.0f - 0.45f * e.shadow;
    p.shadowOffset = 0.45f * e.shadow * 255.0f;
    p.highlightOn = e.highlight != 0;
    p.highlightGain = 1.0f + 0.45f * e.highlight;
    return p;
}

ByteTable gammaTable(float gamma)
{
    // The lower limit also keeps the division by g below away from zero.
    float g = std::min(std::max(gamma, 0.01f), 10.0f);
    ByteTable table {};
    for (int i = 0; i < 256; ++i) {
        // Rounded to nearest, unlike the truncating store of the colour pass: gamma 2 takes 64 to
        // about 127.75, stored as 128.
        float v = std::pow(float(i) * kInv255, 1.0f / g) * 255.0f;
        table[size_t(i)] = v < 0 ? 0 : v > 255.0f ? 255 : uint8_t(v + 0.5f);
    }
    return table;
}

namespace {

// Four pixels at a time, one vector per channel: each lane does the very
// single-precision operations one channel of one pixel did alone, so the
// results are the same to the bit.
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

inline Lanes splat(float v)
{
    return Lanes {v, v, v, v};
}

// storeChannel, lane by lane: NaN and negatives give 0.
inline IntLanes storeLanes(Lanes v)
{
    const Lanes zero = splat(0.0f), top = splat(255.0f);
    const Lanes limited = top < v ? top : v;
    // Results must lie in 0..255, since the caller packs them with shifts and a larger value would
    // spill into the next channel. A NaN passes the upper limit unchanged and is caught by this
    // test.
    return __builtin_convertvector(v >= zero ? limited : zero, IntLanes);
}

// The passes that are switched on, decided once per image rather than per
// pixel.
template<bool Table, bool Saturation, bool Grayscale, bool Temperature, bool Tint, bool Shadow, bool Highlight>
void colorEffectsPixels(uint8_t *px, const ColorEffectsParams &p, int64_t first, int64_t last)
{
    const Lanes gain = splat(p.gain), offset = splat(p.offset), brightness = splat(p.brightnessOffset);
    const Lanes contrast = splat(p.contrastFactor), c128 = splat(128.0f);
    const Lanes saturation = splat(p.saturationFactor), keep = splat(p.grayscaleKeep),
                amount = splat(p.grayscaleAmount);
    const Lanes shadowGain = splat(p.shadowGain), shadowOffset = splat(p.shadowOffset);
    const Lanes highlight = splat(p.highlightGain);
    // The three channels after every pass, as the bytes to store.
    struct Stored
    {
        IntLanes r, g, b;
    };
    // Nothing is clamped between the passes, so a value pushed above 255 by one can be brought
    // back by a later one; moving a pass or clamping early changes the output. Contrast pivots on
    // 128: with factor 1.55, 200 becomes 72 * 1.55 + 128 = 239.6, stored as 239.
    auto pass = [&](Lanes r, Lanes g, Lanes b) {
        r = (r + brightness - c128) * contrast + c128;
        g = (g + brightness - c128) * contrast + c128;
        b = (b + brightness - c128) * contrast + c128;
        if constexpr (Saturation) {
            // The weights add up to 1, so greys keep their value. Factor 0 collapses the channels
            // to l, and 2 doubles their distance from it.
            const Lanes l = splat(0.3086f) * r + splat(0.6094f) * g + splat(0.082f) * b;
            r = (r - l) * saturation + l;
            g = (g - l) * saturation + l;
            b = (b - l) * saturation + l;
        }
        if constexpr (Grayscale) {
            // Uses the channels as saturation left them, with weights of its own. Keep and amount
            // add up to 1, so amount 1 leaves pure grey.
            const Lanes l2 = (splat(0.299f) * r + splat(0.587f) * g + splat(0.114f) * b) * amount;
            r = keep * r + l2;
            g = keep * g + l2;
            b = keep * b + l2;
        }
        if constexpr (Temperature) {
            r *= p.tR;
            g *= p.tG;
            b *= p.tB;
        }
        if constexpr (Tint) {
            r *= p.wR;
            g *= p.wG;
            b *= p.wB;
        }
        if constexpr (Shadow) {
            r = shadowGain * r + shadowOffset;
            g = shadowGain * g + shadowOffset;
            b = shadowGain * b + shadowOffset;
        }
        if constexpr (Highlight) {
            r = r * highlight;
            g = g * highlight;
            b = b * highlight;
        }
        return Stored {storeLanes(r), storeLanes(g), storeLanes(b)};
    };
    // Loads one channel of n pixels; lanes past n start at zero instead of being read from memory.
    // The tone table already contains the exposure change, so gain and offset apply only without
    // it.
    auto channel = [&](const uint8_t *q, int n, int c) {
        Lanes v = splat(0.0f);
        for (int k = 0; k < n; ++k)
            v[k] = Table ? p.toneTable[q[k * 4 + c]] : float(q[k * 4 + c]);
        if constexpr (!Table)
            v = v * gain + offset;
        return v;
    };
    // Four whole pixels are one vector of 32-bit lanes, red in the low byte:
    // the channels are taken apart and put back with shifts and masks, and
    // alpha stays as it was.
    const IntLanes low = {0xFF, 0xFF, 0xFF, 0xFF};
    const IntLanes alpha = ~(low | (low << 8) | (low << 16));
    int64_t i = first;
    for (; i + 4 <= last; i += 4) {
        uint8_t *q = px + i * 4;
        IntLanes four;
        // Copied through memcpy because the pixel pointer need not be aligned for a vector.
        std::memcpy(&four, q, sizeof four);
        Stored out;
        if constexpr (Table) {
            out = pass(channel(q, 4, 0), channel(q, 4, 1), channel(q, 4, 2));
        } else {
            const Lanes r = __builtin_convertvector(four & low, Lanes) * gain + offset;
            const Lanes g = __builtin_convertvector((four >> 8) & low, Lanes) * gain + offset;
            // The lanes are signed, so an alpha of 128 or more drags sign bits down with the
            // shift; the mask removes them.
            const Lanes b = __builtin_convertvector((four >> 16) & low, Lanes) * gain + offset;
            out = pass(r, g, b);
        }
        const IntLanes packed = out.r | (out.g << 8) | (out.b << 16) | (four & alpha);
        std::memcpy(q, &packed, sizeof packed);
    }
    // One to three pixels remain. A whole vector here would touch pixels past last, which may
    // belong to another thread's range or lie outside the bitmap.
    if (i < last) {
        uint8_t *q = px + i * 4;
        const int n = int(last - i);
        const Stored out = pass(channel(q, n, 0), channel(q, n, 1), channel(q, n, 2));
        for (int k = 0; k < n; ++k) {
            q[k * 4] = uint8_t(out.r[k]);
            q[k * 4 + 1] = uint8_t(out.g[k]);
            q[k * 4 + 2] = uint8_t(out.b[k]);
        }
    }
}

using PixelsFunction = void (*)(uint8_t *, const ColorEffectsParams &, int64_t, int64_t);

template<bool... Flags> PixelsFunction pickPixels(const ColorEffectsParams &p)
{
    constexpr size_t chosen = sizeof...(Flags);
    if constexpr (chosen == 7) {
        return &colorEffectsPixels<Flags...>;
    } else {
        // Each recursion fixes one more flag, so this order must match the template parameters of
        // colorEffectsPixels; a swap would compile and run the wrong passes.
        const bool next[]
            = {p.useTable, p.saturationOn, p.grayscaleOn, p.temperatureOn, p.tintOn, p.shadowOn, p.highlightOn};
        return next[chosen] ? pickPixels<Flags..., true>(p) : pickPixels<Flags..., false>(p);
    }
}

} // namespace

void ColorEffectsKernel(RgbaBitmap &image, const ColorEffectsParams &p, int64_t first, int64_t last)
{
    pickPixels<>(p)(image.pixels(), p, first, last);
}

void LutKernel(RgbaBitmap &image, const ByteTable &table, int64_t first, int64_t last)
{
    uint8_t *px = image.pixels();
    for (int64_t i = first; i < last; ++i) {
        uint8_t *q = px + i * 4;
        q[0] = table[q[0]];
        q[1] = table[q[1]];
        q[2] = table[q[2]];
    }
}

void SharpenKernel(RgbaBitmap &image, const RgbaBitmap &copy, float strength, int first, int last)
{
    const int w = image.width();
    for (int y = first; y < last; ++y) {
        // Reads the rows on both sides, so first must be at least 1 and last at most height - 1.
        // Neighbours come from the untouched copy, as image already holds sharpened pixels and
        // other ranges may be writing to it.
        const uint8_t *above = copy.pixel(0, y - 1);
        const uint8_t *row = copy.pixel(0, y);
        const uint8_t *below = copy.pixel(0, y + 1);
        uint8_t *out = image.pixel(0, y);
        for (int x = 1; x < w - 1; ++x) {
            size_t o = size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                int centre = row[o + c];
                // Zero on flat areas, so those stay as they are. A centre of 100 among neighbours
                // of 90 gives 40, and strength 0.5 makes it 120.
                int lap = 4 * centre - above[o + c] - below[o + c] - row[o - 4 + c] - row[o + 4 + c];
                out[o + c] = storeChannel(float(centre) + float(lap) * strength);
            }
        }
    }
}

void AlphaMaskKernel(RgbaBitmap &image, const ByteTable &table, const RgbaBitmap &frame, const AlphaMaskRegion &region,
                     int first, int last)
{
    for (int y = first; y < last; ++y) {
        uint8_t *row = image.pixel(0, y);
        int fy = y + region.dy;
        for (int x = region.colFirst; x < region.colLast; ++x) {
            int fx = x + region.dx;
            // Pixels outside the frame keep this full weight, as if the frame were transparent
            // there.
            float e = 1.0f;
            if (fx >= 0 && fy >= 0 && fx < frame.width() && fy < frame.height()) {
                // The factor is 1/38.25: alpha 19 gives about 0.5, hence half the gamma change,
                // while 39 passes 1 and leaves the pixel alone.
                float f = float(frame.pixel(fx, fy)[3]) * 0.026143791f;
                if (f >= 1.0f)
                    continue;
                e = 1.0f - f;
                if (!(e > 0.0f))
                    continue;
            }
            uint8_t *q = row + size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                int v = q[c];
                // The difference may be negative, so it is taken as int. With e in (0, 1] the
                // result stays between v and its table value, so the cast cannot overflow: 100
                // towards 150 at 0.5 gives 125.
                q[c] = uint8_t(float(table[size_t(v)] - v) * e + float(v) + 0.5f);
            }
        }
    }
}

void ApplyImageEffects(RgbaBitmap &image, const ImageEffects &effects)
{
    if (image.empty() || effectsAreNeutral(effects))
        return;
    const ColorEffectsParams params = colorEffectsParams(effects);
    const int32_t count = pixelCount(image);
    // The lambdas refer to locals and the next pass reads these results, so ParallelFor has to
    // return only when its ranges are done.
    ParallelFor(0, count, kPixelGrain, [&](int32_t a, int32_t b) { ColorEffectsKernel(image, params, a, b); });

    if (!gammaIsNeutral(effects.gamma)) {
        const ByteTable table = gammaTable(effects.gamma);
        ParallelFor(0, count, kPixelGrain, [&](int32_t a, int32_t b) { LutKernel(image, table, a, b); });
    }

    if (effects.sharpness > 0) {
        RgbaBitmap copy;
        // Without memory for the copy, the image keeps its colour and gamma changes and stays
        // unsharpened.
        if (!copy.allocate(image.width(), image.height()))
            return;
        std::memcpy(copy.pixels(), image.pixels(), image.sizeInBytes());
        const float strength = effects.sharpness * 0.5f;
        // Rows per range: a width of 4000 gives 4, and widths above 16384 are raised from 0 to 1.
        // The first and last rows are left out because they lack a neighbour.
        const int32_t grain = std::max(1, kPixelGrain / std::max(1, image.width()));
        ParallelFor(1, image.height() - 1, grain,
                    [&](int32_t a, int32_t b) { SharpenKernel(image, copy, strength, a, b); });
    }
}

} // namespace loomcell
