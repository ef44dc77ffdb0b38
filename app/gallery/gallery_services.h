#pragma once

// The gallery's pages by route name.

#include "app/gallery/enlargements_screen.h"

namespace tv {

class RouteTable;

// enlargements: what every enlargements page is made with.
void registerGalleryRoutes(RouteTable &routes, EnlargementsPageLinks enlargements = {});

} // namespace tv
