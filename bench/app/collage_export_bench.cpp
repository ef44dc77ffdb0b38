// Exporting a 12-photo collage on A4 at 300 dpi to JPG, from photos of 24
// megapixels (2 contain-fitted, 3 with effects, a caption), against the floor
// it cannot beat in the same run: libjpeg-turbo alone decoding those photos
// at the DCT scale that covers each cell's need, on every processor, then
// one quality-95 encode of the page. The target is an export within 2 times
// the floor. Prints the best of 3 of each and the ratio; exits 1 when the
// ratio is above 2 or the export failed. With --page FILE it also writes the
// page as PNG there (lossless), to compare renders of two builds.

#include "app/collage/collage_export.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_project.h"
#include "bench/support/bench_decode.h"
#include "bench/support/bench_photos.h"
#include "support/await_task.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 3;
constexpr int kPhotos = 12;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<unsigned char> fileBytes(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CollageProject benchProject(const QStringList &paths)
{
    CollageSlots cells;
    for (int i = 0; i < kPhotos; ++i) {
        const CollageSlot slot = CollageSlot::forPhoto(paths[i], bench::kPhotoWidth, bench::kPhotoHeight);
        CollageSlot::Changes changes;
        if (i == 2 || i == 5 || i == 7) {
            EffectValues fx
                = EffectValues().withValue(EffectType::saturation, 0.3 + 0.1 * i).withValue(EffectType::contrast, 0.15);
            if (i == 7)
                fx = fx.withValue(EffectType::blur, 0.4);
            changes.fx = fx;
        }
        if (i == 4 || i == 9)
            changes.fit = CollagePhotoFit::contain;
        cells << slot.copyWith(changes);
    }
    CollageProject::Fields fields;
    fields.size = MagnetSize {u"a4"_s, u"A4"_s, 21, 29.7, false};
    fields.layout = LayoutSplit::grid(4, 3);
    fields.cellSlots = cells;
    fields.radius = 0.02;
    CollageCaption caption;
    caption.text = u"מזל טוב!"_s;
    caption.cy = 0.9;
    caption.bg = true;
    fields.texts = {caption};
    return CollageProject(fields);
}

// The smallest scale of eighths whose decoded longer side reaches need.
int eighthsCovering(int longSide, int need)
{
    for (int eighths = 1; eighths < 8; ++eighths)
        if (TJSCALED(longSide, (tjscalingfactor {eighths, 8})) >= need)
            return eighths;
    return 8;
}

// Each cell's need as the export works it out: the longer side of the
// picture's placement in its cell, with the same small margin.
std::vector<int> eighthsPerPhoto(const CollageProject &project)
{
    const QSize pixels = exportPixelSize(project.size());
    const CollageGeometry geometry = CollageGeometry::compute(project.layout(), QSizeF(pixels), project.margin(),
                                                              project.spacing(), project.radius());
    std::vector<int> eighths;
    for (int i = 0; i < kPhotos; ++i) {
        const CollageSlot &slot = *project.cellSlots()[i];
        const SlotPlacement placement = slot.placeIn(geometry.cells()[size_t(i)], slot.w / slot.h);
        const int need = int(std::ceil(std::max(placement.size.width(), placement.size.height()) * 1.05));
        eighths.push_back(eighthsCovering(std::max(bench::kPhotoWidth, bench::kPhotoHeight), std::max(512, need)));
    }
    return eighths;
}

// libjpeg-turbo decoding every file at its own scale on that many threads;
// false when one failed.
bool decodeAll(const QStringList &paths, const std::vector<int> &eighths, int threads)
{
    std::atomic<int> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            tjhandle tj = tjInitDecompress();
            std::vector<unsigned char> pixels;
            for (int i = next++; i < int(paths.size()); i = next++) {
                const std::vector<unsigned char> jpeg = fileBytes(paths[i]);
                const tjscalingfactor scale {eighths[size_t(i)], 8};
                int w = 0, h = 0, sub = 0, space = 0;
                if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) != 0) {
                    ok = false;
                    continue;
                }
                const int sw = TJSCALED(w, scale);
                const int sh = TJSCALED(h, scale);
                pixels.resize(size_t(sw) * sh * 3);
                if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), sw, 0, sh, TJPF_RGB, 0) != 0)
                    ok = false;
            }
            tjDestroy(tj);
        });
    for (std::thread &worker : workers)
        worker.join();
    return ok;
}

// One quality-95 4:2:0 encode of the page's pixels; false on failure.
bool encodePage(const QImage &rgb)
{
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(tj, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_RGB, &out,
                                &size, TJSAMP_420, 95, 0)
        == 0;
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList paths = bench::benchPhotos(kPhotos);
    if (paths.size() < kPhotos) {
        std::fprintf(stderr, "could not make the benchmark photos\n");
        return 1;
    }
    bench::readAll(paths);
    const CollageProject project = benchProject(paths);
    const std::vector<int> eighths = eighthsPerPhoto(project);
    const int threads = bench::usableProcessors();
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--page"_s); at >= 0 && at + 1 < args.size()) {
        const std::optional<Result<QByteArray>> png
            = testing::awaitTask(renderCollage(project, CollageExportFormat::png, nullptr), 120000);
        QFile file(args[at + 1]);
        if (!png || !png->isSuccess() || !file.open(QIODevice::WriteOnly) || file.write(png->value()) < 0) {
            std::fprintf(stderr, "could not write the page\n");
            return 1;
        }
    }

    double exportMs = 1e9;
    double decodeMs = 1e9;
    double encodeMs = 1e9;
    QImage page;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<Result<QByteArray>> bytes
            = testing::awaitTask(renderCollage(project, CollageExportFormat::jpg, nullptr), 120000);
        const double ms = msSince(start);
        if (!bytes || !bytes->isSuccess() || bytes->value().isEmpty()) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        exportMs = std::min(exportMs, ms);
        if (page.isNull())
            page = QImage::fromData(bytes->value(), "JPG").convertToFormat(QImage::Format_RGB888);

        const auto decodeStart = std::chrono::steady_clock::now();
        if (!decodeAll(paths, eighths, threads)) {
            std::fprintf(stderr, "libjpeg-turbo could not decode the photos\n");
            return 1;
        }
        decodeMs = std::min(decodeMs, msSince(decodeStart));
        const auto encodeStart = std::chrono::steady_clock::now();
        if (!encodePage(page)) {
            std::fprintf(stderr, "libjpeg-turbo could not encode the page\n");
            return 1;
        }
        encodeMs = std::min(encodeMs, msSince(encodeStart));
    }

    const double floorMs = decodeMs + encodeMs;
    const double ratio = exportMs / floorMs;
    QHash<int, int> scales;
    for (const int e : eighths)
        ++scales[e];
    QString scaleText;
    for (auto it = scales.cbegin(); it != scales.cend(); ++it)
        scaleText += u" %1 at %2/8"_s.arg(it.value()).arg(it.key());
    std::printf("page %dx%d, photos decoded by the floor:%s, on %d threads\n", page.width(), page.height(),
                qPrintable(scaleText), threads);
    std::printf("collage export %.1f ms, floor %.1f ms (decodes %.1f + encode %.1f), ratio %.2f (target 2)\n", exportMs,
                floorMs, decodeMs, encodeMs, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
