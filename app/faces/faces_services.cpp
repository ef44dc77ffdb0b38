/*
 * Creates the face detection service and the smart count's settings store, hands each to the
 * locator and returns a reference to it.
 */
#include "app/faces/faces_services.h"

#include "app/core/service_locator.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "platform/plugins.h"

namespace tv {

FaceDetectionService &registerFaceDetectionService(ServiceLocator &locator, platform::PluginRegistry *plugins)
{
    platform::FaceDetector *component = plugins ? plugins->faceDetector() : nullptr;
    // The lambdas run when initialisation first needs them, not here, so component must still be
    // valid then. It may be null: a TFLiteFaceDetector is made even so, and the service falls back
    // if that cannot start.
    return registerOwned(
        locator,
        std::make_unique<FaceDetectionService>(
            [component] { return std::make_unique<TFLiteFaceDetector>(component); },
            [] { return std::make_unique<UltraFaceDetector>(UltraFaceDetector::defaultModelPath()); }));
}

SmartCountSettingsStore &registerSmartCountSettingsStore(ServiceLocator &locator, Preferences &prefs)
{
    return registerOwned(locator, std::make_unique<SmartCountSettingsStore>(prefs));
}

} // namespace tv
