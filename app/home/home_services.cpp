#include "app/home/home_services.h"

#include "app/home/home_screen.h"
#include "app/shell/route_table.h"

namespace tv {

void registerHomeRoutes(RouteTable &routes, LrLookService &looks)
{
    routes.add(routes::home, [&looks] { return new HomeScreen(looks); });
}

} // namespace tv
