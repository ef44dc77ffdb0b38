#include "grid_job.h"
#include "log_stream.h"
#include "page_drawing.h"
#include "page_encoder.h"
#include "page_stream_encoder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

namespace loomcell {

namespace {

// Rows [y0, y0 + rows) of a page, in a buffer of their own: the whole page
// when it is saved in one piece, a band of it when it is streamed.
struct PageBand
{
    uint8_t *pixels = nullptr;
    int width = 0; // the page's
    int pageHeight = 0;
    int y0 = 0;
    int rows = 0;

    uint8_t *row(int y) const { return pixels + size_t(y - y0) * size_t(width) * 4; }
    int first(int y) const { return std::max(y, y0); }
    int last(int yEnd) const { return std::min({yEnd, y0 + rows, pageHeight}); }
};

struct PageSlot
{
    CellHandle cell;
    int x0 = 0;
    int y0 = 0;
};

// Only a cell one pixel short of its size (the cover step truncates) is
// centred; a narrowed cell keeps the slot's top-left corner.
void drawCellImage(const PageBand &band, const RgbaBitmap &image, int x0, int y0, const GridGeometry &g)
{
    int x = std::max(0, x0 + (g.cellWidth - image.width()) / 2);
    int y = std::max(0, y0 + (g.cellHeight - image.height()) / 2);
    if (int64_t(x) + image.width() > band.width)
        return;
    const size_t rowBytes = size_t(image.width()) * 4;
    for (int py = band.first(y), end = band.last(y + image.height()); py < end; ++py)
        std::memcpy(band.row(py) + size_t(x) * 4, image.pixel(0, py - y), rowBytes);
}

void blendFrame(const PageBand &band, const RgbaBitmap &frame, int x0, int y0, const GridGeometry &g)
{
    const int rows = std::min(frame.height(), g.cellHeight);
    const int cols = std::min(frame.width(), g.cellWidth);
    const int sx = std::max(0, (frame.width() - g.cellWidth) / 2);
    const int sy = std::max(0, (frame.height() - g.cellHeight) / 2);
    for (int py = band.first(std::max(y0, 0)), end = band.last(y0 + rows); py < end; ++py) {
        const int j = py - y0;
        const uint8_t *src = frame.pixel(sx, sy + j);
        uint8_t *line = band.row(py);
        for (int k = 0; k < cols; ++k, src += 4) {
            int px = x0 + k;
            if (px < 0 || px >= band.width)
                continue;
            const unsigned a = src[3];
            if (a == 0)
                continue;
            uint8_t *dst = line + size_t(px) * 4;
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

void fillBandRect(const PageBand &band, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Rgb colour)
{
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, band.width);
    y0 = std::max<int64_t>(y0, band.y0);
    y1 = std::min<int64_t>({y1, int64_t(band.y0) + band.rows, band.pageHeight});
    if (x0 >= x1)
        return;
    const uint8_t px[4] = {colour[0], colour[1], colour[2], 255};
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t *p = band.row(int(y)) + size_t(x0) * 4;
        for (int64_t x = x0; x < x1; ++x, p += 4)
            std::memcpy(p, px, 4);
    }
}

void drawCutGrid(const PageBand &band, const GridSettings &s, const GridGeometry &g)
{
    const int w = cutLineWidth(s.dpi, s.pageHeight, s.cutGridWidthMm);
    const Rgb colour = ParseColorName(s.cutGridColor);
    for (int i = 1; i < s.cols; ++i) {
        int64_t x = int64_t(s.marginLeft) + int64_t(i) * g.slotWidth - w / 2;
        fillBandRect(band, x, s.marginTop, x + w, int64_t(s.marginTop) + g.gridHeight, colour);
    }
    for (int i = 1; i < s.rows; ++i) {
        int64_t y = int64_t(s.marginTop) + int64_t(i) * g.slotHeight - w / 2;
        fillBandRect(band, s.marginLeft, y, int64_t(s.marginLeft) + g.gridWidth, y + w, colour);
    }
}

// White, then every ready cell, then the frames over the finished cells
// (white included), then the cut lines over everything.
void drawBand(const PageBand &band, const std::vector<PageSlot> &slots, const GridSettings &s, const GridGeometry &g)
{
    std::memset(band.pixels, 255, size_t(band.rows) * size_t(band.width) * 4);
    for (const PageSlot &slot : slots)
        if (slot.cell->ready)
            drawCellImage(band, slot.cell->image, slot.x0, slot.y0, g);
    for (const PageSlot &slot : slots)
        if (slot.cell->ready && slot.cell->hasFrame)
            blendFrame(band, slot.cell->frame, slot.x0, slot.y0, g);
    if (s.showCutGrid)
        drawCutGrid(band, s, g);
}

// Rows of pixels a streamed page is drawn and encoded in: small enough to
// stay in the processor's cache, a whole number of 4:2:0 blocks.
constexpr int kBandRows = 64;

// The cells of one page, fetched a grid row at a time as the page reaches
// them, so that the rows above are encoded while later cells still render.
class PageCells
{
public:
    PageCells(GridJob &job, int pageIndex)
        : m_job(job)
        , m_next(size_t(pageIndex) * size_t(job.config.settings.rows) * size_t(job.config.settings.cols))
    {
    }

    // Fetches every grid row that begins above yEnd.
    void fetchUpTo(int64_t yEnd)
    {
        const GridSettings &s = m_job.config.settings;
        const size_t images = m_job.config.images.size();
        while (m_row < s.rows && m_next < images
               && int64_t(s.marginTop) + int64_t(m_row) * m_job.geometry.slotHeight < yEnd) {
            for (int col = 0; col < s.cols && m_next < images; ++col, ++m_next)
                fetch(m_next, s.marginLeft + col * m_job.geometry.slotWidth,
                      s.marginTop + m_row * m_job.geometry.slotHeight);
            ++m_row;
        }
    }
    const std::vector<PageSlot> &slots() const { return m_slots; }

private:
    void fetch(size_t index, int x0, int y0)
    {
        GridJob &job = m_job;
        m_slots.push_back({slotCell(job, index), x0, y0});
        const bool ready = m_slots.back().cell->ready;
        // The page keeps its own handle until it is saved; the job's copy
        // can go as soon as every slot of the key has its own.
        const std::string &key = job.keys[index];
        auto uses = job.useCounts.find(key);
        if (uses != job.useCounts.end() && uses->second >= 2) {
            std::lock_guard lock(job.pendingMutex);
            auto it = job.pending.find(key);
            if (it != job.pending.end() && --it->second.remainingUses <= 0)
                job.pending.erase(it);
        }
        const size_t images = job.config.images.size();
        const int done = job.cellsDone.fetch_add(1) + 1;
        if (ready && (done % 10 == 0 || size_t(done) == images))
            logLine("[" + std::to_string(done) + "/" + std::to_string(images) + "]");
    }

    GridJob &m_job;
    size_t m_next = 0;
    int m_row = 0;
    std::vector<PageSlot> m_slots;
};

int64_t elapsedMs(std::chrono::steady_clock::time_point start)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return ns / 1000000;
}

// Draws and encodes the page band by band; false when the file could not be
// written that way (the caller then saves the page in one piece).
bool streamPage(GridJob &job, PageCells &cells, const std::string &output)
{
    const GridSettings &s = job.config.settings;
    PageStreamEncoder encoder;
    auto start = std::chrono::steady_clock::now();
    bool ok = encoder.start(output, s.pageWidth, s.pageHeight, s.jpegQuality);
    int64_t encodeMs = elapsedMs(start);
    RgbaBitmap buffer;
    if (ok)
        ok = buffer.allocate(s.pageWidth, std::min(kBandRows, s.pageHeight));
    for (int y = 0; ok && y < s.pageHeight; y += kBandRows) {
        const int rows = std::min(kBandRows, s.pageHeight - y);
        cells.fetchUpTo(int64_t(y) + rows);
        drawBand({buffer.pixels(), s.pageWidth, s.pageHeight, y, rows}, cells.slots(), s, job.geometry);
        start = std::chrono::steady_clock::now();
        ok = encoder.writeRows(buffer.pixels(), rows);
        encodeMs += elapsedMs(start);
    }
    // Every slot is fetched even where no band reached it, so that its uses
    // are released and counted as on a page drawn in one piece.
    cells.fetchUpTo(INT64_MAX);
    if (ok) {
        start = std::chrono::steady_clock::now();
        ok = encoder.finish();
        encodeMs += elapsedMs(start);
    }
    job.encodeMs.fetch_add(encodeMs);
    return ok;
}

// The page in one buffer and one encode, with the fallback writer behind it.
bool saveWholePage(GridJob &job, PageCells &cells, int pageIndex, const std::string &output)
{
    const GridSettings &s = job.config.settings;
    cells.fetchUpTo(INT64_MAX);
    RgbaBitmap page;
    if (!page.allocate(s.pageWidth, s.pageHeight)) {
        logLine("Failed to allocate page " + std::to_string(pageIndex + 1) + ": " + output);
        return false;
    }
    drawBand({page.pixels(), s.pageWidth, s.pageHeight, 0, s.pageHeight}, cells.slots(), s, job.geometry);
    auto start = std::chrono::steady_clock::now();
    bool saved = SavePageJpeg(page, output, s.jpegQuality);
    job.encodeMs.fetch_add(elapsedMs(start));
    if (!saved)
        logLine("Failed to save page " + std::to_string(pageIndex + 1) + ": " + output);
    return saved;
}

} // namespace

bool ComposePage(GridJob &job, int pageIndex)
{
    const std::string &output = job.config.outputs[size_t(pageIndex)];
    PageCells cells(job, pageIndex);
    // A page the stream could not write (an unusual quality, a write that
    // failed) is tried once more the way it always was, with its fallback
    // writer and its messages.
    bool saved = PageStreamEncoder::takesQuality(job.config.settings.jpegQuality) && streamPage(job, cells, output);
    if (!saved)
        saved = saveWholePage(job, cells, pageIndex, output);
    if (!saved) {
        job.failed = true;
        return false;
    }
    const int k = job.pagesSaved.fetch_add(1) + 1;
    logLine("Saved page " + std::to_string(k) + "/" + std::to_string(job.config.outputs.size()));
    return true;
}

} // namespace loomcell
