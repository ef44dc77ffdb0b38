#include "app/ai/ai_services.h"

#include "app/ai/ai_jobs_indicator.h"
#include "app/ai/ai_jobs_service.h"
#include "app/ai/background_composite_service.h"
#include "app/ai/onnx_stylize_service.h"
#include "app/ai/person_matting_service.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/ai/service/device_info_service.h"
#include "app/ai/style_preset_service.h"
#include "app/core/service_locator.h"

#include <QPointer>

namespace tv {

OnnxStylizeService &registerOnnxStylizeService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<OnnxStylizeService>());
}

StylePresetService &registerStylePresetService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<StylePresetService>(QHash<QString, QByteArray> {}));
}

PersonMattingService &registerPersonMattingService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<PersonMattingService>());
}

BackgroundCompositeService &registerBackgroundCompositeService(ServiceLocator &locator, PersonMattingService &matting)
{
    return registerOwned(locator, std::make_unique<BackgroundCompositeService>(&matting));
}

DeviceInfoService &registerDeviceInfoService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<DeviceInfoService>());
}

AiCreditsService &registerAiCreditsService(ServiceLocator &locator, Preferences &preferences, DeviceInfoService &device)
{
    AiCreditsService::Links links;
    links.preferences = &preferences;
    links.deviceInfo = &device;
    return registerOwned(locator, std::make_unique<AiCreditsService>(std::move(links)));
}

AiJobsService &registerAiJobsService(ServiceLocator &locator)
{
    auto jobs = std::make_unique<AiJobsService>();
    jobs->initialize();
    return registerOwned(locator, std::move(jobs));
}

std::function<QWidget *()> aiJobsIndicatorFactory(AiJobsService &jobs)
{
    return [&jobs] { return new AiJobsIndicator(jobs); };
}

} // namespace tv
