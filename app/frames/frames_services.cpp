#include "app/frames/frames_services.h"

#include "app/core/service_locator.h"
#include "app/frames/frame_designer_page.h"
#include "app/frames/frame_store.h"
#include "app/shell/route_table.h"

namespace tv {

FrameStore &registerFrameStore(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<FrameStore>());
}

void registerFramesRoutes(RouteTable &routes)
{
    routes.add(routes::frameDesigner, [] { return new FrameDesignerPage; });
}

} // namespace tv
