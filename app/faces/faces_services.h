#pragma once

// What the faces module registers at start-up.

namespace tv {

class FaceDetectionService;
class ServiceLocator;

FaceDetectionService &registerFaceDetectionService(ServiceLocator &locator);

} // namespace tv
