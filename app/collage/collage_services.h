#pragma once

// The collage editor's page by route name.

namespace tv {

class RouteTable;

void registerCollageRoutes(RouteTable &routes);

} // namespace tv
