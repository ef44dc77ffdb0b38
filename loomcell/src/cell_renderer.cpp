/*
 * Renders one image slot into a finished cell. The stroke geometry comes first, because a stroke
 * outside the photo shrinks the area the photo has to cover; the photo is then loaded, turned to
 * the cell's orientation, scaled and cut to that area. The frame is loaded beside it and not
 * blended in here. Effects run before the stroke is drawn, so they leave its colour alone, and
 * with a frame present the gamma is held back until after the stroke. Cells of one job share only
 * the context, whose time totals are atomic.
 */
#include "cell_renderer.h"

#include "common/numbers.h"
#include "composer_state.h"
#include "image_effects.h"
#include "image_loader.h"
#include "image_resize.h"
#include "log_stream.h"
#include "page_drawing.h"
#include "parallel_for.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace loomcell {

namespace {

using Clock = std::chrono::steady_clock;

// Each call is cut to whole milliseconds before it is added, so a step of 2.9 ms counts as 2 and
// one below a millisecond as nothing.
void addElapsed(std::atomic<int64_t> &total, Clock::time_point start)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    total.fetch_add(ns / 1000000, std::memory_order_relaxed);
}

// Halves away from zero, in the float the stroke is computed in.
int nearest(float v)
{
    return int(std::lround(v));
}

// Both viewport sides must be above 0 because CellTransform divides by them; otherwise the zoom
// and offsets are ignored and the photo is cropped at its centre.
bool hasViewportTransform(const ImageEffects *e)
{
    return e && (e->scale != 1.0f || e->offsetX != 0.0f || e->offsetY != 0.0f) && e->viewportWidth > 0
        && e->viewportHeight > 0;
}

// The size a picture is scaled to so that it covers the target, as the
// cover step computes it (truncated).
PixelSize coverSize(int width, int height, int targetWidth, int targetHeight)
{
    // The larger ratio wins, so the other side overhangs: 401x200 into 100x100 gives s = 0.5 and
    // 200x100, the half pixel being cut. Rounding in the product can also leave a side one pixel
    // short of the target, which the later steps have to accept.
    double s = std::max(double(targetWidth) / width, double(targetHeight) / height);
    return {int(width * s), int(height * s)};
}

// Turns (when asked) and scales in one pass; the turn happens even where
// the scaling is refused, as it did when the two were separate steps.
void turnAndScale(RgbaBitmap &image, bool turn, int width, int height)
{
    if (!turn) {
        ResizeRgba(image, width, height);
        return;
    }
    // Width and height are those of the picture after the turn, so the two-step path uses them
    // unchanged.
    if (!ResizeRgbaTurned(image, width, height)) {
        RotateClockwise(image);
        ResizeRgba(image, width, height);
    }
}

// Grows the picture by the stroke on each side, which brings a photo of the target size back to
// the full cell size. If the buffer cannot be allocated the photo stays as it is, without a
// stroke.
void strokeOutside(RgbaBitmap &image, const StrokeGeometry &g, Rgb colour)
{
    RgbaBitmap framed;
    if (!framed.allocate(image.width() + 2 * g.horizontal, image.height() + 2 * g.vertical))
        return;
    framed.fill(colour[0], colour[1], colour[2], 255);
    const size_t rowBytes = size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(framed.pixel(g.horizontal, y + g.vertical), image.pixel(0, y), rowBytes);
    image = std::move(framed);
}

void gammaUnderFrame(RgbaBitmap &image, const CellResult &cell, const StrokeGeometry &g, float gamma, int cellWidth,
                     int cellHeight)
{
    const ByteTable table = gammaTable(gamma);
    int colFirst = 0, colLast = image.width(), rowFirst = 0, rowLast = image.height();
    if (g.base > 0) {
        // The stroke keeps its colour: gamma stops where the band begins.
        int h = g.outside ? g.horizontal : g.base;
        int v = g.outside ? g.vertical : g.base;
        colFirst = h;
        colLast = image.width() - h;
        rowFirst = v;
        rowLast = image.height() - v;
    }
    // The last two values shift image positions to frame positions, since the frame has the full
    // cell size and the image may be slightly smaller.
    AlphaMaskRegion region {colFirst, colLast, (cellWidth - image.width()) / 2, (cellHeight - image.height()) / 2};
    ParallelFor(rowFirst, rowLast, 64,
                [&](int32_t a, int32_t b) { AlphaMaskKernel(image, table, cell.frame, region, a, b); });
}

} // namespace

bool shouldTurnToCell(int width, int height, bool cellLandscape, bool cellPortrait)
{
    return (cellLandscape && height > width) || (cellPortrait && width > height);
}

StrokeGeometry strokeGeometry(const ImageEffects *e, int cellWidth, int cellHeight)
{
    StrokeGeometry g;
    g.targetWidth = cellWidth;
    g.targetHeight = cellHeight;
    // Written as a negation so that a NaN stroke also counts as none.
    if (!e || !(e->stroke > 0))
        return g;
    float k = std::min(e->stroke * 0.1f, 0.45f);
    g.base = nearest(float(std::min(cellWidth, cellHeight)) * k);
    if (e->strokeFit) {
        g.horizontal = nearest(float(cellWidth) * k);
        g.vertical = nearest(float(cellHeight) * k);
    } else {
        g.horizontal = g.vertical = g.base;
    }
    // An outside stroke must leave at least one pixel for the photo on each axis. In a 2x2 cell
    // with k at 0.45, base rounds to 1 and 2 * 1 < 2 fails, so the stroke is drawn inside and the
    // target stays the full cell.
    g.outside = g.base > 0 && e->strokeExternal && 2 * g.horizontal < cellWidth && 2 * g.vertical < cellHeight;
    if (g.outside) {
        g.targetWidth = cellWidth - 2 * g.horizontal;
        g.targetHeight = cellHeight - 2 * g.vertical;
    }
    return g;
}

// A 400x200 picture and a 200x200 target give x = 100, y = 0 and the full 200x200. On an axis
// where the picture is smaller than the target, the window starts at 0 and takes the whole side.
CropWindow centreWindow(int width, int height, int targetWidth, int targetHeight)
{
    return {std::max(0, (width - targetWidth) / 2), std::max(0, (height - targetHeight) / 2),
            std::min(width, targetWidth), std::min(height, targetHeight)};
}

void centreCrop(RgbaBitmap &image, int targetWidth, int targetHeight)
{
    const int w = image.width(), h = image.height();
    const CropWindow keep = centreWindow(w, h, targetWidth, targetHeight);
    if (image.empty() || (keep.width == w && keep.height == h))
        return;
    RgbaBitmap cropped;
    // On failure the image stays uncropped and larger than the target.
    if (!cropped.allocate(keep.width, keep.height))
        return;
    for (int y = 0; y < keep.height; ++y)
        std::memcpy(cropped.pixel(0, y), image.pixel(keep.x, keep.y + y), size_t(keep.width) * 4);
    image = std::move(cropped);
}

// Works backwards: for each target pixel it finds the position in the photo and blends the four
// pixels around it. The viewport sides must be above 0, which RenderCell checks through
// hasViewportTransform.
void CellTransform(RgbaBitmap &image, const ImageEffects &e, int tW, int tH, bool wasRotated)
{
    // This leaves the image uncropped. RenderCell does not come here with these values, as it
    // takes the centre crop for them.
    if (e.scale == 1.0f && e.offsetX == 0.0f && e.offsetY == 0.0f)
        return;
    const int W = image.width(), H = image.height();
    // The viewport is given for the unturned photo, so its sides swap with the turn; the offsets
    // are applied along the turned picture's axes as they are.
    const float vx = wasRotated ? e.viewportHeight : e.viewportWidth;
    const float vy = wasRotated ? e.viewportWidth : e.viewportHeight;
    // Image pixels per viewport unit. A 400x300 image in a 200x150 viewport gives 2, so an offsetX
    // of 10 puts the window's centre at 200 + 20 = 220. With a scale of 2 and a target 400 wide,
    // the window then runs from 120 to 320.
    const float ratio = std::min(float(W) / vx, float(H) / vy);
    const float cx = float(W) * 0.5f + ratio * e.offsetX;
    const float cy = float(H) * 0.5f + ratio * e.offsetY;

    using tv::num::formatG;
    logRawLine("LoomCell TRANSFORM DEBUG: imgSize=" + std::to_string(W) + "x" + std::to_string(H)
               + " cellSize=" + std::to_string(tW) + "x" + std::to_string(tH) + " vpSize=" + formatG(vx) + "x"
               + formatG(vy) + " eff.offset=(" + formatG(e.offsetX) + "," + formatG(e.offsetY) + ")" + " offXY=("
               + formatG(e.offsetX) + "," + formatG(e.offsetY) + ")" + " scaleRatio=" + formatG(ratio) + " scaledOff=("
               + formatG(ratio * e.offsetX) + "," + formatG(ratio * e.offsetY) + ")" + " srcCenter=(" + formatG(cx)
               + "," + formatG(cy) + ")" + " totalScale=" + formatG(e.scale)
               + " wasRotated=" + (wasRotated ? "1" : "0"));

    RgbaBitmap out;
    if (image.empty() || !out.allocate(tW, tH))
        return;
    // Target pixels whose position falls outside the photo are skipped below and keep this white.
    out.fill(255, 255, 255, 255);
    // A scale of 0 makes this infinite. The range tests below are negated so that infinite and NaN
    // positions are skipped before the conversion to int, leaving a white cell.
    const float inv = 1.0f / e.scale;
    const float halfW = float(tW) * 0.5f;
    const float halfH = float(tH) * 0.5f;
    for (int y = 0; y < tH; ++y) {
        const float sy = (float(y) - halfH) * inv + cy;
        // The last row and column of the photo belong to it as much as any
        // other: a window that reaches the photo's right or bottom edge reads
        // them (clamping the neighbour) instead of leaving a white hairline.
        if (!(sy >= 0.0f && sy < float(H)))
            continue;
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, H - 1);
        const float fy = sy - float(y0);
        uint8_t *dst = out.pixel(0, y);
        for (int x = 0; x < tW; ++x) {
            const float sx = (float(x) - halfW) * inv + cx;
            if (!(sx >= 0.0f && sx < float(W)))
                continue;
            const int x0 = int(sx);
            const int x1 = std::min(x0 + 1, W - 1);
            const float fx = sx - float(x0);
            const uint8_t *p00 = image.pixel(x0, y0);
            const uint8_t *p10 = image.pixel(x1, y0);
            const uint8_t *p01 = image.pixel(x0, y1);
            const uint8_t *p11 = image.pixel(x1, y1);
            for (int c = 0; c < 4; ++c) {
                float top = float(p00[c]) * (1.0f - fx) + float(p10[c]) * fx;
                float bottom = float(p01[c]) * (1.0f - fx) + float(p11[c]) * fx;
                float v = top * (1.0f - fy) + bottom * fy;
                dst[size_t(x) * 4 + size_t(c)] = v > 0 ? uint8_t(std::min(v, 255.0f)) : 0;
            }
        }
    }
    image = std::move(out);
}

// The cell is expected to be fresh: only success sets ready, and a failed photo load returns
// before that. A frame that fails to load does not fail the cell.
bool RenderCell(CellRenderContext &ctx, size_t index, CellResult &cell)
{
    const GridConfig &config = ctx.config;
    const ImageEffects *record = index < config.effects.size() ? &config.effects[index] : nullptr;
    const StrokeGeometry stroke = strokeGeometry(record, ctx.cellWidth, ctx.cellHeight);
    const int tW = stroke.targetWidth, tH = stroke.targetHeight;

    // The decoder may hand over a smaller picture as long as the cover step
    // still scales it down; the hint answers in upright pixels.
    DecodeSizeHint photoHint = [&](PixelSize up) -> PixelSize {
        // Works in turned pixels and swaps back at the end. A 4000x3000 photo for a 500x750 cell
        // without a stroke counts as 3000x4000, s is 0.1875, the need is 563x750 and the answer
        // 750x563. Rounding up keeps the decoded picture from falling below the cover size.
        bool turn = shouldTurnToCell(up.width, up.height, ctx.cellLandscape, ctx.cellPortrait);
        int w = turn ? up.height : up.width, h = turn ? up.width : up.height;
        double s = std::max(double(tW) / w, double(tH) / h);
        if (!(s < 1.0))
            return {0, 0};
        int needW = int(std::ceil(w * s)), needH = int(std::ceil(h * s));
        return turn ? PixelSize {needH, needW} : PixelSize {needW, needH};
    };

    auto start = Clock::now();
    bool loaded = LoadImageRgba(cell.image, config.images[index], photoHint);
    addElapsed(ctx.loadMs, start);
    if (!loaded)
        return false;

    // Turn and cover size are worked out from the picture actually loaded, which may be smaller
    // than the file's.
    const int loadedW = cell.image.width(), loadedH = cell.image.height();
    const bool turned = shouldTurnToCell(loadedW, loadedH, ctx.cellLandscape, ctx.cellPortrait);
    if (composerState().imageTrace.load(std::memory_order_relaxed)) {
        const char *shape = loadedH > loadedW ? " portrait" : loadedW > loadedH ? " landscape" : " square";
        logLine("Image " + std::to_string(index) + " " + std::to_string(loadedW) + "x" + std::to_string(loadedH) + shape
                + " shouldRotate=" + (turned ? "1" : "0") + " cellPortrait=" + (ctx.cellPortrait ? "1" : "0")
                + " cellLandscape=" + (ctx.cellLandscape ? "1" : "0"));
    }

    start = Clock::now();
    PixelSize cover = turned ? coverSize(loadedH, loadedW, tW, tH) : coverSize(loadedW, loadedH, tW, tH);
    // The zoom needs the whole covering picture, because the offsets can move the window away from
    // the centre. Its own time goes into none of the totals.
    if (hasViewportTransform(record)) {
        turnAndScale(cell.image, turned, cover.width, cover.height);
        addElapsed(ctx.resizeMs, start);
        CellTransform(cell.image, *record, tW, tH, turned);
    } else {
        // Only the centre that the crop keeps is worked out; where that is
        // refused, the steps run one after the other as before.
        const CropWindow keep = centreWindow(cover.width, cover.height, tW, tH);
        const bool cropped
            = ResizeRgbaPart(cell.image, turned, cover.width, cover.height, keep.x, keep.y, keep.width, keep.height);
        if (!cropped)
            turnAndScale(cell.image, turned, cover.width, cover.height);
        addElapsed(ctx.resizeMs, start);
        if (!cropped)
            centreCrop(cell.image, tW, tH);
    }

    if (index < config.frames.size() && !config.frames[index].empty()) {
        // The frame is fitted to the full cell, not to the area inside the stroke, and stretched
        // to it without keeping its proportions.
        const int cw = ctx.cellWidth, ch = ctx.cellHeight;
        DecodeSizeHint frameHint = [&](PixelSize up) -> PixelSize {
            bool turn = shouldTurnToCell(up.width, up.height, ctx.cellLandscape, ctx.cellPortrait);
            return turn ? PixelSize {ch, cw} : PixelSize {cw, ch};
        };
        start = Clock::now();
        bool frameLoaded = LoadImageRgba(cell.frame, config.frames[index], frameHint);
        addElapsed(ctx.loadMs, start);
        if (frameLoaded) {
            start = Clock::now();
            turnAndScale(cell.frame,
                         shouldTurnToCell(cell.frame.width(), cell.frame.height(), ctx.cellLandscape, ctx.cellPortrait),
                         cw, ch);
            addElapsed(ctx.resizeMs, start);
            // Scaling can be refused, so the size is checked; the gamma step relies on a frame of
            // exactly the cell's size.
            cell.hasFrame = cell.frame.width() == cw && cell.frame.height() == ch;
        }
    }

    const float gamma = record ? record->gamma : 1.0f;
    // With a frame, gamma is taken out of the effects and applied at the end by a step that also
    // reads the frame. Setting it to 1 in the copy keeps it from being applied twice.
    const bool gammaMoved = cell.hasFrame && !gammaIsNeutral(gamma);

    if (record) {
        ImageEffects effects = *record;
        if (gammaMoved)
            effects.gamma = 1.0f;
        start = Clock::now();
        ApplyImageEffects(cell.image, effects);
        addElapsed(ctx.effectsMs, start);
    }

    // A base above 0 implies a record, since strokeGeometry returns zero widths without one. The
    // colour is read as red, green and blue from the high byte down, with the top eight bits
    // dropped: 0xFF8000 gives 255, 128, 0.
    if (stroke.base > 0) {
        const uint32_t c = record->strokeColor;
        const Rgb colour {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        if (stroke.outside) {
            if (stroke.horizontal > 0 || stroke.vertical > 0)
                strokeOutside(cell.image, stroke, colour);
        } else {
            // Drawn over the photo's own edge, so the size does not change. Only base is used
            // here, even with strokeFit.
            DrawBorder(cell.image, 0, 0, cell.image.width(), cell.image.height(), stroke.base, colour, false);
        }
    }

    // Must follow the stroke, because the band to leave out is measured from the edges of the
    // image as it is after an outside stroke has enlarged it.
    if (gammaMoved)
        gammaUnderFrame(cell.image, cell, stroke, gamma, ctx.cellWidth, ctx.cellHeight);

    cell.ready = true;
    return true;
}

} // namespace loomcell
