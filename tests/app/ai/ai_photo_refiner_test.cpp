// The refiner on pictures made from each other with known changes: a crop
// and a resize that the alignment must find, faces paired by order or by
// distance, a posterised half-size portrait that gets its own face back,
// and a fix whose only real change is one painted patch.

#include "app/ai/ondevice/ai_photo_refiner.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The portrait test asserts that this file loads, so a machine without it fails that test instead
// of skipping it.
const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

// A smooth, non-repeating picture as a function of normalised coordinates,
// so that any crop of it can be drawn at any size without resampling.
std::array<double, 3> scene(double x, double y)
{
    // The squared and multiplied coordinates change the wave length across the picture, so no
    // shifted copy of a region matches another one. That is what gives the alignment a single
    // right answer.
    const double a = std::sin(7.3 * x + 2.9 * y) + 0.7 * std::sin(15.1 * y - 6.2 * x * x);
    const double b = std::cos(11.7 * x * y + 3.1 * x) + 0.6 * std::sin(23.0 * x + 4.0 * y * y);
    // A bright spot centred at (0.3, 0.6) that has dropped to about a third of its height at a
    // distance of 0.16.
    const double blob = std::exp(-((x - 0.3) * (x - 0.3) + (y - 0.6) * (y - 0.6)) * 40);
    const double fine = std::sin(43.0 * x + 29.0 * y) * std::cos(37.0 * y - 17.0 * x);
    // The amplitudes keep red within about 38 to 248 and green within 42 to 214. Blue's bounds
    // reach about 270, so of these channels only blue can need the clamp in drawn().
    return {128 + 35 * a + 30 * blob + 30 * fine, 128 + 35 * b - 30 * fine, 128 + 25 * (a - b) + 40 * blob + 20 * fine};
}

// Has the same signature as scene() so that drawn() can take either. It shares no structure with
// scene(), which makes it the picture that must be refused.
std::array<double, 3> otherScene(double x, double y)
{
    const double a = std::sin(31.0 * x * x + 17.0 * y) * std::cos(9.0 * y * x);
    return {128 + 90 * a, 128 - 80 * a, 128 + 60 * std::sin(41.0 * y)};
}

// The region [x0, x0 + w] x [y0, y0 + h] of the normalised picture drawn at
// width x height pixels.
RgbaImage drawn(int width, int height, double x0, double w, double y0, double h,
                std::array<double, 3> (*picture)(double, double) = scene)
{
    // The loop below writes three channels only, so alpha keeps the value that filled() gave it.
    RgbaImage image = RgbaImage::filled(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Samples at pixel centres, so the same region drawn at two sizes stays in register.
            // With x0 = 0.05, w = 0.94 and 400 pixels, column 0 reads x = 0.05 + 0.5 / 400 * 0.94,
            // about 0.0512.
            const std::array<double, 3> c = picture(x0 + (x + 0.5) / width * w, y0 + (y + 0.5) / height * h);
            uint8_t *p = image.at(x, y);
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(std::clamp(std::lround(c[ch]), 0L, 255L));
        }
    }
    return image;
}

// The same crop numbers draw the AI picture and serve as the expected answer. A transform takes a
// normalised AI coordinate to the source as offset + scale * u: with scale 0.94 and offset 0.05,
// the AI's middle lies at 0.52 of the source.
TEST(RefinerAlignment, RecoversAKnownScaleAndOffset)
{
    struct Row
    {
        const char *tag;
        int sourceWidth, sourceHeight, aiWidth, aiHeight;
        RefinerTransform crop;
    };
    // The two axes are independent. The square cut takes 0.667 of 480 columns, about 320, and all
    // 320 rows, so it has to be found with unequal scales.
    const Row rows[] = {
        {"same picture", 300, 200, 300, 200, {1, 0, 1, 0}},
        {"zoomed in and off-centre, at another size", 480, 360, 400, 300, {0.94, 0.05, 0.95, 0.02}},
        {"square cut of a wide photo", 480, 320, 300, 300, {0.667, 0.2, 1, 0}},
        {"tall cut of a square photo, larger", 300, 300, 450, 600, {0.72, 0.12, 0.97, 0.01}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const RgbaImage source = drawn(row.sourceWidth, row.sourceHeight, 0, 1, 0, 1);
        const RgbaImage ai
            = drawn(row.aiWidth, row.aiHeight, row.crop.offsetX, row.crop.scaleX, row.crop.offsetY, row.crop.scaleY);
        const RefinerTransform found = refiner::alignGlobal(source, ai);
        // Two cells of the 192-wide grids the alignment works on.
        const double tolerance = 0.015;
        EXPECT_NEAR(found.scaleX, row.crop.scaleX, tolerance);
        EXPECT_NEAR(found.offsetX, row.crop.offsetX, tolerance);
        EXPECT_NEAR(found.scaleY, row.crop.scaleY, tolerance);
        EXPECT_NEAR(found.offsetY, row.crop.offsetY, tolerance);
        EXPECT_GT(found.score, 0.9);
    }
}

TEST(RefinerFaces, PairedLeftToRightForEqualCountsElseByDistance)
{
    const RgbaImage source = RgbaImage::filled(400, 200, 0, 0, 0);
    const RgbaImage ai = RgbaImage::filled(200, 100, 0, 0, 0);
    // Identity holds in normalised coordinates, not pixels: the source is twice the AI's size, so
    // source point (100, 100) is expected at AI point (50, 50).
    const RefinerTransform identity {1, 0, 1, 0, 1};
    // Builds a square box from its centre, in the pixels of the image the face belongs to.
    auto box = [](double cx, double cy, double size) {
        return RefinerFaceBox {cx - size / 2, cy - size / 2, size, size};
    };
    struct Row
    {
        const char *tag;
        std::vector<RefinerFaceBox> sourceFaces;
        std::vector<RefinerFaceBox> aiFaces;
        // One entry for each source face in the given order: the index of its AI face, or -1 when
        // it has none.
        std::vector<int> pairs;
    };
    // In the third row the source faces land at (50, 50), (150, 50) and (100, 10) in AI pixels, so
    // the first takes AI face 1, the second takes face 0 and the third is too far from both. In
    // the last row the second face lands 2 pixels from a face already taken, and the others are
    // too far away.
    const Row rows[] = {
        {"no AI face", {box(100, 100, 40)}, {}, {-1}},
        // The AI moved the people about: the order still says who is who,
        // though the right one is now too far from where it was.
        {"equal counts keep the order, not the distance",
         {box(300, 100, 40), box(100, 100, 40)},
         {box(40, 50, 20), box(10, 50, 20)},
         {0, 1}},
        {"more source faces: nearest wins, a far one stays alone",
         {box(100, 100, 40), box(300, 100, 40), box(200, 20, 40)},
         {box(148, 52, 20), box(52, 48, 20)},
         {1, 0, -1}},
        {"a taken face is not given twice",
         {box(100, 100, 40), box(104, 100, 40)},
         {box(50, 50, 20), box(180, 50, 20), box(10, 90, 8)},
         {0, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(refiner::matchFaces(row.sourceFaces, row.aiFaces, source, ai, identity), row.pairs);
    }
}

// Average channel difference over a region of a, where pixel (x, y) is compared with (bx + x *
// scale, by + y * scale) in b. At scale 0.5, x = 101 reads column 50. Only b's coordinates are
// clamped, so the region must be non-empty and lie inside a.
double meanDifference(const RgbaImage &a, const RgbaImage &b, QRect region, double bx, double by, double scale)
{
    double sum = 0;
    int n = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const uint8_t *p = a.at(x, y);
            const uint8_t *q = b.at(std::clamp(int(bx + x * scale), 0, b.width - 1),
                                    std::clamp(int(by + y * scale), 0, b.height - 1));
            for (int c = 0; c < 3; ++c, ++n)
                sum += std::abs(p[c] - q[c]);
        }
    }
    return sum / n;
}

TEST(RefinerFaces, PosterisedHalfSizePortraitGetsItsOwnFaceBack)
{
    QImage portrait(kPortrait);
    ASSERT_FALSE(portrait.isNull()) << "python-matplotlib-data";
    // Fixes the byte order to red, green, blue, alpha, which the raw copies below rely on.
    portrait = portrait.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage source {portrait.width(), portrait.height(), {}};
    for (int y = 0; y < portrait.height(); ++y) {
        const uchar *line = portrait.constScanLine(y);
        source.pixels.insert(source.pixels.end(), line, line + portrait.width() * 4);
    }
    // Shifted by (20, 10), halved, posterised to four levels a channel.
    const QImage cut
        = portrait.copy(20, 10, 492, 590).scaled(246, 295, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    RgbaImage ai {cut.width(), cut.height(), {}};
    for (int y = 0; y < cut.height(); ++y) {
        const uchar *line = cut.constScanLine(y);
        // Integer division leaves the levels 32, 96, 160 and 224: a byte of 200 becomes 3 * 64 +
        // 32 = 224. Every fourth byte is alpha and is set opaque.
        for (int x = 0; x < cut.width() * 4; ++x)
            ai.pixels.push_back(x % 4 == 3 ? 255 : uint8_t((line[x] / 64) * 64 + 32));
    }
    const RefinerFaceBox face {180, 130, 160, 200};
    // The same shift and halving as the picture itself, which gives the box (80, 60) with size 80
    // x 100.
    const RefinerFaceBox aiFace {(face.x - 20) / 2, (face.y - 10) / 2, face.width / 2, face.height / 2};

    for (const bool paired : {true, false}) {
        SCOPED_TRACE(paired ? "paired with the AI face" : "found through the alignment");
        const std::optional<RgbaImage> out = refiner::restoreFacesImage(
            source, ai, {face}, false, paired ? std::vector {aiFace} : std::vector<RefinerFaceBox> {});
        ASSERT_TRUE(out);
        // Twice the AI's 246 x 295 is 492 x 590, the size of the cut before halving, so one output
        // pixel covers one source pixel.
        EXPECT_EQ(out->width, 2 * ai.width);
        EXPECT_EQ(out->height, 2 * ai.height);
        // Output pixels are source pixels shifted by (20, 10).
        const QRect inner(int(face.x) - 20 + 50, int(face.y) - 10 + 60, 60, 70);
        // The inner rectangle starts 50 and 60 pixels inside the face box, so the measurement
        // stays clear of the box's edges.
        const double restored = meanDifference(*out, source, inner, 20, 10, 1);
        const double posterised = meanDifference(*out, ai, inner, 0, 0, 0.5);
        EXPECT_LT(restored, 0.6 * posterised);
        // A square at the bottom left, from row 530 down, while the face box ends at row 320 of
        // the output.
        const QRect corner(4, out->height - 60, 50, 50);
        EXPECT_LT(meanDifference(*out, ai, corner, 0, 0, 0.5), 4) << "the AI pixels away from the face";
    }

    EXPECT_FALSE(refiner::restoreFacesImage(source, ai, {}, false, {})) << "no face";
    const RgbaImage flat = RgbaImage::filled(ai.width, ai.height, 90, 90, 90);
    EXPECT_FALSE(refiner::restoreFacesImage(source, flat, {face}, true, {})) << "nothing like a face there";
}

TEST(RefinerFix, KeepsTheToneMappedSourceAwayFromTheChange)
{
    const RgbaImage source = drawn(480, 360, 0, 1, 0, 1);
    // The AI's picture: a little darker and warmer, smaller, with a patch
    // painted over the middle.
    RgbaImage ai = drawn(400, 300, 0, 1, 0, 1);
    for (int y = 0; y < ai.height; ++y) {
        for (int x = 0; x < ai.width; ++x) {
            uint8_t *p = ai.at(x, y);
            // In normalised terms the patch spans 0.45 to 0.55 on both axes, so it is centred in
            // the source too.
            const bool patch = x >= 180 && x < 220 && y >= 135 && y < 165;
            p[0] = patch ? 250 : uint8_t(std::lround(0.85 * p[0] + 20));
            p[1] = patch ? 10 : uint8_t(std::lround(0.85 * p[1] + 12));
            p[2] = patch ? 250 : uint8_t(std::lround(0.85 * p[2] + 4));
        }
    }
    const std::optional<RgbaImage> out = refiner::mergeFixImage(source, ai);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, source.width);
    ASSERT_EQ(out->height, source.height);
    // Alignment and tables are worked out again from the same inputs, so the merged pixels can be
    // compared exactly with the table values.
    const RefinerTransform t = refiner::alignGlobal(source, ai);
    const std::array<ToneTable, 3> tables = refiner::toneTables(source, ai, t);
    const int offsets[] = {20, 12, 4};
    int checked = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const double nx = (x + 0.5) / source.width, ny = (y + 0.5) / source.height;
            // Leaves a margin of about 25 source pixels around the patch, where the merge may mix
            // both pictures.
            const bool farFromPatch = nx < 0.4 || nx > 0.6 || ny < 0.38 || ny > 0.62;
            if (!farFromPatch)
                continue;
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = source.at(x, y)[c];
                ASSERT_EQ(out->at(x, y)[c], tables[c][v]) << x << "," << y;
                // Where the picture has many samples; the patch's own
                // samples still pull the learnt curve a little.
                if (v >= 96 && v < 160) {
                    EXPECT_NEAR(tables[c][v], 0.85 * v + offsets[c], 8);
                }
            }
            ++checked;
        }
    }
    // The skipped box is under 5% of the picture. This guards against a loop that passes because
    // it compared almost nothing.
    EXPECT_GT(checked, source.width * source.height / 2);
    const uint8_t *middle = out->at(240, 180);
    EXPECT_NEAR(middle[0], 250, 4);
    EXPECT_NEAR(middle[1], 10, 4);
    EXPECT_NEAR(middle[2], 250, 4);

    EXPECT_FALSE(refiner::mergeFixImage(source, drawn(400, 300, 0, 1, 0, 1, otherScene))) << "an unrelated picture";
}

// An inverted picture asks for a falling curve, the hardest case for a table that must never
// decrease. Equal neighbours are allowed.
TEST(RefinerFix, ToneCurveNeverFalls)
{
    const RgbaImage source = drawn(256, 192, 0, 1, 0, 1);
    RgbaImage inverted = source;
    for (size_t i = 0; i < inverted.pixels.size(); ++i) {
        if (i % 4 != 3)
            inverted.pixels[i] = uint8_t(255 - inverted.pixels[i]);
    }
    // The transform is given directly, so the test does not depend on aligning a picture with its
    // negative.
    const std::array<ToneTable, 3> tables = refiner::toneTables(source, inverted, RefinerTransform {1, 0, 1, 0, 1});
    for (int c = 0; c < 3; ++c) {
        for (int v = 1; v < 256; ++v)
            ASSERT_LE(tables[c][v - 1], tables[c][v]) << "channel " << c << " at " << v;
    }
}

} // namespace
