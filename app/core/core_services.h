#pragma once

// What the app core registers at start-up, called by the composition root
// in start-up order.

namespace tv {

class Preferences;
class ServiceLocator;

void registerAppLogger(ServiceLocator &locator);
Preferences &registerPreferences(ServiceLocator &locator);

} // namespace tv
