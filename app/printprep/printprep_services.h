#pragma once

// What print planning registers at start-up, one function per service in
// the order the composition root calls them.

#include "app/printprep/print_service.h"

namespace tv {

class BackgroundPreparer;
class MagnetSizeManager;
class Preferences;
class PrintService;
class PrintSourceCache;
class ServiceLocator;
class StylePresetService;

PrintSourceCache &registerPrintSourceCache(ServiceLocator &locator);
// links.magnets left empty: the registry's manager once start-up made it.
PrintService &registerPrintService(ServiceLocator &locator, PrintSourceCache &sources, StylePresetService &styles,
                                   PageBuildingLinks links);
BackgroundPreparer &registerBackgroundPreparer(ServiceLocator &locator, PrintService &service);
MagnetSizeManager &registerMagnetSizeManager(ServiceLocator &locator, Preferences &prefs);

} // namespace tv
