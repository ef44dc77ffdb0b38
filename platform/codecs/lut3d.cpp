/*
 * Maps the RGB bytes of an RGBA buffer through a colour table, blending the four corners of the
 * tetrahedron that a colour falls in. ApplyLut3D first works out a cell index and a fraction for
 * the 256 byte values, Lut3DSplit cuts the buffer into ranges that do not overlap, and
 * ApplyLut3DRows runs on each range. The threads share just the read-only tables, so they need no
 * locks. BakeLutToJpeg puts this between a decode and an encode and checks the table's length
 * against n, which the pointer versions cannot do.
 */
#include "lut3d.h"

#include "image_decode.h"
#include "image_encode.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tv::codecs {

namespace {

// Below this a photo is done faster on one thread than threads start.
constexpr uint64_t kThreadedPixels = 200'000;
constexpr unsigned kMaxLutThreads = 8;

uint8_t toByte(double v)
{
    // Adding 0.5 makes the cast round to nearest: 0.5 becomes 127.5 + 0.5 = 128. The range tests
    // precede the cast because converting a double too large or too small for uint8_t is
    // undefined.
    double b = v * 255.0 + 0.5;
    if (b >= 255.0)
        return 255;
    if (b <= 0.0)
        return 0;
    return uint8_t(b);
}

} // namespace

std::vector<Lut3DRange> Lut3DSplit(uint64_t pixelCount, unsigned hardwareThreads)
{
    // Leaves one hardware thread free: 8 gives 7, and 16 gives the cap of 8. Testing for 2 or
    // fewer first also keeps 0 - 1 from wrapping.
    unsigned threads = hardwareThreads <= 2 ? 1 : std::min(hardwareThreads - 1, kMaxLutThreads);
    if (pixelCount < kThreadedPixels)
        threads = 1;
    // Rounded up so that the ranges cover the remainder: 1,000,000 pixels on 7 threads give chunks
    // of 142,858, and the last range is 142,852 long.
    uint64_t chunk = (pixelCount + threads - 1) / threads;
    std::vector<Lut3DRange> ranges;
    // Pushed even for zero pixels, so the result has a first element that ApplyLut3D can index.
    ranges.push_back({0, std::min(chunk, pixelCount)});
    for (unsigned k = 1; k < threads; ++k) {
        uint64_t begin = k * chunk;
        uint64_t end = std::min((k + 1) * chunk, pixelCount);
        if (begin >= end)
            break;
        ranges.push_back({begin, end});
    }
    return ranges;
}

void ApplyLut3DRows(uint8_t *pixels, uint64_t first, uint64_t end, const float *lut, uint32_t n, const int32_t *cells,
                    const double *fractions)
{
    // Distances in floats to the next entry along red, green and blue; for n = 33 they are 3, 99
    // and 3267.
    const size_t sr = 3;
    const size_t sg = size_t(3) * n;
    const size_t sb = size_t(3) * n * n;
    for (uint64_t i = first; i < end; ++i) {
        uint8_t *p = pixels + i * 4;
        const int32_t ir = cells[p[0]], ig = cells[p[1]], ib = cells[p[2]];
        const double fr = fractions[p[0]], fg = fractions[p[1]], fb = fractions[p[2]];
        const float *c000 = lut + 3 * (size_t(ir) + size_t(n) * ig + size_t(n) * n * ib);
        const float *c111 = c000 + sr + sg + sb;
        const float *a;
        const float *b;
        double w0, wa, wb, w1;
        // Sorting the fractions picks one of six paths from c000 to c111, stepping along the axis
        // with the largest fraction first. The weights are the gaps between the sorted fractions
        // and add up to 1: 0.5, 0.25, 0.125 give 0.5, 0.25, 0.125, 0.125. On a tie the corner that
        // differs between branches has weight 0, so either branch gives the same colour.
        if (fr >= fg) {
            if (fg >= fb) {
                a = c000 + sr; // 100
                b = c000 + sr + sg; // 110
                w0 = 1 - fr, wa = fr - fg, wb = fg - fb, w1 = fb;
            } else if (fr >= fb) {
                a = c000 + sr; // 100
                b = c000 + sr + sb; // 101
                w0 = 1 - fr, wa = fr - fb, wb = fb - fg, w1 = fg;
            } else {
                a = c000 + sb; // 001
                b = c000 + sr + sb; // 101
                w0 = 1 - fb, wa = fb - fr, wb = fr - fg, w1 = fg;
            }
        } else {
            if (fb >= fg) {
                a = c000 + sb; // 001
                b = c000 + sg + sb; // 011
                w0 = 1 - fb, wa = fb - fg, wb = fg - fr, w1 = fr;
            } else if (fb >= fr) {
                a = c000 + sg; // 010
                b = c000 + sg + sb; // 011
                w0 = 1 - fg, wa = fg - fb, wb = fb - fr, w1 = fr;
            } else {
                a = c000 + sg; // 010
                b = c000 + sr + sg; // 110
                w0 = 1 - fg, wa = fg - fr, wb = fr - fb, w1 = fb;
            }
        }
        for (int c = 0; c < 3; ++c) {
            double v = w0 * double(c000[c]) + wa * double(a[c]) + wb * double(b[c]) + w1 * double(c111[c]);
            p[c] = toByte(v);
        }
    }
}

void ApplyLut3D(uint8_t *pixels, uint64_t pixelCount, const float *lut, uint32_t n, unsigned hardwareThreads)
{
    if (n < 2 || !pixels || !lut || pixelCount == 0)
        return;
    int32_t cells[256];
    double fractions[256];
    for (int v = 0; v < 256; ++v) {
        double p = double(v) / 255.0 * double(n - 1);
        // Capped at n - 2 so that the far corner stays inside the table. With n = 33, byte 255
        // gives p = 32, hence cell 31 with fraction 1; byte 128 gives about 16.06, hence cell 16
        // with fraction 0.06.
        int32_t i = std::min<int32_t>(int32_t(n) - 2, int32_t(std::floor(p)));
        cells[v] = i;
        fractions[v] = p - i;
    }
    std::vector<Lut3DRange> ranges = Lut3DSplit(pixelCount, hardwareThreads);
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    try {
        for (size_t k = 1; k < ranges.size(); ++k) {
            Lut3DRange r = ranges[k];
            threads.emplace_back(ApplyLut3DRows, pixels, r.begin, r.end, lut, n, cells, fractions);
        }
    } catch (...) {
        // Threads already running still write into the buffer and read the
        // tables on this stack: they must end before the error leaves.
        for (auto &t : threads)
            t.join();
        throw;
    }
    ApplyLut3DRows(pixels, ranges[0].begin, ranges[0].end, lut, n, cells, fractions);
    for (auto &t : threads)
        t.join();
}

void ApplyLut3D(uint8_t *pixels, uint64_t pixelCount, const float *lut, uint32_t n)
{
    ApplyLut3D(pixels, pixelCount, lut, n, std::thread::hardware_concurrency());
}

bool BakeLutToJpeg(const std::string &src, const std::vector<float> &lut, int32_t n, const std::string &out,
                   double quality)
{
    // Must come before the casts below, which would turn a negative n into a huge one.
    if (n < 2)
        return false;
    // Computed wide: N is whatever the caller sent.
    unsigned __int128 expected = (unsigned __int128)uint32_t(n) * uint32_t(n) * uint32_t(n) * 3;
    // ApplyLut3DRows indexes without bounds checks, so the length has to match exactly: n = 33
    // needs 107,811 floats.
    if (expected != lut.size())
        return false;
    DecodedImage image;
    if (!DecodeImageRgba(src, 0, image))
        return false;
    ApplyLut3D(image.pixels.data(), uint64_t(image.width) * image.height, lut.data(), uint32_t(n));
    return EncodeRgbaJpegFile(image.pixels.data(), int32_t(image.width), int32_t(image.height), out, quality, 0);
}

} // namespace tv::codecs
