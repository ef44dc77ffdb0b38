/*
 * Connects the frames module to the application: it puts the store and the designer's controller
 * in the service locator and adds two routes that build their screens. The route builders look up
 * the controller, preferences and host plugins when they run, so the controller must be registered
 * before the designer's page is built. Host plugins may be absent, and each use then passes null
 * instead.
 */
#include "app/frames/frames_services.h"

#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/frames/browser/frame_design_site_panel.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/designer/offered_fonts.h"
#include "app/frames/frame_designer_page.h"
#include "app/frames/frame_store.h"
#include "app/shell/app_root.h"
#include "app/shell/route_table.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

namespace tv {

FrameStore &registerFrameStore(ServiceLocator &locator)
{
    // The text tool's bundled fonts, ready before any design draws.
    registerOfferedFonts();
    return registerOwned(locator, std::make_unique<FrameStore>());
}

FrameDesignerController &registerFrameDesignerController(ServiceLocator &locator, Preferences &prefs)
{
    // The folder is handed over as a function, so its path is not worked out here.
    return registerOwned(locator, std::make_unique<FrameDesignerController>(prefs, [] {
                             return platform::appFolderPath(platform::AppFolder::Documents);
                         }));
}

void registerFramesRoutes(RouteTable &routes, InstalledFontLinks fonts)
{
    // The font links are copied into the builder, which may run long after this function has
    // returned.
    routes.add(routes::frameDesigner, [fonts] {
        platform::PluginRegistry *plugins = hostLink().plugins;
        auto *page
            = new FrameDesignerPage(locate<FrameDesignerController>(), plugins ? plugins->filePicker() : nullptr);
        page->setInstalledFonts(fonts);
        // Without registered preferences the page keeps the banner address it was built with.
        if (const Preferences *prefs = serviceLocator().find<Preferences>())
            page->setPromoBannerAddress(
                prefs->getString(QStringLiteral("frame_designer_banner_url")).value_or(QString()));
        page->setSitePanel(createFrameDesignSitePanel());
        return page;
    });
    routes.add(routes::frameDesignSite, [] {
        auto *screen = new FrameDesignSiteScreen(frameDesignSiteServices());
        // The screen is also the connection's context, so the connection ends with it. The
        // navigator is looked up when the signal arrives and may be null, in which case nothing
        // closes.
        QObject::connect(screen, &FrameDesignSiteScreen::closeRequested, screen, [] {
            if (AppRoot *root = AppRoot::navigator())
                root->pop();
        });
        return screen;
    });
}

FrameDesignWebViewServices frameDesignSiteServices()
{
    platform::PluginRegistry *plugins = hostLink().plugins;
    // Filled by position: the site's settings, the web view factory, the file picker, and a last
    // member left null.
    return {readFrameDesignSite(serviceLocator().find<Preferences>()), plugins ? plugins->webViewFactory() : nullptr,
            plugins ? plugins->filePicker() : nullptr, nullptr};
}

FrameDesignSitePanel *createFrameDesignSitePanel(QWidget *parent)
{
    auto *panel = new FrameDesignSitePanel(frameDesignSiteServices(), parent);
    // The panel only asks for full screen; the route opens a separate screen with services of its
    // own.
    QObject::connect(panel, &FrameDesignSitePanel::fullScreenRequested, panel, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pushNamed(routes::frameDesignSite);
    });
    return panel;
}

} // namespace tv
