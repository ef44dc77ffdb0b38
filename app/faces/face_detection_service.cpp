/*
 * Starts one of two face detectors on first use and forwards detection requests to it. detectFaces
 * and detectBatch go through initialize while m_initialized is false; concurrent starts meet in
 * m_start, and startDetector picks the detector and publishes it in m_detector. Failures and
 * standard exceptions both come back as Result values, so awaiting code has to check the result.
 */
#include "app/faces/face_detection_service.h"

#include "app/core/log.h"

#include <exception>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

const QString kVersion = u"8.0.0"_s;
const QString kPlatform = u"linux"_s;

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

FaceDetectionService::FaceDetectionService(DetectorFactory first, DetectorFactory fallback, QObject *parent)
    : QObject(parent)
    , m_makeFirst(std::move(first))
    , m_makeFallback(std::move(fallback))
{
}

FaceDetectionService::~FaceDetectionService() = default;

QCoro::Task<Result<>> FaceDetectionService::initialize()
{
    if (m_initialized)
        co_return ResultSuccess();
    auto start = [this]() -> QCoro::Task<Result<>> {
        try {
            // Exceptions must become a Result here: SharedStart::run has no handler, so one that
            // escaped would skip the reset and completion that free later callers.
            co_return co_await startDetector();
        } catch (const std::exception &e) {
            co_return ResultFailure(GeneralFailure(u"Failed to initialize face detector: "_s + exceptionText(e),
                                                   QString::fromLatin1(kFaceDetectorInitErrorCode)));
        }
    };
    co_return co_await m_start.run(start);
}

QCoro::Task<Result<>> FaceDetectionService::startDetector()
{
    logLine(u"🔄 Initializing Face Detection Service (Speed mode when available)..."_s);
    // The object is kept after a failed start, so a retry initialises it again instead of making
    // another.
    if (!m_first)
        m_first = m_makeFirst();
    FaceDetectorBackend *detector = m_first.get();
    QString type = u"TFLite MediaPipe (Fast mode)"_s;
    const Result<> first = co_await m_first->initialize();
    // The fallback is tried when the first detector returns a failure. That reason goes only to
    // the log; if both fail, the caller gets the fallback's message.
    if (!first.isSuccess()) {
        logLine(u"⚠️ TFLite detector unavailable ("_s + first.failure().message + u") - falling back to ONNX"_s);
        if (!m_fallback)
            m_fallback = m_makeFallback();
        const Result<> fallback = co_await m_fallback->initialize();
        if (!fallback.isSuccess())
            co_return ResultFailure(
                GeneralFailure(u"Failed to initialize face detector: "_s + fallback.failure().message,
                               QString::fromLatin1(kFaceDetectorInitErrorCode)));
        detector = m_fallback.get();
        type = u"ONNX UltraFace (TFLite fallback)"_s;
    }
    // Published together with no co_await in between, so other GUI-thread code never finds
    // m_initialized true while m_detector is null.
    m_detector = detector;
    m_detectorType = type;
    m_initialized = true;
    logLine(u"✅ Face detection service initialized: "_s + m_detectorType);
    co_return ResultSuccess();
}

QCoro::Task<Result<FaceDetectionResult>> FaceDetectionService::detectFaces(QString imageId, QString imagePath)
{
    if (!m_initialized) {
        const Result<> started = co_await initialize();
        // The start's failure is passed on as it is, so it keeps the code that sets it apart from
        // a failed detection.
        if (!started.isSuccess())
            co_return ResultFailure(started.failure());
    }
    try {
        // detect takes the path first, the reverse of this method's own order; both are QString,
        // so a swap would still compile.
        co_return co_await m_detector->detect(imagePath, imageId);
    } catch (const std::exception &e) {
        co_return ResultFailure(GeneralFailure(u"Face detection failed: "_s + exceptionText(e)));
    }
}

QCoro::Task<Result<std::vector<FaceDetectionResult>>> FaceDetectionService::detectBatch(QStringList imageIds,
                                                                                        QStringList imagePaths)
{
    if (!m_initialized) {
        const Result<> started = co_await initialize();
        if (!started.isSuccess())
            co_return ResultFailure(started.failure());
    }
    try {
        // Here the ids come first, unlike in detect. One thrown error fails the whole batch.
        co_return co_await m_detector->detectBatch(imageIds, imagePaths);
    } catch (const std::exception &e) {
        co_return ResultFailure(GeneralFailure(u"Batch face detection failed: "_s + exceptionText(e)));
    }
}

QVariantMap FaceDetectionService::status() const
{
    if (!m_initialized)
        return {{u"isInitialized"_s, false},
                {u"detectorType"_s, u"Not initialized"_s},
                {u"version"_s, kVersion},
                {u"platform"_s, kPlatform}};
    QVariantMap status {{u"isInitialized"_s, true},
                        {u"detectorType"_s, m_detectorType},
                        {u"version"_s, kVersion},
                        {u"platform"_s, kPlatform}};
    try {
        const QVariantMap info = m_detector->info();
        for (auto it = info.begin(); it != info.end(); ++it)
            status.insert(it.key(), it.value());
    } catch (const std::exception &) {
        // The service's own entries still say what runs.
    }
    return status;
}

} // namespace tv
