/*
 * Creates the AI services and hands each to the locator through registerOwned(), returning a
 * reference for the next call to build on. The parameters fix the order: the stylizer comes before
 * the style presets, person matting before the compositor, and device info before credits. The job
 * queue needs both the credits service and the compositor. The last function makes no service but
 * a factory for the strips that show the queue.
 */
#include "app/ai/ai_services.h"

#include "app/ai/ai_jobs_indicator.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/ai_photo_refiner.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/person_matting_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/ai/service/device_info_service.h"
#include "app/core/clock.h"
#include "app/core/service_locator.h"
#include "platform/app_folders.h"

#include <QPointer>

namespace tv {

OnnxStylizeService &registerOnnxStylizeService(ServiceLocator &locator)
{
    OnnxStylizeService &service = registerOwned(locator, std::make_unique<OnnxStylizeService>());
    // The one attempt starts now, on a worker, so that the edit panel's
    // style choice can show as soon as a model is there.
    auto attempt = service.ensureModel();
    // The attempt's outcome is not looked at, so registration goes on without waiting for a model.
    Q_UNUSED(attempt);
    return service;
}

StylePresetService &registerStylePresetService(ServiceLocator &locator, OnnxStylizeService &stylize)
{
    // The presets work on the stylizer registered before, not on one of their own.
    return registerOwned(locator, std::make_unique<StylePresetService>(stylize));
}

PersonMattingService &registerPersonMattingService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<PersonMattingService>());
}

BackgroundCompositeService &registerBackgroundCompositeService(ServiceLocator &locator, PersonMattingService &matting)
{
    return registerOwned(locator, std::make_unique<BackgroundCompositeService>(matting));
}

DeviceInfoService &registerDeviceInfoService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<DeviceInfoService>());
}

AiCreditsService &registerAiCreditsService(ServiceLocator &locator, Preferences &preferences, DeviceInfoService &device)
{
    // Plain addresses of objects owned elsewhere; the preferences and the device service must
    // outlive the credits service.
    AiCreditsService::Links links;
    links.preferences = &preferences;
    links.deviceInfo = &device;
    return registerOwned(locator, std::make_unique<AiCreditsService>(std::move(links)));
}

AiJobsService &registerAiJobsService(ServiceLocator &locator, Preferences &preferences, AiCreditsService &credits,
                                     BackgroundCompositeService &compositor, ImageStore &images,
                                     FaceDetectionPort faces)
{
    // Links of two kinds: credits, compositor and images are borrowed and must outlive the queue,
    // while the refiner and creations store are made here and shared with it.
    AiJobsService::Links links;
    links.credits = &credits;
    links.refiner = std::make_shared<AiPhotoRefiner>(std::move(faces));
    links.compositor = &compositor;
    // The store gets the application's support folder and the system clock besides the
    // preferences.
    links.creations = std::make_shared<AiCreationsStore>(
        preferences, platform::appFolderPath(platform::AppFolder::Support), systemClock());
    links.images = &images;
    return registerOwned(locator, std::make_unique<AiJobsService>(links));
}

std::function<QWidget *()> aiJobsIndicatorFactory(AiJobsService &jobs, std::function<QWidget *()> context)
{
    // The queue is captured by reference, so it must outlive the factory; context is copied. Each
    // call makes a new strip without a parent, which the caller must place in a page, as the strip
    // positions itself by its parent's height.
    return [&jobs, context] { return new AiJobsIndicator(jobs, systemClock(), context); };
}

} // namespace tv
