#include "composer_state.h"
#include "image_resize.h"
#include "rgba_bitmap.h"
#include "test_images.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

// The composer's resampler against the resizer it replaced, the first
// generation of stb's (still linked for this comparison): same call as the
// composer used to make, clamped edges, default filters, alpha channel 3.

namespace loomcell {
namespace {

using namespace loomcell::testing;

// Largest difference a pixel channel may show against stb. The weights and
// the order of every sum are stb's, so none is expected; a change that lets
// a channel move has to say so here.
constexpr int kTolerance = 0;

enum class Content {
    Noise, // every channel random, alpha 255
    NoisyAlpha, // random colour and alpha, with runs of fully transparent pixels
    Edges, // hard black/white steps, the worst case for ringing
};

RgbaBitmap picture(int w, int h, Content content, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    return makeBitmap(w, h, [&](int x, int y) -> Rgba {
        switch (content) {
        case Content::Noise:
            return {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), 255};
        case Content::NoisyAlpha: {
            uint8_t a = (x / 3 + y) % 4 == 0 ? 0 : uint8_t(byte(rng));
            return {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), a};
        }
        case Content::Edges:
            break;
        }
        uint8_t v = ((x / 5) + (y / 3)) % 2 ? 255 : 0;
        return {v, uint8_t(255 - v), v, 255};
    });
}

RgbaBitmap stbResize(const RgbaBitmap &in, int w, int h)
{
    RgbaBitmap out;
    out.allocate(w, h);
    stbir_resize_uint8_generic(in.pixels(), in.width(), in.height(), in.width() * 4, out.pixels(), w, h, w * 4, 4, 3, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

struct Deviation
{
    int largest = 0;
    size_t channelsOff = 0;
};

Deviation compare(const RgbaBitmap &a, const RgbaBitmap &b)
{
    Deviation d;
    const size_t n = a.sizeInBytes();
    for (size_t i = 0; i < n; ++i) {
        int diff = std::abs(int(a.pixels()[i]) - int(b.pixels()[i]));
        d.largest = std::max(d.largest, diff);
        d.channelsOff += diff != 0;
    }
    return d;
}

struct ResizeCase
{
    const char *name;
    int fromW, fromH, toW, toH;
    Content content;
};

class ResizeAgainstStb : public ::testing::TestWithParam<ResizeCase>
{
};

TEST_P(ResizeAgainstStb, WithinTolerance)
{
    const ResizeCase &c = GetParam();
    RgbaBitmap source = picture(c.fromW, c.fromH, c.content, uint32_t(c.fromW * 131 + c.toH));
    RgbaBitmap reference = stbResize(source, c.toW, c.toH);
    RgbaBitmap ours = picture(c.fromW, c.fromH, c.content, uint32_t(c.fromW * 131 + c.toH));
    ASSERT_TRUE(ResizeRgba(ours, c.toW, c.toH));
    ASSERT_EQ(ours.width(), c.toW);
    ASSERT_EQ(ours.height(), c.toH);
    Deviation d = compare(ours, reference);
    RecordProperty("largest_deviation", d.largest);
    EXPECT_LE(d.largest, kTolerance) << d.channelsOff << " channels differ";
}

// Ratios of the composer's real cases (a half- or quarter-scale decode
// covering a cell, frames grown to a cell) and the edges of the filter's
// behaviour: same size, one pixel, one axis growing while the other shrinks,
// steep shrinks whose kernel spans dozens of source pixels.
INSTANTIATE_TEST_SUITE_P(Table, ResizeAgainstStb,
                         ::testing::Values(ResizeCase {"CoverFromHalfScale", 200, 300, 131, 197, Content::Noise},
                                           ResizeCase {"CoverFromQuarterScale", 100, 150, 87, 130, Content::Noise},
                                           ResizeCase {"NearlySameSize", 180, 120, 179, 119, Content::Edges},
                                           ResizeCase {"SameSize", 33, 21, 33, 21, Content::Noise},
                                           ResizeCase {"GrowBoth", 23, 17, 101, 64, Content::Edges},
                                           ResizeCase {"GrowFrameWithAlpha", 40, 30, 97, 71, Content::NoisyAlpha},
                                           ResizeCase {"ShrinkWithAlpha", 120, 90, 37, 29, Content::NoisyAlpha},
                                           ResizeCase {"GrowAcrossShrinkDown", 31, 120, 90, 41, Content::Edges},
                                           ResizeCase {"ShrinkAcrossGrowDown", 140, 19, 27, 77, Content::Noise},
                                           ResizeCase {"SteepShrink", 400, 9, 7, 3, Content::Noise},
                                           ResizeCase {"FromOnePixel", 1, 1, 5, 3, Content::Noise},
                                           ResizeCase {"ToOnePixel", 13, 7, 1, 1, Content::Edges},
                                           ResizeCase {"SingleRow", 64, 1, 29, 1, Content::Edges}),
                         [](const ::testing::TestParamInfo<ResizeCase> &info) { return std::string(info.param.name); });

RgbaBitmap copyOf(const RgbaBitmap &image)
{
    RgbaBitmap copy;
    copy.allocate(image.width(), image.height());
    std::memcpy(copy.pixels(), image.pixels(), image.sizeInBytes());
    return copy;
}

bool samePixels(const RgbaBitmap &a, const RgbaBitmap &b)
{
    return a.width() == b.width() && a.height() == b.height()
        && std::memcmp(a.pixels(), b.pixels(), a.sizeInBytes()) == 0;
}

// The turned resize reads the unturned picture sideways; its pixels must be
// those of turning first and resizing after, to the bit.
TEST(ResizeRgbaTurned, SameAsTurningThenResizing)
{
    struct Case
    {
        int fromW, fromH, toW, toH;
        Content content;
    };
    for (Case c : {Case {60, 40, 26, 39, Content::Noise}, Case {37, 23, 50, 81, Content::NoisyAlpha},
                   Case {90, 17, 11, 70, Content::Edges}, Case {1, 9, 4, 4, Content::Noise}}) {
        RgbaBitmap source = picture(c.fromW, c.fromH, c.content, 3);
        RgbaBitmap expected = copyOf(source);
        RotateClockwise(expected);
        ASSERT_TRUE(ResizeRgba(expected, c.toW, c.toH));
        RgbaBitmap turned = copyOf(source);
        ASSERT_TRUE(ResizeRgbaTurned(turned, c.toW, c.toH));
        EXPECT_TRUE(samePixels(turned, expected)) << c.fromW << "x" << c.fromH << " -> " << c.toW << "x" << c.toH;
    }
}

// A window of the result is the same pixels as cutting it out of the whole,
// turned or not; a window reaching outside the whole is refused and leaves
// the picture as it was.
TEST(ResizeRgbaPart, WindowOfTheWholeResult)
{
    struct Window
    {
        int x, y, w, h;
    };
    const int fullW = 45, fullH = 58;
    for (bool turn : {false, true}) {
        RgbaBitmap source = picture(70, 90, Content::NoisyAlpha, 11);
        RgbaBitmap whole = copyOf(source);
        ASSERT_TRUE(turn ? ResizeRgbaTurned(whole, fullW, fullH) : ResizeRgba(whole, fullW, fullH));
        for (Window win : {Window {0, 0, fullW, fullH}, Window {6, 9, 33, 40}, Window {44, 57, 1, 1},
                           Window {0, 20, fullW, 3}, Window {17, 0, 20, fullH}}) {
            RgbaBitmap part = copyOf(source);
            ASSERT_TRUE(ResizeRgbaPart(part, turn, fullW, fullH, win.x, win.y, win.w, win.h));
            ASSERT_EQ(part.width(), win.w);
            ASSERT_EQ(part.height(), win.h);
            for (int y = 0; y < win.h; ++y)
                ASSERT_EQ(std::memcmp(part.pixel(0, y), whole.pixel(win.x, win.y + y), size_t(win.w) * 4), 0)
                    << "turn " << turn << " window " << win.x << "," << win.y << " row " << y;
        }
        for (Window outside :
             {Window {-1, 0, 10, 10}, Window {40, 0, 6, 10}, Window {0, 50, 10, 9}, Window {0, 0, 0, 5}}) {
            RgbaBitmap part = copyOf(source);
            EXPECT_FALSE(ResizeRgbaPart(part, turn, fullW, fullH, outside.x, outside.y, outside.w, outside.h));
            EXPECT_TRUE(samePixels(part, source));
        }
    }
}

// Output rows may be shared out among threads; each slice refilters the rows
// at its borders, and the pixels must not depend on where the borders fell.
// (the turned resize shares out columns instead).
TEST(ResizeRgbaSlices, SameResultOnAnyNumberOfThreads)
{
    const int before = composerState().kernelThreads.load();
    const RgbaBitmap source = picture(300, 700, Content::NoisyAlpha, 7);
    for (bool turn : {false, true}) {
        RgbaBitmap single = copyOf(source);
        composerState().kernelThreads = 1;
        ASSERT_TRUE(turn ? ResizeRgbaTurned(single, 450, 200) : ResizeRgba(single, 201, 450));
        for (int threads : {2, 3, 5}) {
            RgbaBitmap sliced = copyOf(source);
            composerState().kernelThreads = threads;
            ASSERT_TRUE(turn ? ResizeRgbaTurned(sliced, 450, 200) : ResizeRgba(sliced, 201, 450));
            EXPECT_TRUE(samePixels(sliced, single)) << threads << " threads, turn " << turn;
        }
    }
    composerState().kernelThreads = before;
}

} // namespace
} // namespace loomcell
