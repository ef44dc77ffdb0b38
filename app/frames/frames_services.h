#pragma once

// What the frames module registers at start-up: the frame store, the frame
// designer's controller, and the designer's page by route name.

namespace tv {

class FrameDesignerController;
class FrameStore;
class Preferences;
class RouteTable;
class ServiceLocator;

FrameStore &registerFrameStore(ServiceLocator &locator);
// The user's uploaded elements go to the Documents folder.
FrameDesignerController &registerFrameDesignerController(ServiceLocator &locator, Preferences &prefs);
void registerFramesRoutes(RouteTable &routes);

} // namespace tv
