#pragma once

// The home screen's page by route name.

namespace tv {

class RouteTable;

void registerHomeRoutes(RouteTable &routes);

} // namespace tv
