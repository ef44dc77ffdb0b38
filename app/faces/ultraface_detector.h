#pragma once

// Stand-in until the UltraFace detector is built: the face detection
// service's fallback, which cannot start yet, so a machine without the
// face-detection plug-in reports that face detection is unavailable.

#include "app/faces/face_detector_backend.h"

namespace tv {

class UltraFaceDetector final : public FaceDetectorBackend
{
public:
    QCoro::Task<Result<>> initialize() override;
    QCoro::Task<Result<FaceDetectionResult>> detect(QString imagePath, QString imageId) override;
    QCoro::Task<Result<std::vector<FaceDetectionResult>>> detectBatch(QStringList imageIds,
                                                                      QStringList imagePaths) override;
    QVariantMap info() const override;
};

} // namespace tv
