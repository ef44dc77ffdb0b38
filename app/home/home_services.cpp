#include "app/home/home_services.h"

#include "app/home/home_screen.h"
#include "app/shell/route_table.h"

namespace tv {

void registerHomeRoutes(RouteTable &routes)
{
    routes.add(routes::home, [] { return new HomeScreen; });
}

} // namespace tv
