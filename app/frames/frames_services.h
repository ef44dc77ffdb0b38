#pragma once

// What the frames module registers at start-up: the frame store, the frame
// designer's controller, and the designer's page by route name.

#include "app/frames/designer/text_tool_panel.h"

namespace tv {

class FrameDesignerController;
class FrameStore;
class Preferences;
class RouteTable;
class ServiceLocator;

FrameStore &registerFrameStore(ServiceLocator &locator);
// The user's uploaded elements go to the Documents folder.
FrameDesignerController &registerFrameDesignerController(ServiceLocator &locator, Preferences &prefs);
// The designer's page gets the installed fonts through the links.
void registerFramesRoutes(RouteTable &routes, InstalledFontLinks fonts = {});

} // namespace tv
