// Painting a collage on small synthetic pictures whose pixels can be
// worked out by hand: four solid quadrants, so one sampled pixel tells
// which part of the photo landed where.

#include "app/collage/collage_painter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Any two of these five differ in some channel by far more than the usual tolerance of 3, so a
// sample cannot pass for the wrong quadrant.
const QColor kRed(230, 20, 20);
const QColor kGreen(20, 200, 20);
const QColor kBlue(20, 20, 230);
const QColor kYellow(240, 240, 30);
const QColor kBackground(255, 255, 255);

// 200 x 100: red, green above; blue, yellow below.
QImage quadrants()
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, 100, 50, kRed);
    p.fillRect(100, 0, 100, 50, kGreen);
    p.fillRect(0, 50, 100, 50, kBlue);
    p.fillRect(100, 50, 100, 50, kYellow);
    return image;
}

// Without spacing and margin a single cell covers the whole picture, so sample points can be read
// as positions in the cell. The background is left at its default, which
// CornersAreClippedByTheRadius expects to be white.
CollageProject projectWith(const LayoutNode &tree, CollageSlots cells, double radius = 0)
{
    CollageProject::Fields f;
    f.layout = tree;
    f.cellSlots = std::move(cells);
    f.spacing = 0;
    f.margin = 0;
    f.radius = radius;
    return CollageProject(std::move(f));
}

QImage render(const CollageProject &project, QSize size, const CollageImageLookup &lookup,
              const CollagePaintOptions &options = {})
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // Magenta matches none of the expected colours, so a pixel that paintCollage leaves unpainted
    // makes its sample fail.
    out.fill(Qt::magenta);
    QPainter painter(&out);
    // Computed from the project's own margin, spacing and radius, so the geometry and the project
    // handed to the painter agree.
    const CollageGeometry geometry = CollageGeometry::compute(project.layout(), QSizeF(size), project.margin(),
                                                              project.spacing(), project.radius());
    paintCollage(painter, project, geometry, lookup, options);
    return out;
}

void expectColour(const QImage &image, QPoint at, const QColor &expected, int tolerance = 3)
{
    const QColor got = image.pixelColor(at);
    // Both the point and the colour found go into the trace, since the three checks below report
    // one channel at a time.
    SCOPED_TRACE(QStringLiteral("at %1,%2 got %3,%4,%5")
                     .arg(at.x())
                     .arg(at.y())
                     .arg(got.red())
                     .arg(got.green())
                     .arg(got.blue())
                     .toStdString());
    EXPECT_NEAR(got.red(), expected.red(), tolerance);
    EXPECT_NEAR(got.green(), expected.green(), tolerance);
    EXPECT_NEAR(got.blue(), expected.blue(), tolerance);
}

struct Sample
{
    QPoint at;
    QColor colour;
};

// The defaults describe a photo that simply covers its cell, so a case names just what it changes.
struct Placing
{
    double zoom = 1;
    double px = 0;
    double py = 0;
    int qt = 0;
    bool flip = false;
};

struct PlacementCase
{
    const char *tag;
    Placing placing;
    std::vector<Sample> samples;
};

TEST(CollagePainting, PlacesTheOnePhotoOfACell)
{
    // The photo is 200 x 100 and the cell 100 x 100, so covering needs no scaling and cuts 50 off
    // either side: cell point (25, 25) is photo point (75, 25), red. With px = 1 the photo's left
    // edge meets the cell's, and (75, 25) is still red. At zoom 2 the cell shows 50 x 50 of the
    // photo, so (30, 30) is photo point (75 + 15, 25 + 15), also red.
    const QImage photo = quadrants();
    // A 2:1 photo covering a square cell shows its middle half; zoom 2
    // shows the middle quarter; pan at its limits shows one edge.
    const PlacementCase cases[] = {
        {"cover", {}, {{{25, 25}, kRed}, {{75, 25}, kGreen}, {{25, 75}, kBlue}, {{75, 75}, kYellow}}},
        {"pan right limit", {.px = 1}, {{{25, 25}, kRed}, {{75, 25}, kRed}, {{75, 75}, kBlue}}},
        {"pan left limit", {.px = -1}, {{{25, 25}, kGreen}, {{75, 75}, kYellow}}},
        {"zoom 2", {.zoom = 2}, {{{30, 30}, kRed}, {{70, 30}, kGreen}, {{30, 70}, kBlue}, {{70, 70}, kYellow}}},
        {"zoom 2 panned to the top left", {.zoom = 2, .px = 1, .py = 1}, {{{10, 10}, kRed}, {{90, 90}, kRed}}},
        // A quarter turn clockwise brings the bottom-left quadrant up to
        // the top left; the mirror then swaps left and right.
        {"one turn", {.qt = 1}, {{{25, 25}, kBlue}, {{75, 25}, kRed}, {{25, 75}, kYellow}, {{75, 75}, kGreen}}},
        {"one turn and flip", {.qt = 1, .flip = true}, {{{25, 25}, kRed}, {{75, 25}, kBlue}, {{75, 75}, kYellow}}},
        {"half turn", {.qt = 2}, {{{25, 25}, kYellow}, {{75, 75}, kRed}}},
        {"flip", {.flip = true}, {{{25, 25}, kGreen}, {{75, 25}, kRed}}},
    };
    for (const PlacementCase &row : cases) {
        SCOPED_TRACE(row.tag);
        const Placing &p = row.placing;
        const CollageSlot slot = CollageSlot::forPhoto(u"/a.jpg"_s, 200, 100)
                                     .copyWith({.zoom = p.zoom, .px = p.px, .py = p.py, .qt = p.qt, .flip = p.flip});
        // The lookup ignores the path and returns the address of the local photo, which outlives
        // the call.
        const QImage out
            = render(projectWith(LayoutNode::leaf(), {slot}), {100, 100}, [&](const QString &) { return &photo; });
        for (const Sample &s : row.samples)
            expectColour(out, s.at, s.colour);
    }
}

TEST(CollagePainting, AContainedPhotoSitsOnItsBlurredDarkenedCover)
{
    const QImage photo = quadrants();
    const CollageSlot slot = CollageSlot::forPhoto(u"/a.jpg"_s, 200, 100).copyWith({.fit = CollagePhotoFit::contain});
    const QImage out
        = render(projectWith(LayoutNode::leaf(), {slot}), {100, 100}, [&](const QString &) { return &photo; });
    // The photo itself: 100 x 50 across the middle.
    expectColour(out, {20, 35}, kRed);
    // Contained, the photo is at half size and starts at y = 25, so this point is photo point
    // (160, 80), in the yellow quadrant.
    expectColour(out, {80, 65}, kYellow);
    // Above and below it the cover copy, far from any colour edge, under
    // black at 34/255: each channel times 221/255.
    const auto darkened
        = [](const QColor &c) { return QColor(c.red() * 221 / 255, c.green() * 221 / 255, c.blue() * 221 / 255); };
    // The backdrop is cut like a covering photo, so (20, 8) is photo point (70, 8), red. Red 230
    // becomes 230 * 221 / 255 = 199. The tolerance is wider here because of the blur.
    expectColour(out, {20, 8}, darkened(kRed), 6);
    expectColour(out, {80, 92}, darkened(kYellow), 6);
    // Near the cover copy's own quadrant edge (x = 50) the blur mixes.
    const QColor edge = out.pixelColor(50, 8);
    // Unmixed, darkened red would have a green value of 17 and darkened green a red value of 17.
    // Both above 40 is possible only where the two colours have run together.
    EXPECT_GT(edge.red(), 40);
    EXPECT_GT(edge.green(), 40);

    // The cover copy keeps turns and flip: turned once, blue comes to the
    // top left of the cover.
    const CollageSlot turned = slot.copyWith({.qt = 1});
    const QImage turnedOut
        = render(projectWith(LayoutNode::leaf(), {turned}), {100, 100}, [&](const QString &) { return &photo; });
    // Turned, the photo is upright and 50 wide inside the cell, from x = 25 to 75, so the backdrop
    // now shows at the left and right, not above and below. Hence a sample at x = 8.
    expectColour(turnedOut, {8, 20}, darkened(kBlue), 6);
}

// 400 x 300: the quadrants with a fine checker over them, the hardest
// case for a blur made at reduced size: sharp edges and detail finer than
// the reduced buffer's pixels.
QImage checkeredQuadrants()
{
    // The scaling does not keep the 2:1 shape; the result is 4:3, still with one colour per
    // quarter.
    QImage image = quadrants().scaled(400, 300);
    QPainter p(&image);
    // Squares of 4 pixels repeat every 8, and every other band starts 4 further right: x begins at
    // 0 for y = 0 and at 4 for y = 4.
    for (int y = 0; y < 300; y += 4)
        for (int x = (y / 4) % 2 * 4; x < 400; x += 8)
            p.fillRect(x, y, 4, 4, QColor(255, 255, 255, 120));
    return image;
}

// Both drawn over the same rectangle, the way a cell draws them.
QImage drawnAt(const QImage &image, QSize size)
{
    // The image made the fast way may have fewer pixels than the exact one, so the two are
    // compared after being drawn to one size, with smooth scaling, and not directly.
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    return out;
}

TEST(CollagePainting, AWideBlurMadeAtReducedSizeLooksLikeTheFullSizeOne)
{
    struct Row
    {
        const char *tag;
        double sigma;
        bool colours;
        QSize drawn;
    };
    // The widths run from 5 to 45 and the drawn sizes up to twice the photo, so errors from the
    // reduced size would be enlarged as well. Rows without colours test the blur alone.
    const Row rows[] = {
        {"narrow, made at full size", 5, false, {400, 300}},
        {"just wide enough", 8, false, {400, 300}},
        {"a blur effect", 14, true, {400, 300}},
        {"a backdrop drawn larger", 24, false, {640, 480}},
        {"the widest", 45, true, {800, 600}},
    };
    const QImage photo = checkeredQuadrants();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Strong enough colours that some channels clamp.
        const EffectValues colours
            = EffectValues().withValue(EffectType::saturation, 0.9).withValue(EffectType::contrast, 0.3);
        // The blur width is set on the paint afterwards, so both kinds of row take it from the
        // table and differ only in the colour change.
        EffectPaint paint = row.colours ? EffectValues::toPaint(colours, 1) : EffectPaint {};
        paint.blurSigma = row.sigma;
        // The reference applies the paint to the photo as it is; the line below goes through the
        // function under test. From there on both take the same path.
        const QImage exact = drawnAt(paint.apply(photo), row.drawn);
        const QImage fast = drawnAt(filteredForPaint(photo, paint), row.drawn);
        // The edges too: clamped, the corner pixel fills a whole quadrant
        // beyond the image.
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < exact.height(); ++y)
            for (int x = 0; x < exact.width(); ++x) {
                const QRgb a = exact.pixel(x, y), b = fast.pixel(x, y);
                // The differences are signed, so the absolute value is taken before they are used.
                // Otherwise too bright and too dark would cancel out in the sum.
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    worst = std::max(worst, std::abs(d));
                    sum += std::abs(d);
                }
            }
        // Two limits, because each misses something: the largest error catches a bad spot that the
        // mean would hide, and the mean catches a slight shift over the whole picture. The sum
        // covers three channels per pixel, hence the factor 3 below.
        EXPECT_LE(worst, 4);
        EXPECT_LE(sum / (3.0 * exact.width() * exact.height()), 0.5);
    }
}

TEST(CollagePainting, CornersAreClippedByTheRadius)
{
    const QImage photo = quadrants();
    const CollageSlot slot = CollageSlot::forPhoto(u"/a.jpg"_s, 200, 100);
    const auto lookup = [&](const QString &) { return &photo; };
    const QImage round = render(projectWith(LayoutNode::leaf(), {slot}, 0.3), {100, 100}, lookup);
    // With the radius set, the pixels near the corners belong to the background, while a point
    // further along the diagonal is already inside the photo.
    expectColour(round, {1, 1}, kBackground);
    expectColour(round, {98, 98}, kBackground);
    expectColour(round, {12, 12}, kRed);
    // This point lies on the top edge beyond the rounded part. The loose tolerance allows the edge
    // to blend with the white: 40 in green or blue is about a sixth of the way from 20 to 255.
    expectColour(round, {40, 1}, kRed, 40);
    // Without a radius even the outermost corner pixels belong to the photo.
    const QImage square = render(projectWith(LayoutNode::leaf(), {slot}, 0), {100, 100}, lookup);
    expectColour(square, {0, 0}, kRed);
    expectColour(square, {99, 99}, kYellow);
}

TEST(CollagePainting, EmptyLoadingAndHiddenCells)
{
    const QImage photo = quadrants();
    const CollageSlot decoded = CollageSlot::forPhoto(u"/decoded.jpg"_s, 200, 100);
    const CollageSlot waiting = CollageSlot::forPhoto(u"/waiting.jpg"_s, 200, 100);
    // Cells: decoded, not decoded yet, empty, decoded but dragged.
    CollageProject project = projectWith(LayoutSplit::grid(2, 2), {decoded, waiting, std::nullopt, decoded});
    project = project.copyWith({.bg = 0xFF336699u});
    // A null pointer from the lookup stands for a photo that is not decoded yet.
    const auto lookup = [&](const QString &path) { return path == u"/decoded.jpg"_s ? &photo : nullptr; };
    const QColor emptyFill(200, 200, 200);
    const QColor loadingFill(150, 150, 150);
    const QColor background(0x33, 0x66, 0x99);

    const QImage canvas
        = render(project, {100, 100}, lookup, {.emptyColor = emptyFill, .loadingColor = loadingFill, .hiddenCell = 3});
    // In a 50 x 50 cell the photo is at half size with 25 cut off the left, so this is photo point
    // (74, 24), red.
    expectColour(canvas, {12, 12}, kRed);
    expectColour(canvas, {75, 25}, loadingFill);
    expectColour(canvas, {25, 75}, emptyFill);
    // The hidden cell is drawn as an empty one although its photo is decoded.
    expectColour(canvas, {75, 75}, emptyFill);

    // Export: no fills, no hidden cell; the background shows.
    const QImage exported = render(project, {100, 100}, lookup);
    // With default options a cell without a picture gets no fill of its own, whether it is empty
    // or still waiting.
    expectColour(exported, {75, 25}, background);
    expectColour(exported, {25, 75}, background);
    // Cell 3 starts at (50, 50), so this is the same place in it as (12, 12) in cell 0. Its photo
    // is back because no cell is hidden.
    expectColour(exported, {62, 62}, kRed);
}

TEST(CollagePainting, TheSlotsColourEffects)
{
    const QImage photo = quadrants();
    EffectValues grey = EffectValues().withValue(EffectType::grayscale, 1);
    const CollageSlot slot = CollageSlot::forPhoto(u"/a.jpg"_s, 200, 100).copyWith({.fx = grey});
    // Lives outside the two calls to render, since it has to carry the filtered picture from the
    // first to the second.
    CollageFilteredImages filtered;
    const QImage out = render(projectWith(LayoutNode::leaf(), {slot}), {100, 100},
                              [&](const QString &) { return &photo; }, {.filtered = &filtered});
    for (QPoint at : {QPoint(25, 25), QPoint(75, 75)}) {
        const QColor c = out.pixelColor(at);
        EXPECT_NEAR(c.red(), c.green(), 2);
        EXPECT_NEAR(c.green(), c.blue(), 2);
    }
    // Red and yellow turn into greys of different brightness. A cell filled with one flat grey
    // would pass the loop above but not this.
    EXPECT_NE(out.pixelColor(25, 25), out.pixelColor(75, 75));
    // A repaint of the same photo with the same effects filters nothing.
    EXPECT_EQ(filtered.filterRuns(), 1);
    // The project is built anew and only the photo, the slot and the store are the same, so reuse
    // cannot hang on the project object.
    render(projectWith(LayoutNode::leaf(), {slot}), {100, 100}, [&](const QString &) { return &photo; },
           {.filtered = &filtered});
    EXPECT_EQ(filtered.filterRuns(), 1);
}

// Leaves the position at its default, which RightToLeftWithOneHebrewWord expects to be the middle
// of the page.
CollageCaption caption(const QString &text, std::uint32_t colour, bool bg, bool shadow)
{
    CollageCaption c;
    c.text = text;
    c.color = colour;
    c.bg = bg;
    c.shadow = shadow;
    c.fs = 0.2;
    return c;
}

// Paints the caption alone on a flat colour, so whatever differs from that colour comes from the
// caption.
QImage renderCaption(const CollageCaption &c, std::uint32_t background)
{
    QImage out(200, 100, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgba(background));
    QPainter p(&out);
    paintCaption(p, QSizeF(200, 100), c);
    return out;
}

TEST(CollageCaptions, TheBackingBoxFollowsTheTextsLuminance)
{
    // The page is chosen against the box that is expected. A light box over white would leave 255
    // and a dark one over black 0, so the wrong choice cannot match 115 or 204.
    struct Row
    {
        const char *tag;
        std::uint32_t text;
        std::uint32_t background;
        QColor box;
    };
    // Dark box: black at 140/255 over white; light box: white at 204/255
    // over black.
    const Row rows[] = {
        {"white text, dark box", 0xFFFFFFFFu, 0xFFFFFFFFu, QColor(115, 115, 115)},
        {"yellow text, dark box", 0xFFFFFF00u, 0xFFFFFFFFu, QColor(115, 115, 115)},
        {"black text, light box", 0xFF000000u, 0xFF000000u, QColor(204, 204, 204)},
        {"dark blue text, light box", 0xFF102080u, 0xFF000000u, QColor(204, 204, 204)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const CollageCaption c = caption(u"Hi"_s, row.text, true, true);
        const QRectF box = captionBox(c, QSizeF(200, 100));
        // The shadow is switched on in these rows too, and the padding still has to show the plain
        // box colour.
        const QImage out = renderCaption(c, row.background);
        // Inside the box, in its padding left of the text.
        expectColour(out, QPoint(int(box.left() + 3), int(box.center().y())), row.box);
    }
}

TEST(CollageCaptions, ShadowOnlyWithoutABoxAndNothingForBlankText)
{
    // The smallest grey value on the picture: 255 means that nothing darker than white was
    // painted.
    const auto darkest = [](const QImage &image) {
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    // White text on a white page cannot be seen, so a dark pixel can come only from the shadow.
    // The next picture has the shadow off and has to stay nearly white.
    const QImage shadowed = renderCaption(caption(u"Hi"_s, 0xFFFFFFFFu, false, true), 0xFFFFFFFFu);
    const QImage plain = renderCaption(caption(u"Hi"_s, 0xFFFFFFFFu, false, false), 0xFFFFFFFFu);
    EXPECT_LT(darkest(shadowed), 200);
    EXPECT_GT(darkest(plain), 250);
    const QImage boxWithShadow = renderCaption(caption(u"Hi"_s, 0xFFFFFFFFu, true, true), 0xFFFFFFFFu);
    const QImage boxWithout = renderCaption(caption(u"Hi"_s, 0xFFFFFFFFu, true, false), 0xFFFFFFFFu);
    // Compared pixel by pixel: once the box is on, the shadow setting must change nothing.
    EXPECT_EQ(boxWithShadow, boxWithout);
    // Black text, box and shadow are all asked for, so a single painted part would have the chance
    // to show. Three spaces count as no text.
    const QImage blank = renderCaption(caption(u"   "_s, 0xFF000000u, true, true), 0xFFFFFFFFu);
    EXPECT_EQ(darkest(blank), 255);
}

TEST(CollageCaptions, RightToLeftWithOneHebrewWord)
{
    struct Row
    {
        QString text;
        bool rtl;
    };
    // The second row starts with Latin letters, so a rule that goes by the first letter would get
    // it wrong: one Hebrew word further on is enough. Arabic counts as well, while digits, dots
    // and an empty text stay left to right.
    const Row rows[] = {
        {u"Happy birthday"_s, false}, {u"Happy birthday שלום"_s, true}, {u"مرحبا"_s, true}, {u"12.03.2026"_s, false},
        {QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(isRtlText(row.text), row.rtl);
        // The layout must come to the same direction as the function above, since the two are
        // asked separately.
        EXPECT_EQ(layoutCaption(caption(row.text, 0xFFFFFFFFu, false, false), QSizeF(200, 100)).rightToLeft, row.rtl);
    }
    // The laid-out text lies centred on the caption's point.
    const CollageCaption c = caption(u"Hi שלום"_s, 0xFF000000u, false, false);
    const QRectF box = captionBox(c, QSizeF(200, 100));
    EXPECT_NEAR(box.center().x(), 100, 0.01);
    EXPECT_NEAR(box.center().y(), 50, 0.01);
    // Rules out an empty box, which could be centred just as well.
    EXPECT_GT(box.width(), 20);
}

TEST(CollagePainter, RepaintsOnlyForWhatItDraws)
{
    auto project = std::make_shared<const CollageProject>(projectWith(LayoutSplit::grid(2, 2), {}));
    // Called anew for each painter, so the geometries are separate objects that are equal when the
    // width is the same.
    const auto geometry
        = [&](double w) { return CollageGeometry::compute(project->layout(), QSizeF(w, 100), 0, 0, 0); };
    // The lookup may be null because nothing is painted here; the painters are only compared.
    const CollagePainter base(project, geometry(100), nullptr, 3, {.emptyColor = Qt::gray});
    // The same project pointer with an equal but newly computed geometry needs no repaint.
    EXPECT_FALSE(CollagePainter(project, geometry(100), nullptr, 3, {.emptyColor = Qt::gray}).shouldRepaint(base));
    // A copy with the same values in another object. It counts as a change, so the project is
    // compared by identity and a caller that wants to avoid a repaint must pass the same pointer.
    auto sameValues = std::make_shared<const CollageProject>(*project);
    EXPECT_TRUE(CollagePainter(sameValues, geometry(100), nullptr, 3, {.emptyColor = Qt::gray}).shouldRepaint(base));
    EXPECT_TRUE(CollagePainter(project, geometry(120), nullptr, 3, {.emptyColor = Qt::gray}).shouldRepaint(base));
    // The number in fourth place is enough to force a repaint when everything else is the same.
    EXPECT_TRUE(CollagePainter(project, geometry(100), nullptr, 4, {.emptyColor = Qt::gray}).shouldRepaint(base));
    EXPECT_TRUE(CollagePainter(project, geometry(100), nullptr, 3, {.emptyColor = Qt::white}).shouldRepaint(base));
    // Both kinds of option are tried one at a time, first the colour and then the hidden cell, so
    // that one cannot cover for the other.
    EXPECT_TRUE(CollagePainter(project, geometry(100), nullptr, 3, {.emptyColor = Qt::gray, .hiddenCell = 1})
                    .shouldRepaint(base));
}

} // namespace
