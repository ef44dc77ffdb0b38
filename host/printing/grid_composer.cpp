/*
 * Lays photos and their frames into a rows-by-columns grid and saves each page as a JPEG.
 * GridComposer checks the layout, then for each output path loads that page's photos and frames,
 * blends them onto a white, opaque RGBA buffer and encodes it. Both loaders go through decodeTo,
 * which picks area reduction or bilinear enlargement. A photo has to be loaded before its frame,
 * because the photo decides whether both are turned. A failed load or save does not stop the run:
 * the first one is remembered and fails the result at the end.
 */
#include "grid_composer.h"

#include "common/image_limits.h"
#include "host/base/host_log.h"
#include "platform/codecs/area_downscale.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tv::host {

namespace {

using Clock = std::chrono::steady_clock;
using codecs::DecodedImage;

// The steady clock keeps a change of the system time out of the figures; 32 bits of milliseconds
// last for about 24 days.
int32_t msSince(Clock::time_point start)
{
    return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Keeps every decoded row: for pictures that must be enlarged, which the
// area reduction cannot do.
class FullImageSink final : public codecs::RowSink
{
public:
    explicit FullImageSink(DecodedImage &out)
        : m_out(out)
    {
    }
    bool begin(uint32_t width, uint32_t height) override
    {
        m_out.width = width;
        m_out.height = height;
        // The size_t cast comes first so that the product is not computed in 32 bits.
        m_out.pixels.assign(size_t(width) * height * 4, 0);
        m_row = 0;
        return true;
    }
    void row(const uint8_t *rgba) override
    {
        // Rows beyond the announced height are dropped, so the copy cannot run past the buffer.
        if (m_row < m_out.height)
            std::memcpy(m_out.pixels.data() + size_t(m_row++) * m_out.width * 4, rgba, size_t(m_out.width) * 4);
    }
    // False when the decoder stopped early: m_row advances only with a copied row. An image
    // without rows is not complete either.
    bool complete() const { return m_row == m_out.height && m_out.height > 0; }

private:
    // The caller's image, which has to outlive the sink.
    DecodedImage &m_out;
    uint32_t m_row = 0;
};

// Bilinear resampling, used where a side grows: a reduction goes through
// the decoder's area averaging instead, which loses no thin lines.
DecodedImage resizeBilinear(const DecodedImage &src, uint32_t width, uint32_t height)
{
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 4);
    // The source needs at least one row and one column: the unsigned "height - 1" below would wrap
    // at zero.
    const double sx = double(src.width) / width;
    const double sy = double(src.height) / height;
    for (uint32_t y = 0; y < height; ++y) {
        // Samples are taken at pixel centres. Growing 2 rows to 4 gives sy = 0.5: row 1 reads
        // position 0.25, a quarter of the way from source row 0 to row 1, while rows 0 and 3 land
        // at -0.25 and 1.25 and are clamped to the edge rows.
        double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(src.height - 1));
        uint32_t y0 = uint32_t(fy);
        uint32_t y1 = std::min(y0 + 1, src.height - 1);
        double wy = fy - y0;
        for (uint32_t x = 0; x < width; ++x) {
            double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(src.width - 1));
            uint32_t x0 = uint32_t(fx);
            uint32_t x1 = std::min(x0 + 1, src.width - 1);
            double wx = fx - x0;
            const uint8_t *p00 = &src.pixels[(size_t(y0) * src.width + x0) * 4];
            const uint8_t *p01 = &src.pixels[(size_t(y0) * src.width + x1) * 4];
            const uint8_t *p10 = &src.pixels[(size_t(y1) * src.width + x0) * 4];
            const uint8_t *p11 = &src.pixels[(size_t(y1) * src.width + x1) * 4];
            uint8_t *d = &out.pixels[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) {
                double top = p00[c] + (p01[c] - p00[c]) * wx;
                double bottom = p10[c] + (p11[c] - p10[c]) * wx;
                // Both weights lie between 0 and 1, so the mix stays between the four samples and
                // needs no clamp to 0..255.
                d[c] = uint8_t(std::lround(top + (bottom - top) * wy));
            }
        }
    }
    return out;
}

// The stored pixels (no EXIF turn: pages are laid out from the stored
// pixels) at exactly width x height.
bool decodeTo(codecs::ImageReader &reader, uint32_t width, uint32_t height, DecodedImage &out)
{
    const codecs::FrameInfo &info = reader.info();
    // One growing side is enough to leave this road: 1000x500 to 800x600 shrinks in width but
    // grows in height, so it is decoded whole and resampled.
    if (width <= info.width && height <= info.height) {
        codecs::AreaDownscaleSink sink(width, height, out);
        return reader.decode(width, height, sink) && sink.complete() && out.width == width && out.height == height;
    }
    DecodedImage full;
    FullImageSink sink(full);
    // Asking for the picture's own size brings unreduced rows to the sink. On failure out is left
    // as it was.
    if (!reader.decode(info.width, info.height, sink) || !sink.complete())
        return false;
    out = resizeBilinear(full, width, height);
    return true;
}

// Frame over photo over white, source-over, on an opaque page.
void blendOver(std::vector<uint8_t> &page, int pageWidth, const DecodedImage &image, int srcX, int srcY, int dstX,
               int dstY, int width, int height)
{
    // The rectangle must lie inside both the image and the page; nothing is checked here, so the
    // callers clip first.
    for (int y = 0; y < height; ++y) {
        const uint8_t *src = &image.pixels[(size_t(srcY + y) * image.width + srcX) * 4];
        uint8_t *dst = &page[(size_t(dstY + y) * pageWidth + dstX) * 4];
        for (int x = 0; x < width; ++x, src += 4, dst += 4) {
            // Colour is not premultiplied. Only the three colour bytes of the page are written, so
            // its alpha keeps the 255 it was filled with.
            const int a = src[3];
            if (a == 0)
                continue;
            if (a == 255) {
                std::memcpy(dst, src, 3);
                continue;
            }
            // Adding 127 rounds to the nearest value: 11 at alpha 100 over 200 gives 32100 / 255 =
            // 125.88 and is stored as 126, where plain division would give 125.
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a) + 127) / 255);
        }
    }
}

// The photo centred in the cell and cut to it, at its own size.
void placePhoto(std::vector<uint8_t> &page, int pageWidth, const DecodedImage &photo, int x0, int y0, int cellWidth,
                int cellHeight)
{
    const int w = int(photo.width);
    const int h = int(photo.height);
    // On each axis at most one of the page offset and the source offset is above zero. In a cell
    // 100 wide, a photo of 60 starts at xOffset 20 and is drawn whole; a photo of 140 starts at
    // srcX 20 and 100 of its columns are drawn.
    const int xOffset = std::max((cellWidth - w) / 2, 0);
    const int yOffset = std::max((cellHeight - h) / 2, 0);
    const int srcX = std::max((w - cellWidth) / 2, 0);
    const int srcY = std::max((h - cellHeight) / 2, 0);
    const int drawWidth = std::min(cellWidth - xOffset, w - srcX);
    const int drawHeight = std::min(cellHeight - yOffset, h - srcY);
    if (drawWidth > 0 && drawHeight > 0)
        blendOver(page, pageWidth, photo, srcX, srcY, x0 + xOffset, y0 + yOffset, drawWidth, drawHeight);
}

// Carries the same road and degraded marks as a finished run, so a refused layout is still
// reported as the built-in composer's answer.
GridResult failed(std::string message, Clock::time_point start)
{
    GridResult result;
    result.errorMessage = std::move(message);
    result.totalTimeMs = msSince(start);
    result.degraded = true;
    result.road = GridRoad::BuiltIn;
    return result;
}

} // namespace

// Computes the drawn size in the stored orientation, decodes to that size and turns last, so the
// turn handles the small cell image and not the source. turned must not be null; it becomes true
// only together with a returned image.
DecodedImage LoadGridCellImage(const std::string &path, int cellWidth, int cellHeight, bool cellLandscape,
                               bool cellPortrait, bool *turned)
{
    *turned = false;
    auto reader = codecs::openImageReader(path);
    if (!reader)
        return {};
    const int w = int(reader->info().width);
    const int h = int(reader->info().height);
    if (!imageDimensionsAcceptable(w, h))
        return {};
    // Strict comparisons: a square photo is not turned, nor is anything in a square cell, for
    // which both flags are false.
    const bool turn = (cellLandscape && h > w) || (cellPortrait && w > h);
    // The fit is measured on the turned shape, but the scale is applied to the stored sides. A
    // 2000x4000 photo in a 1000x600 cell is turned: s = min(1000/4000, 600/2000) = 0.25, so it is
    // decoded at 500x1000 and becomes 1000x500.
    const double fitW = turn ? h : w;
    const double fitH = turn ? w : h;
    const double s = std::min(cellWidth / fitW, cellHeight / fitH);
    // Truncating keeps the photo from exceeding the cell. A very thin picture can vanish: 5000x10
    // in a 400x400 cell has s = 0.08 and a height of 0.8, which becomes 0 and counts as
    // unreadable.
    const int tw = int(std::trunc(s * w));
    const int th = int(std::trunc(s * h));
    if (tw < 1 || th < 1)
        return {};
    // Decoded straight at the drawn size: JPEG shrinks while decoding, so a
    // large photo is never held at full size.
    DecodedImage cell;
    if (!decodeTo(*reader, uint32_t(tw), uint32_t(th), cell))
        return {};
    if (turn)
        cell = codecs::applyTransform(cell, codecs::kRotate90);
    *turned = turn;
    return cell;
}

// The two sides are scaled independently, so the frame's own proportions are not kept. turned must
// be the flag LoadGridCellImage returned for the same cell.
DecodedImage LoadGridFrameImage(const std::string &path, int cellWidth, int cellHeight, bool turned)
{
    auto reader = codecs::openImageReader(path);
    if (!reader)
        return {};
    // Stretched in its stored orientation to the size that fills the cell
    // once turned.
    const uint32_t width = uint32_t(turned ? cellHeight : cellWidth);
    const uint32_t height = uint32_t(turned ? cellWidth : cellHeight);
    DecodedImage frame;
    if (!decodeTo(*reader, width, height, frame))
        return {};
    // For a turned 600x400 cell the frame was decoded at 400x600 and becomes 600x400 here, the
    // exact size GridComposer requires before it blends.
    if (turned)
        frame = codecs::applyTransform(frame, codecs::kRotate90);
    return frame;
}

// The number of output paths sets the number of pages; a page for which no photos remain is saved
// white.
GridResult GridComposer(const GridJobParams &p)
{
    const auto start = Clock::now();
    // A zero count would divide by zero, and margins wider than the page
    // leave no cell to draw into.
    if (p.rows < 1 || p.columns < 1)
        return failed("Invalid grid: rows and columns must be at least 1", start);
    // Whole-pixel cells: a page 1000 wide with margins of 10 and three columns gives 980 / 3 =
    // 326, and the 2 pixels left over widen the right edge.
    const int cellWidth = (p.pageWidth - p.marginLeft - p.marginRight) / p.columns;
    const int cellHeight = (p.pageHeight - p.marginTop - p.marginBottom) / p.rows;
    // Negative margins would place cells outside the page.
    if (!imageDimensionsAcceptable(p.pageWidth, p.pageHeight) || cellWidth < 1 || cellHeight < 1 || p.marginLeft < 0
        || p.marginRight < 0 || p.marginTop < 0 || p.marginBottom < 0)
        return failed("Invalid page layout: the margins leave no room for cells", start);
    const bool cellPortrait = cellHeight > cellWidth;
    const bool cellLandscape = cellHeight < cellWidth;
    hostLog(LogTag::DebugCpp,
            "GridComposer - %zu images, %dx%d grid, page %dx%d, cell %dx%d, cellPortrait=%d, cellLandscape=%d",
            p.imagePaths.size(), p.rows, p.columns, p.pageWidth, p.pageHeight, cellWidth, cellHeight,
            cellPortrait ? 1 : 0, cellLandscape ? 1 : 0);

    GridResult result;
    result.degraded = true;
    result.road = GridRoad::BuiltIn;
    std::string firstFailure;
    // 64 bits, since the product of two 32-bit counts may not fit in 32.
    const int64_t perPage = int64_t(p.rows) * p.columns;
    int64_t loadMs = 0;
    int64_t composeMs = 0;
    size_t loaded = 0;
    std::vector<uint8_t> page;

    // Page by page, so only one page's cells are held at a time: a job of a
    // few hundred cells at print resolution would not fit in memory at once.
    for (size_t pageIndex = 0; pageIndex < p.outputPaths.size(); ++pageIndex) {
        const int64_t first = int64_t(pageIndex) * perPage;
        // With 5 photos and 4 cells per page, page 0 takes 0 to 3 and page 1 takes photo 4. For a
        // third page first is 8 and last is 5, so both loops below run zero times.
        const int64_t last = std::min<int64_t>(first + perPage, int64_t(p.imagePaths.size()));

        auto loadStart = Clock::now();
        std::vector<DecodedImage> cells;
        std::vector<DecodedImage> frames;
        for (int64_t i = first; i < last; ++i) {
            bool turned = false;
            const std::string &path = p.imagePaths[size_t(i)];
            DecodedImage cell = LoadGridCellImage(path, cellWidth, cellHeight, cellLandscape, cellPortrait, &turned);
            if (cell.width == 0 && firstFailure.empty())
                firstFailure = "Failed to load image " + std::to_string(i) + ": " + path;
            DecodedImage frame;
            // A photo that failed gets no frame either: its cell stays white.
            if (cell.width > 0 && size_t(i) < p.framePaths.size() && !p.framePaths[size_t(i)].empty())
                frame = LoadGridFrameImage(p.framePaths[size_t(i)], cellWidth, cellHeight, turned);
            // Both lists grow for every photo, even a failed one, so that the slot number finds
            // the right entry in each.
            cells.push_back(std::move(cell));
            frames.push_back(std::move(frame));
            if (++loaded % 10 == 0)
                hostLog(LogTag::DebugCpp, "Loaded %zu/%zu images...", loaded, p.imagePaths.size());
        }
        loadMs += msSince(loadStart);

        auto composeStart = Clock::now();
        // Wipes the previous page as well, as the buffer is reused.
        page.assign(size_t(p.pageWidth) * p.pageHeight * 4, 255);
        for (int64_t i = first; i < last; ++i) {
            // Slots fill row by row: with three columns, slot 4 is the second cell of the second
            // row.
            const int64_t slot = i - first;
            const int x0 = p.marginLeft + int(slot % p.columns) * cellWidth;
            const int y0 = p.marginTop + int(slot / p.columns) * cellHeight;
            const DecodedImage &cell = cells[size_t(slot)];
            if (cell.width == 0)
                continue;
            placePhoto(page, p.pageWidth, cell, x0, y0, cellWidth, cellHeight);
            const DecodedImage &frame = frames[size_t(slot)];
            // An absent or unreadable frame has width 0 and fails this test too, because a cell is
            // at least 1 pixel wide.
            if (frame.width == uint32_t(cellWidth) && frame.height == uint32_t(cellHeight))
                blendOver(page, p.pageWidth, frame, 0, 0, x0, y0, cellWidth, cellHeight);
        }
        // The encoder stands first in the condition, so each page is written even after an earlier
        // failure; only the message depends on firstFailure. Quality goes in as a fraction: 95
        // becomes 0.95.
        if (!codecs::EncodeRgbaJpegFile(page.data(), p.pageWidth, p.pageHeight, p.outputPaths[pageIndex],
                                        p.jpegQuality / 100.0, 0)
            && firstFailure.empty())
            firstFailure = "Failed to save page " + std::to_string(pageIndex + 1) + ": " + p.outputPaths[pageIndex];
        composeMs += msSince(composeStart);
    }

    result.loadTimeMs = int32_t(loadMs);
    result.composeTimeMs = int32_t(composeMs);
    result.totalTimeMs = msSince(start);
    hostLog(LogTag::DebugCpp, "Loaded %zu images in %lldms", loaded, (long long)loadMs);
    hostLog(LogTag::DebugCpp, "Created %zu grid pages in %lldms", p.outputPaths.size(), (long long)composeMs);
    hostLog(LogTag::DebugCpp, "TOTAL GridComposer: %dms", result.totalTimeMs);
    // A missing photo or page is a failed job: the app would otherwise
    // print, count and charge pages with empty cells.
    result.success = firstFailure.empty();
    result.errorMessage = firstFailure;
    return result;
}

} // namespace tv::host
