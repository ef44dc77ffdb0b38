#pragma once

// What the faces module registers at start-up.

namespace tv {

namespace platform {
class PluginRegistry;
}

class FaceDetectionService;
class Preferences;
class ServiceLocator;
class SmartCountSettingsStore;

// plugins: the host's, whose face detector (when the host found its
// library) the service tries first; null runs without it.
FaceDetectionService &registerFaceDetectionService(ServiceLocator &locator, platform::PluginRegistry *plugins);

// The smart count's settings, read from prefs on their first load.
SmartCountSettingsStore &registerSmartCountSettingsStore(ServiceLocator &locator, Preferences &prefs);

} // namespace tv
