#include "app/frames/frames_services.h"

#include "app/core/host_link.h"
#include "app/core/service_locator.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/frame_designer_page.h"
#include "app/frames/frame_store.h"
#include "app/shell/route_table.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

namespace tv {

FrameStore &registerFrameStore(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<FrameStore>());
}

FrameDesignerController &registerFrameDesignerController(ServiceLocator &locator, Preferences &prefs)
{
    return registerOwned(locator, std::make_unique<FrameDesignerController>(prefs, [] {
                             return platform::appFolderPath(platform::AppFolder::Documents);
                         }));
}

void registerFramesRoutes(RouteTable &routes)
{
    routes.add(routes::frameDesigner, [] {
        platform::PluginRegistry *plugins = hostLink().plugins;
        return new FrameDesignerPage(locate<FrameDesignerController>(), plugins ? plugins->filePicker() : nullptr);
    });
}

} // namespace tv
