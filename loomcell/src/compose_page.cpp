#include "grid_job.h"
#include "log_stream.h"
#include "page_band_encoder.h"
#include "page_drawing.h"
#include "page_encoder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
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

// Where a cell's picture lies on the page. Only a cell one pixel short of
// its size (the cover step truncates) is centred; a narrowed cell keeps the
// slot's top-left corner.
struct PlacedImage
{
    const RgbaBitmap *image;
    int x;
    int y;
};

// White, then every ready cell, then the frames over the finished cells
// (white included), then the cut lines over everything. A row whose
// pictures lie side by side in slot order gets white only between them:
// whitening the whole band first wrote most of it twice.
void drawBand(const PageBand &band, const std::vector<PageSlot> &slots, const GridSettings &s, const GridGeometry &g)
{
    std::vector<PlacedImage> placed;
    placed.reserve(slots.size());
    for (const PageSlot &slot : slots) {
        if (!slot.cell->ready)
            continue;
        const RgbaBitmap &image = slot.cell->image;
        const int x = std::max(0, slot.x0 + (g.cellWidth - image.width()) / 2);
        const int y = std::max(0, slot.y0 + (g.cellHeight - image.height()) / 2);
        if (int64_t(x) + image.width() <= band.width)
            placed.push_back({&image, x, y});
    }
    for (int py = band.y0, end = band.last(band.y0 + band.rows); py < end; ++py) {
        uint8_t *row = band.row(py);
        int reached = 0;
        bool sideBySide = true;
        for (const PlacedImage &p : placed) {
            if (py < p.y || py >= p.y + p.image->height())
                continue;
            if (p.x < reached) {
                sideBySide = false;
                break;
            }
            reached = p.x + p.image->width();
        }
        if (!sideBySide)
            std::memset(row, 255, size_t(band.width) * 4);
        reached = 0;
        for (const PlacedImage &p : placed) {
            if (py < p.y || py >= p.y + p.image->height())
                continue;
            if (sideBySide)
                std::memset(row + size_t(reached) * 4, 255, size_t(p.x - reached) * 4);
            std::memcpy(row + size_t(p.x) * 4, p.image->pixel(0, py - p.y), size_t(p.image->width()) * 4);
            reached = p.x + p.image->width();
        }
        if (sideBySide)
            std::memset(row + size_t(reached) * 4, 255, size_t(band.width - reached) * 4);
    }
    for (const PageSlot &slot : slots)
        if (slot.cell->ready && slot.cell->hasFrame)
            blendFrame(band, slot.cell->frame, slot.x0, slot.y0, g);
    if (s.showCutGrid)
        drawCutGrid(band, s, g);
}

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

// One page while its bands are drawn and encoded. Bands are taken top to
// bottom, but finish in any order: each is written as soon as the bands
// above it are, so at most the bands that overtook a slow one wait in memory.
struct PageInProgress
{
    PageInProgress(GridJob &job, int pageIndex)
        : index(pageIndex)
        , cells(job, pageIndex)
    {
    }

    const int index;
    int bands = 1; // 1 and not banded: the page is saved in one piece
    bool banded = false;
    int rows = 0; // per band
    std::atomic<int> left {0}; // bands not finished

    // The cells apart from the file: a band fetching its cells does not wait
    // for another band being written. Taken in this order when both are.
    std::mutex cellsMutex;
    PageCells cells;

    std::mutex mutex; // everything below
    std::vector<std::optional<page_bands::EncodedBand>> finished; // by band, until written
    int nextToWrite = 0;
    page_bands::PageFileWriter writer;
    bool failed = false;
};

std::shared_ptr<PageInProgress> startPage(GridJob &job, int pageIndex)
{
    const GridSettings &s = job.config.settings;
    auto page = std::make_shared<PageInProgress>(job, pageIndex);
    if (page_bands::takesQuality(s.jpegQuality) && s.pageWidth <= 65535 && s.pageHeight <= 65535) {
        page->banded = true;
        page->rows = page_bands::bandRows(s.pageWidth, s.jpegQuality);
        page->bands = page_bands::bandCount(s.pageWidth, s.pageHeight, s.jpegQuality);
        page->finished.resize(size_t(page->bands));
    }
    page->left = page->bands;
    return page;
}

int bandsOf(const PageInProgress &page)
{
    return page.bands;
}

namespace {

// Draws and encodes one band; false when it could not.
bool encodeOneBand(GridJob &job, PageInProgress &page, int band, page_bands::BandView &out)
{
    const GridSettings &s = job.config.settings;
    const int y0 = band * page.rows;
    const int rows = std::min(page.rows, s.pageHeight - y0);
    std::vector<PageSlot> slots;
    {
        // Cells are fetched in slot order whichever band asks first; the
        // band draws from its own copy of the handles.
        std::lock_guard lock(page.cellsMutex);
        page.cells.fetchUpTo(int64_t(y0) + rows);
        slots = page.cells.slots();
    }
    // One band buffer per worker, kept for the job's bands: a fresh one each
    // time was faulted in page by page.
    thread_local RgbaBitmap buffer;
    if ((buffer.width() != s.pageWidth || buffer.height() < rows) && !buffer.allocate(s.pageWidth, page.rows))
        return false;
    drawBand({buffer.pixels(), s.pageWidth, s.pageHeight, y0, rows}, slots, s, job.geometry);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = page_bands::encodeBand(buffer.pixels(), s.pageWidth, rows, s.jpegQuality, out);
    job.encodeMs.fetch_add(elapsedMs(start));
    return ok;
}

// Writes the next band of the page; under the page's mutex.
void writeNextBand(GridJob &job, PageInProgress &page, const page_bands::BandView &band)
{
    const GridSettings &s = job.config.settings;
    if (page.nextToWrite == 0
        && !page.writer.open(job.config.outputs[size_t(page.index)], s.pageWidth, s.pageHeight, s.jpegQuality))
        page.failed = true;
    if (!page.failed && !page.writer.write(band))
        page.failed = true;
    ++page.nextToWrite;
}

// Band `band` is encoded: written at once when it is next in line (with the
// bands that were waiting for it), else kept until it is; under the page's
// mutex.
void bandEncoded(GridJob &job, PageInProgress &page, int band, const page_bands::BandView &encoded)
{
    if (page.failed)
        return;
    if (band != page.nextToWrite) {
        page.finished[size_t(band)] = page_bands::EncodedBand::copyOf(encoded, band == 0);
        return;
    }
    writeNextBand(job, page, encoded);
    while (!page.failed && page.nextToWrite < page.bands && page.finished[size_t(page.nextToWrite)]) {
        const int next = page.nextToWrite;
        writeNextBand(job, page, page.finished[size_t(next)]->view());
        page.finished[size_t(next)].reset();
    }
}

// The last band's worker ends the page: the file completed, or the page in
// one piece when the bands could not make it.
bool finishPage(GridJob &job, PageInProgress &page)
{
    const std::string &output = job.config.outputs[size_t(page.index)];
    std::lock_guard cellsLock(page.cellsMutex);
    std::lock_guard lock(page.mutex);
    // Every slot is fetched even where no band reached it, so that its uses
    // are released and counted as on a page drawn in one piece.
    page.cells.fetchUpTo(INT64_MAX);
    bool saved = false;
    if (page.banded) {
        // Closed whatever happened, before a second attempt opens the same
        // file: a stream left open would flush its buffer into that page.
        const auto start = std::chrono::steady_clock::now();
        const bool complete = page.writer.finish();
        saved = !page.failed && complete;
        job.encodeMs.fetch_add(elapsedMs(start));
    }
    // A page the bands could not write (an unusual quality, a write that
    // failed) is tried once more the way it always was, with its fallback
    // writer and its messages.
    if (!saved)
        saved = saveWholePage(job, page.cells, page.index, output);
    return saved;
}

} // namespace

void composeBand(GridJob &job, PageInProgress &page, int band)
{
    // Once a band failed the page is drawn again in one piece: the bands
    // still to come would be thrown away.
    const bool pageFailed = [&] {
        std::lock_guard lock(page.mutex);
        return page.failed;
    }();
    try {
        if (page.banded && !pageFailed) {
            page_bands::BandView encoded;
            const bool ok = encodeOneBand(job, page, band, encoded);
            std::lock_guard lock(page.mutex);
            if (ok)
                bandEncoded(job, page, band, encoded);
            else
                page.failed = true;
        }
    } catch (const std::exception &e) {
        std::lock_guard lock(page.mutex);
        page.failed = true;
        logLine("Page " + std::to_string(page.index + 1) + " band " + std::to_string(band + 1)
                + " failed: " + e.what());
    } catch (...) {
        std::lock_guard lock(page.mutex);
        page.failed = true;
        logLine("Page " + std::to_string(page.index + 1) + " band " + std::to_string(band + 1) + " failed");
    }
    if (page.left.fetch_sub(1) != 1)
        return;
    try {
        if (!finishPage(job, page)) {
            job.failed = true;
            return;
        }
        const int k = job.pagesSaved.fetch_add(1) + 1;
        logLine("Saved page " + std::to_string(k) + "/" + std::to_string(job.config.outputs.size()));
    } catch (const std::exception &e) {
        job.failed = true;
        logLine("Page " + std::to_string(page.index + 1) + " failed: " + e.what());
    } catch (...) {
        job.failed = true;
        logLine("Page " + std::to_string(page.index + 1) + " failed");
    }
}

} // namespace loomcell
