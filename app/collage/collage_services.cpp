#include "app/collage/collage_services.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_editor_page.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/service_locator.h"
#include "app/shell/route_table.h"

namespace tv {

SystemFontsService &registerSystemFontsService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<SystemFontsService>());
}

CollageController &registerCollageController(ServiceLocator &locator, Clock &clock, SystemFontsService &fonts)
{
    CollageController::Links links;
    links.clock = &clock;
    links.fonts = &fonts;
    return registerOwned(locator, std::make_unique<CollageController>(std::move(links)));
}

void registerCollageRoutes(RouteTable &routes)
{
    routes.add(routes::collage, [] { return new CollageEditorPage; });
}

} // namespace tv
