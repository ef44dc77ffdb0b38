// The recent prints dialog opened on a set of 200 photos of 24 megapixels
// that have no thumbnail files, timed from the dialog's creation until every
// tile shows its picture, against libjpeg-turbo decoding the same files at
// the tile's DCT scale on every processor this process may use, with
// nothing else to do. The target is the dialog within 1.5 times that.
//
// The dialog takes its pictures from PhotoThumbnails, that is from the
// host's thumbnail pool over the channel, as in the application.

#include "app/core/ui_image_cache.h"
#include "app/photos/photo_thumbnails.h"
#include "app/printui/recent_prints_dialog.h"

#include "bench_decode.h"
#include "bench_photos.h"
#include "support/host_harness.h"

#include <QApplication>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 200;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The smallest DCT scaling whose picture still covers the tile's picture
// area: what a decoder that knows the tile's size has to decode at least.
tjscalingfactor tileScale(int tileWidth, int tileHeight)
{
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    tjscalingfactor best {1, 1};
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        const int w = TJSCALED(bench::kPhotoWidth, f);
        const int h = TJSCALED(bench::kPhotoHeight, f);
        if (w >= tileWidth && h >= tileHeight && f.num * best.denom < best.num * f.denom)
            best = f;
    }
    return best;
}

struct DialogTimes
{
    double totalMs = 0;
    int shown = 0;
    int placeholders = 0;
    QSize tile;
};

// (b) The dialog from its creation until no tile waits for its picture.
DialogTimes dialogUntilPictures(const QStringList &paths)
{
    testing::HostHarness host;
    UiImageCache cache;
    PhotoThumbnails thumbnails {cache};
    thumbnails.setMessenger(host.messenger());
    RecentPrintEntry set;
    set.time = QDateTime::currentDateTime();
    for (const QString &path : paths) {
        ImageItem::Fields f;
        f.id = f.path = path;
        f.dimensions = QSizeF(bench::kPhotoWidth, bench::kPhotoHeight);
        f.orientation = ImageOrientation::landscape;
        set.images << ImageItem(std::move(f));
    }
    RecentPrintsInputs inputs;
    inputs.entries = {set};
    inputs.isOnScreen = [](const QString &) { return false; };
    inputs.onAddCopy = [](const ImageItem &) { return false; };
    inputs.thumbnails = &thumbnails;

    DialogTimes times;
    const auto start = Clock::now();
    RecentPrintsDialog dialog(nullptr, inputs);
    dialog.resize(1000, 800);
    dialog.show();
    const QList<RecentPrintPhotoTile *> tiles = dialog.tiles();
    const auto waiting = [&] {
        return std::any_of(tiles.begin(), tiles.end(),
                           [](auto *t) { return t->picture() == RecentPrintPhotoTile::Picture::loading; });
    };
    testing::spinUntil([&] { return !waiting(); }, 600000);
    times.totalMs = msSince(start);
    for (const RecentPrintPhotoTile *tile : tiles) {
        times.shown += tile->picture() == RecentPrintPhotoTile::Picture::shown ? 1 : 0;
        times.placeholders += tile->picture() == RecentPrintPhotoTile::Picture::placeholder ? 1 : 0;
    }
    times.tile = tiles.isEmpty() ? QSize() : tiles.first()->size() * dialog.devicePixelRatioF();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const QStringList paths = bench::benchPhotos(kPhotos);
    if (paths.isEmpty())
        return 1;
    const qint64 bytes = bench::readAll(paths);
    const int processors = bench::usableProcessors();
    std::printf("%d photos of %dx%d, %.0f MB, %d usable processors, %d thumbnail requests in flight\n", kPhotos,
                bench::kPhotoWidth, bench::kPhotoHeight, double(bytes) / 1e6, processors,
                PhotoThumbnails::maxRequestsInFlight());

    double bestDecode = 0;
    double bestDialog = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const DialogTimes dialog = dialogUntilPictures(paths);
        // The tile's whole width, and the height its picture takes at the
        // photos' 3:2: what a decode for this tile must cover.
        const tjscalingfactor scale = tileScale(dialog.tile.width(), dialog.tile.width() * 2 / 3);
        int failed = 0;
        // (a) libjpeg-turbo alone on every usable processor.
        const double alone = bench::decodeAtScale(paths, scale.num, scale.denom, processors, failed);
        std::printf("round %d: (a) libjpeg-turbo at %d/%d on %d threads %6.0f ms%s | (b) dialog until every "
                    "picture %6.0f ms (%d shown, %d placeholders, tile %dx%d) | b/a %.2f\n",
                    round, scale.num, scale.denom, processors, alone, failed ? " (some failed)" : "", dialog.totalMs,
                    dialog.shown, dialog.placeholders, dialog.tile.width(), dialog.tile.height(),
                    dialog.totalMs / alone);
        bestDecode = round == 1 ? alone : std::min(bestDecode, alone);
        bestDialog = round == 1 ? dialog.totalMs : std::min(bestDialog, dialog.totalMs);
    }
    std::printf("best of %d: (a) %.0f ms, (b) %.0f ms, ratio %.2f (target <= 1.5)\n", kRounds, bestDecode, bestDialog,
                bestDialog / bestDecode);
    return 0;
}
