#pragma once

// What the collage editor registers at start-up, and its page by route name.

namespace tv {

class RouteTable;
class ServiceLocator;
class SystemFontsService;

// One scan of the installed fonts per run, shared with the frame designer's
// text tool.
SystemFontsService &registerSystemFontsService(ServiceLocator &locator);
void registerCollageRoutes(RouteTable &routes);

} // namespace tv
