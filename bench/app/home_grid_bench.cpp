// The home grid scrolled from top to bottom: 1000 photos at 1280 x 720, one
// step at a time, each step timed from the new offset through the cards'
// rebinding, their layout and a full paint of the grid. Thumbnails are the
// placeholders (no host here), so this measures the grid and its cards, not
// the drawing of pictures.

#include "app/home/photo_grid.h"

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QList<tv::ImageItem> benchPhotos(int count)
{
    QList<tv::ImageItem> out;
    for (int i = 0; i < count; ++i) {
        tv::ImageItem::Fields f;
        f.id = u"bench_"_s + QString::number(i);
        f.path = u"/bench/photo_"_s + QString::number(i) + u".jpg"_s;
        // Every fifth photo lies on its side, so rows mix card shapes.
        const bool wide = i % 5 == 0;
        f.dimensions = wide ? QSizeF(3000, 2000) : QSizeF(2000, 3000);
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

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    tv::PhotoGrid grid;
    grid.resize(1280, 720);
    tv::PhotoGridLook look;
    look.images = benchPhotos(1000);
    look.zoom = 5;
    look.canRotate = look.canCountFaces = true;
    look.highlightedId = u"bench_12"_s;
    grid.setLook(look);
    grid.show();
    QApplication::processEvents();
    grid.grab(); // warm-up: fonts, styles, first cards

    // About a fifth of the viewport per step: the scroll speed of a quick
    // wheel, where rows enter and leave every few steps.
    const double step = 150;
    std::vector<double> times;
    int maxLive = 0;
    for (double offset = 0; offset <= grid.maxScrollExtent() + step; offset += step) {
        const auto start = std::chrono::steady_clock::now();
        grid.jumpTo(offset);
        QApplication::processEvents();
        const QPixmap frame = grid.grab();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (frame.isNull())
            return 1;
        maxLive = std::max(maxLive, grid.liveCardCount());
    }

    std::sort(times.begin(), times.end());
    std::printf("home_grid_bench: 1000 photos, 1280x720, %zu steps of %.0f px, at most %d live cards\n", times.size(),
                step, maxLive);
    std::printf("  median %.2f ms  p95 %.2f ms  worst %.2f ms\n", percentile(times, 0.5), percentile(times, 0.95),
                times.back());
    return 0;
}
