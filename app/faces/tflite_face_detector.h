#pragma once

// The first choice of the face detection service: the app's layer over the
// face-detection plug-in (a detector with landmark models). It prepares the
// photo, asks the plug-in for faces and decides for each face whether it
// counts as a person to print for: turned towards the camera and not too
// small. It answers in the pixels of the full-size photo and never with a
// failure: whatever goes wrong gives an empty result for the photo.

#include "app/core/clock.h"
#include "app/core/worker_pool.h"
#include "app/faces/face_detector_backend.h"
#include "app/faces/shared_start.h"

#include <cstdint>
#include <vector>

namespace tv {

namespace platform {
class FaceDetector;
struct LandmarkFace;
} // namespace platform

// The encoded photo handed to the plug-in, with its size as decoded
// upright (0 x 0 when it cannot be decoded), the factor from full-size
// pixels to those of bytes, and the full-size photo's own upright size.
struct PreparedInput
{
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    int fullWidth = 0;
    int fullHeight = 0;
};

class TFLiteFaceDetector final : public FaceDetectorBackend
{
public:
    // The largest sideways offset of the nose from between the eyes, as a
    // part of the eye distance, and the smallest face box, in percent of the
    // photo's area.
    static constexpr double kYawRatio = 0.4;
    static constexpr double kMinFaceSizePercent = 0.3;
    // Photos are reduced to this long side before detection.
    static constexpr int kMaxInputSide = 1280;

    // component: the plug-in the host registered, or null when there is none
    // (initialisation then fails).
    explicit TFLiteFaceDetector(platform::FaceDetector *component, Clock &clock = systemClock());

    QCoro::Task<Result<>> initialize() override;
    QCoro::Task<Result<FaceDetectionResult>> detect(QString imagePath, QString imageId) override;
    QCoro::Task<Result<std::vector<FaceDetectionResult>>> detectBatch(QStringList imageIds,
                                                                      QStringList imagePaths) override;
    QVariantMap info() const override;

    // A photo with a long side above 1280 becomes a JPEG of long side 1280;
    // any other comes back byte for byte. Runs on a worker: it decodes.
    static PreparedInput prepareInput(std::vector<uint8_t> bytes);
    // The frontal test: the nose tip between the eyes, within kYawRatio of
    // their distance.
    static bool isLookingAtCamera(const platform::LandmarkFace &face);

private:
    QCoro::Task<Result<>> startComponent();
    FaceDetectionResult facesFrom(const QString &imageId, const std::vector<platform::LandmarkFace> &faces,
                                  const PreparedInput &input) const;

    platform::FaceDetector *m_component;
    Clock &m_clock;
    bool m_initialized = false;
    SharedStart m_start;
    // Decoding and reducing a 24-megapixel photo takes tens of
    // milliseconds: never on the GUI thread.
    WorkerPool m_preparers {QStringLiteral("face-prepare-"), 2};
};

} // namespace tv
