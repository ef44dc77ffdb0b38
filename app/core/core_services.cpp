/*
 * Registers two core services: the logger as a factory handed to the locator, the preferences as
 * an object built during the call.
 */
#include "app/core/core_services.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"

namespace tv {

void registerAppLogger(ServiceLocator &locator)
{
    locator.registerLazySingleton<AppLogger>([] { return std::make_unique<AppLogger>(); });
}

Preferences &registerPreferences(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<Preferences>(Preferences::defaultFilePath()));
}

} // namespace tv
