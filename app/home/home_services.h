#pragma once

// The home screen's page by route name, with the services the root hands it.

namespace tv {

struct HomeScreenServices;
class RouteTable;

void registerHomeRoutes(RouteTable &routes, const HomeScreenServices &services);

} // namespace tv
