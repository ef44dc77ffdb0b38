/*
 * Paints the laptop, its glow, flames and puffs in 2-D, and runs the widget that animates them.
 * There is no depth buffer: paint() draws from back to front, splits the puffs into a pass behind
 * the laptop and one before it, drops faces turned away and sorts the rest by depth. The painter
 * only reads the flight model. The widget advances it in tick(), which then requests a repaint,
 * and the ticker is started on show and stopped on hide.
 */
#include "app/shell/laptop_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Must equal the tilt used by projectPoint(), or faces would be culled for a different view than
// the one they are drawn in.
constexpr double kTilt = 0.24;
constexpr double kU = 24; // box units per model unit
constexpr int kTintSteps = 4;

// Selects the base colour of a face and, in paint(), the extra detail drawn on it.
enum class FacePart { lidBack, lidScreen, lidEdge, baseSide, baseTop, baseBottom, baseLeft, baseNear };

QColor partColour(FacePart part)
{
    switch (part) {
    case FacePart::lidBack:
        return QColor(0x2E3848);
    case FacePart::lidScreen:
        return QColor(0x0B1526);
    case FacePart::lidEdge:
        return QColor(0x1B222D);
    case FacePart::baseSide:
        return QColor(0x19202A);
    case FacePart::baseTop:
        return QColor(0x222A36);
    case FacePart::baseBottom:
        return QColor(0x10151C);
    case FacePart::baseLeft:
        return QColor(0x19202A);
    case FacePart::baseNear:
        return QColor(0x151B24);
    }
    return Qt::black;
}

Vec3 add(const Vec3 &a, const Vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 scaled(const Vec3 &a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 unit(const Vec3 &v)
{
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? scaled(v, 1 / l) : v;
}
double dot(const Vec3 &a, const Vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Camera space: the view tilted down by the camera's angle.
Vec3 toCamera(const Vec3 &v)
{
    // The third component is the same sum as projectionDepth(), so larger means nearer, and the
    // eye sits at (0, 0, 4.5).
    return {v.x, v.y * std::cos(kTilt) - v.z * std::sin(kTilt), v.y * std::sin(kTilt) + v.z * std::cos(kTilt)};
}

// A corner and three edge vectors leaving it. The edges must be at right angles, because a face's
// normal is taken from the edge that leaves the face and not from a cross product. The parts are
// listed as the low and high side of a, then of b, then of c.
struct Box
{
    Vec3 o, a, b, c;
    std::array<FacePart, 6> parts;
};

const std::array<Box, 2> &laptopBoxes()
{
    // The lid stands on the edge of the base at z = 0, the one nearest the viewer, and leans 0.3
    // rad towards the viewer. Its c edge points away from the viewer, so the low side of c, the
    // lid's back, is what shows when the laptop is level.
    static const std::array<Box, 2> boxes {{
        {{-0.5, 0, -0.66},
         {1, 0, 0},
         {0, 0.055, 0},
         {0, 0, 0.66},
         {FacePart::baseLeft, FacePart::baseSide, FacePart::baseBottom, FacePart::baseTop, FacePart::baseSide,
          FacePart::baseNear}},
        {{-0.49, 0.055, 0},
         {0.98, 0, 0},
         scaled({0, std::cos(0.3), std::sin(0.3)}, 0.64),
         scaled({0, -std::sin(0.3), std::cos(0.3)}, -0.022),
         {FacePart::lidEdge, FacePart::lidEdge, FacePart::lidEdge, FacePart::lidEdge, FacePart::lidBack,
          FacePart::lidScreen}},
    }};
    return boxes;
}

// Corners of each face in drawing order, and the sign and edge of its normal.
constexpr int kFaceCorners[6][4][3] = {
    {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},
    {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
};
// Faces come in pairs, two to an edge, in the order of Box::parts. Face 4, for example, has edge 2
// and sign -1: its normal points against c.
constexpr int kFaceNormalEdge[6] = {0, 0, 1, 1, 2, 2};
constexpr int kFaceNormalSign[6] = {-1, 1, -1, 1, -1, 1};

struct Face
{
    std::array<QPointF, 4> corners; // projected
    FacePart part;
    double light;
    double depth;
};

QColor lit(const QColor &colour, double factor)
{
    // The factor can reach 1.2, hence the cap at 255. A red of 46 becomes 55 at full light. The
    // result is opaque whatever the input's alpha.
    return QColor(std::min(255, int(std::lround(colour.red() * factor))),
                  std::min(255, int(std::lround(colour.green() * factor))),
                  std::min(255, int(std::lround(colour.blue() * factor))));
}

QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                  int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

QColor alpha(QColor c, double a)
{
    // setAlphaF() takes only 0 to 1, so callers may pass brightness sums that overshoot.
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// The frame on a face: origin, and the ends of its two axes (corners).
QTransform faceFrame(QPointF origin, QPointF xEnd, double xLength, QPointF yEnd, double yLength)
{
    // Maps (xLength, 0) to xEnd and (0, yLength) to yEnd, so details can be placed in model units.
    // The map is affine: the fourth corner comes out as that of a parallelogram, a close match
    // while the perspective is weak.
    const QPointF ex = (xEnd - origin) / xLength;
    const QPointF ey = (yEnd - origin) / yLength;
    return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), origin.x(), origin.y());
}

// A stroke drawn soft: wide and faint under narrower, stronger ones stands
// in for a blur, which plain painting lacks.
void softStroke(QPainter &p, const QPainterPath &path, QColor colour, double width, double sigma, bool round)
{
    // The wide pen goes first, each at half the colour's alpha, so the middle, covered twice, is
    // strongest. Width 0.02 and sigma 0.06 give pens of 0.2 and 0.11.
    for (int i = 2; i >= 1; --i) {
        QPen pen(alpha(colour, colour.alphaF() / 2), width + sigma * 1.5 * i, Qt::SolidLine,
                 round ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
}

// Expects the lid's frame, 0.98 wide and 0.64 high with y running down. Only the glow follows
// fade; the mark itself is drawn at full strength from the first frame.
void drawBrandMark(QPainter &p, double fade)
{
    p.save();
    // Puts a unit square, shrunk to 0.2, in the middle of the lid: 0.39 + 0.1 is half of 0.98, and
    // 0.22 + 0.1 is half of 0.64.
    p.translate(0.39, 0.22);
    p.scale(0.2, 0.2);
    // The magnet's outline never changes; the path subtraction is the
    // costly part of the mark, so it is made once.
    static const QPainterPath magnet = [] {
        QPainterPath outer;
        // Rounded left corners of 0.46, right ones of 0.09.
        outer.moveTo(0.46, 0);
        outer.lineTo(0.91, 0);
        outer.quadTo(1, 0, 1, 0.09);
        outer.lineTo(1, 0.91);
        outer.quadTo(1, 1, 0.91, 1);
        outer.lineTo(0.46, 1);
        outer.quadTo(0, 1, 0, 0.54);
        outer.lineTo(0, 0.46);
        outer.quadTo(0, 0, 0.46, 0);
        QPainterPath inner;
        // The slot runs to 1.2, beyond the right edge at 1, so the subtraction opens that side and
        // leaves a horseshoe.
        inner.moveTo(0.46, 0.31);
        inner.lineTo(1.2, 0.31);
        inner.lineTo(1.2, 0.69);
        inner.lineTo(0.46, 0.69);
        inner.quadTo(0.27, 0.69, 0.27, 0.5);
        inner.quadTo(0.27, 0.31, 0.46, 0.31);
        return outer.subtracted(inner);
    }();
    softStroke(p, magnet, alpha(QColor(0x4DA3FF), 0.44 * fade), 0.02, 0.06, true);
    QLinearGradient fill(QPointF(0, 0), QPointF(1, 1));
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xB9C6D9));
    p.fillPath(magnet, fill);
    const QColor blade(0xE9F0FA);
    p.setPen(QPen(blade, 0.045));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5, 0.5), 0.16, 0.16);
    QPainterPath disc;
    disc.addEllipse(QPointF(0.5, 0.5), 0.16, 0.16);
    // The blades end about 0.19 from the centre, outside the circle of 0.16, and are trimmed here.
    // The restore() below also lifts the clip.
    p.setClipPath(disc, Qt::IntersectClip);
    p.setPen(QPen(blade, 0.03));
    for (int j = 0; j < 6; ++j) {
        // Six blades, 60 degrees apart. Each is turned 1.9 rad from its own radius, a little more
        // than a right angle, which gives the swirl.
        const double a = j * kPi / 3 + 0.3;
        const QPointF from(0.5 + 0.075 * std::cos(a), 0.5 + 0.075 * std::sin(a));
        p.drawLine(from, from + 0.2 * QPointF(std::cos(a + 1.9), std::sin(a + 1.9)));
    }
    p.restore();
}

// The sprite pre-multiplied by each of a few tints between the low and the
// high puff colour: a layer is then drawn in at most that many batches.
const std::array<QPixmap, kTintSteps> &tintedSprites(const QImage &sprite)
{
    // Holds the tints of the last sprite seen, shared by all callers. Keeping a copy of the source
    // keeps its cache key valid for the comparison. Call this on the GUI thread only, as QPixmap
    // requires and the statics are not locked.
    static QImage source;
    static std::array<QPixmap, kTintSteps> tinted;
    if (source.cacheKey() != sprite.cacheKey()) {
        source = sprite;
        for (int i = 0; i < kTintSteps; ++i) {
            const QColor tint = mixed(QColor(0x6F8CB8), QColor(0x9DB3D3), double(i) / (kTintSteps - 1));
            QImage image = sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            // Replaces the sprite's colour with the tint but keeps its alpha, so the soft shape
            // survives.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
            p.end();
            tinted[i] = QPixmap::fromImage(image);
        }
    }
    return tinted;
}

void drawParticles(QPainter &p, const LaptopFlightModel &model, bool front)
{
    // The widget sets the sprite a moment after it is first shown; until then puffs exist in the
    // model but are not drawn.
    if (model.sprite().isNull())
        return;
    const auto &sprites = tintedSprites(model.sprite());
    std::array<std::vector<QPainter::PixmapFragment>, kTintSteps> batches;
    for (const GlowParticle &g : model.particles()) {
        // With opposite values of front, two calls cover each puff exactly once, divided at depth
        // -0.1.
        if ((g.position.z >= -0.1) != front)
            continue;
        // Stays below 1, because the model removes a puff once its age reaches its lifetime.
        const double o = g.age / g.lifetime;
        // Growth is fast at first: after a quarter of its life a puff has covered about 47% of its
        // size range.
        const double growth = std::pow(o, 0.55);
        // Fades in over the first 0.06 s, so puffs do not pop up at the nozzle, then out towards
        // the end of life.
        const double a = g.opacity * std::min(g.age / 0.06, 1.0) * std::pow(1 - o, 1.3);
        if (a <= 0.004)
            continue;
        const ProjectedPoint at = projectPoint(g.position);
        const double radius = (g.startSize + (g.endSize - g.startSize) * growth) * at.scale;
        // Picks the tint by height: 0 on the ground, the last one from 0.5 upwards. A height of
        // 0.25 gives 1.5, rounded to 2.
        const int tint = int(std::lround(std::clamp(g.position.y / 0.5, 0.0, 1.0) * (kTintSteps - 1)));
        // The 128 must match the sprite's side, so that the drawn puff is 2 * radius wide.
        // Fragments are centred on the point and take degrees.
        batches[tint].push_back(QPainter::PixmapFragment::create(at.point, QRectF(0, 0, 128, 128), 2 * radius / 128,
                                                                 2 * radius / 128, g.angle * 180 / kPi, a));
    }
    // Low filtering and no edge antialiasing: a rotated sprite with
    // antialiased edges goes through the path rasterizer, a hundred times
    // slower than the plain textured blit, and the puffs' edges are
    // transparent anyway.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < kTintSteps; ++i) {
        if (!batches[i].empty())
            p.drawPixmapFragments(batches[i].data(), int(batches[i].size()), sprites[i]);
    }
    p.restore();
}

} // namespace

double LaptopIconPainter::fade(double time)
{
    if (time < 0.1)
        return 0;
    // Halfway, at 0.3 s, the value is 0.5.
    if (time < 0.5)
        return smootherstep((time - 0.1) / 0.4);
    return 1;
}

// The numbered stages run from back to front and their order decides what covers what. The outer
// save and restore hand the painter back unchanged.
void LaptopIconPainter::paint(QPainter &p, const LaptopFlightModel &model)
{
    const double fade = LaptopIconPainter::fade(model.time());
    const LaptopPose &pose = model.pose();
    const auto &thrusts = model.thrusts();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The ellipses and polygons below rely on this; with a pen set they would get outlines.
    p.setPen(Qt::NoPen);

    // 1. Ground glow.
    const double l = (std::min(thrusts[0] + thrusts[1], 2.0) * 0.3 + 0.35) * fade * std::exp(-1.4 * pose.lift);
    // The higher the laptop, the weaker and wider the glow. With a bottom thrust sum of 1, lift
    // 0.18 and full fade, l is 0.65 * 0.78, about 0.51, and the radius is about 25.7.
    if (l > 0.01) {
        const QPointF centre = projectPoint({0, 0, -0.15}).point;
        const double radius = kU * (0.4 * pose.lift + 1);
        p.save();
        p.translate(centre);
        // Flattens the circle and its gradient together into an ellipse lying on the ground.
        p.scale(1, 0.22);
        QRadialGradient glow(QPointF(0, 0), radius);
        glow.setColorAt(0, alpha(QColor(0x2F7BFF), 0.55 * std::min(l, 1.0)));
        glow.setColorAt(1, alpha(QColor(0x2F7BFF), 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), radius, radius);
        p.restore();
    }

    // 2. Puffs behind the laptop.
    drawParticles(p, model, false);

    // 3. The two boxes, visible faces from far to near.
    const Vec3 lightDir = unit({-0.35, 0.8, 0.6});
    // The light direction is fixed in space and not turned with the pose, so the faces brighten
    // and darken as the laptop rolls.
    std::vector<Face> faces;
    for (const Box &box : laptopBoxes()) {
        const Vec3 edges[3] = {box.a, box.b, box.c};
        for (int f = 0; f < 6; ++f) {
            Face face;
            face.part = box.parts[f];
            Vec3 centre;
            for (int k = 0; k < 4; ++k) {
                const int *ijk = kFaceCorners[f][k];
                const Vec3 corner
                    = add(add(add(box.o, scaled(box.a, ijk[0])), scaled(box.b, ijk[1])), scaled(box.c, ijk[2]));
                const Vec3 posed = posePoint(pose, corner);
                // Adds a quarter of each corner, which makes the face's centre after four rounds.
                centre = add(centre, scaled(posed, 0.25));
                face.corners[k] = projectPoint(posed).point;
            }
            const Vec3 normal = poseDirection(pose, scaled(unit(edges[kFaceNormalEdge[f]]), kFaceNormalSign[f]));
            const Vec3 camNormal = toCamera(normal);
            const Vec3 camCentre = toCamera(centre);
            // Perspective makes visibility depend on where the face is, so its normal is compared
            // with the line from its centre to the eye, not just with the view axis. The 4.5 is
            // the camera distance used by projectPoint().
            const Vec3 toEye {-camCentre.x, -camCentre.y, 4.5 - camCentre.z};
            if (dot(camNormal, toEye) <= 0)
                continue;
            face.light = std::max(dot(normal, lightDir), 0.0);
            face.depth = projectionDepth(centre);
            faces.push_back(face);
        }
    }
    // Smaller depth is farther away and is painted first, so nearer faces cover it. Only the
    // centres are compared.
    std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.depth < b.depth; });
    for (const Face &face : faces) {
        QPolygonF polygon;
        for (const QPointF &c : face.corners)
            polygon << c;
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        // A face turned from the light keeps 0.45 of its colour; one facing it squarely gets 1.2.
        const QColor fill = lit(partColour(face.part), 0.45 + 0.75 * face.light);
        if (face.part == FacePart::lidBack) {
            // Corners 3 and 1 are the lid's top left and bottom right when level, so the sheen
            // runs diagonally.
            QLinearGradient g(face.corners[3], face.corners[1]);
            g.setColorAt(0, mixed(fill, Qt::white, 0.16));
            g.setColorAt(0.45, fill);
            g.setColorAt(1, mixed(fill, Qt::black, 0.3));
            p.fillPath(path, g);
            p.save();
            // Starting at the top left with y towards the bottom left keeps the mark upright on a
            // level lid.
            p.setTransform(faceFrame(face.corners[3], face.corners[2], 0.98, face.corners[0], 0.64), true);
            drawBrandMark(p, fade);
            p.restore();
            // Drawn after the restore, so widths are in box units. With 24 units the scaled widths
            // all fall below their minimums, so the minimums of 0.8 and 0.5 apply.
            softStroke(p, path, alpha(QColor(0x4DA3FF), 0.35 * fade), std::max(0.022 * kU, 0.8),
                       std::max(0.03 * kU, 0.8), false);
            p.strokePath(path, QPen(alpha(QColor(0x8EC5FF), 0.4 * fade + 0.25), std::max(0.008 * kU, 0.5)));
            continue;
        }
        p.fillPath(path, fill);
        if (face.part == FacePart::baseLeft) {
            p.save();
            // The frame starts at the near bottom corner, with x running back along the side and y
            // up. The four slots therefore sit close to the viewer's end.
            p.setTransform(faceFrame(face.corners[3], face.corners[0], 0.66, face.corners[2], 0.055), true);
            for (auto [x0, x1] : {std::pair {0.09, 0.14}, {0.17, 0.205}, {0.23, 0.25}, {0.27, 0.29}})
                p.fillRect(QRectF(x0, 0.012, x1 - x0, 0.02), QColor(0x05080C));
            p.restore();
        } else if (face.part == FacePart::baseBottom) {
            p.save();
            p.setTransform(faceFrame(face.corners[0], face.corners[3], 1, face.corners[1], 0.66), true);
            // The same places as the two bottom nozzles of laptopJets(), measured from the base's
            // corner: 0.08 - 0.5 = -0.42 and 0.41 - 0.66 = -0.25. Index j therefore also picks the
            // right thrust.
            const QPointF nozzles[2] = {{0.08, 0.41}, {0.92, 0.41}};
            for (int j = 0; j < 2; ++j) {
                p.setBrush(QColor(0x05080C));
                p.drawEllipse(nozzles[j], 0.045, 0.045);
                // The nozzle's glow follows its thrust: 0.4 at a thrust of 0.5, and no more than
                // 0.9.
                p.setBrush(alpha(QColor(0xBFD9FF), std::min(std::max(0.5 * thrusts[j] + 0.15, 0.0), 0.9)));
                p.drawEllipse(nozzles[j], 0.03, 0.03);
            }
            p.setBrush(Qt::NoBrush);
            p.restore();
        }
        p.strokePath(path, QPen(alpha(QColor(0x6FA8E8), 0.2 * fade + 0.18), std::max(0.006 * kU, 0.4)));
    }

    // 4. The two light strips.
    const auto strip = [&](Vec3 from, Vec3 to, double v) {
        // Strips are painted over the finished boxes without a visibility test, so they show in
        // every pose, even mid-roll.
        QPainterPath line;
        line.moveTo(projectPoint(posePoint(pose, from)).point);
        line.lineTo(projectPoint(posePoint(pose, to)).point);
        softStroke(p, line, alpha(QColor(0x4DA3FF), std::min(0.85 * v, 1.0)), 0.025 * kU, 0.02 * kU, true);
        p.strokePath(line,
                     QPen(alpha(QColor(0xCFE6FF), std::min(0.9 * v, 1.0)), std::max(0.009 * kU, 0.5), Qt::SolidLine,
                          Qt::RoundCap));
    };
    // Both strips lie 0.003 in front of the base's near side. The upper one depends on fade alone;
    // the lower also brightens with the bottom jets, to 0.8 at a thrust sum of 1.
    strip({-0.47, 0.055, 0.003}, {0.47, 0.055, 0.003}, fade);
    strip({-0.45, 0.004, 0.003}, {0.45, 0.004, 0.003}, fade * (std::min(thrusts[0] + thrusts[1], 1.6) * 0.3 + 0.5));

    // 5. The jets' flames.
    for (int j = 0; j < 4; ++j) {
        const double a = thrusts[j];
        const double b = std::min(1.2 * a, 1.0);
        if (b < 0.03)
            continue;
        // Swings between 0.7 and 1. The 1.7 per jet shifts the phase, so the flames do not pulse
        // together.
        const double flicker = 0.85 + 0.15 * std::sin(1.7 * j + 53 * model.time());
        // The square root lets weak thrust show a visible flame and keeps strong thrust from
        // growing too long: 0.5 gives about 0.21 model units before flicker.
        const double length = std::sqrt(std::min(a, 3.0)) * 0.3 * flicker;
        const Vec3 base = posePoint(pose, laptopJets()[j].nozzle);
        const Vec3 tip = add(base, scaled(poseDirection(pose, laptopJets()[j].direction), length));
        const ProjectedPoint pb = projectPoint(base);
        const QPointF pt = projectPoint(tip).point;
        const QPointF along = pt - pb.point;
        const double span = std::hypot(along.x(), along.y());
        // A flame pointing almost along the line of sight has no usable direction on screen, and
        // the division by span below would be unstable.
        if (span < 0.5)
            continue;
        const QPointF n(-along.y() / span, along.x() / span);
        const double k = pb.scale;
        // Half the width at the tip; the nozzle end uses 0.018 * k. At a scale of 24 and thrust
        // 0.5 the flame widens from 0.43 to about 1.84 on either side of its axis, while the
        // gradient fades it to nothing at the tip.
        const double tipWidth = 0.09 * k * (0.3 * std::min(a, 2.0) + 0.7);
        QPolygonF flame;
        flame << pb.point + n * 0.018 * k << pt + n * tipWidth << pt - n * tipWidth << pb.point - n * 0.018 * k;
        QLinearGradient g(pb.point, pt);
        g.setColorAt(0, alpha(QColor(0x7FA8E0), 0.75 * b * flicker));
        g.setColorAt(0.35, alpha(QColor(0xA9C4EA), 0.3 * b));
        g.setColorAt(1, alpha(QColor(0xA9C4EA), 0));
        p.setBrush(g);
        p.drawPolygon(flame);
        p.setBrush(alpha(Qt::white, 0.85 * b));
        p.drawEllipse(pb.point, 0.022 * k, 0.022 * k);
    }

    // 6. Puffs in front.
    drawParticles(p, model, true);
    p.restore();
}

LaptopIcon::LaptopIcon(QWidget *parent, Clock &clock)
    : QWidget(parent)
    , m_clock(clock)
    , m_ticker(clock.createTimer())
{
    // The widget is exactly as large as the painter's box, so paint() needs no scaling.
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LaptopIcon::~LaptopIcon()
{
    // The ticker's callback holds this pointer, so it is stopped before the members go away.
    m_ticker->stop();
    m_flight.releaseSprite();
}

bool LaptopIcon::isTicking() const
{
    return m_ticker->isActive();
}

void LaptopIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start time is taken at the first show only. Time runs on while the widget is hidden, so
    // on return the pose is where it would have been, and step() limits how far the puffs move.
    if (!m_started) {
        m_started = true;
        m_start = m_clock.steadyNow();
        // The puff image is made once, after the first frame is up.
        QTimer::singleShot(0, this, [this] { m_flight.setSprite(buildGlowParticleSprite()); });
    }
    // Show events can come while the ticker is already running; it is then left alone.
    if (!m_ticker->isActive())
        m_ticker->startRepeating(std::chrono::milliseconds(16), [this] { tick(); });
}

void LaptopIcon::hideEvent(QHideEvent *event)
{
    m_ticker->stop();
    QWidget::hideEvent(event);
}

void LaptopIcon::tick()
{
    // Elapsed time is measured from the start, not summed from ticks, so late or lost ticks make
    // the motion coarser but not slower.
    const double t = std::chrono::duration<double>(m_clock.steadyNow() - m_start).count();
    m_flight.step(t);
    // Counted after the step, so the model already holds the new frame when the number changes.
    m_frames.increment();
    update();
}

void LaptopIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Draws whatever the model holds without advancing it, so extra repaints do not speed up the
    // animation. Before the first tick the time is 0, and the fade keeps glow and strips
    // invisible.
    LaptopIconPainter::paint(p, m_flight);
}

} // namespace tv
