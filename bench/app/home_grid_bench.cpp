// The home grid scrolled from top to bottom: 1000 photos at 1280 x 720, one
// step at a time, each step timed on the GUI thread from the new offset
// through the cards' rebinding, their layout and a full paint of the grid.
// Two passes in the same run: placeholders only (files that do not exist),
// then 1000 cards over 100 real 12-megapixel JPEG files decoded by the
// cells' worker pool. Then the time until every visible cell at the top
// shows its decoded photo, and how many pictures the cells decoded on the
// GUI thread (none is the mark). The files are made once into TV_BENCH_CACHE
// (else the temporary folder) and reused.

#include "app/core/worker_pool.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/home/photo_grid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QList<tv::ImageItem> benchPhotos(int count, const QStringList &files = {})
{
    QList<tv::ImageItem> out;
    for (int i = 0; i < count; ++i) {
        tv::ImageItem::Fields f;
        f.id = u"bench_"_s + QString::number(i);
        // Every fifth photo lies on its side, so rows mix card shapes.
        const bool wide = i % 5 == 0;
        if (files.isEmpty()) {
            f.path = u"/bench/photo_"_s + QString::number(i) + u".jpg"_s;
            f.dimensions = wide ? QSizeF(3000, 2000) : QSizeF(2000, 3000);
        } else {
            f.path = files[(wide ? 0 : 1) + 2 * ((i / 2) % (files.size() / 2))];
            f.dimensions = wide ? QSizeF(4000, 3000) : QSizeF(3000, 4000);
        }
        f.orientation = wide ? tv::ImageOrientation::landscape : tv::ImageOrientation::portrait;
        f.duplicateCount = 1 + i % 3;
        f.starred = i % 7 == 0;
        out << tv::ImageItem(std::move(f));
    }
    return out;
}

double percentile(const std::vector<double> &sorted, double p)
{
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// 50 lying and 50 standing 12-megapixel photos, alternating.
QStringList benchFiles()
{
    const QString dir
        = (qEnvironmentVariableIsSet("TV_BENCH_CACHE") ? qEnvironmentVariable("TV_BENCH_CACHE") : QDir::tempPath())
        + u"/home_grid_bench"_s;
    QDir().mkpath(dir);
    QStringList out;
    for (int i = 0; i < 100; ++i) {
        const bool wide = i % 2 == 0;
        const QString path = dir + u"/photo_"_s + QString::number(i) + u".jpg"_s;
        out << path;
        if (QFile::exists(path))
            continue;
        QImage image(wide ? 4000 : 3000, wide ? 3000 : 4000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, image.width(), image.height());
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 220));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 90));
        p.fillRect(image.rect(), g);
        for (int k = 0; k < 200; ++k)
            p.fillRect((k * 97) % image.width(), (k * 61) % image.height(), 120, 80,
                       QColor::fromHsv(k % 360, 255, 255));
        p.end();
        image.save(path + u".tmp"_s, "JPEG", 90);
        QFile::rename(path + u".tmp"_s, path);
    }
    return out;
}

struct Pass
{
    std::vector<double> times;
    int maxLive = 0;
};

Pass scrollThrough(tv::PhotoGrid &grid, const QList<tv::ImageItem> &photos)
{
    tv::PhotoGridLook look;
    look.images = photos;
    look.zoom = 5;
    look.canRotate = look.canCountFaces = true;
    look.highlightedId = u"bench_12"_s;
    grid.setLook(look);
    grid.jumpTo(0);
    QApplication::processEvents();
    grid.grab(); // warm-up: fonts, styles, first cards

    // About a fifth of the viewport per step: the scroll speed of a quick
    // wheel, where rows enter and leave every few steps.
    const double step = 150;
    Pass pass;
    for (double offset = 0; offset <= grid.maxScrollExtent() + step; offset += step) {
        const auto start = std::chrono::steady_clock::now();
        grid.jumpTo(offset);
        QApplication::processEvents();
        const QPixmap frame = grid.grab();
        pass.times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        pass.maxLive = std::max(pass.maxLive, grid.liveCardCount());
    }
    std::sort(pass.times.begin(), pass.times.end());
    return pass;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QStringList files = benchFiles();
    tv::WorkerPool decoders(QStringLiteral("bench-decode-"), 4);
    tv::PhotoGrid grid(tv::CellSources {.decoders = &decoders});
    grid.resize(1280, 720);
    grid.show();

    const Pass placeholders = scrollThrough(grid, benchPhotos(1000));
    const Pass real = scrollThrough(grid, benchPhotos(1000, files));

    // Back at the top: how long until every visible cell shows its photo.
    grid.jumpTo(0);
    QElapsedTimer clock;
    clock.start();
    auto allDecoded = [&] {
        const QRect viewport = grid.rect();
        for (tv::GridCellPhotoView *cell : grid.findChildren<tv::GridCellPhotoView *>()) {
            if (!cell->isVisible() || !viewport.intersects(QRect(cell->mapTo(&grid, QPoint(0, 0)), cell->size())))
                continue;
            if (!cell->showsDecodedPhoto())
                return false;
        }
        return true;
    };
    while (!allDecoded() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 decodedMs = clock.elapsed();

    std::printf("home_grid_bench: 1000 cards, 1280x720, %zu steps of 150 px, at most %d live cards\n",
                real.times.size(), std::max(placeholders.maxLive, real.maxLive));
    for (const auto &[name, pass] : {std::pair {"placeholders", &placeholders}, std::pair {"100 real files", &real}})
        std::printf("  %-15s GUI thread per step: median %.2f ms  p95 %.2f ms  worst %.2f ms\n", name,
                    percentile(pass->times, 0.5), percentile(pass->times, 0.95), pass->times.back());
    std::printf("  real / placeholders: median %.2fx  p95 %.2fx\n",
                percentile(real.times, 0.5) / percentile(placeholders.times, 0.5),
                percentile(real.times, 0.95) / percentile(placeholders.times, 0.95));
    std::printf("  every visible cell showed its decoded photo after %lld ms\n", (long long)decodedMs);
    const tv::CellDecodeCounts decodes = tv::GridCellPhotoView::decodeCounts();
    std::printf("  decodes on the GUI thread: %d (off it: %d)  %s\n", decodes.onGuiThread, decodes.offGuiThread,
                decodes.onGuiThread == 0 ? "none on the GUI thread" : "DECODED ON THE GUI THREAD");
    std::printf("  p95 of a step with real files: %.2f ms against 16 ms  %s\n", percentile(real.times, 0.95),
                percentile(real.times, 0.95) < 16 ? "within" : "OVER");
    return 0;
}
