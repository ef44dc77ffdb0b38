/*
 * Brings the application up inside the window the host provides. startApp stores the host link and
 * queues appStartup, which loads the system info, sets the cache limits, asks for the window,
 * registers the services and last puts the AppRoot into the host's container. The services live in
 * the service locator and are registered in order of need, since several are built from pointers
 * to earlier ones. A failure while registering is logged and returned, and no AppRoot is made.
 */
#include "app/core/app_startup.h"

#include "app/core/device_tier.h"
#include "app/core/disk_trim.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/core/ui_image_cache.h"
#include "app/core/worker_pool.h"
#include "platform/plugins.h"

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ai_credits_service.h"
#include "app/ai/ai_jobs_service.h"
#include "app/ai/background_composite_service.h"
#include "app/ai/onnx_stylize_service.h"
#include "app/ai/person_matting_service.h"
#include "app/ai/style_preset_service.h"
#include "app/faces/face_detection_service.h"
#include "app/frames/frame_store.h"
#include "app/photos/image_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printui/jpg_export_service.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/printui/printing_channel_client.h"
#include "app/shell/app_root.h"
#include "app/shell/theme_settings_store.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace tv {

namespace {

// The container owns the widget and may delete it; the pointer then turns null, so appRoot() does
// not dangle and runAppRoot can build a new one.
QPointer<AppRoot> g_appRoot;

// Null when the host supplied no plugins, so callers check before use.
platform::WindowManager *windowManager()
{
    return hostLink().plugins ? hostLink().plugins->windowManager() : nullptr;
}

// The raw pointer is taken before the move empties the unique_ptr. The returned reference is good
// for as long as the locator keeps the instance.
template<typename T> T &registerOwned(std::unique_ptr<T> instance)
{
    T *raw = instance.get();
    serviceLocator().registerSingleton<T>(std::move(instance));
    return *raw;
}

} // namespace

platform::WindowOptions mainWindowOptions()
{
    platform::WindowOptions options;
    options.width = 1200;
    options.height = 800;
    options.minWidth = 800;
    options.minHeight = 600;
    options.center = true;
    // The app draws its own title bar (MainTopBar on the home screen).
    options.hiddenTitleBar = true;
    options.title = QStringLiteral("Tessavora");
    return options;
}

// Without a window manager the callback is dropped and does not run.
void setUpMainWindow(std::function<void()> onReady)
{
    if (auto *wm = windowManager())
        wm->waitUntilReadyToShow(mainWindowOptions(), std::move(onReady));
}

// Looks the window manager up afresh, because it serves as the ready callback and may run well
// after setUpMainWindow has returned.
void showAndFocusWindow()
{
    auto *wm = windowManager();
    if (!wm)
        return;
    wm->restore();
    wm->show();
    wm->focus();
}

// Uses find and tolerates null, so a store can be set up without Preferences; the lock then
// defaults to off, as it does when no value is stored.
void loadCropLockDefault(ImageStore &store)
{
    auto *prefs = serviceLocator().find<Preferences>();
    const auto stored = prefs ? prefs->getBool(QString::fromLatin1(kCropLockDefaultKey)) : std::nullopt;
    store.setCropLockDefault(stored.value_or(false));
}

// Preferences come first because the theme and the statistics read from them. Both are loaded
// before they are registered, so whoever finds them in the locator gets loaded data. The logger is
// made at its first lookup.
QCoro::Task<Result<>> registerCoreServices()
{
    ServiceLocator &locator = serviceLocator();
    locator.registerLazySingleton<AppLogger>([] { return std::make_unique<AppLogger>(); });

    Preferences &prefs = registerOwned(std::make_unique<Preferences>(Preferences::defaultFilePath()));

    auto theme = std::make_unique<ThemeSettingsStore>();
    co_await theme->load(&prefs);
    registerOwned(std::move(theme));

    auto statistics = std::make_unique<PrintStatistics>(&prefs);
    co_await statistics->load();
    registerOwned(std::move(statistics));
    co_return ResultSuccess();
}

// Runs after registerCoreServices, whose Preferences it needs for the crop lock and the magnet
// sizes. Services with an initialize step go through it before being registered, while the local
// pointer still holds them.
QCoro::Task<Result<>> registerAppServices()
{
    registerOwned(std::make_unique<FrameStore>());

    auto sourceCache = std::make_unique<PrintSourceCache>();
    sourceCache->initialize();
    registerOwned(std::move(sourceCache));

    auto imageStore = std::make_unique<ImageStore>();
    loadCropLockDefault(*imageStore);
    registerOwned(std::move(imageStore));

    auto editStore = std::make_unique<PhotoEditStore>();
    editStore->initialize();
    registerOwned(std::move(editStore));

    registerOwned(std::make_unique<OnnxStylizeService>());
    registerOwned(std::make_unique<StylePresetService>(QHash<QString, QByteArray> {}));
    registerOwned(std::make_unique<FaceDetectionService>());

    // One client of the printing channel, shared by the printer service and
    // the queue monitor.
    auto printing = std::make_shared<PrintingChannelClient>(hostLink().messenger);
    // Both holders share ownership, so the client lives until the last of them lets go. It is
    // built on the host's messenger, hence the host link must be set by now.
    registerOwned(std::make_unique<PrinterService>(printing));
    registerOwned(std::make_unique<PrintService>());

    auto progress = std::make_unique<PrintProgress>();
    progress->initialize();
    registerOwned(std::move(progress));

    registerOwned(std::make_unique<PrinterSupplyService>());
    // Looks up PrintProgress and PrinterSupplyService, so both must be registered above; moved
    // before either, this line would end start-up with a registry error.
    registerOwned(std::make_unique<PrintQueueMonitor>(&locate<PrintProgress>(),
                                                      locate<PrinterSupplyService>().jobActivityCallback(), printing));
    registerOwned(std::make_unique<BackgroundPreparer>());

    registerOwned(std::make_unique<PersonMattingService>());
    // Takes a pointer to the matting service, which therefore has to be registered first.
    registerOwned(std::make_unique<BackgroundCompositeService>(&locate<PersonMattingService>()));
    registerOwned(std::make_unique<AiCreditsService>());

    auto jobs = std::make_unique<AiJobsService>();
    jobs->initialize();
    registerOwned(std::move(jobs));

    registerOwned(std::make_unique<JpgExportService>());
    // Only constructed here; appStartup loads its stored values once all services are registered.
    registerOwned(std::make_unique<MagnetSizeManager>(&locate<Preferences>()));
    co_return ResultSuccess();
}

// Stops at the first failure, because the app services build on the core ones.
QCoro::Task<Result<>> initServices()
{
    Result<> core = co_await registerCoreServices();
    if (!core.isSuccess())
        co_return core;
    co_return co_await registerAppServices();
}

// Does nothing without a container or while an AppRoot is alive, so a repeated call cannot stack a
// second one.
void runAppRoot()
{
    QWidget *container = hostLink().container;
    if (!container || g_appRoot)
        return;
    auto *layout = container->layout();
    // startApp has normally given the container a layout already, which is reused; this covers a
    // container that arrives without one.
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    g_appRoot = new AppRoot(container);
    layout->addWidget(g_appRoot);
    g_appRoot->show();
    container->update();
}

AppRoot *appRoot()
{
    return g_appRoot;
}

// Reads the host link throughout, so setHostLink must have run. Callers get the same failure that
// is logged.
QCoro::Task<Result<>> appStartup()
{
    detail::prepareGuiDelivery();

    co_await loadSystemInfo(hostLink().messenger);

    UiImageCache::instance().setLimits(imageCacheMaxEntries(), imageCacheMaxBytes());

    logLine(QStringLiteral("[device] ") + deviceTierLogLine());
    logLine(QStringLiteral("[device] ") + deviceCapabilityLogLine());

    scheduleDiskCacheTrim(diskCacheBudgetBytes());

    // The window manager needs no initialisation of its own here: the host
    // made it with the window.
    setUpMainWindow(&showAndFocusWindow);

    Result<> services = ResultSuccess();
    try {
        // An exception thrown inside either registration coroutine comes out of this co_await, so
        // one try covers them both.
        services = co_await initServices();
    } catch (const std::exception &e) {
        // A registry misuse (a service looked up before its registration)
        // is a programming error; it ends start-up like any failure.
        services = ResultFailure(GeneralFailure(QString::fromUtf8(e.what())));
    }
    // Returns before runAppRoot. The window was requested earlier, so it may be on screen with an
    // empty container.
    if (!services.isSuccess()) {
        logLine(QStringLiteral("ERROR: start-up failed: ") + services.failure().message);
        co_return services;
    }

    // The magnet sizes and the language are in place before the AppRoot is built, so its first
    // screens can start from them.
    co_await locate<MagnetSizeManager>().loadPreferences();
    loadLanguagePreference();
    runAppRoot();
    co_return ResultSuccess();
}

// The link is stored first because the queued start-up reads it. The task appStartup returns is
// dropped, which does not cancel it: a QCoro task runs on by itself, and a failure shows up in the
// log.
void startApp(const HostLink &link)
{
    setHostLink(link);
    if (QWidget *container = link.container; container && !container->layout()) {
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // On the event loop, so the host's entry call returns at once.
    QTimer::singleShot(0, [] { appStartup(); });
}

void resetStartupForTesting()
{
    // The widgets go before the services they may still be using. Deleting the AppRoot also clears
    // g_appRoot, so the next start-up builds a new one.
    if (g_appRoot)
        delete g_appRoot.data();
    serviceLocator().resetForTesting();
    resetDeviceStateForTesting();
    resetDiskTrimForTesting();
    isEnglishNotifier().setValue(false);
}

} // namespace tv
