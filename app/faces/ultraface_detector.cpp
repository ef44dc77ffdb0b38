#include "app/faces/ultraface_detector.h"

namespace tv {

QCoro::Task<Result<>> UltraFaceDetector::initialize()
{
    co_return ResultFailure(notAvailableFailure());
}

QCoro::Task<Result<FaceDetectionResult>> UltraFaceDetector::detect(QString, QString)
{
    co_return ResultFailure(notAvailableFailure());
}

QCoro::Task<Result<std::vector<FaceDetectionResult>>> UltraFaceDetector::detectBatch(QStringList, QStringList)
{
    co_return ResultFailure(notAvailableFailure());
}

QVariantMap UltraFaceDetector::info() const
{
    return {};
}

} // namespace tv
