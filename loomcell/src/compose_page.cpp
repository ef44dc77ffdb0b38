#include "grid_job.h"
#include "log_stream.h"
#include "page_drawing.h"
#include "page_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace loomcell {

namespace {

struct Rect
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Returns the part of the page it covered.
Rect drawCellImage(RgbaBitmap &page, const RgbaBitmap &image, int x0, int y0, const GridGeometry &g)
{
    // Only a cell one pixel short of its size (the cover step truncates) is
    // centred; a narrowed cell keeps the slot's top-left corner.
    int x = std::max(0, x0 + (g.cellWidth - image.width()) / 2);
    int y = std::max(0, y0 + (g.cellHeight - image.height()) / 2);
    if (int64_t(x) + image.width() > page.width())
        return {};
    const size_t rowBytes = size_t(image.width()) * 4;
    int j = 0;
    for (; j < image.height() && y + j < page.height(); ++j)
        std::memcpy(page.pixel(x, y + j), image.pixel(0, j), rowBytes);
    return {x, y, x + image.width(), y + j};
}

// White wherever no cell image was drawn: the page is written once, not
// filled first and then mostly overwritten (at 600 dpi that fill alone was a
// large part of a page's time besides encoding).
void whiteOutside(RgbaBitmap &page, std::vector<Rect> covered)
{
    std::sort(covered.begin(), covered.end(), [](const Rect &a, const Rect &b) { return a.x0 < b.x0; });
    const size_t w = size_t(page.width());
    for (int y = 0; y < page.height(); ++y) {
        uint8_t *row = page.pixel(0, y);
        size_t x = 0;
        for (const Rect &r : covered) {
            if (y < r.y0 || y >= r.y1 || r.x1 <= r.x0)
                continue;
            if (size_t(r.x0) > x)
                std::memset(row + x * 4, 255, (size_t(r.x0) - x) * 4);
            x = std::max(x, size_t(r.x1));
        }
        if (x < w)
            std::memset(row + x * 4, 255, (w - x) * 4);
    }
}

void blendFrame(RgbaBitmap &page, const RgbaBitmap &frame, int x0, int y0, const GridGeometry &g)
{
    const int rows = std::min(frame.height(), g.cellHeight);
    const int cols = std::min(frame.width(), g.cellWidth);
    const int sx = std::max(0, (frame.width() - g.cellWidth) / 2);
    const int sy = std::max(0, (frame.height() - g.cellHeight) / 2);
    for (int j = 0; j < rows; ++j) {
        int py = y0 + j;
        if (py < 0 || py >= page.height())
            continue;
        const uint8_t *src = frame.pixel(sx, sy + j);
        for (int k = 0; k < cols; ++k, src += 4) {
            int px = x0 + k;
            if (px < 0 || px >= page.width())
                continue;
            const unsigned a = src[3];
            if (a == 0)
                continue;
            uint8_t *dst = page.pixel(px, py);
            if (a == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t((dst[c] * (255 - a) + src[c] * a) / 255);
            dst[3] = 255;
        }
    }
}

void drawCutGrid(RgbaBitmap &page, const GridSettings &s, const GridGeometry &g)
{
    const int w = cutLineWidth(s.dpi, s.pageHeight, s.cutGridWidthMm);
    const Rgb colour = ParseColorName(s.cutGridColor);
    for (int i = 1; i < s.cols; ++i) {
        int64_t x = int64_t(s.marginLeft) + int64_t(i) * g.slotWidth - w / 2;
        fillRect(page, x, s.marginTop, x + w, int64_t(s.marginTop) + g.gridHeight, colour);
    }
    for (int i = 1; i < s.rows; ++i) {
        int64_t y = int64_t(s.marginTop) + int64_t(i) * g.slotHeight - w / 2;
        fillRect(page, s.marginLeft, y, int64_t(s.marginLeft) + g.gridWidth, y + w, colour);
    }
}

} // namespace

bool ComposePage(GridJob &job, int pageIndex)
{
    const GridSettings &s = job.config.settings;
    const GridGeometry &g = job.geometry;
    const std::string &output = job.config.outputs[size_t(pageIndex)];
    const size_t images = job.config.images.size();

    RgbaBitmap page;
    if (!page.allocate(s.pageWidth, s.pageHeight)) {
        job.failed = true;
        logLine("Failed to allocate page " + std::to_string(pageIndex + 1) + ": " + output);
        return false;
    }
    std::vector<Rect> covered;
    struct Framed
    {
        CellHandle cell;
        int x0, y0;
    };
    std::vector<Framed> framed;

    size_t index = size_t(pageIndex) * size_t(s.rows) * size_t(s.cols);
    for (int row = 0; row < s.rows && index < images; ++row) {
        for (int col = 0; col < s.cols && index < images; ++col, ++index) {
            const int x0 = s.marginLeft + col * g.slotWidth;
            const int y0 = s.marginTop + row * g.slotHeight;
            CellHandle cell = GetOrBuildCell(job, index);
            const bool ready = cell->ready;
            if (ready) {
                covered.push_back(drawCellImage(page, cell->image, x0, y0, g));
                // Frames blend over the finished page beneath them, white included.
                if (cell->hasFrame)
                    framed.push_back({cell, x0, y0});
            }
            const std::string &key = job.keys[index];
            auto uses = job.useCounts.find(key);
            if (uses != job.useCounts.end() && uses->second >= 2) {
                std::lock_guard lock(job.pendingMutex);
                auto it = job.pending.find(key);
                if (it != job.pending.end() && --it->second.remainingUses <= 0)
                    job.pending.erase(it);
            }
            const int done = job.cellsDone.fetch_add(1) + 1;
            cell.reset();
            if (ready && (done % 10 == 0 || size_t(done) == images))
                logLine("[" + std::to_string(done) + "/" + std::to_string(images) + "]");
        }
    }

    whiteOutside(page, std::move(covered));
    for (const Framed &f : framed)
        blendFrame(page, f.cell->frame, f.x0, f.y0, g);
    framed.clear();

    if (s.showCutGrid)
        drawCutGrid(page, s, g);

    auto start = std::chrono::steady_clock::now();
    bool saved = SavePageJpeg(page, output, s.jpegQuality);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    job.encodeMs.fetch_add(ns / 1000000);
    if (!saved) {
        job.failed = true;
        logLine("Failed to save page " + std::to_string(pageIndex + 1) + ": " + output);
        return false;
    }
    const int k = job.pagesSaved.fetch_add(1) + 1;
    logLine("Saved page " + std::to_string(k) + "/" + std::to_string(job.config.outputs.size()));
    return true;
}

} // namespace loomcell
