#pragma once

// The one way to face detection in the app. The first time it is needed it
// starts a detector, the plug-in's layer first and the UltraFace detector
// when that cannot start, keeps it for the rest of the run, and hands every
// request to it. When neither starts, every request fails with
// kFaceDetectorInitErrorCode and the next one tries again from the start.

#include "app/faces/face_detector_backend.h"

#include "app/faces/shared_start.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tv {

// The code of the failure "Failed to initialize face detector: …", so a
// caller can tell it from a failed detection.
inline constexpr const char *kFaceDetectorInitErrorCode = "FACE_DETECTOR_INIT_ERROR";

class FaceDetectionService : public QObject
{
    Q_OBJECT
public:
    using DetectorFactory = std::function<std::unique_ptr<FaceDetectorBackend>()>;

    // Each detector is made the first time initialisation asks for it.
    FaceDetectionService(DetectorFactory first, DetectorFactory fallback, QObject *parent = nullptr);
    ~FaceDetectionService() override;

    QCoro::Task<Result<>> initialize();
    QCoro::Task<Result<FaceDetectionResult>> detectFaces(QString imageId, QString imagePath);
    QCoro::Task<Result<std::vector<FaceDetectionResult>>> detectBatch(QStringList imageIds, QStringList imagePaths);
    // "isInitialized", "detectorType", "version", "platform", and once a
    // detector runs, its own entries over them.
    QVariantMap status() const;

    bool isInitialized() const { return m_initialized; }
    const QString &detectorType() const { return m_detectorType; }

private:
    QCoro::Task<Result<>> startDetector();

    DetectorFactory m_makeFirst;
    DetectorFactory m_makeFallback;
    std::unique_ptr<FaceDetectorBackend> m_first;
    std::unique_ptr<FaceDetectorBackend> m_fallback;
    FaceDetectorBackend *m_detector = nullptr; // set once, never replaced
    bool m_initialized = false;
    QString m_detectorType = QStringLiteral("Unknown");
    SharedStart m_start; // requests that come while it runs share its outcome
};

} // namespace tv
