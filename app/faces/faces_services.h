#pragma once

// What the faces module registers at start-up.

namespace tv {

namespace platform {
class PluginRegistry;
}

class FaceDetectionService;
class ServiceLocator;

// plugins: the host's, whose face detector (when the host found its
// library) the service tries first; null runs without it.
FaceDetectionService &registerFaceDetectionService(ServiceLocator &locator, platform::PluginRegistry *plugins);

} // namespace tv
