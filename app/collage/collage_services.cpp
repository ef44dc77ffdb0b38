/*
 * Hands the fonts service and the collage controller to the locator as owned objects and maps the
 * collage route to a factory for the editor page. The fonts service has to be registered first,
 * because the controller's links take its address. The factory looks its services up when it runs,
 * not when the route is added, so routes may be added before the services exist.
 */
#include "app/collage/collage_services.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_editor_page.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/clock.h"
#include "app/core/host_link.h"
#include "app/core/service_locator.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/route_table.h"
#include "platform/plugins.h"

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
    routes.add(routes::collage, [] {
        // Read afresh for each page; without a plugin registry the page gets a null picker.
        platform::PluginRegistry *plugins = hostLink().plugins;
        return new CollageEditorPage({.controller = &locate<CollageController>(),
                                      .sizes = &locate<MagnetSizeManager>(),
                                      .images = &locate<ImageStore>(),
                                      .fonts = &locate<SystemFontsService>(),
                                      .clock = &systemClock(),
                                      .picker = plugins ? plugins->filePicker() : nullptr});
    });
}

} // namespace tv
