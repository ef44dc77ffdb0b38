// Composer throughput: 48 cells (24 generated 24-megapixel photos, two copies
// each, half of them with colour effects) on A4 pages of 2 x 3 magnets at
// 300, 450 and 600 dpi, through one `loomcell --server`: the first job cold,
// the same job again warm. Beside it the floor of this machine: libjpeg-turbo
// alone decoding those photos at the scale the cells need and encoding those
// pages, on all cores. Targets: cold within 1.5x of the floor, warm at least
// 4x faster than cold.
//
// Usage: loomcell_bench [data folder [runs]]   (photos are generated once and
// kept). Each figure is the best of `runs` (default 3), each run with a new
// server: on a machine shared with other work a single run measures the
// neighbours as much as the composer.

#include "composer_process.h"
#include "grid_config_writer.h"
#include "test_images.h"

#include "support/fixtures.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace loomcell;
using namespace loomcell::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhotos = 24;
constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kRows = 3;
constexpr int kCols = 2;
constexpr double kAspect = 0.75; // 7.5 x 10 cm magnets
constexpr int kQuality = 95;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Camera-like content: smooth light falloff, a few coloured shapes and fine
// sensor-like noise, different for every photo, so entropy coding costs what
// it costs on real photos.
std::vector<uint8_t> photoPixels(int seed)
{
    std::vector<uint8_t> rgb(size_t(kPhotoWidth) * kPhotoHeight * 3);
    std::mt19937 rng(uint32_t(seed) * 7919u + 17u);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double cx = kPhotoWidth * (0.3 + 0.02 * seed), cy = kPhotoHeight * 0.5;
    for (int y = 0; y < kPhotoHeight; ++y) {
        uint8_t *row = &rgb[size_t(y) * kPhotoWidth * 3];
        for (int x = 0; x < kPhotoWidth; ++x) {
            double d = std::hypot(x - cx, y - cy) / kPhotoWidth;
            double base = 200 * std::exp(-2.5 * d * d);
            int stripe = ((x / (40 + seed)) + (y / (55 + seed))) % 2 ? 18 : 0;
            int n = noise(rng);
            row[x * 3 + 0] = uint8_t(std::clamp(int(base) + stripe + n + (seed * 5) % 40, 0, 255));
            row[x * 3 + 1] = uint8_t(std::clamp(int(base * 0.8) + n + (x * 60 / kPhotoWidth), 0, 255));
            row[x * 3 + 2] = uint8_t(std::clamp(int(base * 0.6) - stripe + n + (y * 50 / kPhotoHeight), 0, 255));
        }
    }
    return rgb;
}

std::vector<std::string> ensurePhotos(const std::string &dir)
{
    std::vector<std::string> paths;
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < kPhotos; ++i) {
        std::string path = dir + "/photo_" + std::to_string(i) + ".jpg";
        paths.push_back(path);
        if (std::filesystem::exists(path))
            continue;
        std::vector<uint8_t> rgb = photoPixels(i);
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), kPhotoWidth, 0, kPhotoHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0);
        tv::testing::writeFile(path, std::vector<uint8_t>(jpeg, jpeg + size));
        tjFree(jpeg);
    }
    tjDestroy(tj);
    return paths;
}

// Runs the tasks on every hardware thread; returns the wall time.
double runOnAllCores(const std::vector<std::function<void()>> &tasks)
{
    std::atomic<size_t> next {0};
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < tasks.size();)
                tasks[i]();
        });
    for (auto &t : threads)
        t.join();
    return seconds(start, Clock::now());
}

// The DCT scale the composer decodes a landscape photo at for a portrait
// cell: the smallest 1/8, 1/4, 1/2 still covering the cell.
tjscalingfactor scaleFor(int cellW, int cellH)
{
    // Turned to portrait, the photo is kPhotoHeight wide and kPhotoWidth high.
    double s = std::max(double(cellW) / kPhotoHeight, double(cellH) / kPhotoWidth);
    for (int denom : {8, 4, 2}) {
        tjscalingfactor sf {1, denom};
        if (TJSCALED(kPhotoHeight, sf) >= std::ceil(kPhotoHeight * s)
            && TJSCALED(kPhotoWidth, sf) >= std::ceil(kPhotoWidth * s))
            return sf;
    }
    return {1, 1};
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "loomcell-bench").string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::filesystem::create_directories(dir);
    std::printf("generating photos in %s ...\n", dir.c_str());
    std::vector<std::string> photos = ensurePhotos(dir);
    std::printf("%u hardware threads\n\n", std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%4s %6s | %8s %7s | %8s %7s | %8s %7s | %10s %10s\n", "dpi", "pages", "cold s", "pg/s", "warm s",
                "pg/s", "floor s", "pg/s", "cold/floor", "cold/warm");

    for (int dpi : {300, 450, 600}) {
        auto px = [dpi](double mm) { return int(std::lround(mm / 25.4 * dpi)); };
        GridJobFixture fixture;
        fixture.pageWidth = px(210);
        fixture.pageHeight = px(297);
        fixture.marginLeft = fixture.marginRight = fixture.marginTop = fixture.marginBottom = px(1.5);
        fixture.rows = kRows;
        fixture.columns = kCols;
        fixture.magnetAspectRatio = kAspect;
        fixture.dpi = dpi;
        fixture.jpegQuality = kQuality;
        fixture.showCutGrid = true;
        for (int i = 0; i < 2 * kPhotos; ++i) {
            fixture.imagePaths.push_back(photos[size_t(i / 2)]);
            ImageEffects e;
            if ((i / 2) % 2 == 0) {
                e.brightness = 0.55f;
                e.contrast = 0.2f;
                e.saturation = 0.6f;
            }
            fixture.effects.push_back(e);
        }
        const int pages = 2 * kPhotos / (kRows * kCols);
        for (int p = 0; p < pages; ++p)
            fixture.outputPaths.push_back(dir + "/page_" + std::to_string(dpi) + "_" + std::to_string(p) + ".jpg");
        std::string config = dir + "/job_" + std::to_string(dpi) + ".txt";
        writeGridConfig(config, fixture);

        // One cold and one warm job in a new server.
        auto composeOnce = [&](double &cold, double &warm) {
            ComposerServer server;
            std::string reply;
            auto t0 = Clock::now();
            server.send(config + "\n");
            bool coldOk = server.readReply(reply) && reply == "DONE 1";
            auto t1 = Clock::now();
            server.send(config + "\n");
            bool warmOk = server.readReply(reply) && reply == "DONE 1";
            auto t2 = Clock::now();
            server.finish();
            if (!coldOk || !warmOk) {
                std::fprintf(stderr, "composer failed:\n%s\n", server.errorText().c_str());
                return false;
            }
            cold = seconds(t0, t1);
            warm = seconds(t1, t2);
            return true;
        };
        double cold = 0, warm = 0;
        if (!composeOnce(cold, warm))
            return 1;

        // The floor: the same photos decoded at the cells' scale, the same
        // pages encoded; nothing else.
        int slotW = (fixture.pageWidth - 2 * fixture.marginLeft) / kCols;
        int slotH = (fixture.pageHeight - 2 * fixture.marginTop) / kRows;
        int cellW = double(slotW) / slotH > kAspect ? int(slotH * kAspect) : slotW;
        int cellH = double(slotW) / slotH > kAspect ? slotH : int(slotW / kAspect);
        tjscalingfactor sf = scaleFor(cellW, cellH);
        std::vector<std::vector<uint8_t>> files;
        for (const std::string &p : photos)
            files.push_back(tv::testing::readFile(p));
        std::vector<RgbaBitmap> pagePixels;
        for (const std::string &p : fixture.outputPaths)
            pagePixels.push_back(readJpeg(p));
        std::vector<std::function<void()>> tasks;
        for (auto &file : files)
            tasks.push_back([&file, sf] {
                tjhandle tj = tjInitDecompress();
                int w = TJSCALED(kPhotoWidth, sf), h = TJSCALED(kPhotoHeight, sf);
                std::vector<uint8_t> out(size_t(w) * h * 4);
                tjDecompress2(tj, file.data(), file.size(), out.data(), w, 0, h, TJPF_RGBA, 0);
                tjDestroy(tj);
            });
        for (auto &page : pagePixels)
            tasks.push_back([&page] {
                tjhandle tj = tjInitCompress();
                unsigned char *jpeg = nullptr;
                unsigned long size = 0;
                tjCompress2(tj, page.pixels(), page.width(), 0, page.height(), TJPF_RGBA, &jpeg, &size, TJSAMP_444,
                            kQuality, 0);
                tjFree(jpeg);
                tjDestroy(tj);
            });
        double floor = runOnAllCores(tasks);
        for (int run = 1; run < runs; ++run) {
            double c = 0, w = 0;
            if (!composeOnce(c, w))
                return 1;
            cold = std::min(cold, c);
            warm = std::min(warm, w);
            floor = std::min(floor, runOnAllCores(tasks));
        }

        std::printf("%4d %6d | %8.3f %7.2f | %8.3f %7.2f | %8.3f %7.2f | %9.2fx %9.2fx   (decode 1/%d)\n", dpi, pages,
                    cold, pages / cold, warm, pages / warm, floor, pages / floor, cold / floor, cold / warm, sf.denom);
    }
    std::printf("\nbest of %d runs; targets: cold/floor <= 1.5, cold/warm >= 4\n", runs);
    return 0;
}
