// The print preview opened on 20 composed A4 pages at 600 dpi (4961 x 7016
// JPEGs, as the print road hands them over), timed from the dialog's
// creation until every page shows its thumbnail, against libjpeg-turbo
// decoding the same files at the thumbnails' DCT scale on every processor
// this process may use, with nothing else to do. The target is the dialog
// within 1.5 times that.

#include "app/printui/print_preview_dialog.h"

#include "bench_decode.h"
#include "bench_photos.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 20;
constexpr int kRounds = 3;
// A4 at 600 dpi.
constexpr int kPageWidth = 4961;
constexpr int kPageHeight = 7016;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page of a 2 x 2 grid: four photo-like cells (gradients with fine
// texture, a flat page would decode unrealistically fast) between white
// margins and cut lines, different on every page.
bool writePage(const QString &path, int index)
{
    std::vector<unsigned char> rgb(size_t(kPageWidth) * kPageHeight * 3, 255);
    uint32_t seed = 11 + uint32_t(index);
    const int margin = 35; // 1.5 mm
    for (int y = margin; y < kPageHeight - margin; ++y) {
        for (int x = margin; x < kPageWidth - margin; ++x) {
            if (std::abs(x - kPageWidth / 2) < 3 || std::abs(y - kPageHeight / 2) < 3)
                continue;
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            unsigned char *p = &rgb[(size_t(y) * kPageWidth + x) * 3];
            p[0] = (unsigned char)std::clamp(int(128 + 100 * std::sin(x * 0.003 + index)) + noise, 0, 255);
            p[1] = (unsigned char)std::clamp(int(128 + 90 * std::cos(y * 0.004 + x * 0.001)) + noise, 0, 255);
            p[2] = (unsigned char)std::clamp(((x ^ y) & 0xFF) / 2 + 60 + noise, 0, 255);
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded
        = tjCompress2(tj, rgb.data(), kPageWidth, 0, kPageHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 95, 0) == 0;
    bool written = false;
    if (encoded) {
        const std::string part = path.toStdString() + ".part";
        std::ofstream(part, std::ios::binary).write(reinterpret_cast<char *>(jpeg), std::streamsize(size));
        written = std::rename(part.c_str(), path.toStdString().c_str()) == 0;
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return written;
}

QStringList benchPages()
{
    const QString folder = bench::benchCacheFolder(u"preview_a4_600dpi"_s);
    QDir().mkpath(folder);
    QStringList paths;
    std::vector<int> missing;
    for (int i = 0; i < kPages; ++i) {
        paths << folder + u"/page_%1.jpg"_s.arg(i + 1, 3, 10, QChar(u'0'));
        if (QFileInfo(paths.back()).size() <= 0)
            missing.push_back(i);
    }
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (int t = 0; t < bench::usableProcessors(); ++t)
        threads.emplace_back([&] {
            for (size_t k = next++; k < missing.size(); k = next++) {
                if (!writePage(paths[missing[k]], missing[k]))
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return ok ? paths : QStringList();
}

// The smallest DCT scaling that still covers the thumbnail's box: what a
// decoder that knows the box has to decode at least.
tjscalingfactor boxScale(const QSize &box)
{
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    tjscalingfactor best {1, 1};
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        const bool covers = TJSCALED(kPageWidth, f) >= box.width() && TJSCALED(kPageHeight, f) >= box.height();
        if (covers && f.num * best.denom < best.num * f.denom)
            best = f;
    }
    return best;
}

// (b) The dialog from its creation until every page shows its thumbnail.
double dialogUntilThumbnails(const QStringList &paths, int &shown)
{
    PrintPreviewLook look;
    look.pagePaths = paths;
    look.printerName = u"TV_Photo"_s;
    look.paperName = u"A4"_s;
    look.paperWidthMm = 210;
    look.paperHeightMm = 297;
    look.rows = 2;
    look.columns = 2;
    look.dpi = 600;
    const auto start = Clock::now();
    PrintPreviewDialog dialog(look);
    dialog.resize(1400, 900);
    dialog.show();
    testing::spinUntil([&] { return dialog.thumbnailsShown() == int(paths.size()); }, 600000);
    shown = dialog.thumbnailsShown();
    return msSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const QStringList paths = benchPages();
    if (paths.isEmpty())
        return 1;
    const qint64 bytes = bench::readAll(paths);
    const int processors = bench::usableProcessors();
    // The dialog's thumbnail box at a pixel ratio of 1 (offscreen).
    const QSize box(int(std::ceil(1200.0 * 210 / 297)), 1200);
    const tjscalingfactor scale = boxScale(box);
    std::printf("%d pages of %dx%d, %.0f MB, %d usable processors, thumbnail box %dx%d\n", kPages, kPageWidth,
                kPageHeight, double(bytes) / 1e6, processors, box.width(), box.height());

    double bestDecode = 0;
    double bestDialog = 0;
    for (int round = 1; round <= kRounds; ++round) {
        int shown = 0;
        const double dialog = dialogUntilThumbnails(paths, shown);
        int failed = 0;
        // (a) libjpeg-turbo alone on every usable processor.
        const double alone = bench::decodeAtScale(paths, scale.num, scale.denom, processors, failed);
        std::printf("round %d: (a) libjpeg-turbo at %d/%d on %d threads %6.0f ms%s | (b) preview until every "
                    "thumbnail %6.0f ms (%d shown) | b/a %.2f\n",
                    round, scale.num, scale.denom, processors, alone, failed ? " (some failed)" : "", dialog, shown,
                    dialog / alone);
        bestDecode = round == 1 ? alone : std::min(bestDecode, alone);
        bestDialog = round == 1 ? dialog : std::min(bestDialog, dialog);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f (target <= 1.5)\n", kRounds, bestDecode, bestDialog,
                bestDialog / bestDecode);
    return 0;
}
