#include "app/faces/faces_services.h"

#include "app/core/service_locator.h"
#include "app/faces/face_detection_service.h"

namespace tv {

FaceDetectionService &registerFaceDetectionService(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<FaceDetectionService>());
}

} // namespace tv
