// Pre-rendering one print order: 200 cells of an A4 page at 300 dpi in a
// 2 x 2 grid (1222 x 1736 px each) from 50 photos of 24 megapixels, each
// photo in four placements, through PrintService::runBounded against the
// real host in this process. Three runs: cold (no compressed copies, no
// cells), warm (the compressed copies exist, the cells do not) and cached
// (every cell exists).
//
// The floor, measured in the same run: libjpeg-turbo decodes each photo
// once at the smallest DCT scale whose long side covers 2560 px, then each
// of its four cells is cut out, resized and encoded; on preRenderConcurrency
// threads, and for comparison on every core.
//
// Targets: warm within 2x the floor, cold within 3.5x, cached within 0.05x,
// and no "[UI_STALL]" line while the app works.
//
// The photos are made once with libjpeg-turbo into TV_BENCH_CACHE (else
// tessavora-bench/prerender_50 in the user's cache folder) and reused. Run
// by hand: bin/bench/pre_render_bench.

#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/log.h"
#include "app/core/ui_stall_monitor.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"

#include "bench/app/bench_photos.h"
#include "support/await_task.h"
#include "support/host_harness.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 50;
constexpr int kPlacements = 4;
constexpr int kPhotoWidth = bench::kBenchPhotoWidth;
constexpr int kPhotoHeight = bench::kBenchPhotoHeight;
// A4 at 300 dpi less 1.5 mm margins, halved.
constexpr int kCellWidth = 1222;
constexpr int kCellHeight = 1736;
constexpr int kQuality = 95;
constexpr int kFloorEdge = 2560;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString photoFolder()
{
    if (const char *folder = std::getenv("TV_BENCH_CACHE"); folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/tessavora-bench/prerender_50"_s;
}

// The floor's work for one photo: one DCT-scaled decode, then per cell a
// cover crop (the photo lies across the portrait cell, so the crop is the
// cell turned), a smooth resize, a quarter turn and a JPEG encode.
bool floorPhoto(const QString &path)
{
    const std::vector<uint8_t> jpeg = bench::readBytes(path);
    tjhandle dec = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(dec, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colorspace) != 0) {
        tjDestroy(dec);
        return false;
    }
    int n = 0;
    tjscalingfactor *factors = tjGetScalingFactors(&n);
    tjscalingfactor best {1, 1};
    int bestLong = std::max(width, height);
    for (int i = 0; i < n; ++i) {
        const int side = TJSCALED(std::max(width, height), factors[i]);
        if (side >= kFloorEdge && side < bestLong) {
            best = factors[i];
            bestLong = side;
        }
    }
    const int w = TJSCALED(width, best);
    const int h = TJSCALED(height, best);
    QImage decoded(w, h, QImage::Format_RGBX8888);
    const bool ok
        = tjDecompress2(dec, jpeg.data(), jpeg.size(), decoded.bits(), w, int(decoded.bytesPerLine()), h, TJPF_RGBX, 0)
        == 0;
    tjDestroy(dec);
    if (!ok)
        return false;
    tjhandle enc = tjInitCompress();
    for (int p = 0; p < kPlacements; ++p) {
        const double aspect = double(kCellHeight) / kCellWidth;
        const double zoom = 1.0 + 0.1 * p;
        const int cropW = int(std::min<double>(w, h * aspect) / zoom);
        const int cropH = int(cropW / aspect);
        const QImage cell = decoded.copy((w - cropW) / 2, (h - cropH) / 2, cropW, cropH)
                                .scaled(kCellHeight, kCellWidth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .transformed(QTransform().rotate(90));
        unsigned char *out = nullptr;
        unsigned long size = 0;
        tjCompress2(enc, cell.constBits(), cell.width(), int(cell.bytesPerLine()), cell.height(), TJPF_RGBX, &out,
                    &size, TJSAMP_444, kQuality, 0);
        tjFree(out);
    }
    tjDestroy(enc);
    return true;
}

double floorMs(const QStringList &paths, int threads)
{
    const auto start = Clock::now();
    std::atomic<int> next {0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < int(paths.size()); i = next++)
                floorPhoto(paths[i]);
        });
    for (std::thread &thread : pool)
        thread.join();
    return msSince(start);
}

ImageItem placed(const QString &path, int photo, int placement)
{
    ImageItem::Fields f;
    f.id = u"photo_"_s + QString::number(photo) + u'_' + QString::number(placement);
    f.path = path;
    f.orientation = ImageOrientation::landscape;
    f.dimensions = QSizeF(kPhotoWidth, kPhotoHeight);
    f.zoom = 1.0 + 0.1 * placement;
    if (placement == 1)
        f.panOffset = QPointF(40, -20);
    if (placement == 2)
        f.rotation = 3.5;
    f.cropFrameSize = QSizeF(kCellHeight / 4.0, kCellWidth / 4.0);
    return ImageItem(std::move(f));
}

std::vector<PreRenderInputs> order(const QStringList &paths)
{
    const QString folder = PrintService::preRenderCacheFolder();
    std::vector<PreRenderInputs> cells;
    for (int i = 0; i < int(paths.size()); ++i) {
        for (int p = 0; p < kPlacements; ++p) {
            PreRenderInputs in;
            in.item = placed(paths[i], i, p);
            in.index = int(cells.size());
            in.cellWidth = kCellWidth;
            in.cellHeight = kCellHeight;
            if (p == 3)
                in.effects = EffectValues().withValue(EffectType::stroke, 0.6).withValue(EffectType::brightness, 0.55);
            in.quarterTurn = true; // landscape photos in portrait cells
            in.jpegQuality = kQuality;
            in.runFolder = folder;
            in.cacheFile = PrintService::preRenderCacheFile(
                folder,
                PrintService::preRenderKey(in.cellHeight, in.cellWidth, in.effects, in.framePath, in.item, in.gamma,
                                           in.jpegQuality, in.style, in.quarterTurn, in.strokeFit));
            cells.push_back(std::move(in));
        }
    }
    return cells;
}

double runOrder(PrintService &service, const std::vector<PreRenderInputs> &cells, int &rendered)
{
    std::vector<PrintService::PreRenderJob> jobs;
    std::vector<int> keys;
    QStringList photos;
    for (const PreRenderInputs &in : cells) {
        jobs.push_back([&service, in] { return service.preRenderTask(in); });
        keys.push_back(in.index);
        photos.push_back(in.item.path());
    }
    // Watches only the app's work, not the bench's own clearing between runs.
    UiStallMonitor monitor;
    monitor.start();
    const auto start = Clock::now();
    // As page building runs them, with the photos the cells read.
    auto outcomes = tv::testing::awaitTask(
        service.runBounded(std::move(jobs), std::move(keys), {}, int(cells.size()), {}, photos), 30 * 60 * 1000);
    const double ms = msSince(start);
    monitor.stop();
    rendered = 0;
    if (outcomes)
        for (const auto &[index, outcome] : *outcomes)
            rendered += outcome.temporary ? 1 : 0;
    return ms;
}

int strayFiles(const QStringList &roots)
{
    int stray = 0;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.endsWith(u".jpg"_s)) {
                std::printf("  stray file: %s\n", qPrintable(file));
                ++stray;
            }
        }
    }
    return stray;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fresh private folders: the cold run finds no copies and no cells.
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    QStringList paths;
    QDir().mkpath(photoFolder());
    // TV_BENCH_PHOTOS: fewer photos for a quick look while profiling.
    const int photos = std::clamp(qEnvironmentVariableIntValue("TV_BENCH_PHOTOS"), 0, kPhotos);
    for (int i = 0; i < (photos > 0 ? photos : kPhotos); ++i)
        paths << photoFolder() + u"/photo_"_s + QString::number(i) + u".jpg"_s;
    if (!bench::ensurePhotos(paths)) {
        std::printf("could not make the photos in %s\n", qPrintable(photoFolder()));
        return 1;
    }
    for (const QString &path : paths)
        bench::readBytes(path); // into the page cache

    tv::testing::HostHarness host;
    PrintSourceCache::Options options;
    options.messenger = host.messenger();
    PrintSourceCache sources(options);
    StylePresetService styles;
    PrintService service(sources, styles);
    const int concurrency = service.preRenderConcurrency();
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

    const double floor = floorMs(paths, concurrency);
    const double floorAll = floorMs(paths, cores);

    int stalls = 0;
    LogSink previous = setLogSink([&](const QString &line) {
        if (line.contains(u"[UI_STALL]"_s)) {
            ++stalls;
            std::printf("  %s\n", qPrintable(line));
        }
    });
    const std::vector<PreRenderInputs> cells = order(paths);
    int renderedCold = 0, renderedWarm = 0, renderedCached = 0;
    const double cold = runOrder(service, cells, renderedCold);
    for (const QString &name : QDir(PrintService::preRenderCacheFolder()).entryList(QDir::Files))
        QFile::remove(PrintService::preRenderCacheFolder() + u'/' + name);
    const double warm = runOrder(service, cells, renderedWarm);
    const double cached = runOrder(service, cells, renderedCached);
    setLogSink(previous);

    std::printf("pre-render %d cells %dx%d from %d photos of %dx%d, %d at once (%d cores)\n", int(cells.size()),
                kCellWidth, kCellHeight, int(paths.size()), kPhotoWidth, kPhotoHeight, concurrency, cores);
    std::printf("  floor (libjpeg-turbo, %d threads): %8.0f ms\n", concurrency, floor);
    std::printf("  floor (every core, %d threads):    %8.0f ms\n", cores, floorAll);
    auto line = [&](const char *name, double ms, double target, int rendered) {
        const double ratio = ms / floor;
        std::printf("  %-8s %8.0f ms  %5.2fx floor (target %.2fx)  %s  cells %d\n", name, ms, ratio, target,
                    ratio <= target ? "PASS" : "FAIL", rendered);
        return ratio <= target;
    };
    bool ok = line("cold", cold, 3.5, renderedCold);
    ok = line("warm", warm, 2.0, renderedWarm) && ok;
    ok = line("cached", cached, 0.05, renderedCached) && ok;
    const int stray = strayFiles({temp.path()});
    std::printf("  [UI_STALL] lines: %d, stray files: %d\n", stalls, stray);
    ok = ok && stalls == 0 && stray == 0 && renderedCold == int(cells.size());
    return ok ? 0 : 1;
}
