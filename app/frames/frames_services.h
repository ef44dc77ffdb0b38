#pragma once

// What the frames module registers at start-up: the frame store, and the
// frame designer's page by route name.

namespace tv {

class FrameStore;
class RouteTable;
class ServiceLocator;

FrameStore &registerFrameStore(ServiceLocator &locator);
void registerFramesRoutes(RouteTable &routes);

} // namespace tv
