/*
 * Corrects a picture made by the AI with the help of its source photo: it either puts the source's
 * faces back into the AI picture, or carries just the changed areas of the AI picture over to the
 * source. Both start by aligning the edges of the two pictures, which gives a scale and an offset
 * per axis from fractions of the AI picture to fractions of the source. Decoding and pixel work
 * run in a worker, with face detection awaited in between for the face road. A match that is too
 * weak yields no picture instead of a doubtful one.
 */
#include "app/ai/ondevice/ai_photo_refiner.h"

#include "app/core/log.h"
#include "app/core/worker_pool.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kAlignGridWidth = 192;
constexpr int kDiffGridWidth = 320;
// Also the floor under the variances in pasteFace, where it prevents a division by zero on a flat
// colour channel.
constexpr double kMinVariance = 0.000001;

// Pearson correlation from running sums; -1 when either side is flat, so a
// blank region never looks like a match.
struct Correlation
{
    double n = 0, a = 0, b = 0, aa = 0, bb = 0, ab = 0;

    void add(double x, double y)
    {
        n += 1;
        a += x;
        b += y;
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }
    // Needs at least one pair, since it divides by n; the callers demand a minimum count first.
    // Brightness and contrast cancel out: if b is 2a + 10 throughout, the value is still 1.
    double value() const
    {
        const double ma = a / n, mb = b / n;
        const double va = aa / n - ma * ma, vb = bb / n - mb * mb;
        if (va <= kMinVariance || vb <= kMinVariance)
            return -1;
        return (ab / n - ma * mb) / std::sqrt(va * vb);
    }
};

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

double luma(const uint8_t *p)
{
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Rounds before clamping: 254.6 becomes 255 and -3.2 becomes 0.
uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// The smoothed edge strength the global alignment compares: edges survive
// a restyle far better than colours do.
FloatGrid edgeGrid(const RgbaImage &image)
{
    // The first blur removes grain that would otherwise count as edges; the second widens the
    // edges, so that a nearly right alignment already scores and the search has a slope to climb.
    return refiner::blurGrid(refiner::blurGrid(refiner::lumaGrid(image, kAlignGridWidth), 1).gradientOf(), 1);
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

FloatGrid FloatGrid::zeros(int width, int height)
{
    return FloatGrid {width, height, std::vector<float>(size_t(width) * size_t(height), 0.0f)};
}

// Bilinear, with whole coordinates at the cell centres. Outside the grid the border value
// continues: x = -0.5 gives x0 = 0 and fx = 0, which is the first column.
double FloatGrid::sample(double x, double y) const
{
    const int x0 = std::clamp(int(std::floor(x)), 0, width - 1);
    const int y0 = std::clamp(int(std::floor(y)), 0, height - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0);
    const double fy = std::clamp(y - y0, 0.0, 1.0);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

// Strength of the central differences, not halved. The outermost cells stay 0 because they lack a
// neighbour on one side.
FloatGrid FloatGrid::gradientOf() const
{
    FloatGrid out = zeros(width, height);
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            const double gx = at(x + 1, y) - at(x - 1, y);
            const double gy = at(x, y + 1) - at(x, y - 1);
            out.at(x, y) = float(std::sqrt(gx * gx + gy * gy));
        }
    }
    return out;
}

// Each cell takes the maximum of the 5 by 5 cells around it, cut off at the borders. The search
// starts from 0, so the cells must not be negative.
FloatGrid FloatGrid::dilate5() const
{
    FloatGrid out = zeros(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float best = 0;
            for (int j = std::max(y - 2, 0); j <= std::min(y + 2, height - 1); ++j) {
                for (int i = std::max(x - 2, 0); i <= std::min(x + 2, width - 1); ++i)
                    best = std::max(best, at(i, j));
            }
            out.at(x, y) = best;
        }
    }
    return out;
}

namespace refiner {

// Averages the luma of the pixels that fall into each cell and keeps the picture's proportions:
// 4000 by 3000 on a 192-wide grid gives 144 rows. With the picture's own width as gridWidth, each
// cell is one pixel.
FloatGrid lumaGrid(const RgbaImage &image, int gridWidth)
{
    const int w = image.width, h = image.height;
    const int gh = std::max(int(std::lround(double(gridWidth) * h / w)), 1);
    FloatGrid grid = FloatGrid::zeros(gridWidth, gh);
    std::vector<int> counts(grid.cells.size(), 0);
    for (int y = 0; y < h; ++y) {
        const int cy = int((long long)(gh)*y / h);
        for (int x = 0; x < w; ++x) {
            const size_t cell = size_t(cy) * size_t(gridWidth) + size_t((long long)(gridWidth)*x / w);
            grid.cells[cell] += float(luma(image.at(x, y)));
            ++counts[cell];
        }
    }
    // A picture narrower than the grid leaves some cells without a pixel; they become 0 instead of
    // dividing by zero.
    for (size_t i = 0; i < grid.cells.size(); ++i)
        grid.cells[i] = counts[i] ? grid.cells[i] / float(counts[i]) : 0.0f;
    return grid;
}

// Two rounds of a box blur, each split into a row and a column pass, so the cost grows with the
// radius and not with its square. The second round turns the hard box into a smoother falloff.
FloatGrid blurGrid(const FloatGrid &grid, int radius)
{
    if (radius < 1)
        return grid;
    FloatGrid current = grid;
    for (int round = 0; round < 2; ++round) {
        FloatGrid across = FloatGrid::zeros(grid.width, grid.height);
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                double sum = 0;
                int n = 0;
                // The window shrinks at the borders and the sum is divided by the cells really
                // read, so the edges do not darken.
                for (int i = std::max(x - radius, 0); i <= std::min(x + radius, grid.width - 1); ++i, ++n)
                    sum += current.at(i, y);
                across.at(x, y) = float(sum / n);
            }
        }
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                double sum = 0;
                int n = 0;
                for (int j = std::max(y - radius, 0); j <= std::min(y + radius, grid.height - 1); ++j, ++n)
                    sum += across.at(x, j);
                current.at(x, y) = float(sum / n);
            }
        }
    }
    return current;
}

std::optional<std::array<double, 3>> sampleRgb(const RgbaImage &image, double x, double y)
{
    // All four neighbours must exist: in a picture 100 wide, x = 98.9 is accepted and x = 99 is
    // not. Callers rely on the empty result to leave such pixels as they are. Written as a
    // negation, the test also refuses NaN.
    if (!(x >= 0 && x < image.width - 1 && y >= 0 && y < image.height - 1))
        return std::nullopt;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const uint8_t *p00 = image.at(x0, y0), *p10 = image.at(x0 + 1, y0);
    const uint8_t *p01 = image.at(x0, y0 + 1), *p11 = image.at(x0 + 1, y0 + 1);
    std::array<double, 3> rgb {};
    for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * fx;
        const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
        rgb[c] = top + (bottom - top) * fy;
    }
    return rgb;
}

// Unlike sampleRgb, this repeats the border pixels outside the picture, so mergeFixImage gets a
// value right up to the edge.
double sampleChannel(const RgbaImage &image, int channel, double x, double y)
{
    const int x0 = std::clamp(int(std::floor(x)), 0, image.width - 1);
    const int y0 = std::clamp(int(std::floor(y)), 0, image.height - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0);
    const double fy = std::clamp(y - y0, 0.0, 1.0);
    const int x1 = std::min(x0 + 1, image.width - 1);
    const int y1 = std::min(y0 + 1, image.height - 1);
    const double top = image.at(x0, y0)[channel] + (image.at(x1, y0)[channel] - image.at(x0, y0)[channel]) * fx;
    const double bottom = image.at(x0, y1)[channel] + (image.at(x1, y1)[channel] - image.at(x0, y1)[channel]) * fx;
    return top + (bottom - top) * fy;
}

// A sparse mean (five points a side at most): enough to tell a real change
// from noise on a 320-wide grid without touching every pixel of 24 MP.
double boxMean(const RgbaImage &image, int channel, const ToneTable *table, double cx, double cy, double bw, double bh)
{
    const int w = image.width, h = image.height;
    // The centre and the size of the box are fractions of the picture. The corners are rounded
    // outwards and clamped, so even a box smaller than a pixel reads at least one.
    const int x0 = std::clamp(int(std::floor((cx - bw / 2) * w)), 0, w - 1);
    const int x1 = std::clamp(int(std::ceil((cx + bw / 2) * w)), 0, w - 1);
    const int y0 = std::clamp(int(std::floor((cy - bh / 2) * h)), 0, h - 1);
    const int y1 = std::clamp(int(std::ceil((cy + bh / 2) * h)), 0, h - 1);
    // A span from 100 to 112 gives a step of 3 and reads 100, 103, 106, 109 and 112.
    const int sx = std::max((x1 - x0) / 4, 1), sy = std::max((y1 - y0) / 4, 1);
    double sum = 0;
    int n = 0;
    for (int y = y0; y <= y1; y += sy) {
        for (int x = x0; x <= x1; x += sx) {
            const uint8_t v = image.at(x, y)[channel];
            // The tone table is applied to each sample before averaging, since a curve applied to
            // the mean would give another result.
            sum += table ? (*table)[v] : v;
            ++n;
        }
    }
    return n ? sum / n : 0;
}

// Maps every second inner cell of the AI grid into the source and correlates the two values. The
// transform works on fractions: source = AI * scale + offset. Border cells are left out because
// the edge grids hold no real gradient there.
double scoreTransform(const FloatGrid &source, const FloatGrid &ai, const RefinerTransform &transform)
{
    Correlation pairs;
    int visited = 0;
    for (int y = 1; y < ai.height - 1; y += 2) {
        const double ys = (y + 0.5) / ai.height * transform.scaleY + transform.offsetY;
        for (int x = 1; x < ai.width - 1; x += 2) {
            ++visited;
            const double xs = (x + 0.5) / ai.width * transform.scaleX + transform.offsetX;
            if (xs < 0 || xs >= 1 || ys < 0 || ys >= 1)
                continue;
            // Subtracting 0.5 turns a position measured from the grid's edge into one measured
            // from the cell centres, as sample expects.
            pairs.add(source.sample(xs * source.width - 0.5, ys * source.height - 0.5), ai.at(x, y));
        }
    }
    // At least 60 percent of the visited cells must land inside the source. Otherwise a transform
    // that overlaps in a small corner could win by chance. The test also keeps value() from
    // dividing by zero.
    if (visited == 0 || pairs.n < 0.6 * visited)
        return -1;
    return pairs.value();
}

// Tries a coarse grid of zooms and shifts around a few likely framings, then refines the best one
// field at a time. The score stays in the result, so that mergeFixImage can refuse a weak
// alignment.
RefinerTransform alignGlobal(const RgbaImage &source, const RgbaImage &ai)
{
    const FloatGrid gS = edgeGrid(source);
    const FloatGrid gA = edgeGrid(ai);

    const double aS = double(source.width) / source.height, aA = double(ai.width) / ai.height;
    // For a source of 3:2 and a square AI picture, r is 0.667 and u is 1.5. With the same height
    // the AI picture shows the middle two thirds of the source's width, from offset 0.167. With
    // the same width it reaches a quarter of the source's height beyond its top and bottom, from
    // offset -0.25.
    const double r = aA / aS, u = aS / aA;
    const RefinerTransform sameHeight {r, (1 - r) / 2, 1, 0};
    const RefinerTransform sameWidth {1, 0, u, (1 - u) / 2};
    std::vector<RefinerTransform> starts {RefinerTransform {}};
    // Only a strictly better score replaces the best, so on a tie the earlier start wins; the
    // framing that crops the source comes before the one that extends it.
    if (aS > aA)
        starts.insert(starts.end(), {sameHeight, sameWidth});
    else
        starts.insert(starts.end(), {sameWidth, sameHeight});

    // A score of -2 lies below the -1 of a refused candidate, so the first candidate always
    // replaces this one.
    RefinerTransform best {1, 0, 1, 0, -2};
    for (const RefinerTransform &start : starts) {
        // Zooms from 0.94 to 1.06 and shifts of up to 0.04 either way are tried: 7 * 9 * 9
        // candidates per start, 1701 for the three starts.
        for (int l = -3; l <= 3; ++l) {
            const double zoom = 1 + 0.02 * l;
            for (int m = -4; m <= 4; ++m) {
                for (int n = -4; n <= 4; ++n) {
                    // Half of the change in scale goes into the offset, so zooming keeps the
                    // centre in place: a scale of 1 zoomed by 1.04 moves the offset by -0.02
                    // before the shift is added.
                    RefinerTransform candidate {
                        start.scaleX * zoom, start.offsetX + (start.scaleX - start.scaleX * zoom) / 2 + 0.01 * n,
                        start.scaleY * zoom, start.offsetY + (start.scaleY - start.scaleY * zoom) / 2 + 0.01 * m};
                    candidate.score = scoreTransform(gS, gA, candidate);
                    if (candidate.score > best.score)
                        best = candidate;
                }
            }
        }
    }

    // The fine step follows the coarse one and starts from its best result. The scales may now
    // move apart, so a picture stretched slightly along one axis can still be matched.
    for (const double step : {0.008, 0.003}) {
        bool moved = true;
        for (int sweep = 0; sweep < 30 && moved; ++sweep) {
            moved = false;
            for (double RefinerTransform::*field : {&RefinerTransform::scaleX, &RefinerTransform::offsetX,
                                                    &RefinerTransform::scaleY, &RefinerTransform::offsetY}) {
                for (const double delta : {step, -step}) {
                    RefinerTransform candidate = best;
                    candidate.*field += delta;
                    candidate.score = scoreTransform(gS, gA, candidate);
                    // Asking for a minimum gain stops the sweeps once changes are mere noise; the
                    // limit of 30 sweeps bounds the time in any case.
                    if (candidate.score > best.score + 0.0001) {
                        best = candidate;
                        moved = true;
                    }
                }
            }
        }
    }
    return best;
}

// Returns for each source face the index of its AI face, or -1 for none. An AI face is given to
// one source face at most.
std::vector<int> matchFaces(const std::vector<RefinerFaceBox> &sourceFaces, const std::vector<RefinerFaceBox> &aiFaces,
                            const RgbaImage &source, const RgbaImage &ai, const RefinerTransform &transform)
{
    std::vector<int> pairs(sourceFaces.size(), -1);
    if (aiFaces.empty())
        return pairs;
    if (aiFaces.size() == sourceFaces.size()) {
        // Same count: the people stand in the same order, whatever the
        // alignment says about where each one went.
        auto byCentre = [](const std::vector<RefinerFaceBox> &faces) {
            std::vector<int> order(faces.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            // With source centres at x = 300 and 100 and AI centres at 50 and 200, the orders are
            // {1, 0} and {0, 1}, so source face 1 gets AI face 0 and source face 0 gets AI face 1.
            std::stable_sort(order.begin(), order.end(),
                             [&faces](int a, int b) { return faces[a].centreX() < faces[b].centreX(); });
            return order;
        };
        const std::vector<int> sourceOrder = byCentre(sourceFaces), aiOrder = byCentre(aiFaces);
        for (size_t k = 0; k < sourceOrder.size(); ++k)
            pairs[sourceOrder[k]] = aiOrder[k];
        return pairs;
    }
    std::vector<bool> taken(aiFaces.size(), false);
    for (size_t i = 0; i < sourceFaces.size(); ++i) {
        // The transform leads from the AI picture to the source, so it is inverted here: source
        // pixels to a fraction, back through offset and scale, then to AI pixels.
        const double xa = (sourceFaces[i].centreX() / source.width - transform.offsetX) / transform.scaleX * ai.width;
        const double ya = (sourceFaces[i].centreY() / source.height - transform.offsetY) / transform.scaleY * ai.height;
        int nearest = -1;
        double nearestDistance = 0;
        for (size_t k = 0; k < aiFaces.size(); ++k) {
            if (taken[k])
                continue;
            const double d = std::hypot(aiFaces[k].centreX() - xa, aiFaces[k].centreY() - ya);
            if (nearest < 0 || d < nearestDistance) {
                nearest = int(k);
                nearestDistance = d;
            }
        }
        // The nearest free face counts only within one and a half of its own widths: for a face 80
        // pixels wide, closer than 120 pixels. Source faces choose in list order, so an earlier
        // one can take a face that a later one is nearer to.
        if (nearest >= 0 && nearestDistance < 1.5 * aiFaces[nearest].width) {
            pairs[i] = nearest;
            taken[nearest] = true;
        }
    }
    return pairs;
}

// Correlates an upright ellipse in the AI grid with the matching turned and scaled area of the
// source grid. x, y, hw and hh are AI pixels, u and v are the centre in source pixels, scale is
// source pixels per AI pixel and angle is in degrees. Both grids must hold one cell per pixel.
double ellipseScore(const FloatGrid &source, const FloatGrid &ai, double x, double y, double hw, double hh, double u,
                    double v, double scale, double angle)
{
    const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
    Correlation pairs;
    const int xEnd = std::min(ai.width - 1, int(std::ceil(x + hw)));
    const int yEnd = std::min(ai.height - 1, int(std::ceil(y + hh)));
    for (int Y = std::max(int(std::floor(y - hh)), 0); Y <= yEnd; Y += 2) {
        const double dy = Y - y;
        for (int X = std::max(int(std::floor(x - hw)), 0); X <= xEnd; X += 2) {
            const double dx = X - x;
            if ((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh) > 1)
                continue;
            const double sx = (dx * c - dy * s) * scale + u;
            const double sy = (dx * s + dy * c) * scale + v;
            // Points that fall outside the source are left out instead of being repeated from its
            // border, which would distort the correlation.
            if (sx < 0 || sy < 0 || sx >= source.width - 1 || sy >= source.height - 1)
                continue;
            pairs.add(source.sample(sx, sy), ai.at(X, Y));
        }
    }
    // Fewer than 40 pairs match too easily by chance. With every second pixel read in both
    // directions, a face with half axes of about 7 pixels lies near this limit.
    if (pairs.n < 40)
        return -1;
    return pairs.value();
}

// Blends one source face into out, which must have the size of ai. Colours are read from ai and
// written to out, so the statistics of a face never include an earlier paste; where two ellipses
// overlap, the later face replaces the earlier blend.
void pasteFace(const RgbaImage &source, const RgbaImage &ai, RgbaImage &out, const RefinerFaceFit &fit)
{
    const double c = std::cos(radians(fit.angle)), s = std::sin(radians(fit.angle));
    const int xStart = std::max(int(std::floor(fit.x - fit.halfWidth)), 0);
    const int xEnd = std::min(ai.width - 1, int(std::ceil(fit.x + fit.halfWidth)));
    const int yStart = std::max(int(std::floor(fit.y - fit.halfHeight)), 0);
    const int yEnd = std::min(ai.height - 1, int(std::ceil(fit.y + fit.halfHeight)));
    auto sourceAt = [&](int X, int Y) {
        const double dx = X - fit.x, dy = Y - fit.y;
        return sampleRgb(source, (dx * c - dy * s) * fit.scale + fit.sourceX,
                         (dx * s + dy * c) * fit.scale + fit.sourceY);
    };
    auto rho2 = [&](int X, int Y) {
        const double dx = (X - fit.x) / fit.halfWidth, dy = (Y - fit.y) / fit.halfHeight;
        return dx * dx + dy * dy;
    };

    // The colours are matched on the inner face only: its rim may hold hair
    // or background that differs between the two pictures.
    std::array<double, 3> sumS {}, sqS {}, sumA {}, sqA {};
    int n = 0;
    for (int Y = yStart; Y <= yEnd; Y += 2) {
        for (int X = xStart; X <= xEnd; X += 2) {
            // The distance is squared, so 0.64 means the inner 80 percent of the radius.
            if (rho2(X, Y) > 0.64)
                continue;
            const std::optional<std::array<double, 3>> j = sourceAt(X, Y);
            if (!j)
                continue;
            const uint8_t *a = ai.at(X, Y);
            for (int ch = 0; ch < 3; ++ch) {
                sumS[ch] += (*j)[ch];
                sqS[ch] += (*j)[ch] * (*j)[ch];
                sumA[ch] += a[ch];
                sqA[ch] += double(a[ch]) * a[ch];
            }
            ++n;
        }
    }
    // With too few samples the means say nothing, and out is left untouched for this face.
    if (n < 30)
        return;
    std::array<double, 3> meanS {}, meanA {}, gain {};
    for (int ch = 0; ch < 3; ++ch) {
        meanS[ch] = sumS[ch] / n;
        meanA[ch] = sumA[ch] / n;
        const double varS = std::max(sqS[ch] / n - meanS[ch] * meanS[ch], kMinVariance);
        const double varA = std::max(sqA[ch] / n - meanA[ch] * meanA[ch], kMinVariance);
        // Stretches the source's contrast to that of the AI face, within limits, so a very flat or
        // very harsh style cannot wash out or exaggerate the features.
        gain[ch] = std::clamp(std::sqrt(varA) / std::sqrt(varS), 0.8, 1.25);
    }
    for (int Y = yStart; Y <= yEnd; ++Y) {
        for (int X = xStart; X <= xEnd; ++X) {
            const double rho = std::sqrt(rho2(X, Y));
            if (rho >= 1)
                continue;
            // Where the source has no pixel, the AI picture stays.
            const std::optional<std::array<double, 3>> j = sourceAt(X, Y);
            if (!j)
                continue;
            // The weight is full up to 0.6 of the radius and fades smoothly to 0 at the rim: a
            // radius of 0.8 gives f = 0.5 and w = 0.5, and 0.9 gives f = 0.25 and w of about 0.16.
            // This hides the seam.
            const double f = rho < 0.6 ? 1 : 1 - (rho - 0.6) / 0.4;
            const double w = f * f * (3 - 2 * f);
            const uint8_t *a = ai.at(X, Y);
            uint8_t *o = out.at(X, Y);
            for (int ch = 0; ch < 3; ++ch) {
                // Goes 70 percent of the way to the matched colour and so keeps some of the
                // original skin tone. With a source value of 120, means of 100 and 110 and a gain
                // of 1, the matched colour is 130 and the result 127.
                const double t = (*j)[ch] + (((*j)[ch] - meanS[ch]) * gain[ch] + meanA[ch] - (*j)[ch]) * 0.7;
                o[ch] = clampByte(a[ch] * (1 - w) + t * w);
            }
            o[3] = a[3];
        }
    }
}

// Shrinks so that the longer side fits limit and never enlarges: 6000 by 4000 with a limit of 3000
// becomes 3000 by 2000. The size before scaling is returned too, because detectFaceBoxes needs it
// to scale its boxes.
std::optional<RefinerImage> decodeScaled(const QByteArray &bytes, int limit)
{
    const std::optional<std::pair<int, int>> stored = storedUprightSize(bytes);
    if (!stored)
        return std::nullopt;
    const auto [w, h] = *stored;
    const double s = std::min(1.0, double(limit) / std::max(w, h));
    const int tw = std::max(int(std::lround(w * s)), 1), th = std::max(int(std::lround(h * s)), 1);
    std::optional<RgbaImage> image = tw == w && th == h ? decodeRgba(bytes) : decodeRgba(bytes, tw, th);
    if (!image || image->isNull())
        return std::nullopt;
    return RefinerImage {std::move(*image), w, h};
}

// Finds for each source face its place, scale and angle in the AI picture, drops the doubtful ones
// and pastes the rest. Gives nothing when no face passes. The result can be larger than the AI
// picture.
std::optional<RgbaImage> restoreFacesImage(const RgbaImage &source, const RgbaImage &ai,
                                           const std::vector<RefinerFaceBox> &sourceFaces, bool freePrompt,
                                           const std::vector<RefinerFaceBox> &aiFaces)
{
    const int ws = source.width, hs = source.height, wa = ai.width, ha = ai.height;
    const RefinerTransform t = alignGlobal(source, ai);
    const FloatGrid lS = lumaGrid(source, ws), lA = lumaGrid(ai, wa);
    const FloatGrid eS = lS.gradientOf(), eA = lA.gradientOf();
    const std::vector<int> pairs = matchFaces(sourceFaces, aiFaces, source, ai, t);
    // Source pixels per AI pixel, as the geometric mean of both axes. A source 2000 wide seen
    // whole in an AI picture 1000 wide, with the same ratio in height, gives 2.
    const double s0 = std::sqrt((t.scaleX * ws / wa) * (t.scaleY * hs / ha));

    std::vector<RefinerFaceFit> fits;
    for (size_t i = 0; i < sourceFaces.size(); ++i) {
        const RefinerFaceBox &f = sourceFaces[i];
        // The centre moves down by 6 percent of the box height. The AI box below is shifted by the
        // same share, so that both centres mean the same point of the face.
        const double u = f.centreX(), v = f.centreY() + 0.06 * f.height;
        double x = 0, y = 0, s = s0;
        const bool paired = pairs[i] >= 0;
        if (paired) {
            const RefinerFaceBox &p = aiFaces[size_t(pairs[i])];
            x = p.centreX();
            y = p.centreY() + 0.06 * p.height;
            // For a paired face the ratio of the box areas gives the scale, which holds even when
            // the AI drew this person larger or smaller than the rest of the scene.
            s = std::sqrt((f.width * f.height) / (p.width * p.height));
        } else {
            // Without a detected counterpart the global alignment predicts the place; a face that
            // the AI picture cropped away is skipped.
            const double xa = (u / ws - t.offsetX) / t.scaleX, ya = (v / hs - t.offsetY) / t.scaleY;
            if (xa < 0 || xa > 1 || ya < 0 || ya > 1)
                continue;
            x = xa * wa;
            y = ya * ha;
        }
        // The half axes are in AI pixels, so the source box is divided by the scale. The ellipse
        // is slightly narrower and clearly taller than the box.
        const double hw = 0.48 * f.width / s, hh = 0.58 * f.height / s;
        const double step = std::max(0.05 * hw, 1.0);

        // Starts at the score of a refused candidate: if none does better, it stays at -1 and the
        // face fails the thresholds below.
        double bestScore = -1, bx = x, by = y, bs = s, ba = 0;
        // The coarse search covers turns of up to 30 degrees, scales from 0.88 to 1.12 of the
        // estimate and shifts of up to four steps, a fifth of the half width unless the one-pixel
        // minimum applies. That makes 13 * 5 * 81 = 5265 candidates per face.
        for (int angle = -30; angle <= 30; angle += 5) {
            for (int k = -2; k <= 2; ++k) {
                for (int j = -4; j <= 4; ++j) {
                    for (int i2 = -4; i2 <= 4; ++i2) {
                        const double cx = x + i2 * step, cy = y + j * step, cs = (1 + 0.06 * k) * s;
                        const double score = ellipseScore(lS, lA, cx, cy, hw, hh, u, v, cs, angle);
                        if (score > bestScore) {
                            bestScore = score;
                            bx = cx, by = cy, bs = cs, ba = angle;
                        }
                    }
                }
            }
        }
        // Six fine steps equal one coarse step, so this search fills the gap to the neighbouring
        // coarse positions; the half-pixel minimum makes it reach further on small faces.
        const double fine = std::max(step / 6, 0.5);
        // The coarse winner is frozen here, because bx, by, bs and ba change during the loops and
        // the search would otherwise drift with them.
        const double cx0 = bx, cy0 = by, cs0 = bs, ca0 = ba;
        for (const double da : {-2.5, -1.25, 0.0, 1.25, 2.5}) {
            for (const double m : {0.98, 1.0, 1.02}) {
                for (int j = -6; j <= 6; ++j) {
                    for (int i2 = -6; i2 <= 6; ++i2) {
                        const double cx = cx0 + i2 * fine, cy = cy0 + j * fine, cs = m * cs0, ca = ca0 + da;
                        const double score = ellipseScore(lS, lA, cx, cy, hw, hh, u, v, cs, ca);
                        if (score > bestScore) {
                            bestScore = score;
                            bx = cx, by = cy, bs = cs, ba = ca;
                        }
                    }
                }
            }
        }
        // A free prompt may change the picture much more than a style, so
        // a face is only put back where the match is beyond doubt.
        const double lumaThreshold = freePrompt ? 0.68 : paired ? 0.6 : 0.65;
        const double edgeThreshold = freePrompt ? 0.35 : 0.25;
        // The winner must also agree in its edges: smooth shading alone can correlate well between
        // different faces. Edges are scored for this one candidate only, which keeps the search
        // cheap.
        if (bestScore < lumaThreshold || ellipseScore(eS, eA, bx, by, hw, hh, u, v, bs, ba) < edgeThreshold)
            continue;
        fits.push_back({bx, by, hw, hh, u, v, bs, ba});
    }
    if (fits.empty())
        return std::nullopt;

    // Faces are usually far sharper in the source than in the AI picture:
    // the picture grows so the pasted face keeps its detail.
    std::vector<double> scales;
    for (const RefinerFaceFit &fit : fits)
        scales.push_back(fit.scale);
    std::sort(scales.begin(), scales.end());
    // The median keeps one huge or tiny face from setting the size for everyone: scales of 1.2,
    // 1.8 and 3.0 give 1.8. The limits mean that the picture never shrinks and grows at most 2.5
    // times per side.
    const double m = std::clamp(scales[scales.size() / 2], 1.0, 2.5);
    RgbaImage grown = ai;
    // Growth of 5 percent or less is not worth the softening that resampling brings.
    if (m > 1.05) {
        const int gw = int(std::lround(wa * m)), gh = int(std::lround(ha * m));
        grown = RgbaImage {gw, gh, std::vector<uint8_t>(size_t(gw) * size_t(gh) * 4)};
        // Both matrices wrap the existing pixel buffers without copying. The target already has
        // the right size and type, so resize writes straight into grown; the source buffer is only
        // read, which makes the const_cast harmless.
        const cv::Mat from(ha, wa, CV_8UC4, const_cast<uint8_t *>(ai.pixels.data()));
        cv::Mat to(gh, gw, CV_8UC4, grown.pixels.data());
        cv::resize(from, to, cv::Size(gw, gh), 0, 0, cv::INTER_CUBIC);
    }
    // Taken from the rounded size and not from m, so the fits land exactly on the grown picture.
    const double fx = double(grown.width) / wa, fy = double(grown.height) / ha;
    RgbaImage out = grown;
    for (const RefinerFaceFit &fit : fits) {
        // Positions and half axes grow with the picture while the source centre stays. The scale
        // shrinks, since a grown pixel covers less of the source: a scale of 2 on a picture grown
        // twice becomes 1.
        pasteFace(source, grown, out,
                  {fit.x * fx, fit.y * fy, fit.halfWidth * fx, fit.halfHeight * fy, fit.sourceX, fit.sourceY,
                   fit.scale / fx, fit.angle});
    }
    return out;
}

std::optional<QByteArray> restoreFacesPixels(const RgbaImage &source, const RgbaImage &ai,
                                             const std::vector<RefinerFaceBox> &sourceFaces, bool freePrompt,
                                             const std::vector<RefinerFaceBox> &aiFaces)
{
    const std::optional<RgbaImage> out = restoreFacesImage(source, ai, sourceFaces, freePrompt, aiFaces);
    if (!out)
        return std::nullopt;
    return encodeJpeg(*out, AiPhotoRefiner::kJpegQuality);
}

// Learns per channel how the AI changed the tones: aligned points are grouped by source level into
// 32 bins of 8 levels, and the mean AI level of each bin becomes a curve. Moved or repainted
// objects disturb it little as long as most of the picture is unchanged.
std::array<ToneTable, 3> toneTables(const RgbaImage &source, const RgbaImage &ai, const RefinerTransform &t)
{
    const int ws = source.width, hs = source.height, wa = ai.width, ha = ai.height;
    std::array<std::array<double, 32>, 3> sums {};
    std::array<std::array<int, 32>, 3> counts {};
    const int rows = std::max(int(std::lround(double(hs) * 256 / ws)), 1);
    for (int j = 0; j < rows; ++j) {
        // The points are spread evenly over the source and traced back into the AI picture; those
        // it does not show are skipped.
        const double ys = (j + 0.5) / rows, ya = (ys - t.offsetY) / t.scaleY;
        if (ya < 0 || ya >= 1)
            continue;
        for (int i = 0; i < 256; ++i) {
            const double xs = (i + 0.5) / 256, xa = (xs - t.offsetX) / t.scaleX;
            if (xa < 0 || xa >= 1)
                continue;
            const uint8_t *sp = source.at(std::clamp(int(xs * ws), 0, ws - 1), std::clamp(int(ys * hs), 0, hs - 1));
            const uint8_t *ap = ai.at(std::clamp(int(xa * wa), 0, wa - 1), std::clamp(int(ya * ha), 0, ha - 1));
            for (int c = 0; c < 3; ++c) {
                sums[c][sp[c] / 8] += ap[c];
                ++counts[c][sp[c] / 8];
            }
        }
    }
    std::array<ToneTable, 3> tables {};
    for (int c = 0; c < 3; ++c) {
        std::array<double, 32> curve {};
        double running = 0;
        for (int b = 0; b < 32; ++b) {
            // A thin bin says little: it keeps its own level, and the curve
            // is made monotonic so no colour is ever turned darker than a
            // darker one.
            curve[b] = counts[c][b] >= 8 ? sums[c][b] / counts[c][b] : (b + 0.5) * 8;
            running = curve[b] = std::max(curve[b], running);
        }
        for (int v = 0; v < 256; ++v) {
            // Interpolates between bin centres: level 20 is the centre of bin 2 and takes its
            // value as it is, while level 22 lies a quarter of the way to bin 3. Levels below 4
            // and above 252 use the outermost bins unchanged.
            const double e = v / 8.0 - 0.5;
            const int k = std::clamp(int(std::floor(e)), 0, 31);
            const double f = std::clamp(e - k, 0.0, 1.0);
            tables[c][v] = clampByte(curve[k] + (curve[std::min(k + 1, 31)] - curve[k]) * f);
        }
    }
    return tables;
}

// Rebuilds the picture at the source's size: the source with the AI's tones everywhere, and the
// AI's own pixels where the content changed. Toning the unchanged parts too keeps the patches from
// standing out.
std::optional<RgbaImage> mergeFixImage(const RgbaImage &source, const RgbaImage &ai)
{
    const RefinerTransform t = alignGlobal(source, ai);
    // Without a reliable alignment each shifted edge would count as a change, so no merge is
    // attempted.
    if (t.score < 0.35)
        return std::nullopt;
    const int ws = source.width, hs = source.height, wa = ai.width, ha = ai.height;
    const std::array<ToneTable, 3> tables = toneTables(source, ai, t);

    // A change counts from 16 levels (JPEG and tone noise stay below) and
    // is taken whole from 38 up.
    const int rows = std::max(int(std::lround(double(hs) * kDiffGridWidth / ws)), 1);
    FloatGrid diff = FloatGrid::zeros(kDiffGridWidth, rows);
    for (int j = 0; j < rows; ++j) {
        const double ys = (j + 0.5) / rows, ya = (ys - t.offsetY) / t.scaleY;
        // Cells outside the AI picture keep a difference of 0 and therefore show the source.
        if (ya < 0 || ya >= 1)
            continue;
        for (int i = 0; i < kDiffGridWidth; ++i) {
            const double xs = (i + 0.5) / kDiffGridWidth, xa = (xs - t.offsetX) / t.scaleX;
            if (xa < 0 || xa >= 1)
                continue;
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                // The source is toned before comparing, so an overall shift in colour or
                // brightness is not taken for a change.
                const double a = boxMean(source, c, &tables[c], xs, ys, 1.0 / kDiffGridWidth, 1.0 / rows);
                // The box is divided by the scale so that it covers the same part of the scene in
                // the AI picture as its counterpart does in the source.
                const double b
                    = boxMean(ai, c, nullptr, xa, ya, 1.0 / (kDiffGridWidth * t.scaleX), 1.0 / (rows * t.scaleY));
                // The strongest channel decides, so a change in one colour alone is not averaged
                // away.
                d = std::max(d, std::abs(a - b));
            }
            // A difference of 27 gives f = 0.5 and a mask of 0.5; the smooth curve avoids visible
            // steps at both ends.
            const double f = std::clamp((d - 16) / 22, 0.0, 1.0);
            diff.at(i, j) = float(f * f * (3 - 2 * f));
        }
    }
    // Widening by two cells covers the soft rim of a change that stayed below the threshold; the
    // blur then fades the patch into its surroundings.
    const FloatGrid mask = blurGrid(diff.dilate5(), 2);

    RgbaImage out {ws, hs, std::vector<uint8_t>(size_t(ws) * size_t(hs) * 4)};
    for (int y = 0; y < hs; ++y) {
        const double ys = (y + 0.5) / hs, ya = (ys - t.offsetY) / t.scaleY;
        for (int x = 0; x < ws; ++x) {
            const double xs = (x + 0.5) / ws, xa = (xs - t.offsetX) / t.scaleX;
            double mk = mask.sample(xs * kDiffGridWidth - 0.5, ys * rows - 0.5);
            // The blurred mask can reach past the AI picture's edge, where sampleChannel would
            // only smear its border pixels.
            if (xa < 0 || xa >= 1 || ya < 0 || ya >= 1)
                mk = 0;
            const uint8_t *sp = source.at(x, y);
            uint8_t *o = out.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const uint8_t b = tables[c][sp[c]];
                // Almost empty mask values skip the costly AI sampling, which applies to most
                // pixels when the fix is small.
                o[c] = mk > 0.002 ? clampByte(b * (1 - mk) + sampleChannel(ai, c, xa * wa - 0.5, ya * ha - 0.5) * mk)
                                  : b;
            }
            o[3] = 255;
        }
    }
    return out;
}

std::optional<QByteArray> mergeFixPixels(const RgbaImage &source, const RgbaImage &ai)
{
    const std::optional<RgbaImage> out = mergeFixImage(source, ai);
    if (!out)
        return std::nullopt;
    return encodeJpeg(*out, AiPhotoRefiner::kJpegQuality);
}

} // namespace refiner

// Returns the boxes in pixels of the decoded picture, though the detector reads the file at full
// size: 6000 pixels decoded to 3000 halve each value. No detector, an unusable size or a failed
// detection gives an empty list.
QCoro::Task<std::vector<RefinerFaceBox>> AiPhotoRefiner::detectFaceBoxes(QString path, int width, int height,
                                                                         int originalWidth, int originalHeight)
{
    std::vector<RefinerFaceBox> boxes;
    if (!m_faces.detectFaces || originalWidth <= 0 || originalHeight <= 0)
        co_return boxes;
    Result<FaceDetectionResult> found = co_await m_faces.detectFaces(path, path);
    if (!found.isSuccess())
        co_return boxes;
    const double sx = double(width) / originalWidth, sy = double(height) / originalHeight;
    for (const DetectedFace &face : found.value().detectedFaces) {
        const FaceBox &b = face.boundingBox;
        boxes.push_back({b.left * sx, b.top * sy, b.width * sx, b.height * sy});
    }
    co_return boxes;
}

// Decodes both files in the worker, detects the faces in each, then fits and encodes in the worker
// again. An empty result means that the AI picture stays as it is; only a failure of the worker
// itself is logged.
QCoro::Task<std::optional<QByteArray>> AiPhotoRefiner::restoreFaces(QString aiPath, QString sourcePath, bool freePrompt)
{
    auto decode = [aiPath, sourcePath]() -> std::optional<std::pair<RefinerImage, RefinerImage>> {
        const std::optional<QByteArray> sourceBytes = readFile(sourcePath), aiBytes = readFile(aiPath);
        if (!sourceBytes || !aiBytes)
            return std::nullopt;
        std::optional<RefinerImage> source = refiner::decodeScaled(*sourceBytes, kRestoreSourceLimit);
        // The limit is far above usual picture sizes, so in practice the AI picture keeps its full
        // resolution, while the source is bounded to limit memory and search time.
        std::optional<RefinerImage> ai = refiner::decodeScaled(*aiBytes, 100000);
        if (!source || !ai)
            return std::nullopt;
        return std::pair {std::move(*source), std::move(*ai)};
    };
    Result<std::optional<std::pair<RefinerImage, RefinerImage>>> decoded = co_await runInWorker(std::move(decode));
    if (!decoded.isSuccess()) {
        logLine(u"AiPhotoRefiner.restoreFaces: "_s + decoded.failure().message);
        co_return std::nullopt;
    }
    if (!decoded.value())
        co_return std::nullopt;
    // Shared with the second worker job, so the large pictures are not copied and live until both
    // this coroutine and the job are done with them. Being const, they can be read from both
    // sides.
    auto images = std::make_shared<const std::pair<RefinerImage, RefinerImage>>(std::move(*decoded.value()));
    const RefinerImage &source = images->first, &ai = images->second;
    std::vector<RefinerFaceBox> sourceFaces = co_await detectFaceBoxes(
        sourcePath, source.image.width, source.image.height, source.originalWidth, source.originalHeight);
    // Without a face in the source there is nothing to put back, and the second detection is
    // spared.
    if (sourceFaces.empty())
        co_return std::nullopt;
    // An empty list is no obstacle here: the fit then relies on the global alignment to predict
    // where each face is.
    std::vector<RefinerFaceBox> aiFaces
        = co_await detectFaceBoxes(aiPath, ai.image.width, ai.image.height, ai.originalWidth, ai.originalHeight);
    auto work = [images, sourceFaces = std::move(sourceFaces), aiFaces = std::move(aiFaces), freePrompt] {
        return refiner::restoreFacesPixels(images->first.image, images->second.image, sourceFaces, freePrompt, aiFaces);
    };
    Result<std::optional<QByteArray>> jpeg = co_await runInWorker(std::move(work));
    if (!jpeg.isSuccess()) {
        logLine(u"AiPhotoRefiner.restoreFaces: "_s + jpeg.failure().message);
        co_return std::nullopt;
    }
    co_return jpeg.value();
}

// Needs no face detection, so reading, decoding, merging and encoding form one worker job. The
// paths are captured by value because the job runs on another thread. The result has the size of
// the decoded source, which kMergeSourceLimit bounds, and not that of the AI picture.
QCoro::Task<std::optional<QByteArray>> AiPhotoRefiner::mergeFix(QString aiPath, QString sourcePath)
{
    auto work = [aiPath, sourcePath]() -> std::optional<QByteArray> {
        const std::optional<QByteArray> sourceBytes = readFile(sourcePath), aiBytes = readFile(aiPath);
        if (!sourceBytes || !aiBytes)
            return std::nullopt;
        const std::optional<RefinerImage> source = refiner::decodeScaled(*sourceBytes, kMergeSourceLimit);
        const std::optional<RefinerImage> ai = refiner::decodeScaled(*aiBytes, 100000);
        if (!source || !ai)
            return std::nullopt;
        return refiner::mergeFixPixels(source->image, ai->image);
    };
    Result<std::optional<QByteArray>> jpeg = co_await runInWorker(std::move(work));
    if (!jpeg.isSuccess()) {
        logLine(u"AiPhotoRefiner.mergeFix: "_s + jpeg.failure().message);
        co_return std::nullopt;
    }
    co_return jpeg.value();
}

} // namespace tv
