#pragma once

// What print planning registers at start-up, one function per service in
// the order the composition root calls them.

namespace tv {

class BackgroundPreparer;
class MagnetSizeManager;
class Preferences;
class PrintService;
class PrintSourceCache;
class ServiceLocator;
class StylePresetService;

PrintSourceCache &registerPrintSourceCache(ServiceLocator &locator);
PrintService &registerPrintService(ServiceLocator &locator, PrintSourceCache &sources, StylePresetService &styles);
BackgroundPreparer &registerBackgroundPreparer(ServiceLocator &locator);
MagnetSizeManager &registerMagnetSizeManager(ServiceLocator &locator, Preferences &prefs);

} // namespace tv
