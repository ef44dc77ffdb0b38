#pragma once

// What the AI module registers at start-up, one function per service in the
// order the composition root calls them, and the AI jobs indicator that the
// root floats over every page.

#include "app/ai/ondevice/face_detection_port.h"

#include <QWidget>

#include <functional>

namespace tv {

class AiCreditsService;
class AiJobsService;
class BackgroundCompositeService;
class DeviceInfoService;
class ImageStore;
class OnnxStylizeService;
class PersonMattingService;
class Preferences;
class ServiceLocator;
class StylePresetService;

OnnxStylizeService &registerOnnxStylizeService(ServiceLocator &locator);
StylePresetService &registerStylePresetService(ServiceLocator &locator, OnnxStylizeService &stylize);
PersonMattingService &registerPersonMattingService(ServiceLocator &locator);
BackgroundCompositeService &registerBackgroundCompositeService(ServiceLocator &locator, PersonMattingService &matting);
DeviceInfoService &registerDeviceInfoService(ServiceLocator &locator);
// Its settings are read from the preferences for every request.
AiCreditsService &registerAiCreditsService(ServiceLocator &locator, Preferences &preferences,
                                           DeviceInfoService &device);
// The queue with its own refiner (face detection through the port) and
// creations store over the preferences.
AiJobsService &registerAiJobsService(ServiceLocator &locator, Preferences &preferences, AiCreditsService &credits,
                                     BackgroundCompositeService &compositor, ImageStore &images,
                                     FaceDetectionPort faces);

// Makes the strip of the given queue, for every page; it opens the studio
// over the page that context gives.
std::function<QWidget *()> aiJobsIndicatorFactory(AiJobsService &jobs, std::function<QWidget *()> context);

} // namespace tv
