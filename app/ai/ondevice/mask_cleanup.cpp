/*
 * Turns a raw 8-bit person matte into a cleaner one and enlarges it to photo size. refineMask runs
 * the in-place steps in a fixed order: stretch the levels, drop unlikely blobs, close narrow gaps,
 * fill enclosed holes. The two blob filters share a coarse labelling of 4 x 4 cells and one
 * erasing step, and they look at the photo's brightness or at face boxes given in photo pixels.
 * mergeCoverage and upscaleMask are separate steps for the caller. Masks are row-major, one byte
 * per pixel, 255 being person.
 */
#include "app/ai/ondevice/mask_cleanup.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <opencv2/core/utility.hpp>

namespace tv::matting {

namespace {

// Cells of the 4 x 4 grid labelled 1, 2, ... in the order a row scan meets
// their 4-connected blobs; 0 is background.
struct Blobs
{
    // Whole cells only: a mask 130 wide has 32 columns, and its last 2 pixel columns belong to no
    // cell of their own.
    int cw = 0;
    int ch = 0;
    std::vector<int> label; // per cell
    std::vector<int> size; // per label, index 0 unused
    int count() const { return int(size.size()) - 1; }
};

Blobs labelBlobs(const Mask &mask, int w, int h)
{
    Blobs b;
    b.cw = w / 4;
    b.ch = h / 4;
    b.label.assign(size_t(b.cw) * size_t(b.ch), 0);
    b.size.push_back(0);
    // A cell is judged by its top left pixel alone, so a speck between the sampled pixels starts
    // no blob.
    auto foreground = [&](int cx, int cy) { return mask[size_t(cy) * 4 * size_t(w) + size_t(cx) * 4] > 128; };
    for (int cy = 0; cy < b.ch; ++cy) {
        for (int cx = 0; cx < b.cw; ++cx) {
            if (b.label[size_t(cy) * b.cw + cx] || !foreground(cx, cy))
                continue;
            const int id = int(b.size.size());
            b.size.push_back(0);
            std::deque<std::pair<int, int>> queue {{cx, cy}};
            b.label[size_t(cy) * b.cw + cx] = id;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                ++b.size[size_t(id)];
                const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto &n : next) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= b.cw || n[1] >= b.ch)
                        continue;
                    int &l = b.label[size_t(n[1]) * b.cw + n[0]];
                    if (!l && foreground(n[0], n[1])) {
                        // Labelled when queued, not when taken out, so a cell reached from two
                        // neighbours is queued and counted once.
                        l = id;
                        queue.emplace_back(n[0], n[1]);
                    }
                }
            }
        }
    }
    return b;
}

// Clears the blobs flagged in removed, indexed by label, at pixel level. Pixels within 8 of a
// removed blob are cleared too, unless they lie in a cell of a kept blob, so a neighbour standing
// close by loses nothing of its labelled area.
void eraseRegions(Mask &mask, int w, int h, const Blobs &blobs, const std::vector<bool> &removed)
{
    Mask gone(mask.size(), 0);
    Mask kept(mask.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels past the last whole cell take the label of that cell; this needs a grid of at
            // least one cell each way.
            const int cx = std::min(x / 4, blobs.cw - 1);
            const int cy = std::min(y / 4, blobs.ch - 1);
            const int l = blobs.label[size_t(cy) * blobs.cw + cx];
            if (!l)
                continue;
            (removed[size_t(l)] ? gone : kept)[size_t(y) * w + x] = 255;
        }
    }
    // The soft edge around a removed blob goes with it.
    const Mask spread = dilate(gone, w, h, 8);
    for (size_t i = 0; i < mask.size(); ++i) {
        if (spread[i] && !kept[i])
            mask[i] = 0;
    }
}

// Minimum or maximum over a square of side 2r + 1, done as a row pass and then a column pass. That
// gives the same result as the full square, because pick can be applied in any grouping, and at r
// = 8 it costs 34 reads a pixel instead of 289. The window is cut at the borders, so nothing
// outside the mask counts.
template<typename Pick> Mask separable(const Mask &mask, int w, int h, int r, Pick pick)
{
    Mask rows(mask.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t v = mask[size_t(y) * w + x];
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                v = pick(v, mask[size_t(y) * w + k]);
            rows[size_t(y) * w + x] = v;
        }
    }
    Mask out(mask.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t v = rows[size_t(y) * w + x];
            for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k)
                v = pick(v, rows[size_t(k) * w + x]);
            out[size_t(y) * w + x] = v;
        }
    }
    return out;
}

} // namespace

// Rounds down to a multiple of 32 but never below 32: 100 becomes 96, 20 becomes 32.
int alignTo32(int v)
{
    return std::max(32, (v / 32) * 32);
}

// Stretches 10..217 linearly to 0..255 and flattens what lies beyond. For example 100 gives (25500
// - 2550) / 207 = 110.9, stored as 111.
void applyLevels(Mask &mask)
{
    for (uint8_t &v : mask) {
        if (v <= 10)
            v = 0;
        else if (v >= 217)
            v = 255;
        else
            v = uint8_t(std::clamp(std::lround((v * 255.0 - 2550.0) / 207.0), 0L, 255L));
    }
}

Mask erode(const Mask &mask, int width, int height, int radius)
{
    return separable(mask, width, height, radius, [](uint8_t a, uint8_t b) { return std::min(a, b); });
}

Mask dilate(const Mask &mask, int width, int height, int radius)
{
    return separable(mask, width, height, radius, [](uint8_t a, uint8_t b) { return std::max(a, b); });
}

// Drops blobs with little detail in the photo beneath them, measured as the mean absolute
// Laplacian of brightness per cell. It compares blobs with each other, so a single blob is left
// alone.
void removeFlatRegions(Mask &mask, int w, int h, const uint8_t *rgba, int photoWidth, int photoHeight)
{
    const int cw = w / 4;
    const int ch = h / 4;
    if (cw <= 7 || ch <= 7)
        return;
    const Blobs blobs = labelBlobs(mask, w, h);
    if (blobs.count() < 2)
        return;
    std::vector<double> luma(size_t(cw) * ch);
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            // Nearest photo pixel for the cell's sample: with w = 512 and a photo 4096 wide, cell
            // 10 reads column 40 * 4096 / 512 = 320.
            const int px = std::min(4 * cx * photoWidth / w, photoWidth - 1);
            const int py = std::min(4 * cy * photoHeight / h, photoHeight - 1);
            const uint8_t *p = rgba + (size_t(py) * photoWidth + px) * 4;
            luma[size_t(cy) * cw + cx] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    }
    std::vector<double> sum(blobs.size.size(), 0.0);
    // The outer ring of cells is skipped because the Laplacian needs all four neighbours.
    for (int cy = 1; cy + 1 < ch; ++cy) {
        for (int cx = 1; cx + 1 < cw; ++cx) {
            const int l = blobs.label[size_t(cy) * cw + cx];
            if (!l)
                continue;
            auto at = [&](int x, int y) { return luma[size_t(y) * cw + x]; };
            sum[size_t(l)]
                += std::abs(at(cx - 1, cy) + at(cx + 1, cy) + at(cx, cy - 1) + at(cx, cy + 1) - 4 * at(cx, cy));
        }
    }
    std::vector<double> texture(blobs.size.size(), 0.0);
    double maxTexture = 0;
    for (int l = 1; l <= blobs.count(); ++l) {
        // Blobs under 40 cells are too small to measure and count as flat, so they go as soon as a
        // larger blob shows texture.
        texture[size_t(l)] = blobs.size[size_t(l)] > 39 ? sum[size_t(l)] / blobs.size[size_t(l)] : 0.0;
        maxTexture = std::max(maxTexture, texture[size_t(l)]);
    }
    if (maxTexture <= 0)
        return;
    std::vector<bool> removed(blobs.size.size(), false);
    bool any = false;
    for (int l = 1; l <= blobs.count(); ++l) {
        // The most textured blob passes its own limit and stays. With a maximum of 20 the limit is
        // 9, so a blob at 8 goes, unless it covers over 35% of the grid.
        if (blobs.size[size_t(l)] <= 0.35 * cw * ch && texture[size_t(l)] < 0.45 * maxTexture)
            removed[size_t(l)] = any = true;
    }
    if (any)
        eraseRegions(mask, w, h, blobs, removed);
}

// Keeps blobs carrying a face at least 0.6 times as wide as the widest one, and blobs no smaller
// than the biggest that carries any face. With a widest face of 200, a blob whose face is 110 wide
// misses the limit of 120 and goes if it is smaller than that biggest blob.
void keepFaceRegions(Mask &mask, int w, int h, const std::vector<CompositeFaceBox> &faces, int photoWidth,
                     int photoHeight)
{
    const int cw = w / 4;
    const int ch = h / 4;
    if (cw <= 7 || ch <= 7 || faces.empty())
        return;
    const Blobs blobs = labelBlobs(mask, w, h);
    if (blobs.count() < 2)
        return;
    double maxFaceWidth = 0;
    for (const CompositeFaceBox &f : faces)
        maxFaceWidth = std::max(maxFaceWidth, f.width);
    std::vector<double> widestFace(blobs.size.size(), -1.0); // -1: no face
    for (const CompositeFaceBox &f : faces) {
        const int cx = std::clamp(int(std::lround((f.x + f.width / 2) / photoWidth * cw)), 0, cw - 1);
        const int cy = std::clamp(int(std::lround((f.y + f.height / 2) / photoHeight * ch)), 0, ch - 1);
        // Searches 5 x 5 cells around the face centre, since the centre cell may fall in a gap of
        // the matte. One face can mark several blobs.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = std::clamp(cx + dx, 0, cw - 1);
                const int y = std::clamp(cy + dy, 0, ch - 1);
                const int l = blobs.label[size_t(y) * cw + x];
                if (l)
                    widestFace[size_t(l)] = std::max(widestFace[size_t(l)], f.width);
            }
        }
    }
    int biggest = 0;
    for (int l = 1; l <= blobs.count(); ++l) {
        if (widestFace[size_t(l)] >= 0)
            biggest = std::max(biggest, blobs.size[size_t(l)]);
    }
    // No face met a blob, so the faces say nothing about which to keep and the mask stays as it
    // is.
    if (!biggest)
        return;
    std::vector<bool> removed(blobs.size.size(), false);
    bool any = false;
    for (int l = 1; l <= blobs.count(); ++l) {
        const bool keeps = widestFace[size_t(l)] >= 0 && widestFace[size_t(l)] >= 0.6 * maxFaceWidth;
        if (!keeps && blobs.size[size_t(l)] < biggest)
            removed[size_t(l)] = any = true;
    }
    if (any)
        eraseRegions(mask, w, h, blobs, removed);
}

void closeGaps(Mask &mask, int w, int h)
{
    // Growing by 2 and shrinking by 2 fills slits up to 4 pixels wide.
    const Mask closed = erode(dilate(mask, w, h, 2), w, h, 2);
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = std::max(mask[i], closed[i]);
}

// Floods from the borders through pixels of 24 or less; low pixels the flood never reaches are
// holes and become 255. It moves in four directions only, so a diagonal chain of higher pixels
// already encloses a hole.
void fillHoles(Mask &mask, int w, int h)
{
    std::vector<bool> outside(mask.size(), false);
    std::deque<int> queue;
    auto seed = [&](int x, int y) {
        const size_t i = size_t(y) * w + x;
        if (!outside[i] && mask[i] <= 24) {
            outside[i] = true;
            queue.push_back(int(i));
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int x = i % w;
        const int y = i / w;
        if (x > 0)
            seed(x - 1, y);
        if (x + 1 < w)
            seed(x + 1, y);
        if (y > 0)
            seed(x, y - 1);
        if (y + 1 < h)
            seed(x, y + 1);
    }
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] <= 24 && !outside[i])
            mask[i] = 255;
    }
}

void mergeCoverage(Mask &mask, const Mask &coverage, int w, int h)
{
    // The margin grows with the mask: 3 pixels at 1024, and never under 2.
    const int r = std::max(2, int(std::lround(std::max(w, h) / 320.0)));
    Mask sure(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i)
        sure[i] = coverage[i] >= 128 ? 255 : 0;
    // Shrinking first leaves a rim where the mask keeps its own soft edge; only the inside of the
    // coverage is forced to 255. Both masks must have the same w x h.
    const Mask eroded = erode(sure, w, h, r);
    for (size_t i = 0; i < mask.size(); ++i) {
        if (eroded[i])
            mask[i] = 255;
    }
}

void refineMask(Mask &mask, int w, int h, const uint8_t *rgba, int photoWidth, int photoHeight,
                const std::vector<CompositeFaceBox> &faces)
{
    // Levels come first because later thresholds expect stretched values: the blob test of over
    // 128 is met from a raw 115 upwards.
    applyLevels(mask);
    removeFlatRegions(mask, w, h, rgba, photoWidth, photoHeight);
    keepFaceRegions(mask, w, h, faces, photoWidth, photoHeight);
    // Closing follows the blob filters, as it could otherwise join a stray blob to the person. It
    // precedes the filling because a sealed slit can turn an open bay into an enclosed hole.
    closeGaps(mask, w, h);
    fillHoles(mask, w, h);
}

Mask upscaleMask(const Mask &mask, int w, int h, int width, int height)
{
    Mask out(size_t(width) * size_t(height));
    std::vector<int> x0(static_cast<size_t>(width));
    std::vector<int> x1(static_cast<size_t>(width));
    std::vector<double> tx(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        // Bilinear sampling with pixel centres aligned. From 2 to 4 columns, i = 1 falls at 0.25,
        // a quarter of the way from column 0 to 1; i = 0 falls at -0.25 and is clamped to column
        // 0.
        const double fx = double(w) / width * (i + 0.5) - 0.5;
        x0[size_t(i)] = std::clamp(int(std::floor(fx)), 0, w - 1);
        x1[size_t(i)] = std::clamp(x0[size_t(i)] + 1, 0, w - 1);
        tx[size_t(i)] = std::clamp(fx - x0[size_t(i)], 0.0, 1.0);
    }
    // Rows on all cores: a 4800 px matte is 15 million samples.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range &rows) {
        for (int j = rows.start; j < rows.end; ++j) {
            const double fy = double(h) / height * (j + 0.5) - 0.5;
            const int y0 = std::clamp(int(std::floor(fy)), 0, h - 1);
            const int y1 = std::clamp(y0 + 1, 0, h - 1);
            const double ty = std::clamp(fy - y0, 0.0, 1.0);
            const uint8_t *r0 = mask.data() + size_t(y0) * w;
            const uint8_t *r1 = mask.data() + size_t(y1) * w;
            // Each j writes only its own output row and the column tables are only read here, so
            // the parallel ranges need no lock.
            uint8_t *o = out.data() + size_t(j) * width;
            for (int i = 0; i < width; ++i) {
                const double top = r0[x0[size_t(i)]] + (r0[x1[size_t(i)]] - r0[x0[size_t(i)]]) * tx[size_t(i)];
                const double bottom = r1[x0[size_t(i)]] + (r1[x1[size_t(i)]] - r1[x0[size_t(i)]]) * tx[size_t(i)];
                o[i] = uint8_t(std::clamp(std::lround(top + (bottom - top) * ty), 0L, 255L));
            }
        }
    });
    return out;
}

} // namespace tv::matting
