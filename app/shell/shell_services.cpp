/*
 * Connects the shell to its host: the theme store passes into the locator's ownership once its
 * load has finished, and the settings route keeps a copy of the links for building pages.
 */
#include "app/shell/shell_services.h"

#include "app/core/service_locator.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_screen.h"
#include "app/shell/theme_settings_store.h"

namespace tv {

QCoro::Task<ThemeSettingsStore *> registerThemeSettings(ServiceLocator &locator, Preferences &prefs)
{
    auto theme = std::make_unique<ThemeSettingsStore>();
    co_await theme->load(&prefs);
    co_return &registerOwned(locator, std::move(theme));
}

void registerShellRoutes(RouteTable &routes, SettingsScreenLinks settings)
{
    routes.add(routes::settings, [settings] { return new SettingsScreen(settings); });
}

} // namespace tv
