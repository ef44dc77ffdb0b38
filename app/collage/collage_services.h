#pragma once

// What the collage editor registers at start-up, and its page by route name.

namespace tv {

class Clock;
class CollageController;
class RouteTable;
class ServiceLocator;
class SystemFontsService;

// One scan of the installed fonts per run, shared with the frame designer's
// text tool.
SystemFontsService &registerSystemFontsService(ServiceLocator &locator);
// The one collage of the run, its history and its autosave. Made here, it
// reads nothing until the editor first opens and asks for the restore.
CollageController &registerCollageController(ServiceLocator &locator, Clock &clock, SystemFontsService &fonts);
void registerCollageRoutes(RouteTable &routes);

} // namespace tv
