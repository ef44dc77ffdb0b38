#pragma once

// What the shell registers at start-up: the theme settings, and the pages
// it owns by route name.

#include <QCoroTask>

namespace tv {

class Preferences;
class RouteTable;
class ServiceLocator;
class ThemeSettingsStore;

// Loaded before it is registered, so the first frame has its theme.
QCoro::Task<ThemeSettingsStore *> registerThemeSettings(ServiceLocator &locator, Preferences &prefs);
void registerShellRoutes(RouteTable &routes);

} // namespace tv
