#pragma once

// The home screen's page by route name, with the services the root hands it.

namespace tv {

class LrLookService;
class RouteTable;

void registerHomeRoutes(RouteTable &routes, LrLookService &looks);

} // namespace tv
