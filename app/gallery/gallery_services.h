#pragma once

// The gallery's pages by route name.

namespace tv {

class RouteTable;

void registerGalleryRoutes(RouteTable &routes);

} // namespace tv
