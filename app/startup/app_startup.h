#pragma once

// The app's start-up, run once on the GUI thread between the host loading
// the app and the root screen: measure the machine, size the image cache,
// log the device, start the disk trim, set up the window, register every
// service in a fixed order, read the preferences the first frame needs, and
// show the root screen.

#include "app/core/host_link.h"
#include "app/core/result.h"
#include "app/photos/image_store.h"
#include "app/shell/route_table.h"

#include <QCoroTask>

#include <functional>

namespace tv::platform {
struct WindowOptions;
}

namespace tv {

class AppRoot;
class CellImageCache;
class WorkerPool;
class FrameStore;
class LrLookService;
class PhotoThumbnails;
class PrintSourceCache;
class ThumbnailWorkerPool;
class UiImageCache;
struct HomeScreenServices;

// The entry: keeps the host link, gives the container its layout, and runs
// appStartup on the event loop; returns at once.
void startApp(const HostLink &link);

// The whole sequence, against hostLink(). A failure inside service
// registration ends it (logged, the root screen is not shown).
QCoro::Task<Result<>> appStartup();

QCoro::Task<Result<>> initServices();
QCoro::Task<Result<>> registerCoreServices();
QCoro::Task<Result<>> registerAppServices();

// What the window-management plug-in is asked for.
platform::WindowOptions mainWindowOptions();
void setUpMainWindow(std::function<void()> onReady);
void showAndFocusWindow();

// The photo store's view of its neighbours, made from what the root made
// before it.
ImageStore::Links imageStoreLinks(FrameStore &frames, PrintSourceCache &printSources, ThumbnailWorkerPool &imageInfo);

// Every page of the app by route name, as each module registers them.
RouteTable appRoutes();

// What the root owns for the run outside the registry and hands to the
// screens and services: the look service, the photo cards' thumbnails, the
// image cache they are kept in, and the image-info workers.
LrLookService &lookService();
PhotoThumbnails &photoThumbnails();
UiImageCache &uiImageCache();
CellImageCache &cellImageCache();
WorkerPool &cellDecoders();
ThumbnailWorkerPool &imageInfoWorkers();

// The home screen's services, from the registry once start-up has
// registered them.
HomeScreenServices homeScreenServices();

// Attaches AppRoot to the host's container.
void runAppRoot();
// The root screen once runAppRoot has run, else null.
AppRoot *appRoot();

// Tests run start-up more than once per process: forgets every registered
// service, the device values, the trim flag, the language and the root.
void resetStartupForTesting();

} // namespace tv
