// The home screen's pages and dialogs from its bars: routes, settings,
// statistics, recent prints, price per page, reset event, magnet size.

#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/service_locator.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/faces/copies_mode_dialog.h"
#include "app/faces/smart_count_dialog.h"
#include "app/faces/smart_count_runner.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/frames/frame_file_kind.h"
#include "app/frames/frame_options_sheet.h"
#include "app/frames/frame_store.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/home/home_dialogs.h"
#include "app/home/home_flows.h"
#include "app/home/home_preferences.h"
#include "app/home/home_rules.h"
#include "app/home/photo_grid.h"
#include "app/home/refresh_throttle.h"
#include "app/looks/look_wait_dialog.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_import.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/billing.h"
#include "app/printui/print_statistics.h"
#include "app/printui/recent_prints_dialog.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_screen.h"

#include "platform/plugins.h"

#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace homeflow;

// ---- Control bar

QCoro::Task<> HomeScreenState::openMagnetSizeDialog()
{
    QPointer<HomeScreenState> guard(this);
    MagnetSizeDialogState::Options options;
    options.currentSize = m_magnetSizeManager.currentSize();
    // The dialog itself makes the choice the application's size.
    options.saveAsCurrent = true;
    // The callback holds the guard instead of the bare screen, so it does nothing once the screen
    // is gone.
    options.onSelected = [guard](const MagnetSize &size) {
        if (!guard)
            return;
        guard->rebuild();
        guard->showSnack(tv::tr(u"גודל מגנט עודכן: {0}"_s, {size.name}));
    };
    co_await showMagnetSizeDialog(dialogParent(), m_magnetSizeManager, std::move(options), m_clock);
}

void HomeScreenState::resetAllCopies()
{
    // The counts go to 0 even when startFromZero is off and a replacing import begins its photos
    // at 1.
    m_imageStore.setAllDuplicateCounts(0);
    rebuild();
}

QCoro::Task<> HomeScreenState::openEnlargements()
{
    // routeOpen is raised until openRoute() finishes, which makes importFiles() ignore drops for
    // that time. Stroke fit is off for the same span and on again afterwards, whatever it was
    // before. Without a route opener the steps run straight through.
    QPointer<HomeScreenState> guard(this);
    routeOpen = true;
    rebuild();
    m_photoEditStore.setStrokeFit(false);
    if (m_view.openRoute)
        co_await m_view.openRoute(routes::enlargements);
    if (!guard)
        co_return;
    m_photoEditStore.setStrokeFit(true);
    routeOpen = false;
    rebuild();
    co_await loadStarredCount();
}

QCoro::Task<> HomeScreenState::openCollageWhenReady()
{
    QPointer<HomeScreenState> guard(this);
    // A false answer ends this without opening anything. The route opener belongs to the screen,
    // so it is read only after the wait and behind the guard.
    const bool ready
        = co_await awaitLookProcessing(m_looks, dialogParent(), tv::tr(u"הקולאז׳ ייפתח כשהעיבוד יסתיים"_s));
    if (!guard || !ready || !m_view.openRoute)
        co_return;
    co_await m_view.openRoute(routes::collage);
    if (guard)
        rebuild();
}

QCoro::Task<> HomeScreenState::countCopies()
{
    // Lets the user choose between the two ways of counting copies and starts the chosen one. The
    // list is a snapshot from before the dialog, so photos that arrive while it is open are not
    // among the ids cleared below.
    const QList<ImageItem> photos = m_imageStore.images();
    if (photos.isEmpty()) {
        showSnack(tv::tr(u"אין תמונות לניתוח"_s));
        co_return;
    }
    // Both services may be absent and are dereferenced below, so the check has to come first.
    if (!m_aiCredits || !m_smartCountSettings) {
        showSnack(notAvailableFailure().message);
        co_return;
    }
    QPointer<HomeScreenState> guard(this);
    SmartCountSettingsStore &settings = *m_smartCountSettings;
    const std::optional<FaceCountMode> mode
        = co_await showCopiesModeDialog(dialogParent(), int(photos.size()), *m_aiCredits, settings);
    // No mode means there was no choice; the old smart-count results then stay, as they are
    // cleared only further down.
    if (!guard || !mode)
        co_return;
    // Either way of counting starts from no smart-count result at all.
    QStringList ids;
    for (const ImageItem &photo : photos)
        ids << photo.id();
    m_imageStore.clearSmartCountResults(ids);
    rebuild();
    if (*mode == FaceCountMode::faces) {
        // The settings reference was taken from the screen's member, so it is used again only
        // while the guard still holds.
        const bool counted = co_await runFaceCount();
        if (counted && guard)
            settings.load();
        co_return;
    }
    co_await runSmartCount();
}

QCoro::Task<> HomeScreenState::runSmartCount()
{
    if (!m_aiCredits || !m_smartCountSettings) {
        showSnack(notAvailableFailure().message);
        co_return;
    }
    // Photos imported while the count runs do not join it.
    QList<ImageItem> photos = m_imageStore.images();
    SmartCountSettings settings = m_smartCountSettings->load();
    QPointer<HomeScreenState> guard(this);
    QWidget *parent = dialogParent();
    if (!parent)
        co_return;
    // The runner is a local of this coroutine, so it lives on in the coroutine's frame while the
    // dialog is awaited. The settings loaded above are handed over to it and must not be read here
    // afterwards.
    SmartCountRunner runner(*m_aiCredits, m_imageStore, std::move(settings), m_clock);
    const SmartCountSummary summary = co_await showSmartCountDialog(parent, runner, std::move(photos));
    if (!guard)
        co_return;
    // The run changed the photos without telling the store's listeners.
    rebuild();
    const QString text = summary.summaryText();
    // This message does not go through showSnack(), so it is recorded by hand. That happens before
    // the widget check, so it is noted even when there is nothing to show it on.
    m_lastSnack = text;
    m_snacks << text;
    QWidget *context = dialogParent();
    if (!context)
        co_return;
    if (summary.unsure == 0) {
        showAppSnackBar(context, text, SnackStyle::normal, m_clock, std::chrono::seconds(6));
        co_return;
    }
    // Offered until used or dismissed: the review is what the photographer
    // is asked to do.
    const QStringList reviewIds = summary.reviewIds;
    // The message can outlast this coroutine, so its action owns a copy of the ids and a guard and
    // refers to no local.
    SnackAction review {.text = tv::tr(u"לבדיקה ({0})"_s, {QString::number(summary.unsure)}),
                        .run = [guard, reviewIds] {
                            if (guard)
                                guard->reviewSmartCount(reviewIds);
                        }};
    showAppSnackBarWithAction(context, text, std::move(review), {}, appTextDirection());
}

// ---- Top bar

void HomeScreenState::addGridColumn()
{
    // The limit is the one the preferences clamp to: from 5 columns one step gives and saves 6,
    // and the next one returns here without a rebuild or a write.
    if (gridColumns >= HomePreferences::kMaxGridZoom)
        return;
    gridColumns += 1;
    rebuild();
    HomePreferences::saveHomeGridZoom(&m_prefs, gridColumns);
}

void HomeScreenState::removeGridColumn()
{
    // The mirror of addGridColumn(): at 2 columns the step ends here, so the grid cannot shrink to
    // 1 or 0.
    if (gridColumns <= HomePreferences::kMinGridZoom)
        return;
    gridColumns -= 1;
    rebuild();
    HomePreferences::saveHomeGridZoom(&m_prefs, gridColumns);
}

QCoro::Task<> HomeScreenState::openRecentPrints()
{
    RecentPrintsInputs inputs;
    inputs.entries = m_imageStore.recentPrints();
    if (inputs.entries.isEmpty()) {
        showSnack(tv::tr(u"אין הדפסות אחרונות"_s));
        co_return;
    }
    QPointer<HomeScreenState> guard(this);
    ImageStore *store = &m_imageStore;
    // The store is reached through the screen, so the guard is asked before the pointer is used. A
    // photo counts as being on the screen when its path matches; ids are not compared.
    inputs.isOnScreen = [guard, store](const QString &path) {
        if (!guard)
            return false;
        const QList<ImageItem> images = store->images();
        return std::any_of(images.begin(), images.end(), [&](const ImageItem &p) { return p.path() == path; });
    };
    inputs.onAddCopy = [guard](const ImageItem &photo) { return guard && guard->addCopyFromHistory(photo); };
    inputs.thumbnails = &m_thumbnails;
    co_await showRecentPrintsDialog(dialogParent(), std::move(inputs));
    if (guard)
        rebuild();
}

// Puts a photo from the print history back on the screen and returns true only if it was added. A
// file that is gone gives a message; a path already on the screen gives false without one.
bool HomeScreenState::addCopyFromHistory(const ImageItem &photo)
{
    if (!QFileInfo(photo.path()).isFile()) {
        showSnack(tv::tr(u"קובץ התמונה לא נמצא בדיסק"_s));
        return false;
    }
    const QList<ImageItem> images = m_imageStore.images();
    if (std::any_of(images.begin(), images.end(), [&](const ImageItem &p) { return p.path() == photo.path(); }))
        return false;
    const ImageItem added = m_imageStore.addCopyOf(photo, startFromZero ? 0 : 1);
    // Edits are looked up by photo id, and the added photo is addressed by its own, so the effects
    // and the preset have to be carried over from the old id.
    m_photoEditStore.setEffects(added.id(), m_photoEditStore.effectsFor(photo.id()));
    if (m_photoEditStore.hasStylePreset(photo.id()))
        m_photoEditStore.setStylePreset(added.id(), m_photoEditStore.stylePresetOf(photo.id()));
    rebuild();
    showSnack(tv::tr(u"התמונה נוספה לתמונות שעל המסך"_s));
    return true;
}

QCoro::Task<> HomeScreenState::editPricePerPage()
{
    QPointer<HomeScreenState> guard(this);
    // The field opens with the present price, such as 2.50 for 2.5. No text back ends the edit;
    // text that is no price gives a message and leaves the old price in force.
    const std::optional<QString> typed = co_await showPricePerPageDialog(dialogParent(), moneyText(pricePerPage));
    if (!guard || !typed)
        co_return;
    const std::optional<double> price = parsePricePerPage(*typed);
    if (!price) {
        showSnack(tv::tr(u"ערך מחיר לא תקין"_s));
        co_return;
    }
    savePricePerPage(&m_prefs, *price);
    pricePerPage = *price;
    rebuild();
}

QCoro::Task<> HomeScreenState::confirmAndResetEvent()
{
    QPointer<HomeScreenState> guard(this);
    const bool reset = co_await showConfirmDialog(dialogParent(), tv::tr(u"איפוס אירוע"_s),
                                                  tv::tr(u"לאפס את מונה הדפים והזמן מהתחלה?"_s), tv::tr(u"ביטול"_s),
                                                  tv::tr(u"איפוס"_s));
    if (!guard || !reset)
        co_return;
    // A failed reset is only logged, and the screen is redrawn either way.
    logIfFailed(co_await m_printStatistics.resetEvent());
    if (guard)
        rebuild();
}

void HomeScreenState::openStatistics()
{
    if (m_view.openRoute)
        m_view.openRoute(routes::statistics);
}

void HomeScreenState::openFrameDesigner()
{
    if (m_view.openRoute)
        m_view.openRoute(routes::frameDesigner);
}

QCoro::Task<> HomeScreenState::openSettings()
{
    if (!m_view.openRoute)
        co_return;
    QPointer<HomeScreenState> guard(this);
    co_await m_view.openRoute(routes::settings);
    if (!guard)
        co_return;
    // The settings page may have changed these values, so they are read again; the screen would
    // otherwise go on with the ones it loaded before.
    reloadCopySettings();
    reloadStartFromZero();
}

void HomeScreenState::showAbout()
{
    showAppAboutDialog(dialogParent());
}

} // namespace tv
