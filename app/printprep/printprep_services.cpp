/*
 * Builds the print planning services and gives each to the ServiceLocator, returning a reference
 * for the next step. The print service takes the source cache and the background preparer takes
 * the print service, so those come first. The magnet sizes are looked up late instead.
 */
#include "app/printprep/printprep_services.h"

#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/service_locator.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"

namespace tv {

PrintSourceCache &registerPrintSourceCache(ServiceLocator &locator)
{
    auto cache = std::make_unique<PrintSourceCache>();
    // Done before registering, so the locator does not hand out a cache that is not initialized.
    cache->initialize();
    return registerOwned(locator, std::move(cache));
}

PrintService &registerPrintService(ServiceLocator &locator, PrintSourceCache &sources, StylePresetService &styles,
                                   PageBuildingLinks links)
{
    // Asks the locator at each use, not now, so the magnet size manager may be registered later.
    // The locator is captured by reference and must outlive those uses.
    if (!links.magnets)
        links.magnets = [&locator]() -> const MagnetSizeManager * { return locator.find<MagnetSizeManager>(); };
    return registerOwned(locator, std::make_unique<PrintService>(sources, styles, std::move(links)));
}

BackgroundPreparer &registerBackgroundPreparer(ServiceLocator &locator, PrintService &service)
{
    return registerOwned(locator, std::make_unique<BackgroundPreparer>(BackgroundPreparer::runnerFor(service)));
}

MagnetSizeManager &registerMagnetSizeManager(ServiceLocator &locator, Preferences &prefs)
{
    return registerOwned(locator, std::make_unique<MagnetSizeManager>(&prefs));
}

} // namespace tv
