// The detail stage on small generated images against a reference written
// here from the stage's definition: every box pass a direct sum over its
// clamped neighbours (no running sums), luma, terms and blurs in double.
// The engine keeps its planes in floats and its sums running, so a byte may
// differ by one level. Then the cases where detail must change nothing, the
// halo a strip needs, and strips against the whole image.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/gaussian_blur.h"
#include "hand_made_model.h"
#include "test_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace tv::develop {
namespace {

using namespace Qt::StringLiterals;

struct Rgba
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

Rgba makeImage(int width, int height, const std::function<std::array<std::uint8_t, 3>(int, int)> &pixel)
{
    Rgba image {width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            image.bytes.insert(image.bytes.end(), {p[0], p[1], p[2], std::uint8_t(7 + x % 3)});
        }
    return image;
}

std::shared_ptr<const DevelopModel> emptyModel()
{
    static const auto model = HandMadeModel().load();
    return model;
}

DevelopEngine engineFor(const DevelopSettings::Overrides &look)
{
    return DevelopEngine(lookWith(look), emptyModel());
}

// ---------------------------------------------------------------- reference

using Plane = std::vector<double>;

Plane boxRows(const Plane &p, int w, int h, int r)
{
    Plane out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                s += p[y * w + std::clamp(x + k, 0, w - 1)];
            out[y * w + x] = s / (2 * r + 1);
        }
    return out;
}

Plane boxColumns(const Plane &p, int w, int h, int r)
{
    Plane out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                s += p[std::clamp(y + k, 0, h - 1) * w + x];
            out[y * w + x] = s / (2 * r + 1);
        }
    return out;
}

Plane blurReference(Plane p, int w, int h, std::array<int, 3> sizes)
{
    for (const int size : sizes) {
        p = boxRows(p, w, h, (size - 1) / 2);
        p = boxColumns(p, w, h, (size - 1) / 2);
    }
    return p;
}

// The box widths of the sigmas the cases below use, worked out by hand.
std::array<int, 3> boxesOf(double sigma)
{
    if (sigma == 1)
        return {1, 1, 3};
    if (sigma == 1.2)
        return {1, 3, 3};
    if (sigma == 2)
        return {3, 3, 5};
    if (sigma == 2.5)
        return {5, 5, 5};
    ADD_FAILURE() << "no boxes for sigma " << sigma;
    return {1, 1, 1};
}

struct DetailLook
{
    const char *tag;
    double clarity = 0;
    double smoothing = 0;
    double sharpness = 0;
    double radius = 1;
};

// Images here have a short side below 70, so clarity's sigma is its minimum
// of 2.
Rgba detailReference(const Rgba &in, const DetailLook &look)
{
    const int w = in.width;
    const int h = in.height;
    Plane y(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const std::uint8_t *p = &in.bytes[i * 4];
        y[i] = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
    }
    Plane d(y.size(), 0);
    if (look.clarity != 0) {
        const Plane b = blurReference(y, w, h, boxesOf(2));
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double weight = 1 - (2 * y[i] - 1) * (2 * y[i] - 1);
            d[i] += look.clarity / 100 * 0.4875 * (y[i] - b[i]) * weight;
        }
    }
    if (look.smoothing > 0) {
        const Plane b = blurReference(y, w, h, boxesOf(1.2));
        const double k = std::min(1.0, look.smoothing / 100 * 0.15);
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double diff = b[i] - y[i];
            d[i] += diff * k * std::exp(-diff * diff / (2 * 0.009 * 0.009));
        }
    }
    if (look.sharpness > 0) {
        const Plane b = blurReference(y, w, h, boxesOf(look.radius));
        for (std::size_t i = 0; i < y.size(); ++i)
            d[i] += (y[i] - b[i]) * look.sharpness / 100 * 1.2;
    }
    Rgba out = in;
    for (std::size_t i = 0; i < y.size(); ++i)
        for (int c = 0; c < 3; ++c)
            out.bytes[i * 4 + c] = std::uint8_t(std::clamp(std::round(in.bytes[i * 4 + c] + d[i] * 255), 0.0, 255.0));
    return out;
}

DevelopSettings::Overrides overridesOf(const DetailLook &look)
{
    return {{u"Clarity2012"_s, look.clarity},
            {u"LuminanceSmoothing"_s, look.smoothing},
            {u"Sharpness"_s, look.sharpness},
            {u"SharpenRadius"_s, look.radius}};
}

// The largest difference of a colour byte, and any change of alpha.
int largestDifference(const Rgba &a, const Rgba &b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) {
        const int diff = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
        worst = std::max(worst, i % 4 == 3 && diff ? 1000 : diff);
    }
    return worst;
}

std::size_t bytesThatDiffer(const Rgba &a, const Rgba &b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        count += a.bytes[i] != b.bytes[i];
    return count;
}

int changedPixels(const Rgba &a, const Rgba &b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.bytes.size(); i += 4)
        count += a.bytes[i] != b.bytes[i] || a.bytes[i + 1] != b.bytes[i + 1] || a.bytes[i + 2] != b.bytes[i + 2];
    return count;
}

const struct
{
    const char *tag;
    Rgba image;
} kImages[] = {
    {"one-pixel line",
     makeImage(
         31, 23,
         [](int x, int) {
             return x == 15 ? std::array<std::uint8_t, 3> {200, 190, 170} : std::array<std::uint8_t, 3> {90, 100, 110};
         })},
    {"step edge",
     makeImage(
         26, 20,
         [](int x, int) {
             return x < 13 ? std::array<std::uint8_t, 3> {40, 60, 30} : std::array<std::uint8_t, 3> {220, 200, 180};
         })},
    // Four levels apart, close enough for smoothing to act.
    {"checker",
     makeImage(24, 17,
               [](int x, int y) {
                   const std::uint8_t v = (x + y) % 2 ? 124 : 120;
                   return std::array<std::uint8_t, 3> {v, v, std::uint8_t(v + 8)};
               })},
};

TEST(DevelopDetail, EqualsTheReferenceOnGeneratedImages)
{
    const DetailLook looks[] = {
        {"clarity +60", 60},
        {"clarity -100", -100},
        {"smoothing 100", 0, 100},
        // At most a fifth of a level at 100: an imported 1000 (its weight
        // capped at 1) moves bytes.
        {"smoothing 1000", 0, 1000},
        {"sharpening 100 at radius 1", 0, 0, 100, 1},
        {"sharpening 150 at radius 2.5", 0, 0, 150, 2.5},
        {"all three", 80, 60, 70, 1},
    };
    for (const auto &[imageTag, image] : kImages)
        for (const DetailLook &look : looks) {
            SCOPED_TRACE(std::string(imageTag) + ", " + look.tag);
            const Rgba expected = detailReference(image, look);
            Rgba actual = image;
            engineFor(overridesOf(look))
                .applyDetail(actual.bytes.data(), image.width, image.height, std::min(image.width, image.height));
            EXPECT_LE(largestDifference(actual, expected), 1);
            // Float planes and running sums move only a rare byte.
            EXPECT_LE(bytesThatDiffer(actual, expected) * 100, actual.bytes.size())
                << bytesThatDiffer(actual, expected);
            // Against a pass that does nothing, which the tolerance alone
            // could let through on a flat image.
            if (changedPixels(expected, image) > 0) {
                EXPECT_GT(changedPixels(actual, image), 0);
            }
        }
}

TEST(DevelopDetail, BoxSizes)
{
    const struct
    {
        double sigma;
        std::array<int, 3> sizes;
    } rows[] = {
        {1.2, {1, 3, 3}}, {2, {3, 3, 5}},   {1, {1, 1, 3}},          {2.5, {5, 5, 5}},
        {3, {5, 5, 7}},   {0.3, {1, 1, 1}}, {85.5, {171, 171, 171}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sigma);
        EXPECT_EQ(gaussianBoxSizes(row.sigma), row.sizes);
    }
}

// Planes narrower or shorter than a box, where every read is clamped, and
// the same plane blurred in place.
TEST(DevelopDetail, BlurOfSmallPlanes)
{
    for (const auto &[w, h] : {std::pair(1, 1), std::pair(5, 2), std::pair(2, 7), std::pair(13, 9)})
        for (const double sigma : {1.2, 2.0, 2.5}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", sigma " << sigma);
            std::vector<float> plane;
            for (int i = 0; i < w * h; ++i)
                plane.push_back(float((i * 37) % 11) / 10);
            const Plane expected = blurReference(Plane(plane.begin(), plane.end()), w, h, boxesOf(sigma));
            const std::vector<float> copy = gaussianBlur3Box(plane, w, h, sigma);
            gaussianBlur3BoxInto(plane.data(), plane.data(), w, h, sigma);
            for (std::size_t i = 0; i < plane.size(); ++i) {
                EXPECT_NEAR(copy[i], expected[i], 1e-6) << i;
                EXPECT_EQ(plane[i], copy[i]) << i;
            }
        }
}

TEST(DevelopDetail, HaloRows)
{
    const struct
    {
        const char *tag;
        DevelopSettings::Overrides look;
        int width;
        int height;
        int rows;
    } rows[] = {
        {"clarity on 4000 x 3000: sigma 85.5", {{u"Clarity2012"_s, 30}}, 4000, 3000, 260},
        {"clarity on a short side of 50: sigma 2, not 1.425", {{u"Clarity2012"_s, -30}}, 80, 50, 9},
        {"smoothing", {{u"LuminanceSmoothing"_s, 10}}, 4000, 3000, 7},
        {"sharpening at the default radius", {{u"Sharpness"_s, 40}}, 4000, 3000, 6},
        {"sharpening at radius 0.2", {{u"Sharpness"_s, 40}, {u"SharpenRadius"_s, 0.2}}, 4000, 3000, 4},
        {"sharpening at an imported radius of 1e6, used at 3",
         {{u"Sharpness"_s, 40}, {u"SharpenRadius"_s, 1e6}},
         4000,
         3000,
         12},
        {"the largest of them", {{u"Clarity2012"_s, 5}, {u"Sharpness"_s, 40}, {u"SharpenRadius"_s, 3}}, 100, 100, 12},
        {"no detail settings",
         {{u"SharpenRadius"_s, 3}, {u"Sharpness"_s, -20}, {u"LuminanceSmoothing"_s, -5}},
         4000,
         3000,
         0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(engineFor(row.look).haloRows(row.width, row.height), row.rows);
    }
}

TEST(DevelopDetail, CasesThatChangeNothing)
{
    const Rgba blackAndWhite = makeImage(20, 15, [](int x, int y) {
        const std::uint8_t v = (x / 2 + y) % 2 ? 255 : 0;
        return std::array<std::uint8_t, 3> {v, v, v};
    });
    const Rgba &line = kImages[0].image;
    const Rgba &step = kImages[1].image;
    const struct
    {
        const char *tag;
        const Rgba &image;
        DevelopSettings::Overrides look;
    } rows[] = {
        // Luma 0 and 1 get no clarity at all.
        {"clarity on pure black and white", blackAndWhite, {{u"Clarity2012"_s, 100}}},
        {"sharpening with a sigma below 0.3", line, {{u"Sharpness"_s, 150}, {u"SharpenRadius"_s, 0.2}}},
        // A step far beyond the smoothing range is left sharp.
        {"smoothing across a large step", step, {{u"LuminanceSmoothing"_s, 100}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Rgba out = row.image;
        engineFor(row.look).applyDetail(out.bytes.data(), out.width, out.height, std::min(out.width, out.height));
        EXPECT_EQ(out.bytes, row.image.bytes);
    }
}

TEST(DevelopDetail, SettingsThatGiveTheSameResult)
{
    const Rgba &image = kImages[0].image;
    const auto render = [&](const DevelopSettings::Overrides &look) {
        Rgba out = image;
        engineFor(look).applyDetail(out.bytes.data(), out.width, out.height, std::min(out.width, out.height));
        return out.bytes;
    };
    const struct
    {
        const char *tag;
        DevelopSettings::Overrides look;
        DevelopSettings::Overrides same;
    } rows[] = {
        {"SharpenDetail 0 and 100",
         {{u"Sharpness"_s, 100}, {u"SharpenDetail"_s, 0}},
         {{u"Sharpness"_s, 100}, {u"SharpenDetail"_s, 100}}},
        {"SharpenDetail 0 and its default", {{u"Sharpness"_s, 100}, {u"SharpenDetail"_s, 0}}, {{u"Sharpness"_s, 100}}},
        {"SharpenRadius 1e6 and 3",
         {{u"Sharpness"_s, 100}, {u"SharpenRadius"_s, 1e6}},
         {{u"Sharpness"_s, 100}, {u"SharpenRadius"_s, 3}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto bytes = render(row.look);
        EXPECT_NE(bytes, image.bytes);
        EXPECT_EQ(bytes, render(row.same));
    }
}

// Cut the image into strips, give each its halo (cut at the image's edges),
// and keep each strip's own rows, as the workers do.
Rgba detailInStrips(DevelopEngine &engine, const Rgba &image, int stripRows, int halo)
{
    const int w = image.width;
    const int h = image.height;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    Rgba out = image;
    for (int start = 0; start < h; start += stripRows) {
        const int rows = std::min(stripRows, h - start);
        const int top = std::max(start - halo, 0);
        const int bottom = std::min(h, start + rows + halo);
        std::vector<std::uint8_t> region(image.bytes.begin() + top * rowBytes, image.bytes.begin() + bottom * rowBytes);
        engine.applyDetail(region.data(), w, bottom - top, std::min(w, h));
        std::copy_n(region.begin() + (start - top) * rowBytes, rows * rowBytes, out.bytes.begin() + start * rowBytes);
    }
    return out;
}

TEST(DevelopDetail, StripsWithTheirHaloGiveTheWholeImage)
{
    // Noise on edges and gradients, with a short side of 90 so clarity's
    // sigma (2.565) is above its minimum.
    unsigned seed = 12345;
    const Rgba image = makeImage(90, 140, [&](int x, int y) {
        seed = seed * 1103515245u + 12345u;
        const int noise = int(seed >> 16) % 9 - 4;
        const int base = (x / 17 + y / 23) % 2 ? 70 + x : 200 - y;
        const auto v = [&](int offset) { return std::uint8_t(std::clamp(base + offset + noise, 0, 255)); };
        return std::array<std::uint8_t, 3> {v(0), v(12), v(-9)};
    });
    DevelopEngine engine = engineFor(
        {{u"Clarity2012"_s, 80}, {u"LuminanceSmoothing"_s, 50}, {u"Sharpness"_s, 120}, {u"SharpenRadius"_s, 1.5}});
    const int halo = engine.haloRows(image.width, image.height);
    ASSERT_EQ(halo, 11);
    Rgba whole = image;
    engine.applyDetail(whole.bytes.data(), image.width, image.height, 90);

    for (const int stripRows : {30, 48, 139}) {
        SCOPED_TRACE(stripRows);
        EXPECT_LE(largestDifference(detailInStrips(engine, image, stripRows, halo), whole), 1);
    }
    // With less context than the blurs reach (three boxes of radius 2
    // here) the strips' edge rows differ, so the case above would catch a
    // halo that is too small.
    EXPECT_GT(largestDifference(detailInStrips(engine, image, 30, 0), whole), 1);
    EXPECT_GT(largestDifference(detailInStrips(engine, image, 30, 5), whole), 0);
}

// A region told which of its rows are kept renders those exactly as the
// whole region would, and leaves the halo as it was.
TEST(DevelopDetail, OnlyTheKeptRowsChange)
{
    const Rgba image = kImages[0].image;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const struct
    {
        const char *tag;
        int keepTop;
        int keepRows;
        int changedTop; // the rows expected changed
        int changedRows;
    } rows[] = {
        {"middle", 5, 9, 5, 9},     {"top edge", 0, 4, 0, 4}, {"bottom edge", 18, 5, 18, 5},
        {"all rows", 0, -1, 0, 23}, {"none", 7, 0, 7, 0},     {"past the end, cut", 20, 50, 20, 3},
    };
    for (const DetailLook &look : {DetailLook {"clarity", 60}, DetailLook {"all three", 80, 60, 70, 1}}) {
        DevelopEngine engine = engineFor(overridesOf(look));
        Rgba whole = image;
        engine.applyDetail(whole.bytes.data(), image.width, image.height, 90);
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(look.tag) + ", " + row.tag);
            Rgba kept = image;
            engine.applyDetail(kept.bytes.data(), image.width, image.height, 90, row.keepTop, row.keepRows);
            const std::size_t from = row.changedTop * rowBytes;
            const std::size_t to = from + row.changedRows * rowBytes;
            for (std::size_t i = 0; i < kept.bytes.size(); ++i)
                ASSERT_EQ(kept.bytes[i], i >= from && i < to ? whole.bytes[i] : image.bytes[i]) << "byte " << i;
        }
    }
}

} // namespace
} // namespace tv::develop
