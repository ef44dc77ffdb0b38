/*
 * Starts the app in a fixed order: it keeps the host's link, queues start-up on the event loop,
 * registers the services and then puts the root widget into the host's container. Services live in
 * the service locator, while the look service, image caches and worker pools live in one
 * never-freed struct beside it. The functions between them gather both kinds into link structs of
 * pointers and callbacks for the screens and for other services. Registration order matters,
 * because later services take references to earlier ones. A failed result or a standard exception
 * from registration ends start-up before the root is made.
 */
#include "app/startup/app_startup.h"

#include "app/core/clock.h"
#include "app/core/core_services.h"
#include "app/core/device_tier.h"
#include "app/core/disk_trim.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/core/ui_image_cache.h"
#include "app/core/worker_pool.h"
#include "platform/plugins.h"

#include "app/adjust/adjust_services.h"
#include "app/adjust/edit_controls.h"
#include "app/adjust/lr_slider_spec.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/user_effect_presets.h"
#include "app/ai/ai_services.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/ondevice/face_detection_port.h"
#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/ai/service/device_info_service.h"
#include "app/collage/collage_services.h"
#include "app/collage/system_fonts_service.h"
#include "app/faces/copy_setting_switches.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/faces_services.h"
#include "app/faces/smart_count_rules_page.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/frames/frame_store.h"
#include "app/frames/frames_services.h"
#include "app/gallery/gallery_services.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/home/home_screen_state.h"
#include "app/home/home_services.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/photos/image_info.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/photos_services.h"
#include "app/photos/quick_meta.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/thumbnail_worker_pool.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/cell_image_cache.h"
#include "app/printprep/look_service_print_sources.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printprep/printprep_services.h"
#include "app/printui/jpg_export_service.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/printui/printui_services.h"
#include "app/shell/app_root.h"
#include "app/shell/panel_wheel.h"
#include "app/shell/shell_services.h"
#include "app/shell/theme_settings_store.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace tv {

namespace {

// Turns null by itself when the container destroys the root, so runAppRoot can tell a live root
// from a gone one.
QPointer<AppRoot> g_appRoot;

platform::WindowManager *windowManager()
{
    return hostLink().plugins ? hostLink().plugins->windowManager() : nullptr;
}

// What the root makes once for the run besides the registered services and
// hands to the screens and services that use them; not in the registry, so
// its start-up order stays as it is. Never destroyed: the host tears the
// process down with the window.
struct RootObjects
{
    // Members are built in the order written, and some take earlier ones by reference: the
    // thumbnails need the image cache, and the print sources and the edit mode need the looks.
    // Keep those first when moving lines.
    UiImageCache imageCache;
    PhotoThumbnails thumbnails {imageCache};
    ThumbnailWorkerPool imageInfoWorkers {processorCount(), &readImageInfo};
    LrLookService looks;
    // Page building's view of the looks: print sources and the full bakes.
    LookServicePrintSources lookPrintSources {looks};
    // The develop workers of the looks, made for the host's messenger once
    // start-up links the service (again for a test's new host).
    std::unique_ptr<LrWorkerPool> lookWorkers;
    // Compared with the host's current messenger to tell whether the workers still fit it.
    channels::Messenger *lookWorkersMessenger = nullptr;
    EditModeNotifier editMode {looks};
    // Made for the registered preferences; tests that run start-up again
    // get one for their new preferences.
    std::unique_ptr<UserEffectPresetStore> effectPresets;
    // The instance the store was built on, compared by address to notice new preferences.
    Preferences *effectPresetsPrefs = nullptr;
    CellImageCache cellImages;
    // The photo cells' decodes: a few at a time, so a fast scroll never
    // starts a thread per card.
    WorkerPool cellDecoders {QStringLiteral("cell-decode-"), std::clamp(processorCount() / 2, 2, 4)};
};

RootObjects &rootObjects()
{
    // Made on the first call, whichever accessor that is. Only the pointer is static, so no
    // destructor runs at exit and the pools and caches are not torn down among other statics.
    static RootObjects *objects = new RootObjects;
    return *objects;
}

} // namespace

LrLookService &lookService()
{
    return rootObjects().looks;
}

namespace {

// The look service on the event's photos, with its develop workers; the
// workers start with the first look that needs them.
void linkLookService(ImageStore &images, PrintSourceCache &printSources)
{
    RootObjects &root = rootObjects();
    // The same messenger keeps the running pool. A new one replaces and destroys it, and since the
    // look service is handed a raw pointer to the pool, setLinks below has to follow every
    // replacement.
    if (!root.lookWorkers || root.lookWorkersMessenger != hostLink().messenger) {
        root.lookWorkers = std::make_unique<LrWorkerPool>(LrWorkerPool::Options {.messenger = hostLink().messenger});
        root.lookWorkersMessenger = hostLink().messenger;
    }
    // The links point at registered services, so they hold only as long as those do; registering
    // the services again sets fresh links.
    root.looks.setLinks(LrLookService::Links {
        .images = &images,
        .workers = root.lookWorkers.get(),
        .lowResource = isLowResourceDevice(),
        .neutralValue = &lrNeutralValue,
        .printSizeCopy
        = [&printSources](QString path, int edge) { return printSources.request(std::move(path), edge); },
        .registerPrintFile
        = [&printSources](const QString &path, int edge) { printSources.registerFile(path, edge); }});
}

} // namespace

UserEffectPresetStore &userEffectPresets()
{
    // The preferences must be registered by now. A new preferences instance gets a new store and
    // the old one is destroyed, so ask here again instead of keeping the reference across a
    // restart of start-up.
    RootObjects &root = rootObjects();
    Preferences &prefs = serviceLocator().get<Preferences>();
    if (!root.effectPresets || root.effectPresetsPrefs != &prefs) {
        root.effectPresets = std::make_unique<UserEffectPresetStore>(prefs);
        root.effectPresetsPrefs = &prefs;
    }
    return *root.effectPresets;
}

PhotoThumbnails &photoThumbnails()
{
    return rootObjects().thumbnails;
}

CellImageCache &cellImageCache()
{
    return rootObjects().cellImages;
}

// The pool has half the processors as threads, held between 2 and 4: 2 processors give 2, 6 give 3
// and 16 give 4.
WorkerPool &cellDecoders()
{
    return rootObjects().cellDecoders;
}

UiImageCache &uiImageCache()
{
    return rootObjects().imageCache;
}

ThumbnailWorkerPool &imageInfoWorkers()
{
    return rootObjects().imageInfoWorkers;
}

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

// Without a window manager the callback is dropped and never runs, so the rest of start-up must
// not depend on it.
void setUpMainWindow(std::function<void()> onReady)
{
    if (auto *wm = windowManager())
        wm->waitUntilReadyToShow(mainWindowOptions(), std::move(onReady));
}

void showAndFocusWindow()
{
    auto *wm = windowManager();
    if (!wm)
        return;
    // Restore and show come before focus, so the window is already out and visible when it is
    // asked to take the keyboard.
    wm->restore();
    wm->show();
    wm->focus();
}

// Gives the image store its view of the frames and print sources as callbacks. They ask at call
// time, so frames added later count, and they capture references, so both services must outlive
// the store's use of them.
ImageStore::Links imageStoreLinks(FrameStore &frames, PrintSourceCache &printSources, ThumbnailWorkerPool &imageInfo)
{
    ImageStore::Links links;
    links.imageInfoWorkers = &imageInfo;
    links.hasFrameFile = [&frames](FrameType type) { return frames.hasFrameFile(type); };
    links.firstAppliedFrameFor
        = [&frames](ImageOrientation orientation) { return frames.firstAppliedFrameFor(orientation); };
    links.designedFrameCount = [&frames](FrameOrientation orientation) {
        // Any orientation other than portrait is counted as landscape.
        return int(orientation == FrameOrientation::portrait ? frames.portraitFrames().size()
                                                             : frames.landscapeFrames().size());
    };
    links.prefetch = [&printSources](const QStringList &paths) { printSources.prefetch(paths); };
    return links;
}

// The print sidebar's services, for the home screen and the enlargements
// page alike.
PrintSidebarServices printSidebarServices()
{
    // Each lookup uses find, so a service that is not registered is passed on as null instead of
    // stopping the sidebar from being made. The lookups happen at this call, and the result is a
    // snapshot.
    ServiceLocator &locator = serviceLocator();
    PrintSidebarServices services;
    services.prefs = locator.find<Preferences>();
    services.printers = locator.find<PrinterService>();
    services.preparer = locator.find<BackgroundPreparer>();
    services.sizes = locator.find<MagnetSizeManager>();
    services.images = locator.find<ImageStore>();
    services.looks = &lookService();
    services.lookSources = &rootObjects().lookPrintSources;
    // The revision is reached through the store itself, so the store has to be tested first;
    // without it the pointer keeps its default.
    if (PhotoEditStore *edits = locator.find<PhotoEditStore>())
        services.editRevision = &edits->revision();
    if (FrameStore *frames = locator.find<FrameStore>())
        services.frameRevision = &frames->revision();
    services.printSources = locator.find<PrintSourceCache>();
    services.supplies = locator.find<PrinterSupplyService>();
    services.filePicker = hostLink().plugins ? hostLink().plugins->filePicker() : nullptr;
    services.exporter = locator.find<JpgExportService>();
    services.road = PrintRoadServices {.monitor = locator.find<PrintQueueMonitor>(),
                                       .statistics = locator.find<PrintStatistics>(),
                                       .printService = locator.find<PrintService>()};
    return services;
}

// The photo cells' styles, through the port gallery declares: the style
// service is app/ai's, which the cells may not name.
StylePreviewPort stylePreviewPort()
{
    StylePresetService *styles = serviceLocator().find<StylePresetService>();
    // An empty port has no function in it, which is how the cells can tell that styles are not
    // available.
    if (!styles)
        return {};
    return StylePreviewPort {.applyStylePreset = [styles](QByteArray bytes, QString photoId, StylePreset preset) {
        // The first argument is false here and true in the JPG export's callback, so the two calls
        // are not interchangeable.
        return styles->applyStylePreset(false, std::move(bytes), std::move(photoId), preset);
    }};
}

// Services taken with get go in as references and have to be registered before this runs. Those
// taken with find may be missing and reach the screen as null.
HomeScreenServices homeScreenServices()
{
    ServiceLocator &locator = serviceLocator();
    return HomeScreenServices {
        .prefs = locator.get<Preferences>(),
        .images = locator.get<ImageStore>(),
        .frames = locator.get<FrameStore>(),
        .edits = locator.get<PhotoEditStore>(),
        .statistics = locator.get<PrintStatistics>(),
        .sizes = locator.get<MagnetSizeManager>(),
        .looks = lookService(),
        .thumbnails = photoThumbnails(),
        .aiJobs = locator.find<AiJobsService>(),
        .aiCredits = locator.find<AiCreditsService>(),
        .smartCountSettings = locator.find<SmartCountSettingsStore>(),
        .printSources = locator.find<PrintSourceCache>(),
        .cellImages = &cellImageCache(),
        .decoders = &cellDecoders(),
        .editMode = &rootObjects().editMode,
        .effectPresets = &userEffectPresets(),
        .printSidebar = printSidebarServices(),
        .printProgress = locator.find<PrintProgress>(),
        .styleModelLoaded
        = [stylize = locator.find<OnnxStylizeService>()] { return stylize != nullptr && stylize->isLoaded(); },
        .styleModelMissing =
            [stylize = locator.find<OnnxStylizeService>()] {
                // Without the service the text is empty and styleModelLoaded answers false. The
                // service pointer is looked up once, when these links are made, while its state is
                // read at each call.
                return stylize != nullptr ? stylize->missingModelText() : QString();
            },
        .stylePreview = stylePreviewPort(),
    };
}

// The enlargements page's services, with the magnet size dialog as its
// size picker.
EnlargementsPageLinks enlargementsPageLinks()
{
    // Everything from the locator is taken with find, so a missing service leaves its part null or
    // unset: no size manager means no size dialog callback, and the edit panel needs three
    // services at once.
    ServiceLocator &locator = serviceLocator();
    EnlargementsPageLinks links;
    links.state.prefs = locator.find<Preferences>();
    links.state.images = locator.find<ImageStore>();
    links.state.edits = locator.find<PhotoEditStore>();
    links.state.sizes = locator.find<MagnetSizeManager>();
    links.state.developAll = [](QStringList paths) { return RawDevelopService::developAll(std::move(paths)); };
    links.state.readSize = [](QString path) -> QCoro::Task<std::optional<QSize>> {
        const std::optional<QVariantMap> meta = co_await fetchQuickMeta(path);
        // Unreadable metadata gives no size at all. A missing key reads as 0 instead, so a map
        // with only a width of 4000 gives 4000 by 0.
        if (!meta)
            co_return std::nullopt;
        co_return QSize(meta->value(QStringLiteral("width")).toInt(), meta->value(QStringLiteral("height")).toInt());
    };
    // Both callbacks capture the manager, so they are set only when there is one.
    if (MagnetSizeManager *sizes = links.state.sizes) {
        links.state.openSizeDialog = [sizes](QWidget *parent, std::optional<MagnetSize> current) {
            MagnetSizeDialogState::Options options;
            options.currentSize = current;
            return showMagnetSizeDialog(parent, *sizes, std::move(options));
        };
        links.state.setCurrentSize = [sizes](const MagnetSize &size) {
            // A failed save is only logged; nothing is undone here and the page is not told.
            if (!sizes->setCurrentSize(size))
                logLine(QStringLiteral("WARNING: the enlargement size was not saved as the current magnet size"));
        };
    }
    links.cards = CellSources {.sizes = links.state.sizes,
                               .thumbnails = &photoThumbnails(),
                               .printSources = locator.find<PrintSourceCache>(),
                               .cellImages = &cellImageCache(),
                               .edits = links.state.edits,
                               .frames = locator.find<FrameStore>(),
                               .images = links.state.images,
                               .looks = &lookService(),
                               .decoders = &cellDecoders(),
                               .styles = stylePreviewPort()};
    FrameStore *frames = locator.find<FrameStore>();
    // The panel's services are references and cannot be null, so the optional is filled only when
    // edits, images and frames are all there.
    if (links.state.edits && links.state.images && frames) {
        links.editPanel.emplace(EditSidePanelServices {
            .edits = *links.state.edits,
            .images = *links.state.images,
            .frames = *frames,
            .looks = lookService(),
            .presets = userEffectPresets(),
            .mode = rootObjects().editMode,
            .styleModelLoaded
            = [stylize = locator.find<OnnxStylizeService>()] { return stylize != nullptr && stylize->isLoaded(); },
            .styleModelMissing =
                [stylize = locator.find<OnnxStylizeService>()] {
                    return stylize != nullptr ? stylize->missingModelText() : QString();
                }});
    }
    links.makePrintSidebar = [](QWidget *parent) {
        // The services are gathered anew for each sidebar, at the moment it is made and not when
        // the routes are built.
        PrintSidebarLook look;
        look.canToggleCopiesOnly = false;
        return new PrintSidebar(look, parent, printSidebarServices());
    };
    links.showForPrint = [](QWidget *sidebar, const QList<ImageItem> &photos) {
        // The page knows its sidebar only as a QWidget, so the type is recovered here; any other
        // widget is left alone.
        if (auto *panel = qobject_cast<PrintSidebar *>(sidebar)) {
            // The enlargements page has no copies-only filter to flip.
            PrintSidebarLook look = PrintSidebarLook::of(photos, false);
            // The look is replaced whole, so the choice made in makePrintSidebar has to be
            // repeated or the new look would bring back its own value.
            look.canToggleCopiesOnly = false;
            panel->setLook(look);
        }
    };
    return links;
}

// Call this after the services are registered: the home services are taken with get, and the other
// pointers are looked up now and kept in the routes, so a service registered later would be
// missed.
RouteTable appRoutes()
{
    RouteTable routes;
    registerHomeRoutes(routes, homeScreenServices());
    Preferences *prefs = serviceLocator().find<Preferences>();
    registerShellRoutes(routes,
                        SettingsScreenLinks {
                            .prefs = prefs,
                            .theme = serviceLocator().find<ThemeSettingsStore>(),
                            .copySettingCards = [prefs](QWidget *parent) { return copySettingCards(prefs, parent); },
                            .maintenance = MaintenanceLinks {.prefs = prefs},
                        });
    // This route exists only when its settings store does; the others are registered either way.
    if (SmartCountSettingsStore *smartCount = serviceLocator().find<SmartCountSettingsStore>())
        registerSmartCountRulesRoute(routes, *smartCount);
    registerGalleryRoutes(routes, enlargementsPageLinks());
    registerPrintUiRoutes(routes);
    registerCollageRoutes(routes);
    InstalledFontLinks installedFonts;
    // Without the font service both links stay empty, and the frames routes are registered all the
    // same.
    if (SystemFontsService *fonts = serviceLocator().find<SystemFontsService>()) {
        installedFonts.listFamilies = [fonts] { return fonts->listFamilies(); };
        installedFonts.ensureLoaded = [fonts](QString family) { return fonts->ensureLoaded(std::move(family)); };
    }
    registerFramesRoutes(routes, std::move(installedFonts));
    return routes;
}

// The on-device pictures reach the registered face detection through this
// port: app/faces calls app/ai, so app/ai cannot name the service.
static FaceDetectionPort faceDetectionPort(FaceDetectionService &faces)
{
    // The callbacks hold the service by reference, so it has to outlive every user of the port.
    // The style service, the background compositor and the AI jobs each get a port of their own
    // onto the same service.
    return FaceDetectionPort {
        .status = [&faces] { return faces.status(); },
        .initialize = [&faces] { return faces.initialize(); },
        .detectFaces = [&faces](QString imageId, QString imagePath) { return faces.detectFaces(imageId, imagePath); },
    };
}

QCoro::Task<Result<>> registerCoreServices()
{
    ServiceLocator &locator = serviceLocator();
    // The logger comes first and the preferences second, because the theme and the statistics are
    // built on them. Both of those are awaited, so they are finished before any app service is
    // registered.
    registerAppLogger(locator);
    Preferences &prefs = registerPreferences(locator);
    co_await registerThemeSettings(locator, prefs);
    co_await registerPrintStatistics(locator, prefs);
    co_return ResultSuccess();
}

// Registers the services in the order of their needs: most calls return a reference that a later
// one takes. Before moving a line, check which references it uses and which lambdas capture them.
// Nothing is awaited here, so the whole run happens in one go.
QCoro::Task<Result<>> registerAppServices()
{
    ServiceLocator &locator = serviceLocator();
    Preferences &prefs = locator.get<Preferences>();

    FrameStore &frames = registerFrameStore(locator);
    PrintSourceCache &printSources = registerPrintSourceCache(locator);
    // The links capture the frames and the print sources, so both are registered above.
    ImageStore &images = registerImageStore(locator, imageStoreLinks(frames, printSources, imageInfoWorkers()), prefs);
    linkLookService(images, printSources);
    PhotoEditStore &edits = registerPhotoEditStore(locator, prefs);

    OnnxStylizeService &stylize = registerOnnxStylizeService(locator);
    StylePresetService &styles = registerStylePresetService(locator, stylize);
    FaceDetectionService &faces = registerFaceDetectionService(locator, hostLink().plugins);
    // Face detection is registered after the style service, so it is attached through a setter and
    // not passed at registration.
    styles.setFaceDetection(faceDetectionPort(faces));
    // The image store takes its own pair of callbacks, for one photo and for a batch, without the
    // port's status and initialize.
    images.setFaceDetection(ImageStore::FaceDetection {
        .detectFaces = [&faces](QString imageId, QString imagePath) { return faces.detectFaces(imageId, imagePath); },
        .detectBatch
        = [&faces](QStringList imageIds, QStringList imagePaths) { return faces.detectBatch(imageIds, imagePaths); },
    });
    registerSmartCountSettingsStore(locator, prefs);

    // One client of the printing channel, shared by the printer service, the
    // supply readings and the queue monitor.
    auto printing = std::make_shared<PrintingChannelClient>(hostLink().messenger);
    registerPrinterService(locator, printing, prefs);
    PageBuildingLinks pageBuilding;
    pageBuilding.frames = &frames;
    pageBuilding.edits = &edits;
    pageBuilding.printing = printing;
    // Page building finds a photo by its id at call time, so it needs no list of its own.
    pageBuilding.findPhoto = [&images](const QString &id) { return images.findById(id); };
    pageBuilding.looks = &rootObjects().lookPrintSources;
    PrintService &printService = registerPrintService(locator, printSources, styles, std::move(pageBuilding));
    PrintProgress &progress = registerPrintProgress(locator);
    PrinterSupplyService &supplies = registerPrinterSupplyService(locator, printing, prefs);
    // The monitor takes the progress and the supplies, so both have to exist before it.
    registerPrintQueueMonitor(locator, progress, supplies, printing);
    registerBackgroundPreparer(locator, printService);

    PersonMattingService &matting = registerPersonMattingService(locator);
    // The chain here is matting, then compositor, then jobs; the credits in turn need the device
    // information, and the jobs take both the compositor and the credits.
    BackgroundCompositeService &compositor = registerBackgroundCompositeService(locator, matting);
    compositor.setFaceDetection(faceDetectionPort(faces));
    DeviceInfoService &device = registerDeviceInfoService(locator);
    AiCreditsService &credits = registerAiCreditsService(locator, prefs, device);
    registerAiJobsService(locator, prefs, credits, compositor, images, faceDetectionPort(faces));

    JpgExportLinks exportLinks;
    // The manager is made below; it is looked up when an export runs.
    exportLinks.magnet = [registry = &locator]() -> std::optional<MagnetSize> {
        // With no manager registered the export gets no size, not a made-up one.
        if (const MagnetSizeManager *sizes = registry->find<MagnetSizeManager>())
            return sizes->currentSize();
        return std::nullopt;
    };
    exportLinks.edits = &edits;
    exportLinks.sources = &printSources;
    exportLinks.frameFile = [store = &frames](FrameType type) { return store->frameFileFor(type); };
    exportLinks.applyStyle = [service = &styles](QByteArray photo, QString id, StylePreset style) {
        return service->applyStylePreset(true, std::move(photo), std::move(id), style);
    };
    registerJpgExportService(locator, std::move(exportLinks));
    // Only registered here. Its stored values are loaded in appStartup, once all the services are
    // in place.
    registerMagnetSizeManager(locator, prefs);
    SystemFontsService &fonts = registerSystemFontsService(locator);
    registerCollageController(locator, systemClock(), fonts);
    registerFrameDesignerController(locator, prefs);
    co_return ResultSuccess();
}

QCoro::Task<Result<>> initServices()
{
    Result<> core = co_await registerCoreServices();
    // The app services take the preferences from the registry, so they are not tried when the core
    // ones failed.
    if (!core.isSuccess())
        co_return core;
    co_return co_await registerAppServices();
}

void runAppRoot()
{
    QWidget *container = hostLink().container;
    // Without a container there is nowhere to draw, and a root that is still alive is kept, so a
    // second call never stacks two roots.
    if (!container || g_appRoot)
        return;
    auto *layout = container->layout();
    // startApp has normally given the container its layout; this covers a start-up that was run
    // without it.
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The navigator is asked for inside a lambda because the root is still being constructed at
    // this point. The container becomes the parent and so owns the root.
    g_appRoot = new AppRoot(
        appRoutes(),
        aiJobsIndicatorFactory(locate<AiJobsService>(), []() -> QWidget * { return AppRoot::navigator(); }), container);
    layout->addWidget(g_appRoot);
    g_appRoot->show();
    container->update();
}

AppRoot *appRoot()
{
    return g_appRoot;
}

// The start-up sequence, run once per start from the event loop. Each co_await may return to the
// loop, so the window can be handled in between, and the root is made only at the very end.
QCoro::Task<Result<>> appStartup()
{
    detail::prepareGuiDelivery();

    // Awaited first, so it is done before the cache limits, the log lines and the disk budget
    // below are asked for.
    co_await loadSystemInfo(hostLink().messenger);

    uiImageCache().setLimits(imageCacheMaxEntries(), imageCacheMaxBytes());

    logLine(QStringLiteral("[device] ") + deviceTierLogLine());
    logLine(QStringLiteral("[device] ") + deviceCapabilityLogLine());

    scheduleDiskCacheTrim(diskCacheBudgetBytes());

    // The window manager needs no initialisation of its own here: the host
    // made it with the window.
    setUpMainWindow(&showAndFocusWindow);

    // The window was requested above, so it can appear while the services are still being made; if
    // they fail, it stays without a root.
    Result<> services = ResultSuccess();
    try {
        // An exception thrown inside the nested coroutines comes out at this co_await, so one try
        // covers all registrations.
        services = co_await initServices();
    } catch (const std::exception &e) {
        // A registry misuse (a service looked up before its registration)
        // is a programming error; it ends start-up like any failure.
        services = ResultFailure(GeneralFailure(QString::fromUtf8(e.what())));
    }
    if (!services.isSuccess()) {
        logLine(QStringLiteral("ERROR: start-up failed: ") + services.failure().message);
        co_return services;
    }

    // The sizes and the language are loaded before the root is built, so the first widgets already
    // use the stored choices and need no second update.
    co_await locate<MagnetSizeManager>().loadPreferences();
    loadLanguagePreference();
    followLanguageInQtTexts();
    // A plain QCoreApplication gives a null cast, and the wheel handling is then left out.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        scrollPanelsWithTheWheel(*app);
    runAppRoot();
    co_return ResultSuccess();
}

void startApp(const HostLink &link)
{
    // Kept before anything else, because start-up and the services read hostLink() and get no link
    // passed to them.
    setHostLink(link);
    // Done at once and not in the queued part; runAppRoot later finds this layout and adds the
    // root to it.
    if (QWidget *container = link.container; container && !container->layout()) {
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // On the event loop, so the host's entry call returns at once.
    QTimer::singleShot(0, [] { appStartup(); });
}

void resetStartupForTesting()
{
    // The root goes first, because its screens hold pointers and references to the services that
    // the next line resets. The struct of root objects stays; its workers and presets are replaced
    // when the next run brings a new messenger or new preferences.
    if (g_appRoot)
        delete g_appRoot.data();
    serviceLocator().resetForTesting();
    resetDeviceStateForTesting();
    resetDiskTrimForTesting();
    // Puts the language flag back to not English, so one test's choice does not carry over into
    // the next.
    isEnglishNotifier().setValue(false);
}

} // namespace tv
