// One exposure step of the edit side panel in all-photos mode over 1,000
// photos, against repainting the visible cards alone, in the same run. A
// step is timed from the panel's setter through the write to every photo,
// the panel's own redraw and the grid's repaint; the reference is the
// grid's repaint of the same cards after an edit has already landed. The
// target is the step within 1.5 times the repaint.

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/preferences.h"
#include "app/core/worker_pool.h"
#include "app/frames/frame_store.h"
#include "app/home/photo_grid.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 1000;
constexpr int kRounds = 40;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tv::Preferences prefs(folder.path() + u"/prefs.json"_s);
    tv::PhotoEditStore edits(&prefs);
    tv::ImageStore images;
    tv::FrameStore frames;
    tv::LrLookService looks;
    tv::EditModeNotifier mode(looks);
    tv::UserEffectPresetStore presets(prefs);
    QList<tv::ImageItem> photos;
    for (int i = 0; i < kPhotos; ++i) {
        tv::ImageItem::Fields f;
        f.id = u"bench_"_s + QString::number(i);
        f.path = u"/bench/photo_"_s + QString::number(i) + u".jpg"_s;
        f.dimensions = i % 5 == 0 ? QSizeF(3000, 2000) : QSizeF(2000, 3000);
        f.orientation = i % 5 == 0 ? tv::ImageOrientation::landscape : tv::ImageOrientation::portrait;
        photos << images.addCopyOf(tv::ImageItem(f), 1);
    }

    tv::WorkerPool decoders(QStringLiteral("bench-decode-"), 4);
    QWidget window;
    window.resize(1280 + tv::EditSidePanel::kWidth, 720);
    tv::PhotoGrid grid(tv::CellSources {.edits = &edits, .images = &images, .looks = &looks, .decoders = &decoders},
                       &window);
    grid.setGeometry(0, 0, 1280, 720);
    tv::PhotoGridLook look;
    look.images = images.images();
    look.zoom = 5;
    grid.setLook(look);
    tv::EditSidePanel panel(tv::EditSidePanelServices {edits, images, frames, looks, presets, mode},
                            {.open = true, .photoId = std::nullopt}, &window);
    panel.setGeometry(1280, 0, tv::EditSidePanel::kWidth, 720);
    window.show();
    QApplication::processEvents();
    grid.grab();

    std::vector<double> steps;
    std::vector<double> repaints;
    for (int round = 0; round < kRounds; ++round) {
        // The step: the panel writes every photo (its throttle window is
        // closed between rounds), redraws, and the cards repaint.
        const double value = 1.0 + round % 20;
        auto start = std::chrono::steady_clock::now();
        panel.state()->setSliderValue(tv::EffectType::exposure, value);
        QApplication::processEvents();
        grid.grab();
        steps.push_back(msSince(start));
        // Let the 40 ms window end without a pending value.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        QApplication::processEvents();

        start = std::chrono::steady_clock::now();
        grid.update();
        QApplication::processEvents();
        grid.grab();
        repaints.push_back(msSince(start));
    }
    const double step = median(steps);
    const double repaint = median(repaints);
    std::printf("edit_panel_bench: %d photos, %d visible cards, %d rounds\n", kPhotos, grid.liveCardCount(), kRounds);
    std::printf("  exposure step (write all, panel redraw, repaint): median %.2f ms\n", step);
    std::printf("  repaint of the visible cards alone:               median %.2f ms\n", repaint);
    std::printf("  step / repaint: %.2fx (target 1.5x) %s\n", step / repaint, step <= 1.5 * repaint ? "ok" : "OVER");
    return step <= 1.5 * repaint ? 0 : 1;
}
