#pragma once

// The on-device pictures reach face detection only through this port: the
// composition root binds it to the registered face detection service
// (which itself calls into this module, so it cannot be named here).
// Unbound operations count as "no detector".

#include "app/core/result.h"
#include "app/model/face_detection_result.h"

#include <QCoroTask>
#include <QVariantMap>

#include <functional>

namespace tv {

struct FaceDetectionPort
{
    std::function<QVariantMap()> status;
    std::function<QCoro::Task<Result<>>()> initialize;
    std::function<QCoro::Task<Result<FaceDetectionResult>>(QString imageId, QString imagePath)> detectFaces;

    bool isInitialized() const { return status && status().value(QStringLiteral("isInitialized")).toBool(); }
};

} // namespace tv
