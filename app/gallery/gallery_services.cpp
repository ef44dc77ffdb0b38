/*
 * Ties the enlargements route to a factory that builds a new screen from the captured links.
 */
#include "app/gallery/gallery_services.h"

#include "app/shell/route_table.h"

namespace tv {

void registerGalleryRoutes(RouteTable &routes, EnlargementsPageLinks enlargements)
{
    routes.add(routes::enlargements, [enlargements] { return new EnlargementsScreen(enlargements); });
}

} // namespace tv
