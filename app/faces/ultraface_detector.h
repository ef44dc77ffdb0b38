#pragma once

// The face detection service's fallback when the plug-in cannot start: the
// UltraFace RFB-320 model (a 320 x 240 face detector) in OpenCV's DNN
// module, loaded from the model file when it is present. Every face it keeps
// counts; it does not know the photo's size in the result, so its results
// are never kept for later. Decoding and the model run on workers, never on
// the GUI thread.

#include "app/core/clock.h"
#include "app/faces/face_detector_backend.h"
#include "app/faces/shared_start.h"
#include "app/faces/ultraface_net.h"

#include <chrono>
#include <memory>
#include <vector>

namespace tv {

namespace ultraface {

// A prior box: centre and size as fractions of the model's input.
struct Prior
{
    double cx = 0;
    double cy = 0;
    double w = 0;
    double h = 0;
};

// A box kept before suppression, in the decoded photo's pixels.
struct Candidate
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    double score = 0;
};

using Rows = std::vector<std::vector<double>>;

// The 3200 priors of four levels (strides 8..64, two sizes each).
const std::vector<Prior> &generatePriors();
// The 4420 priors the public RFB-320 model was trained with.
const std::vector<Prior> &rfb320Priors();
// The prior set whose size equals the model's row count; null for any
// other count, whose raw offsets cannot be decoded.
const std::vector<Prior> *priorsForRows(size_t rows);

// The face probability of one score row.
double rowScore(const std::vector<double> &row);
bool boxesLookNormalized(const Rows &boxes);
Rows decodeBoxes(const Rows &raw, const std::vector<Prior> &priors);
std::vector<Candidate> nonMaxSuppression(std::vector<Candidate> candidates);
// The faces of one run's two outputs in a width x height photo; fails when
// the boxes are raw offsets for a row count no prior set has.
Result<std::vector<Candidate>> decodeDetections(Rows boxes, const Rows &scores, int width, int height);

} // namespace ultraface

// How long the warm-up, a run and the retry after a stalled run may take.
struct UltraFaceLimits
{
    std::chrono::milliseconds warmUp {30000};
    std::chrono::milliseconds run {30000};
    std::chrono::milliseconds retry {15000};
};

class UltraFaceDetector final : public FaceDetectorBackend
{
public:
    static constexpr double kConfidenceThreshold = 0.7;
    static constexpr double kNmsIou = 0.3;
    static constexpr int kMaxDetections = 50;

    using Limits = UltraFaceLimits;
    // Called on the worker before every model run, with the run's number
    // (0 is the warm-up): tests stall a run with it.
    using BeforeRun = std::function<void(int run)>;

    // modelPath: the RFB-320 model; a missing file fails initialisation.
    explicit UltraFaceDetector(QString modelPath, UltraFaceLimits limits = UltraFaceLimits(),
                               Clock &clock = systemClock());
    ~UltraFaceDetector() override;

    QCoro::Task<Result<>> initialize() override;
    QCoro::Task<Result<FaceDetectionResult>> detect(QString imagePath, QString imageId) override;
    QCoro::Task<Result<std::vector<FaceDetectionResult>>> detectBatch(QStringList imageIds,
                                                                      QStringList imagePaths) override;
    QVariantMap info() const override;

    const QString &provider() const { return m_provider; }
    void setBeforeRun(BeforeRun hook) { m_beforeRun = std::move(hook); }
    // The net a stalled run still holds, for tests.
    std::weak_ptr<UltraFaceNet> currentNet() const { return m_net; }

    // The default place of the model: assets/models/ in the data folder.
    static QString defaultModelPath();

private:
    QCoro::Task<Result<>> start();
    QCoro::Task<Result<>> switchToCpu();
    // The outputs of one run on the net, none when the limit passed first.
    using RunOutcome = std::optional<Result<std::vector<OnnxTensor>>>;
    QCoro::Task<RunOutcome> runWithin(std::shared_ptr<UltraFaceNet> net,
                                      std::shared_ptr<const std::vector<float>> input, std::chrono::milliseconds limit);

    QString m_modelPath;
    Limits m_limits;
    Clock &m_clock;
    BeforeRun m_beforeRun;
    QByteArray m_modelBytes;
    std::shared_ptr<UltraFaceNet> m_net;
    QString m_provider = QStringLiteral("CPU");
    QString m_inputName;
    QStringList m_outputNames;
    bool m_initialized = false;
    int m_runs = 0;
    SharedStart m_start;
    qint64 m_imagesProcessed = 0;
    qint64 m_totalProcessingMs = 0;
    qint64 m_totalDetections = 0;
};

} // namespace tv
