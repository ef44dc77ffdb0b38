// Pages must not change when the way they are scheduled changes: how many
// workers run, whether cells are rendered ahead of their page, whether they
// come from the cross-job cache. Each row composes one job and compares the
// bytes of every page file, whatever the number of workers, with a checksum,
// and the decoded pixels with a checksum recorded before the cells of one
// page were rendered in parallel (that is, with one worker per page building
// its own cells in slot order) and before pages were encoded in bands with
// restart markers: the files changed then, the pictures did not.
//
// The photos are generated here and written by libjpeg-turbo and stb, so the
// checksums hold on this toolchain (Debian 12: libjpeg-turbo 2.1, GCC 12). To
// record them again after a deliberate change of the pixels or the file
// layout, run the test and take the "got" values it prints for each row.

#include "cell_cache.h"
#include "composer_state.h"
#include "grid_job.h"
#include "test_images.h"

#include "support/fixtures.h"
#include "support/test_env.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace loomcell {
namespace {

using namespace loomcell::testing;

// FNV-1a over the whole file.
uint64_t fileChecksum(const std::string &path)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : tv::testing::readFile(path)) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// FNV-1a over the decoded pixels: pages encoded another way (in bands with
// restart markers) keep these when they decode to the same picture.
uint64_t pixelChecksum(const std::string &path)
{
    const RgbaBitmap image = readJpeg(path);
    uint64_t h = 14695981039346656037ull;
    if (image.empty())
        return h;
    for (size_t i = 0; i < image.sizeInBytes(); ++i) {
        h ^= image.pixels()[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v)
{
    char text[19];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// Detail everywhere (gradients, a checker, a diagonal), different per seed,
// so resizing, effects and encoding all have something to change.
RgbaBitmap texture(int w, int h, int seed)
{
    return makeBitmap(w, h, [=](int x, int y) {
        uint8_t checker = ((x / (7 + seed)) + (y / (5 + seed))) % 2 ? 40 : 0;
        return Rgba {uint8_t((x * 255 / w + checker + 30 * seed) % 256), uint8_t((y * 255 / h + seed * 50) % 256),
                     uint8_t(((x + y) * 3 + checker) % 256), 255};
    });
}

// A frame with an opaque border, a soft band and a clear middle.
RgbaBitmap framePicture(int w, int h)
{
    return makeBitmap(w, h, [=](int x, int y) {
        int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
        uint8_t a = edge < 6 ? 255 : edge < 20 ? uint8_t(255 - (edge - 6) * 18) : 0;
        return Rgba {uint8_t(200 - edge), 30, uint8_t(edge * 4), a};
    });
}

class PageChecksums : public ::testing::Test
{
protected:
    void SetUp() override
    {
        composerState().imageTrace = false;
        landscape = jpeg("landscape", texture(320, 240, 0));
        portrait = jpeg("portrait", texture(200, 300, 1));
        square = jpeg("square", texture(256, 256, 2));
        large = jpeg("large", texture(1600, 1200, 3)); // decoded at a fraction of its size
        png = dir + "/flat.png";
        ASSERT_TRUE(writePng(png, texture(180, 240, 4)));
        tv::testing::JpegFixture turnedByTag;
        turnedByTag.width = 300;
        turnedByTag.height = 200;
        turnedByTag.orientation = 6;
        exifTurned = dir + "/exif6.jpg";
        ASSERT_TRUE(tv::testing::writeJpegFixture(exifTurned, turnedByTag));
        frame = dir + "/frame.png";
        ASSERT_TRUE(writePng(frame, framePicture(240, 180))); // landscape: turned for portrait cells
    }
    void TearDown() override
    {
        composerState().imageTrace = true;
        composerState().cellCacheBudget = 0;
        cellCache().evict(0);
    }

    std::string jpeg(const std::string &name, const RgbaBitmap &image)
    {
        std::string path = dir + "/" + name + ".jpg";
        EXPECT_TRUE(writeJpeg(path, image, 92));
        return path;
    }

    GridConfig job(int pages)
    {
        GridConfig c;
        c.settings.pageWidth = 360;
        c.settings.pageHeight = 480;
        c.settings.marginLeft = c.settings.marginRight = 6;
        c.settings.marginTop = c.settings.marginBottom = 8;
        for (int p = 0; p < pages; ++p)
            c.outputs.push_back(dir + "/page" + std::to_string(p) + ".jpg");
        return c;
    }

    std::vector<uint64_t> compose(GridConfig config, int threads, std::vector<uint64_t> *pixels = nullptr)
    {
        config.settings.threads = threads;
        EXPECT_TRUE(CreateGridPages(config));
        std::vector<uint64_t> sums;
        for (const std::string &p : config.outputs) {
            sums.push_back(fileChecksum(p));
            if (pixels)
                pixels->push_back(pixelChecksum(p));
        }
        return sums;
    }

    std::string dir = tv::testing::makeTempDir("sums");
    std::string landscape, portrait, square, large, png, exifTurned, frame;
};

ImageEffects effects(const std::function<void(ImageEffects &)> &set)
{
    ImageEffects e;
    set(e);
    return e;
}

TEST_F(PageChecksums, PagesStayByteForByteTheSame)
{
    struct Row
    {
        const char *tag;
        std::function<GridConfig()> make;
        std::vector<uint64_t> expected;
        std::vector<uint64_t> expectedPixels;
    };
    const std::vector<Row> rows = {
        {"photos of every shape, one page",
         [&] {
             GridConfig c = job(1);
             c.images = {landscape, portrait, square, png};
             return c;
         },
         {0x752813cfaf6936a6ull},
         {0xc59b2e60951c7dedull}},
        {"copies over pages narrowed to the magnet, spare pages",
         [&] {
             GridConfig c = job(4);
             c.settings.rows = 3;
             c.settings.magnetAspectRatio = 0.75;
             c.images = {landscape, landscape, portrait, landscape, square,   portrait,
                         landscape, png,       png,      square,    landscape};
             return c;
         },
         {0xc85b68ed05044aafull, 0x56cf7b2d9c86c87full, 0xb3ad21b091a88e3dull, 0xb3ad21b091a88e3dull},
         {0x21ce7e44a5c63562ull, 0xcd661e8f9f4421cfull, 0x3e371a833c46ff25ull, 0x3e371a833c46ff25ull}},
        {"colour effects, each photo its own",
         [&] {
             GridConfig c = job(2);
             c.settings.rows = 2;
             c.settings.cols = 3;
             c.images = {landscape, landscape, portrait, square, png, large, landscape, portrait};
             c.effects = {
                 effects([](ImageEffects &e) { e.exposure = 0.9f; }),
                 effects([](ImageEffects &e) {
                     e.exposure = 0.2f;
                     e.contrast = 0.6f;
                     e.brightness = 0.58f;
                 }),
                 effects([](ImageEffects &e) {
                     e.saturation = 0;
                     e.grayscale = 0.5f;
                 }),
                 effects([](ImageEffects &e) {
                     e.temperature = 0.7f;
                     e.wbTint = -0.4f;
                     e.shadow = 0.3f;
                     e.highlight = -0.2f;
                 }),
                 effects([](ImageEffects &e) { e.sharpness = 0.8f; }),
                 effects([](ImageEffects &e) {
                     e.gamma = 1.8f;
                     e.saturation = 0.8f;
                 }),
                 ImageEffects {}, // a default record still counts as a record
             };
             return c;
         },
         {0x107ef568d0a2fbd5ull, 0xeb461e6ae6937bcdull},
         {0x99e893939cd5064dull, 0xfdb5f2238cf4ff7cull}},
        {"frames with gamma beneath them, strokes and a zoomed window",
         [&] {
             GridConfig c = job(2);
             c.settings.rows = 2;
             c.settings.cols = 2;
             c.images = {landscape, portrait, square, png, large, landscape};
             c.frames = {frame, "", frame, frame, "", frame};
             c.effects = {
                 effects([](ImageEffects &e) { e.gamma = 2.0f; }),
                 effects([](ImageEffects &e) {
                     e.stroke = 0.4f;
                     e.strokeColor = 0x00FF2010u;
                 }),
                 effects([](ImageEffects &e) {
                     e.stroke = 0.6f;
                     e.strokeExternal = false;
                     e.gamma = 0.6f;
                 }),
                 effects([](ImageEffects &e) {
                     e.stroke = 0.3f;
                     e.strokeFit = false;
                     e.strokeColor = 0xFF102030u;
                 }),
                 effects([](ImageEffects &e) {
                     e.scale = 1.6f;
                     e.offsetX = 12;
                     e.offsetY = -8;
                     e.viewportWidth = 150;
                     e.viewportHeight = 200;
                 }),
                 effects([](ImageEffects &e) {
                     e.scale = 0.7f;
                     e.viewportWidth = 150;
                     e.viewportHeight = 200;
                     e.contrast = -0.3f;
                 }),
             };
             return c;
         },
         {0x6ca3a2d8ffd28238ull, 0x4f033cb67ca1ad77ull},
         {0x4c1dd1b331d5525bull, 0x4a1178096ec8d944ull}},
        {"cut grid in black at 600 dpi, 4:2:0 at quality 90",
         [&] {
             GridConfig c = job(1);
             c.settings.rows = 3;
             c.settings.cols = 3;
             c.settings.showCutGrid = true;
             c.settings.dpi = 600;
             c.settings.cutGridWidthMm = 0.5;
             c.settings.cutGridColor = "black";
             c.settings.jpegQuality = 90;
             c.images = {landscape, portrait, square, png, large, exifTurned, landscape, portrait, square};
             return c;
         },
         {0xfd9f74c4699ca26dull},
         {0x07f17136d7a915c8ull}},
        {"quality 97, where the encoder takes its accurate transform",
         [&] {
             GridConfig c = job(1);
             c.settings.jpegQuality = 97;
             c.settings.showCutGrid = true;
             c.images = {large, portrait, png, landscape};
             c.frames = {frame, "", "", frame};
             return c;
         },
         {0x6232a2a64cb80fb0ull},
         {0xab0fbf89b27e1cd7ull}},
        {"landscape page, photos turned by their tag and to their cells",
         [&] {
             GridConfig c = job(2);
             c.settings.pageWidth = 480;
             c.settings.pageHeight = 360;
             c.settings.cols = 3;
             c.settings.magnetAspectRatio = 1.4;
             c.settings.showCutGrid = true;
             c.images = {exifTurned, portrait, large, exifTurned, png, square, exifTurned, exifTurned};
             c.frames = {"", frame, "", "", frame};
             return c;
         },
         {0xcbcc14afb2280af7ull, 0x84bbac31188b608cull},
         {0x91dcd48d7fb8d760ull, 0xd476314e2b4c1508ull}},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const GridConfig config = row.make();
        std::vector<uint64_t> pixels;
        const std::vector<uint64_t> oneWorker = compose(config, 1, &pixels);
        const std::vector<uint64_t> allWorkers = compose(config, 0);
        const std::vector<uint64_t> threeWorkers = compose(config, 3);
        // The same job twice to one server: the second takes every cell from
        // the cache.
        composerState().cellCacheBudget = 64ull << 20;
        const std::vector<uint64_t> cold = compose(config, 0);
        const std::vector<uint64_t> warm = compose(config, 0);
        composerState().cellCacheBudget = 0;
        cellCache().evict(0);

        ASSERT_EQ(oneWorker.size(), row.expected.size());
        ASSERT_EQ(pixels.size(), row.expectedPixels.size());
        for (size_t p = 0; p < row.expected.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            EXPECT_EQ(hex(pixels[p]), hex(row.expectedPixels[p]));
            EXPECT_EQ(hex(oneWorker[p]), hex(row.expected[p]));
            EXPECT_EQ(hex(allWorkers[p]), hex(row.expected[p]));
            EXPECT_EQ(hex(threeWorkers[p]), hex(row.expected[p]));
            EXPECT_EQ(hex(cold[p]), hex(row.expected[p]));
            EXPECT_EQ(hex(warm[p]), hex(row.expected[p]));
        }
    }
}

} // namespace
} // namespace loomcell
