// JPEG export at print size: 100 photos of 24 megapixels with 1 to 3
// copies each, exported per copy at 600 dpi for the 7.5 x 10 magnet
// (1772 x 2362 pixels), against libjpeg-turbo alone doing the export's
// essential work on the export's two workers: decoding each photo's print
// source and encoding one file of that size per copy. The print sources
// are made first and are not timed (the sidebar's preparation makes them
// while the user chooses). Target: within 1.5 times the yardstick.
//
// Run by hand: bin/bench/jpg_export_bench.

#include "app/adjust/photo_edit_store.h"
#include "app/printprep/print_source_cache.h"
#include "app/printui/jpg_export_service.h"

#include "bench_photos.h"
#include "support/await_task.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <turbojpeg.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

constexpr int kPhotos = 100;
constexpr int kRounds = 3;
constexpr int kDpi = 600;
constexpr int kQuality = 98;
// The print source's edge for a 1772 x 2362 cell: ceil(2362 x 1.25) to a
// multiple of 512.
constexpr int kSourceEdge = 3072;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a task to its end in an event loop that sleeps while it waits. A
// loop of processEvents calls polls without sleeping: a whole processor
// taken from the workers it times, the export's resumptions on the GUI
// thread aside.
template<typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        loop.quit();
    };
    auto running = waiter();
    if (!out)
        loop.exec();
    return std::move(*out);
}

// The processor time of the whole process (every thread), in milliseconds:
// on a shared machine it says more than the wall time of several workers.
double processMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int copiesOf(int index)
{
    return 1 + index % 3;
}

// (a) Each source decoded and a 1772 x 2362 file encoded and written per
// copy, on two threads.
double yardstick(const QStringList &sources, const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::atomic<int> next {0};
    const auto start = Clock::now();
    auto work = [&] {
        tjhandle decoder = tjInitDecompress();
        tjhandle encoder = tjInitCompress();
        for (int i = next++; i < sources.size(); i = next++) {
            QFile in(sources[i]);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = in.readAll();
            int w = 0, h = 0, sub = 0, space = 0;
            tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                unsigned(bytes.size()), &w, &h, &sub, &space);
            std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
            tjDecompress2(decoder, reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(bytes.size()),
                          rgb.data(), w, 0, h, TJPF_RGB, 0);
            const int cw = std::min(w, 2362);
            const int ch = std::min(h, 1772);
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(encoder, rgb.data(), cw, w * 3, ch, TJPF_RGB, &jpeg, &size, TJSAMP_444, kQuality, 0);
            for (int k = 0; k < copiesOf(i); ++k) {
                QFile out(folder + u"/f%1_%2.jpg"_s.arg(i).arg(k));
                if (out.open(QIODevice::WriteOnly))
                    out.write(reinterpret_cast<const char *>(jpeg), qint64(size));
            }
            tjFree(jpeg);
        }
        tjDestroy(decoder);
        tjDestroy(encoder);
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    return msSince(start);
}

} // namespace
} // namespace tv

int main(int argc, char **argv)
{
    using namespace tv;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const QStringList paths = bench::benchPhotos(kPhotos);
    if (paths.isEmpty())
        return 1;
    bench::readAll(paths);
    testing::HostHarness host;
    PrintSourceCache::Options options;
    options.messenger = host.messenger();
    options.folder = bench::benchCacheFolder(u"export_sources"_s);
    PrintSourceCache sources(options);
    const auto made = Clock::now();
    QStringList sourcePaths;
    for (const QString &path : paths)
        sourcePaths << *testing::awaitTask(sources.request(path, kSourceEdge), 600000);
    std::printf("%d photos of %dx%d, print sources at %d ready in %.0f ms\n", kPhotos, bench::kPhotoWidth,
                bench::kPhotoHeight, kSourceEdge, msSince(made));
    bench::readAll(sourcePaths);

    std::vector<ImageItem> photos;
    int files = 0;
    for (int i = 0; i < paths.size(); ++i) {
        ImageItem::Fields f;
        f.id = f.path = paths[i];
        f.dimensions = QSizeF(bench::kPhotoWidth, bench::kPhotoHeight);
        f.orientation = ImageOrientation::landscape;
        f.duplicateCount = copiesOf(i);
        files += f.duplicateCount;
        photos.push_back(ImageItem(std::move(f)));
    }
    PhotoEditStore edits;
    JpgExportLinks links;
    links.magnet = [] { return std::optional(MagnetSize {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10.0, false}); };
    links.edits = &edits;
    links.sources = &sources;
    links.renderer = CellRenderer();
    JpgExportService service(links);
    const QString folder = bench::benchCacheFolder(u"export_out"_s);

    double bestExport = 0;
    double bestAlone = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const double aloneProcessStart = processMs();
        const double alone = yardstick(sourcePaths, folder + u"/alone"_s);
        const double aloneProcessor = processMs() - aloneProcessStart;
        QDir(folder + u"/export"_s).removeRecursively();
        JpgExportService::Progress progress;
        std::function<bool()> never;
        const auto start = Clock::now();
        const double processStart = processMs();
        const std::optional<Result<QStringList>> written
            = finish(service.exportImages(kDpi, true, photos, never, kQuality, progress, false, folder + u"/export"_s));
        const double exported = msSince(start);
        const double exportProcessor = processMs() - processStart;
        const int count = written && written->isSuccess() ? int(written->value().size()) : -1;
        std::printf("round %d: (a) libjpeg-turbo on 2 threads %6.0f ms | (b) export %6.0f ms (%d of %d files) | "
                    "b/a %.2f | processor time (a) %6.0f ms, (b) %6.0f ms, b/a %.2f\n",
                    round, alone, exported, count, files, exported / alone, aloneProcessor, exportProcessor,
                    exportProcessor / aloneProcessor);
        bestAlone = round == 1 ? alone : std::min(bestAlone, alone);
        bestExport = round == 1 ? exported : std::min(bestExport, exported);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f (target <= 1.5)\n", kRounds, bestAlone, bestExport,
                bestExport / bestAlone);
    return 0;
}
