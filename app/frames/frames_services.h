#pragma once

// What the frames module registers at start-up: the frame store, the frame
// designer's controller, and the designer's page by route name.

#include "app/frames/designer/text_tool_panel.h"

class QWidget;

namespace tv {

class FrameDesignerController;
class FrameDesignSitePanel;
struct FrameDesignWebViewServices;
class FrameStore;
class Preferences;
class RouteTable;
class ServiceLocator;

FrameStore &registerFrameStore(ServiceLocator &locator);
// The user's uploaded elements go to the Documents folder.
FrameDesignerController &registerFrameDesignerController(ServiceLocator &locator, Preferences &prefs);
// The designer's page gets the installed fonts through the links; also the
// full-screen frame-design site (routes::frameDesignSite).
void registerFramesRoutes(RouteTable &routes, InstalledFontLinks fonts = {});
// The site view's settings and the host's browser and save picker.
FrameDesignWebViewServices frameDesignSiteServices();
// The chooser's site panel; its full-screen button opens the site's route.
FrameDesignSitePanel *createFrameDesignSitePanel(QWidget *parent = nullptr);

} // namespace tv
