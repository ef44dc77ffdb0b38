#include "app/collage/collage_services.h"

#include "app/collage/collage_editor_page.h"
#include "app/shell/route_table.h"

namespace tv {

void registerCollageRoutes(RouteTable &routes)
{
    routes.add(routes::collage, [] { return new CollageEditorPage; });
}

} // namespace tv
