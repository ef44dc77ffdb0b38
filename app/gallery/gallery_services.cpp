#include "app/gallery/gallery_services.h"

#include "app/gallery/enlargements_screen.h"
#include "app/shell/route_table.h"

namespace tv {

void registerGalleryRoutes(RouteTable &routes)
{
    routes.add(routes::enlargements, [] { return new EnlargementsScreen; });
}

} // namespace tv
