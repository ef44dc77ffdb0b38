// Background preparation of one print, end to end: 100 photos of 24
// megapixels with 1-3 copies each (every fourth brightened, every tenth
// zoomed) on A4 2 x 2 at 300 dpi, through BackgroundPreparer and
// PrintService against the real host and loomcell in this process. Timed
// from the first scheduleDebounced to the ready result, less the 600 ms
// debounce.
//
// The floor, measured in the same run on every core: libjpeg-turbo decodes
// each photo once at the smallest DCT scale that still covers a cell, and
// encodes every page.
//
// Targets: the first run within 3x the floor; after one photo's brightness
// changes, only the pages that hold it are composed (the page-cache line
// says so), within 2x of their own floor plus the fixed waits of page
// building (the 50 ms before the job and the first 100 ms poll); no
// "[UI_STALL]" line. Run by hand: bin/bench/page_building_bench
// (TV_BENCH_PHOTOS: fewer photos for a quick look).

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/log.h"
#include "app/core/ui_stall_monitor.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "bench/app/bench_photos.h"
#include "support/host_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 100;
constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;
constexpr int kCellWidth = 1222;
constexpr int kCellHeight = 1736;
constexpr int kChangedPhoto = 7;
constexpr double kFixedWaitsMs = 150;

QString photoFolder()
{
    if (const char *folder = std::getenv("TV_BENCH_CACHE"); folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/tessavora-bench/pages_100"_s;
}

int copiesOf(int photo)
{
    return photo % 3 + 1;
}

// One decode of the photo at the smallest DCT scale whose size still
// covers a cell (the landscape photo turned into the portrait cell).
bool decodeForCell(const QString &path)
{
    const std::vector<uint8_t> jpeg = bench::readBytes(path);
    tjhandle dec = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(dec, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colorspace) == 0;
    const double cover = std::max(double(kCellHeight) / width, double(kCellWidth) / height);
    int n = 0;
    tjscalingfactor *factors = tjGetScalingFactors(&n);
    tjscalingfactor best {1, 1};
    for (int i = 0; ok && i < n; ++i) {
        const int w = TJSCALED(width, factors[i]);
        if (w >= std::ceil(cover * width) && w < TJSCALED(width, best))
            best = factors[i];
    }
    const int w = TJSCALED(width, best);
    const int h = TJSCALED(height, best);
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    ok = ok && tjDecompress2(dec, jpeg.data(), jpeg.size(), pixels.data(), w, 0, h, TJPF_RGB, 0) == 0;
    tjDestroy(dec);
    return ok;
}

bool encodePage()
{
    std::vector<uint8_t> page(size_t(kPageWidth) * kPageHeight * 3, 200);
    for (size_t i = 0; i < page.size(); i += 7)
        page[i] = uint8_t(i * 31);
    tjhandle enc = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const bool ok
        = tjCompress2(enc, page.data(), kPageWidth, 0, kPageHeight, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0) == 0;
    tjFree(jpeg);
    tjDestroy(enc);
    return ok;
}

// The decodes and the page encodes, spread over every core.
double floorMs(const QStringList &photos, int pages)
{
    std::atomic<int> next {0};
    const int jobs = int(photos.size()) + pages;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            for (int k = next++; k < jobs; k = next++) {
                if (k < photos.size())
                    decodeForCell(photos[k]);
                else
                    encodePage();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return double(timer.nsecsElapsed()) / 1e6;
}

ImageItem photoItem(const QString &path, int index)
{
    ImageItem::Fields f;
    f.id = u"photo_"_s + QString::number(index);
    f.path = path;
    f.dimensions = QSizeF(bench::kBenchPhotoWidth, bench::kBenchPhotoHeight);
    f.orientation = ImageOrientation::landscape;
    f.duplicateCount = copiesOf(index);
    if (index % 10 == 0)
        f.zoom = 1.2;
    return ImageItem(std::move(f));
}

// From the schedule to the ready result, less the debounce.
double prepareOnce(BackgroundPreparer &preparer, PrintService &service, const std::vector<ImageItem> &photos,
                   const PrintPageSettings &settings)
{
    const QString key = service.renderKey(photos, settings);
    QElapsedTimer timer;
    timer.start();
    preparer.scheduleDebounced(photos, settings);
    while (!preparer.isReadyFor(key) && timer.elapsed() < 30 * 60 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return double(timer.nsecsElapsed()) / 1e6 - 600;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fresh private folders: the first run finds no copies, cells or pages.
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const int count = std::clamp(qEnvironmentVariableIntValue("TV_BENCH_PHOTOS"), 0, kPhotos);
    QStringList paths;
    QDir().mkpath(photoFolder());
    for (int i = 0; i < (count > 0 ? count : kPhotos); ++i)
        paths << photoFolder() + u"/photo_"_s + QString::number(i) + u".jpg"_s;
    if (!bench::ensurePhotos(paths)) {
        std::printf("could not make the photos in %s\n", qPrintable(photoFolder()));
        return 1;
    }
    for (const QString &path : paths)
        bench::readBytes(path); // into the page cache

    tv::testing::HostHarness::Options hostOptions;
    hostOptions.composerPath = TV_COMPOSER_PATH;
    tv::testing::HostHarness host(hostOptions);
    PrintSourceCache::Options sourceOptions;
    sourceOptions.messenger = host.messenger();
    PrintSourceCache sources(sourceOptions);
    StylePresetService styles;
    PhotoEditStore edits;
    MagnetSizeManager magnets(nullptr);
    PageBuildingLinks links;
    links.edits = &edits;
    links.printing = std::make_shared<PrintingChannelClient>(host.messenger());
    links.magnets = [&magnets] { return &magnets; };
    PrintService service(sources, styles, links);
    BackgroundPreparer preparer(BackgroundPreparer::runnerFor(service));

    std::vector<ImageItem> photos;
    int cells = 0;
    std::vector<int> firstCell;
    for (int i = 0; i < int(paths.size()); ++i) {
        photos.push_back(photoItem(paths[i], i));
        if (i % 4 == 0)
            edits.setEffect(photos.back().id(), EffectType::brightness, 0.55);
        firstCell.push_back(cells);
        cells += copiesOf(i);
    }
    const int pages = (cells + 3) / 4;
    PrintPageSettings settings;
    settings.paper = PaperSize {u"a4"_s, u"A4"_s, 210, 297, false, std::nullopt};

    int stalls = 0;
    QString lastCacheLine;
    LogSink previous = setLogSink([&](const QString &line) {
        if (line.contains(u"[UI_STALL]"_s)) {
            ++stalls;
            std::printf("  %s\n", qPrintable(line));
        }
        if (line.startsWith(u"BG_PREPARER: page cache"_s))
            lastCacheLine = line;
        if (line.startsWith(u"[PREP_TIMING]"_s) || line.startsWith(u"LoomCell: Total"_s))
            std::printf("  %s\n", qPrintable(line));
        if (line.startsWith(u"WARNING: "_s))
            std::printf("  %s\n", qPrintable(line));
    });

    const double floorFirst = floorMs(paths, pages);
    UiStallMonitor monitor;
    monitor.start();
    const double first = prepareOnce(preparer, service, photos, settings);
    monitor.stop();
    const QString firstCacheLine = lastCacheLine;

    // One photo brightened: its pages only.
    const int changed = std::min(kChangedPhoto, int(photos.size()) - 1);
    const int changedPages = (firstCell[changed] + copiesOf(changed) - 1) / 4 - firstCell[changed] / 4 + 1;
    edits.setEffect(photos[changed].id(), EffectType::brightness, 0.58);
    const double floorChange = floorMs({paths[changed]}, changedPages);
    monitor.start();
    const double second = prepareOnce(preparer, service, photos, settings);
    monitor.stop();
    setLogSink(previous);

    std::printf("page building: %d photos of %dx%d, %d cells, %d pages A4 2x2 at 300 dpi\n", int(photos.size()),
                bench::kBenchPhotoWidth, bench::kBenchPhotoHeight, cells, pages);
    std::printf("  %s\n  %s\n", qPrintable(firstCacheLine), qPrintable(lastCacheLine));
    const QString expected = u"%1 reused, %2 to render"_s.arg(pages - changedPages).arg(changedPages);
    const bool onlyItsPages = lastCacheLine.endsWith(expected);
    const double firstRatio = first / floorFirst;
    const double secondTarget = 2 * floorChange + kFixedWaitsMs;
    std::printf("  first run   %8.0f ms, floor %8.0f ms: %5.2fx (target 3x)  %s\n", first, floorFirst, firstRatio,
                firstRatio <= 3 ? "PASS" : "FAIL");
    std::printf("  one change  %8.0f ms, floor %8.0f ms (%d pages), target %.0f ms  %s; %s  %s\n", second, floorChange,
                changedPages, secondTarget, second <= secondTarget ? "PASS" : "FAIL", qPrintable(expected),
                onlyItsPages ? "PASS" : "FAIL");
    std::printf("  [UI_STALL] lines: %d\n", stalls);
    const bool ok = firstRatio <= 3 && second <= secondTarget && onlyItsPages && stalls == 0;
    return ok ? 0 : 1;
}
