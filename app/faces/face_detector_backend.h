#pragma once

// What every face detector offers the face detection service, which holds
// one without knowing which.

#include "app/core/result.h"
#include "app/model/face_detection_result.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tv {

class FaceDetectorBackend
{
public:
    virtual ~FaceDetectorBackend() = default;

    // Succeeds once the detector is ready; again at once after that.
    virtual QCoro::Task<Result<>> initialize() = 0;
    // The faces of one file, under the id given.
    virtual QCoro::Task<Result<FaceDetectionResult>> detect(QString imagePath, QString imageId) = 0;
    // One result per id, in the ids' order; ids and paths match by place.
    virtual QCoro::Task<Result<std::vector<FaceDetectionResult>>> detectBatch(QStringList imageIds,
                                                                              QStringList imagePaths)
        = 0;
    // What the detector is, for the service's status.
    virtual QVariantMap info() const = 0;
};

} // namespace tv
