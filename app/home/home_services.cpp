/*
 * Registers a factory that builds a new HomeScreen whenever the home route's page is made.
 */
#include "app/home/home_services.h"

#include "app/home/home_screen.h"
#include "app/shell/route_table.h"

namespace tv {

void registerHomeRoutes(RouteTable &routes, const HomeScreenServices &services)
{
    // The captured copy still refers to the caller's services, which must outlive the factory.
    routes.add(routes::home, [services] { return new HomeScreen(services); });
}

} // namespace tv
