// Composer speed against this machine's own floor, in one run. Two jobs from
// generated 24-megapixel photos, each at 300, 450 and 600 dpi, through one
// `loomcell --server`: the job first cold, then the same job again warm.
//   - 8 pages: 48 cells (24 photos, two copies each, half of them with colour
//     effects) on A4 pages of 2 x 3 magnets of 7.5 x 10 cm, with cut lines;
//   - 1 page: 48 cells (12 photos, four copies each, half with effects) on
//     one A4 page of 6 x 8 magnets.
// Floors, with libjpeg-turbo alone on the same cores: cold = decoding the
// photos at the scale the cells need and encoding the pages; warm = encoding
// the pages (a warm job still encodes every page). Both tables are measured
// on every core the bench may use and then again on two of them, the floors
// too. Targets: cold within 1.5x of its floor, warm within 1.3x of its own.
//
// Usage: loomcell_bench [data folder [runs [two cores]]]
//   photos are generated once and kept in the data folder; each figure is
//   the best of `runs` (default 3), each run with a new server, since on a
//   machine shared with other work a single run measures the neighbours as
//   much as the composer; `two cores` is a list such as "0,1" (default: the
//   first two the bench may use).

#include "composer_process.h"
#include "grid_config_writer.h"
#include "test_images.h"

#include "support/fixtures.h"

#include <sched.h>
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
#include <sstream>
#include <thread>
#include <vector>

using namespace loomcell;
using namespace loomcell::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhotos = 24;
constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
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

cpu_set_t currentCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

// Threads created after this call, and processes started from this thread,
// inherit the set: the floor's threads and the composer server alike.
void useCores(const cpu_set_t &set)
{
    sched_setaffinity(0, sizeof set, &set);
}

std::string coreList(const cpu_set_t &set)
{
    std::string text;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

// Runs the tasks on as many threads as there are cores to run on; returns
// the wall time.
double runOnAllCores(const std::vector<std::function<void()>> &tasks)
{
    cpu_set_t set = currentCores();
    const int n = std::max(1, CPU_COUNT(&set));
    std::atomic<size_t> next {0};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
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

struct Layout
{
    const char *name;
    int rows;
    int cols;
    double aspect; // 0: the cell fills its slot
    int photos;
    int copies;
    bool cutGrid;
};

constexpr Layout kEightPages {"8 pages", 3, 2, 0.75, 24, 2, true};
constexpr Layout kOnePage {"1 page", 8, 6, 0, 12, 4, false};

struct Figures
{
    double cold = 0;
    double warm = 0;
    double coldFloor = 0;
    double warmFloor = 0;
    int pages = 0;
    int denom = 1;
};

// One job of the layout at dpi, best of `runs`; false when the composer
// failed.
bool measure(const Layout &layout, int dpi, const std::vector<std::string> &photos, const std::string &dir, int runs,
             Figures &f)
{
    auto px = [dpi](double mm) { return int(std::lround(mm / 25.4 * dpi)); };
    GridJobFixture fixture;
    fixture.pageWidth = px(210);
    fixture.pageHeight = px(297);
    fixture.marginLeft = fixture.marginRight = fixture.marginTop = fixture.marginBottom = px(1.5);
    fixture.rows = layout.rows;
    fixture.columns = layout.cols;
    fixture.magnetAspectRatio = layout.aspect;
    fixture.dpi = dpi;
    fixture.jpegQuality = kQuality;
    fixture.showCutGrid = layout.cutGrid;
    const int cells = layout.photos * layout.copies;
    for (int i = 0; i < cells; ++i) {
        const int photo = i / layout.copies;
        fixture.imagePaths.push_back(photos[size_t(photo)]);
        ImageEffects e;
        if (photo % 2 == 0) {
            e.brightness = 0.55f;
            e.contrast = 0.2f;
            e.saturation = 0.6f;
        }
        fixture.effects.push_back(e);
    }
    const int perPage = layout.rows * layout.cols;
    f.pages = (cells + perPage - 1) / perPage;
    const std::string tag = std::to_string(perPage) + "_" + std::to_string(dpi);
    for (int p = 0; p < f.pages; ++p)
        fixture.outputPaths.push_back(dir + "/page_" + tag + "_" + std::to_string(p) + ".jpg");
    std::string config = dir + "/job_" + tag + ".txt";
    writeGridConfig(config, fixture);

    // The app removes a job's outputs before it starts it (its page cache
    // shares their data), so the composer always writes new files; pages
    // truncated and written again would measure the file system's flush on
    // close of a truncated file instead, a path the app never takes.
    auto removeOutputs = [&] {
        for (const std::string &p : fixture.outputPaths)
            std::filesystem::remove(p);
    };
    // The floor decodes photos it holds in memory; the composer reads them,
    // from the page cache when they are in it, as after an import. A machine
    // may page out files nobody read for a while (the one these figures were
    // first taken on does), so each cold job starts with the photos read
    // once, not with part of them on disk.
    auto readPhotos = [&] {
        for (int i = 0; i < layout.photos; ++i)
            tv::testing::readFile(photos[size_t(i)]);
    };
    // One cold and one warm job in a new server.
    auto composeOnce = [&](double &cold, double &warm) {
        ComposerServer server;
        std::string reply;
        removeOutputs();
        readPhotos();
        auto t0 = Clock::now();
        server.send(config + "\n");
        bool coldOk = server.readReply(reply) && reply == "DONE 1";
        auto t1 = Clock::now();
        removeOutputs();
        auto t2 = Clock::now();
        server.send(config + "\n");
        bool warmOk = server.readReply(reply) && reply == "DONE 1";
        auto t3 = Clock::now();
        server.finish();
        if (!coldOk || !warmOk) {
            std::fprintf(stderr, "composer failed:\n%s\n", server.errorText().c_str());
            return false;
        }
        cold = seconds(t0, t1);
        warm = seconds(t2, t3);
        return true;
    };
    if (!composeOnce(f.cold, f.warm))
        return false;

    // The floors: the same photos decoded at the cells' scale, the same pages
    // encoded; nothing else.
    int slotW = (fixture.pageWidth - 2 * fixture.marginLeft) / layout.cols;
    int slotH = (fixture.pageHeight - 2 * fixture.marginTop) / layout.rows;
    int cellW = slotW, cellH = slotH;
    if (layout.aspect > 0) {
        if (double(slotW) / slotH > layout.aspect)
            cellW = int(slotH * layout.aspect);
        else
            cellH = int(slotW / layout.aspect);
    }
    tjscalingfactor sf = scaleFor(cellW, cellH);
    f.denom = sf.denom;
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < layout.photos; ++i)
        files.push_back(tv::testing::readFile(photos[size_t(i)]));
    std::vector<RgbaBitmap> pagePixels;
    for (const std::string &p : fixture.outputPaths)
        pagePixels.push_back(readJpeg(p));
    std::vector<std::function<void()>> decodes, encodes;
    for (auto &file : files)
        decodes.push_back([&file, sf] {
            tjhandle tj = tjInitDecompress();
            int w = TJSCALED(kPhotoWidth, sf), h = TJSCALED(kPhotoHeight, sf);
            std::vector<uint8_t> out(size_t(w) * h * 4);
            tjDecompress2(tj, file.data(), file.size(), out.data(), w, 0, h, TJPF_RGBA, 0);
            tjDestroy(tj);
        });
    for (auto &page : pagePixels)
        encodes.push_back([&page] {
            tjhandle tj = tjInitCompress();
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(tj, page.pixels(), page.width(), 0, page.height(), TJPF_RGBA, &jpeg, &size, TJSAMP_444,
                        kQuality, 0);
            tjFree(jpeg);
            tjDestroy(tj);
        });
    std::vector<std::function<void()>> coldTasks = decodes;
    coldTasks.insert(coldTasks.end(), encodes.begin(), encodes.end());
    f.coldFloor = runOnAllCores(coldTasks);
    f.warmFloor = runOnAllCores(encodes);
    for (int run = 1; run < runs; ++run) {
        double c = 0, w = 0;
        if (!composeOnce(c, w))
            return false;
        f.cold = std::min(f.cold, c);
        f.warm = std::min(f.warm, w);
        f.coldFloor = std::min(f.coldFloor, runOnAllCores(coldTasks));
        f.warmFloor = std::min(f.warmFloor, runOnAllCores(encodes));
    }
    return true;
}

bool table(const Layout &layout, const std::vector<std::string> &photos, const std::string &dir, int runs)
{
    cpu_set_t set = currentCores();
    std::printf("%s, %d cells, cores %s\n", layout.name, layout.photos * layout.copies, coreList(set).c_str());
    std::printf("%4s %5s | %7s %7s | %7s %7s | %10s %10s %9s\n", "dpi", "pages", "cold s", "floor s", "warm s",
                "floor s", "cold/floor", "warm/floor", "cold/warm");
    for (int dpi : {300, 450, 600}) {
        Figures f;
        if (!measure(layout, dpi, photos, dir, runs, f))
            return false;
        std::printf("%4d %5d | %7.3f %7.3f | %7.3f %7.3f | %9.2fx %9.2fx %8.2fx   (decode 1/%d)\n", dpi, f.pages,
                    f.cold, f.coldFloor, f.warm, f.warmFloor, f.cold / f.coldFloor, f.warm / f.warmFloor,
                    f.cold / f.warm, f.denom);
        std::fflush(stdout);
    }
    std::printf("\n");
    return true;
}

// The cores of a list such as "0,1"; the first two of `from` when empty.
cpu_set_t twoCores(const std::string &list, const cpu_set_t &from)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (!list.empty()) {
        std::stringstream in(list);
        for (std::string core; std::getline(in, core, ',');)
            CPU_SET(std::atoi(core.c_str()), &set);
        return set;
    }
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &from)) {
            CPU_SET(c, &set);
            ++n;
        }
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "loomcell-bench").string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::filesystem::create_directories(dir);
    std::printf("generating photos in %s ...\n", dir.c_str());
    std::vector<std::string> photos = ensurePhotos(dir);
    std::printf("best of %d runs; targets: cold/floor <= 1.5, warm/floor <= 1.3\n\n", runs);

    const cpu_set_t all = currentCores();
    for (const cpu_set_t &cores : {all, twoCores(argc > 3 ? argv[3] : "", all)}) {
        useCores(cores);
        for (const Layout &layout : {kEightPages, kOnePage})
            if (!table(layout, photos, dir, runs))
                return 1;
    }
    return 0;
}
