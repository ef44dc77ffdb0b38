#pragma once

// What the shell registers at start-up: the theme settings, and the pages
// it owns by route name.

#include "app/shell/settings_screen.h"

#include <QCoroTask>

namespace tv {

class Preferences;
class RouteTable;
class ServiceLocator;
class ThemeSettingsStore;

// Loaded before it is registered, so the first frame has its theme.
QCoro::Task<ThemeSettingsStore *> registerThemeSettings(ServiceLocator &locator, Preferences &prefs);
// settings: what every settings page is made with.
void registerShellRoutes(RouteTable &routes, SettingsScreenLinks settings = {});

} // namespace tv
