// A key press on the home screen with 1000 photos, timed from the key to the
// painted frame: the arrow moves the cursor, the digit sets the copies of the
// photo under it (which moves the cursor on), each followed by the screen's
// rebuild, the grid's rebinding and a full paint of the screen. The keys go
// through the shortcut map as a user's do. Thumbnails are the placeholders
// (no host here).

#include "app/adjust/photo_edit_store.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/ui_image_cache.h"
#include "app/frames/frame_store.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_info.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/thumbnail_worker_pool.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_source_cache.h"
#include "app/printui/print_statistics.h"
#include "app/startup/app_startup.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Nearest-rank pick from times sorted in ascending order. The list must not be empty, because
// size() - 1 would wrap around. With 200 times, p = 0.95 gives 0.95 * 199 + 0.5 = 189.55, so index
// 189, and the median is index 100.
double percentile(const std::vector<double> &sorted, double p)
{
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// Takes its own copy, so sorting leaves the caller's press order as it was.
void report(const char *what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("  %-6s median %.2f ms  p95 %.2f ms  worst %.2f ms  (%zu presses)\n", what, percentile(times, 0.5),
                percentile(times, 0.95), times.back(), times.size());
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // A value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Preferences start from a fresh folder that is removed at exit, so settings saved on this
    // machine neither affect the run nor get changed by it.
    QTemporaryDir folder;
    tv::ServiceLocator &services = tv::serviceLocator();
    auto prefs = std::make_unique<tv::Preferences>(folder.filePath(u"prefs.json"_s));
    // Each service's pointer or reference is taken before its unique_ptr is moved into the
    // locator, since the local pointer is empty afterwards. The later stores and the screen are
    // built from these.
    tv::Preferences *preferences = prefs.get();
    services.registerSingleton(std::move(prefs));
    auto frames = std::make_unique<tv::FrameStore>();
    tv::FrameStore &frameStore = *frames;
    services.registerSingleton(std::move(frames));
    tv::PrintSourceCache printSources;
    tv::ThumbnailWorkerPool imageInfoWorkers(2, &tv::readImageInfo);
    auto images = std::make_unique<tv::ImageStore>(tv::imageStoreLinks(frameStore, printSources, imageInfoWorkers));
    tv::ImageStore &imageStore = *images;
    services.registerSingleton(std::move(images));
    auto edits = std::make_unique<tv::PhotoEditStore>(preferences);
    tv::PhotoEditStore &editStore = *edits;
    services.registerSingleton(std::move(edits));
    auto stats = std::make_unique<tv::PrintStatistics>(preferences);
    tv::PrintStatistics &statistics = *stats;
    services.registerSingleton(std::move(stats));
    auto sizes = std::make_unique<tv::MagnetSizeManager>(preferences);
    tv::MagnetSizeManager &magnetSizes = *sizes;
    services.registerSingleton(std::move(sizes));

    for (int i = 0; i < 1000; ++i) {
        tv::ImageItem::Fields f;
        f.id = u"bench_"_s + QString::number(i);
        f.path = u"/bench/photo_"_s + QString::number(i) + u".jpg"_s;
        f.name = u"photo_"_s + QString::number(i) + u".jpg"_s;
        const bool wide = i % 5 == 0;
        f.dimensions = wide ? QSizeF(3000, 2000) : QSizeF(2000, 3000);
        f.orientation = wide ? tv::ImageOrientation::landscape : tv::ImageOrientation::portrait;
        // Copies cycle through 1, 2 and 3, which makes 1999 over the 1000 photos.
        f.duplicateCount = 1 + i % 3;
        imageStore.addCopyOf(tv::ImageItem(f), f.duplicateCount);
    }

    {
        tv::LrLookService looks;
        tv::UiImageCache imageCache;
        tv::PhotoThumbnails thumbnails(imageCache);
        tv::HomeScreen home(tv::HomeScreenServices {*preferences, imageStore, frameStore, editStore, statistics,
                                                    magnetSizes, looks, thumbnails});
        home.resize(1280, 720);
        home.show();
        // Shortcuts match only in the active window, so without activation and focus the simulated
        // keys might never reach their handlers.
        QApplication::setActiveWindow(&home);
        home.setFocus();
        // Handling one event can post others, so several passes let the start-up work settle
        // before anything is timed.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        home.grab(); // warm-up: fonts, styles, first cards

        // One timed press: the key is delivered synchronously, processEvents runs the work it
        // queued, and grab forces a full paint even with no display. A null frame is reported as
        // -1 in place of a time.
        auto press = [&](Qt::Key key) {
            const auto start = std::chrono::steady_clock::now();
            QTest::keyClick(&home, key);
            QApplication::processEvents();
            const QPixmap frame = home.grab();
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return frame.isNull() ? -1.0 : ms;
        };
        std::vector<double> arrows;
        std::vector<double> digits;
        // Twenty steps right and then twenty left, five times over, so the cursor stays within a
        // short stretch of the list.
        for (int i = 0; i < 200; ++i)
            arrows.push_back(press(i % 40 < 20 ? Qt::Key_Right : Qt::Key_Left));
        // Alternates 3 and 2, starting with 3, so successive presses ask for different copy
        // counts.
        for (int i = 0; i < 200; ++i)
            digits.push_back(press(i % 2 ? Qt::Key_2 : Qt::Key_3));
        // Printed as a check that a cursor exists after the presses; it does not affect the exit
        // code.
        const int moved = home.state()->highlightedImageId ? 1 : 0;
        std::printf("home_key_bench: 1000 photos, 1280x720, key to painted frame (cursor set: %d)\n", moved);
        report("arrow", arrows);
        report("digit", digits);
    }
    services.resetForTesting();
    return 0;
}
