/*
 * Checks how one photo cell is painted and encoded, mostly by sampling pixels of the result. The
 * helpers make small photos in memory, cell() wraps one in a request, each test changes the fields
 * it is about, and paint() runs paintCell directly. Pixel, geometry and encoder functions are also
 * called on their own with worked numbers. The CellRendererHost tests go through the asynchronous
 * renderCell and expect the bytes that paintCell followed by encodeJpegInWorker gives, so the two
 * paths must change together.
 */
#include "app/printprep/cell_renderer.h"

#include "app/adjust/color_matrix.h"
#include "platform/codecs/image_encode.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace tv;
using namespace Qt::StringLiterals;
using tv::testing::Rgb;

namespace {

// The fixture writer works on files, so the photo is written and read back. The returned array
// copies the bytes, since the vector ends with this function.
QByteArray fixtureBytes(const tv::testing::ImageFixture &recipe)
{
    const std::string path = tv::testing::makeTempDir("photo") + "/p" + tv::testing::fixtureExtension(recipe.format);
    EXPECT_TRUE(tv::testing::writeImageFixture(path, recipe));
    const std::vector<uint8_t> bytes = tv::testing::readFile(path);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The quadrant photo, 64 x 48, lossless.
QByteArray quadrants()
{
    tv::testing::ImageFixture recipe;
    recipe.format = tv::testing::FixtureFormat::Png;
    return fixtureBytes(recipe);
}

QByteArray solid(int level)
{
    tv::testing::ImageFixture recipe;
    recipe.format = tv::testing::FixtureFormat::Png;
    recipe.solid = true;
    recipe.colour = {uint8_t(level), uint8_t(level), uint8_t(level)};
    return fixtureBytes(recipe);
}

QByteArray png(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A frame with an opaque magenta block in its top-left corner, clear
// elsewhere.
QByteArray cornerFrame()
{
    QImage frame(48, 48, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // png() reads the image.
    QPainter(&frame).fillRect(0, 0, 12, 12, QColor(255, 0, 255));
    return png(frame);
}

constexpr Rgb kWhite {255, 255, 255};
constexpr Rgb kBlack {0, 0, 0};
constexpr Rgb kMagenta {255, 0, 255};
constexpr Rgb kGrey {128, 128, 128};

struct Sample
{
    int x;
    int y;
    Rgb rgb;
};

RenderCellRequest cell(int width, int height, QByteArray photo)
{
    RenderCellRequest r;
    r.width = width;
    r.height = height;
    r.photoBytes = std::move(photo);
    r.strokeFit = true;
    return r;
}

// paintCell takes the border fit as an argument of its own, so it is unpacked from the request
// here. A failed paint is recorded and gives a null image, 0 x 0 in size.
QImage paint(const RenderCellRequest &request)
{
    Result<QImage> image = paintCell(request, request.strokeFit.value_or(true));
    EXPECT_TRUE(image.isSuccess());
    return image.isSuccess() ? image.value() : QImage();
}

::testing::AssertionResult looksLike(const QImage &image, const Sample &s, int tolerance = 12)
{
    const QColor c = image.pixelColor(s.x, s.y);
    // Each channel must be within the tolerance by itself; alpha is not compared. With 128 wanted
    // and the default 12, readings from 116 to 140 pass.
    const bool ok = std::abs(c.red() - s.rgb[0]) <= tolerance && std::abs(c.green() - s.rgb[1]) <= tolerance
        && std::abs(c.blue() - s.rgb[2]) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << s.x << "," << s.y << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue() << ", wanted " << int(s.rgb[0]) << "," << int(s.rgb[1]) << ","
                                         << int(s.rgb[2]);
}

TEST(CellRenderer, PlacesThePhotoInItsCell)
{
    using namespace tv::testing;
    tv::testing::ImageFixture turned;
    // The file is stored 64 x 48 and shown a quarter turn clockwise, so the stored bottom-left
    // quadrant must come out top left.
    turned.orientation = 6;
    const QByteArray sideways = fixtureBytes(turned); // JPEG, shown 48 x 64
    const struct
    {
        const char *tag;
        std::function<RenderCellRequest()> make;
        QSize size;
        std::vector<Sample> samples;
    } rows[] = {
        {"orientation 6 stands upright",
         [&] { return cell(48, 64, sideways); },
         {48, 64},
         {{6, 6, kBottomLeft}, {41, 6, kTopLeft}, {6, 57, kBottomRight}, {41, 57, kTopRight}}},
        {"a PNG is used as it is",
         [] { return cell(64, 48, quadrants()); },
         {64, 48},
         {{6, 6, kTopLeft}, {57, 6, kTopRight}, {6, 41, kBottomLeft}, {57, 41, kBottomRight}}},
        {"cover fit crops the long sides",
         [] { return cell(48, 48, quadrants()); },
         {48, 48},
         {{20, 10, kTopLeft}, {28, 10, kTopRight}}},
        {"the pan moves by its share of the crop frame",
         [] {
             RenderCellRequest r = cell(48, 48, quadrants());
             // Covering a square of 48 needs scale 1 and cuts 8 px off each side, so the quadrants
             // meet at x = 24. The offset is measured in the 96 px crop frame: 16 / 96 x 48 = 8
             // px, which moves the meeting line to x = 32, between the samples at 28 and 36.
             r.cropFrameSize = QSizeF(96, 96);
             r.offset = QPointF(16, 0); // 8 px of this cell
             return r;
         },
         {48, 48},
         {{28, 10, kTopLeft}, {36, 10, kTopRight}}},
        {"zoom 2 with a pan",
         [] {
             // At zoom 2 the quadrants still meet at x = 24. With no crop frame set here the
             // offset counts as cell pixels and is not multiplied by the zoom, so the line moves
             // to 40, between the samples at 36 and 44.
             RenderCellRequest r = cell(48, 48, quadrants());
             r.zoom = 2;
             r.offset = QPointF(16, 0);
             return r;
         },
         {48, 48},
         {{2, 10, kTopLeft}, {36, 10, kTopLeft}, {44, 10, kTopRight}}},
        {"zoom below 1 leaves white around",
         [] {
             // Half size makes the photo 24 px high, on rows 12 to 35. The sample at 14,16 falls
             // inside it, the two near the corners outside.
             RenderCellRequest r = cell(48, 48, quadrants());
             r.zoom = 0.5;
             return r;
         },
         {48, 48},
         {{2, 2, kWhite}, {14, 16, kTopLeft}, {45, 45, kWhite}}},
        {"rotation is clockwise",
         [] {
             RenderCellRequest r = cell(48, 48, quadrants());
             r.rotation = 90;
             return r;
         },
         {48, 48},
         {{4, 4, kBottomLeft}, {43, 4, kTopLeft}}},
        {"rotation 0.005 is no turn",
         [] {
             RenderCellRequest r = cell(48, 48, quadrants());
             r.rotation = 0.005;
             return r;
         },
         {48, 48},
         {{20, 10, kTopLeft}, {28, 10, kTopRight}, {2, 2, kTopLeft}}},
        // Turned a quarter in a 2:1 cell the photo must be drawn twice as
        // large, or white shows at the ends.
        {"a turned photo is enlarged to cover",
         [] {
             RenderCellRequest r = cell(96, 48, quadrants());
             r.rotation = 90;
             return r;
         },
         {96, 48},
         {{2, 4, kBottomLeft}, {93, 4, kTopLeft}, {2, 44, kBottomRight}, {93, 44, kTopRight}}},
        {"a quarter turn lays the photo across",
         [] {
             RenderCellRequest r = cell(48, 64, quadrants());
             r.quarterTurn = true;
             return r;
         },
         {48, 64},
         {{4, 4, kBottomLeft}, {43, 4, kTopLeft}, {43, 59, kTopRight}}},
        {"turned back it stands upright",
         [] {
             // The request still describes the cell as 48 x 64; turning back swaps the sides of
             // the result.
             RenderCellRequest r = cell(48, 64, quadrants());
             r.quarterTurn = true;
             r.turnBack = true;
             return r;
         },
         {64, 48},
         {{4, 4, kTopLeft}, {59, 4, kTopRight}, {4, 43, kBottomLeft}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const QImage image = paint(row.make());
        ASSERT_EQ(image.size(), row.size);
        for (const Sample &s : row.samples)
            EXPECT_TRUE(looksLike(image, s));
    }
}

TEST(CellRenderer, TurningBackMovesEveryPixelAndLosesNone)
{
    // Odd sizes and an uneven photo: an edge row lost or shifted by one
    // shows here, not in the quadrant samples.
    struct Row
    {
        const char *tag;
        std::function<void(RenderCellRequest &)> edit;
        // A cell turned back is painted upright in the first place, where
        // the painter scales the photo plainly instead of sampling it
        // turned: the two may round a weight apart by a level. A blur works
        // in the cell's axes, so a blurred cell is painted across and its
        // pixels are turned as they are. A row lost or shifted moves a
        // quadrant's edge, far more than a level.
        int tolerance;
    };
    const Row rows[] = {
        {"vignette", [](RenderCellRequest &r) { r.effects = r.effects.withValue(EffectType::vignette, 0.8); }, 1},
        {"border and frame",
         [](RenderCellRequest &r) {
             r.effects = r.effects.withValue(EffectType::stroke, 0.7).withValue(EffectType::strokeColor, 0xFF2040C0);
             r.frameBytes = cornerFrame();
         },
         1},
        {"blur, turned pixel for pixel",
         [](RenderCellRequest &r) { r.effects = r.effects.withValue(EffectType::blur, 1); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        RenderCellRequest across = cell(37, 53, quadrants());
        across.quarterTurn = true;
        row.edit(across);
        // The copy is taken after the edit, so the two requests differ in turnBack alone.
        RenderCellRequest upright = across;
        upright.turnBack = true;
        // Qt turns clockwise for positive angles, so -90 undoes the quarter turn.
        const QImage expected
            = paint(across).transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage turned = paint(upright);
        ASSERT_EQ(turned.size(), QSize(53, 37));
        int worst = 0;
        for (int y = 0; y < turned.height(); ++y) {
            for (int x = 0; x < turned.width(); ++x) {
                const QRgb a = turned.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        EXPECT_LE(worst, row.tolerance);
    }
}

// Kept buffers hold the cell before: a cell that leaves background free
// must show white there, not the earlier photo, and every cell must be the
// one fresh memory gives.
TEST(CellRenderer, KeptBuffersGiveTheCellsFreshMemoryGives)
{
    struct Row
    {
        const char *tag;
        std::function<RenderCellRequest()> make;
        std::optional<Sample> white;
    };
    // The order matters, because each row paints over what the row before left. The covering cell
    // goes first so that the zoomed-out one has a photo to hide, and the sizes grow and then
    // shrink, from 64 x 48 to 61 x 97 to 30 x 20.
    const Row rows[] = {
        {"covering", [] { return cell(64, 48, quadrants()); }, std::nullopt},
        {"zoomed out, white at the sides",
         [] {
             RenderCellRequest r = cell(64, 48, quadrants());
             r.zoom = 0.5;
             return r;
         },
         Sample {1, 1, kWhite}},
        {"turned a little",
         [] {
             RenderCellRequest r = cell(64, 48, quadrants());
             r.rotation = 7;
             return r;
         },
         std::nullopt},
        {"panned off the edge",
         [] {
             RenderCellRequest r = cell(64, 48, quadrants());
             // The photo fits this cell exactly, so a pan of 40 px bares the columns left of x =
             // 40.
             r.offset = QPointF(40, 0);
             return r;
         },
         Sample {2, 24, kWhite}},
        {"a larger cell, turned back",
         [] {
             RenderCellRequest r = cell(61, 97, quadrants());
             r.quarterTurn = true;
             r.turnBack = true;
             return r;
         },
         std::nullopt},
        {"a smaller one with a border",
         [] {
             RenderCellRequest r = cell(30, 20, quadrants());
             r.effects = r.effects.withValue(EffectType::stroke, 1);
             return r;
         },
         Sample {0, 0, kWhite}},
    };
    RenderCellRequest kept;
    kept.buffers = makeCellBuffers();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        RenderCellRequest request = row.make();
        // The paint without kept buffers is the reference. Both results are copied, so the
        // comparison does not depend on memory another paint may write to.
        const QImage fresh = paint(request).copy();
        request.buffers = kept.buffers;
        const QImage reused = paint(request).copy();
        EXPECT_EQ(reused, fresh);
        if (row.white) {
            EXPECT_TRUE(looksLike(reused, *row.white, 0));
        }
    }
}

TEST(CellRenderer, DrawsTheBorderAndTheFrame)
{
    auto bordered = [](double color, bool fit) {
        RenderCellRequest r = cell(60, 40, solid(128));
        r.effects = r.effects.withValue(EffectType::stroke, 1).withValue(EffectType::strokeColor, color);
        r.strokeFit = fit;
        return r;
    };
    // The sample at 5,20 tells the two fits apart: it lies inside the 6 px side band of the fitted
    // border and outside the 4 px band of the even one. The samples at 8,20 and 30,6 lie past the
    // fitted band, on the photo.
    const struct
    {
        const char *tag;
        RenderCellRequest request;
        std::vector<Sample> samples;
    } rows[] = {
        // With fit the band is 10 % of each side: 6 px left and right, 4 px
        // top and bottom.
        {"black band, fitted",
         bordered(0xFF000000, true),
         {{2, 20, kBlack}, {5, 20, kBlack}, {30, 2, kBlack}, {8, 20, kGrey}, {30, 6, kGrey}}},
        // Without fit every side loses 10 % of the shorter side: 4 px.
        {"black band, even", bordered(0xFF000000, false), {{2, 20, kBlack}, {5, 20, kGrey}, {30, 2, kBlack}}},
        {"colour 0 is white", bordered(0, true), {{2, 20, kWhite}, {30, 20, kGrey}}},
        {"no stroke, no band", cell(60, 40, solid(128)), {{0, 0, kGrey}, {59, 39, kGrey}}},
        {"the frame lies on top",
         [] {
             RenderCellRequest r = cell(48, 48, solid(128));
             r.frameBytes = cornerFrame();
             return r;
         }(),
         {{4, 4, kMagenta}, {30, 30, kGrey}}},
        {"the frame turns with the photo",
         [] {
             RenderCellRequest r = cell(48, 64, solid(128));
             r.quarterTurn = true;
             r.frameBytes = cornerFrame();
             return r;
         }(),
         {{44, 4, kMagenta}, {4, 4, kGrey}}},
        {"an empty frame path is no frame",
         [] {
             RenderCellRequest r = cell(48, 48, solid(128));
             r.framePath = QString();
             return r;
         }(),
         {{4, 4, kGrey}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const QImage image = paint(row.request);
        for (const Sample &s : row.samples)
            EXPECT_TRUE(looksLike(image, s, 3));
    }
}

// Gamma brightens the photo only where the frame is clear: under the
// frame's half-transparent edge the photo keeps its own tones.
TEST(CellRenderer, GammaShowsThroughTheFramesWindowOnly)
{
    QImage frame(48, 48, QImage::Format_ARGB32);
    frame.fill(QColor(0, 0, 0, 128));
    {
        QPainter clear(&frame);
        // The default mode would blend the transparent fill and change nothing; Source overwrites
        // the pixels, alpha included, and so cuts the window.
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(8, 8, 32, 32, Qt::transparent);
    }
    // Gamma raises a level to the power 1 / gamma on a scale of 0 to 1: 128 / 255 = 0.502 becomes
    // 0.563, which is 144.
    const int lifted = int(std::lround(255 * std::pow(128 / 255.0, 1 / 1.2)));
    RenderCellRequest r = cell(48, 48, solid(128));
    r.gamma = 1.2;
    const QImage plain = paint(r);
    EXPECT_TRUE(looksLike(plain, {3, 3, {uint8_t(lifted), uint8_t(lifted), uint8_t(lifted)}}, 1));

    r.frameBytes = png(frame);
    const QImage framed = paint(r);
    EXPECT_TRUE(looksLike(framed, {24, 24, {uint8_t(lifted), uint8_t(lifted), uint8_t(lifted)}}, 1));
    // If the edge were lifted as well, it would read 144 x 127 / 255 = 72, outside the tolerance
    // of 2.
    EXPECT_TRUE(looksLike(framed, {3, 3, {64, 64, 64}}, 2)) << "half of the photo without gamma";
}

TEST(CellRenderer, VignetteDarkensTheCornersAsTheCellViewDoes)
{
    RenderCellRequest r = cell(48, 48, solid(200));
    r.effects = r.effects.withValue(EffectType::vignette, 1);
    const QImage image = paint(r);
    EXPECT_TRUE(looksLike(image, {24, 24, {200, 200, 200}}, 1)) << "clear inside 60 % of the radius";
    // The corner lies at 0.70 of a radius of 48 px: black at about
    // 0.65 x 0.1 / 0.4 of its way to full.
    const QColor corner = image.pixelColor(0, 0);
    // The corner is hypot(24, 24) = 33.9 px from the centre, and 33.9 / 48 = 0.707 lies 0.107 past
    // the clear 0.6, or 0.268 of the remaining 0.4. Times 0.65 that darkens by 0.174, so 200 falls
    // to about 165.
    EXPECT_NEAR(corner.red(), 200 * (1 - 0.65 * (std::hypot(24, 24) / 48 - 0.6) / 0.4), 5);
}

TEST(CellRenderer, ColourMatricesActLastFirst)
{
    EffectValues effects = EffectValues().withValue(EffectType::brightness, 0.6).withValue(EffectType::contrast, 1);
    RenderCellRequest r = cell(16, 16, solid(100));
    r.effects = effects;
    const QImage image = paint(r);
    // Works out the red output for grey 100 by hand: the first matrix row times (100, 100, 100,
    // 255), plus the offset m[4] on the 0 to 255 scale.
    auto through = [](const ColorMatrix &m) { return m[0] * 100 + m[1] * 100 + m[2] * 100 + m[3] * 255 + m[4]; };
    const double contrastFirst = through(multiplyColorMatrices(brightnessMatrix(0.6), contrastMatrix(1)));
    const double brightnessFirst = through(multiplyColorMatrices(contrastMatrix(1), brightnessMatrix(0.6)));
    // The next check allows 1.5 levels, so it can prove the order because the two orders lie much
    // further apart.
    ASSERT_GT(std::abs(contrastFirst - brightnessFirst), 8);
    EXPECT_NEAR(image.pixelColor(8, 8).red(), contrastFirst, 1.5);

    // An empty result means no matrix is needed: with no effects, with positive exposure alone, or
    // with a temperature as close to 0 as 0.0005.
    EXPECT_FALSE(renderColorMatrix(EffectValues()));
    EXPECT_FALSE(renderColorMatrix(EffectValues().withValue(EffectType::exposure, 50))) << "positive exposure is lift";
    EXPECT_TRUE(renderColorMatrix(EffectValues().withValue(EffectType::exposure, -50)));
    EXPECT_FALSE(renderColorMatrix(EffectValues().withValue(EffectType::temperature, 0.0005)));
}

TEST(CellRenderer, LiftAndGammaTable)
{
    // Lift blends a level u towards its square root: at 0.5, 64 is u = 0.251, and halfway to 0.501
    // is 0.376, which is 96. The last row needs lift rounded to a whole level before gamma: 64
    // lifts to 128, and gamma 2 takes 128 to 181, while one unrounded step would end at 180.49 and
    // give 180.
    const struct
    {
        const char *tag;
        double lift;
        double gamma;
        uint8_t in;
        uint8_t out;
    } rows[] = {
        {"lift meets the curve at a quarter", 0.5, 1, 64, 96}, // u 0.251: v 0.501
        {"full lift is the square root", 1, 1, 128, 181},
        {"lift leaves white", 1, 1, 255, 255},
        {"gamma 2", 0, 2, 64, 128},
        {"gamma 0.001 acts as 0.01", 0, 0.001, 250, 35},
        {"gamma 50 acts as 10", 0, 50, 128, 238},
        {"lift then gamma", 1, 2, 64, 181},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        uint8_t px[4] = {row.in, row.in, row.in, 77};
        // The arguments after the size are lift, sharpness and gamma. The result must be true even
        // for white, which lift leaves as it is, so it tells that a step ran, not that a pixel
        // changed.
        EXPECT_TRUE(postProcessPixels(px, 1, 1, row.lift, 0, row.gamma));
        EXPECT_EQ(px[0], row.out);
        EXPECT_EQ(px[2], row.out);
        EXPECT_EQ(px[3], 77) << "alpha untouched";
    }
    uint8_t px[4] = {10, 20, 30, 255};
    EXPECT_FALSE(postProcessPixels(px, 1, 1, 0, 0, 1.0005)) << "gamma within 0.001 of 1 is off";
    EXPECT_FALSE(postProcessPixels(px, 1, 1, -0.5, 0, 1)) << "negative exposure is a matrix, not a lift";
}

TEST(CellRenderer, SharpeningRadiusAndEdge)
{
    EXPECT_EQ(sharpenRadius(2400, 1600), 2);
    EXPECT_EQ(sharpenRadius(1000, 800), 1);
    EXPECT_EQ(sharpenRadius(6000, 4000), 5);

    // A step from 60 to 180: the unsharp mask pushes both sides apart near
    // the edge and leaves flat parts alone.
    const int w = 40;
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int x = 0; x < w; ++x)
        row[size_t(x) * 4] = row[size_t(x) * 4 + 1] = row[size_t(x) * 4 + 2] = x < w / 2 ? 60 : 180;
    // postProcessPixels writes in place, so a copy is sharpened and row stays untouched for the
    // last check.
    std::vector<uint8_t> sharp = row;
    EXPECT_TRUE(postProcessPixels(sharp.data(), w, 1, 0, 1, 1));
    // Pixel 19 is the last dark one and pixel 20 the first bright one. The ends lie 19 px from the
    // step and must be out of the blur's reach.
    EXPECT_LT(sharp[size_t(w / 2 - 1) * 4], 60);
    EXPECT_GT(sharp[size_t(w / 2) * 4], 180);
    EXPECT_EQ(sharp[0], 60);
    EXPECT_EQ(sharp[size_t(w - 1) * 4], 180);
    EXPECT_FALSE(postProcessPixels(row.data(), w, 1, 0, 0, 1)) << "sharpness 0 is off";
}

TEST(CellRenderer, FallbackEncoderLadder)
{
    // Noise compresses badly, so a step down in chroma or quality changes the file's size clearly
    // and the attempts can be told apart.
    QImage noise(200, 150, QImage::Format_RGBA8888);
    uint32_t seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // The unsigned product wraps modulo 2^32, so the noise is the same on every run. The
            // lowest byte is left out, since the low bits of such a generator repeat after short
            // cycles.
            seed = seed * 1664525 + 1013904223;
            noise.setPixel(x, y, qRgba(seed >> 24, (seed >> 16) & 0xFF, (seed >> 8) & 0xFF, 255));
        }
    const QByteArray rgba(reinterpret_cast<const char *>(noise.constBits()), noise.sizeInBytes());
    auto encoded = [&](int quality, bool fullChroma) {
        const std::vector<uint8_t> out
            = codecs::EncodeImageToMemory(noise.constBits(), 200, 150, false, float(quality) / 100.0f, fullChroma);
        return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
    };
    const QByteArray q90 = encoded(90, false);
    // The budget equal to the size of q90 pins that a file of exactly that size is accepted. A
    // budget of 1 byte cannot be met, and the result is then the last attempt, not a failure.
    const struct
    {
        const char *tag;
        std::optional<int> maxBytes;
        QByteArray expected;
    } rows[] = {
        {"no budget", std::nullopt, encoded(90, true)},
        {"within the budget", 1 << 30, encoded(90, true)},
        {"4:2:0 at the same quality fits", int(q90.size()), q90},
        {"down to 60 and over all the same", 1, encoded(60, false)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(encodeJpegInWorker(rgba, 200, 150, 90, row.maxBytes), row.expected);
    }
}

class CellRendererHost : public ::testing::Test
{
protected:
    CellRenderer renderer;

    // Every file under the test's temporary folder, where raw pixel files
    // and encoded cells would go if a cell passed through a file.
    static QStringList temporaryFiles()
    {
        QStringList files;
        QDirIterator it(QDir::tempPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order, so the list is sorted to let two listings be compared.
        files.sort();
        return files;
    }

    // Waits for the asynchronous render and unwraps two layers, the optional and the Result inside
    // it. A failure in either is recorded without ending the test, and the caller gets empty
    // bytes.
    QByteArray render(RenderCellRequest request)
    {
        std::optional<Result<QByteArray>> out = tv::testing::awaitTask(renderer.renderCell(std::move(request)));
        EXPECT_TRUE(out);
        EXPECT_TRUE(out && out->isSuccess());
        return out && out->isSuccess() ? out->value() : QByteArray();
    }
};

TEST_F(CellRendererHost, EncodesInThisProcessWithoutTheHostOrAFile)
{
    // The request is made before the first listing, because quadrants() writes a photo file of its
    // own that could otherwise count as new.
    const RenderCellRequest request = cell(64, 48, quadrants());
    const QStringList before = temporaryFiles();
    const QByteArray jpeg = render(request);
    EXPECT_EQ(temporaryFiles(), before) << "no .rgba or .jpg written";
    const QImage image = QImage::fromData(jpeg, "JPEG");
    ASSERT_EQ(image.size(), QSize(64, 48));
    EXPECT_TRUE(looksLike(image, {6, 6, tv::testing::kTopLeft}, 16));
}

TEST_F(CellRendererHost, TheJpegIsThePaintedCellThroughOurEncoder)
{
    struct Row
    {
        const char *tag;
        int quality;
        std::optional<int> maxBytes;
        bool turned;
    };
    const Row rows[] = {
        {"quality 80", 80, std::nullopt, false},
        {"a budget it must shrink for", 98, 900, false},
        {"turned back upright", 90, std::nullopt, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        RenderCellRequest request = cell(64, 48, quadrants());
        request.quality = row.quality;
        request.maxBytes = row.maxBytes;
        request.quarterTurn = row.turned;
        request.turnBack = row.turned;
        const QByteArray jpeg = render(request);
        // Format_RGBA8888 fixes the byte order in memory as R, G, B, A, and at 4 bytes a pixel the
        // rows have no padding.
        const QImage painted = paint(request).convertToFormat(QImage::Format_RGBA8888);
        const QByteArray rgba(reinterpret_cast<const char *>(painted.constBits()), painted.sizeInBytes());
        // Width and height come from the painted image, since turning back swaps 64 x 48 to 48 x
        // 64. The files must match byte for byte.
        EXPECT_EQ(jpeg, encodeJpegInWorker(rgba, painted.width(), painted.height(), row.quality, row.maxBytes));
    }

    RenderCellRequest request = cell(64, 48, quadrants());
    request.photoBytes = "not a photo"_ba;
    // render() would mark a failed result as a test failure, so the task is awaited directly.
    // Undecodable bytes must come back as a failure inside the result.
    const auto failed = tv::testing::awaitTask(renderer.renderCell(request));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isSuccess());
    EXPECT_EQ(failed->failure().kind, AppFailure::Kind::ImageDecode);
}

TEST(CellRenderer, StrokeGeometry)
{
    EXPECT_EQ(strokeFraction(0), 0);
    EXPECT_EQ(strokeFraction(-1), 0);
    EXPECT_DOUBLE_EQ(strokeFraction(1), 0.1);
    // One unit of stroke is a tenth of the side, so 9 would ask for 0.9; the cap of 0.45 leaves a
    // tenth between the two bands.
    EXPECT_DOUBLE_EQ(strokeFraction(9), 0.45);
    EXPECT_EQ(innerSizeForStroke(QSizeF(100, 50), 1, true), QSizeF(80, 40));
    EXPECT_EQ(innerSizeForStroke(QSizeF(100, 50), 1, false), QSizeF(90, 40));
    // The long edge sets the scale: 4000 x 2560 / 6000 = 1706.7, rounded to 1707. Smaller pictures
    // are not enlarged, and a side that would round to 0 is kept at 1.
    EXPECT_EQ(fitWithinEdge(6000, 4000, 2560), QSize(2560, 1707));
    EXPECT_EQ(fitWithinEdge(600, 400, 2560), QSize(600, 400));
    EXPECT_EQ(fitWithinEdge(10000, 1, 100), QSize(100, 1));
}

} // namespace
