/*
 * Finds faces in a photo through the plug-in and counts those that are turned to the camera and
 * large enough. detect starts the plug-in if needed, has a worker read and reduce the photo, sends
 * the encoded bytes to the plug-in and lets facesFrom scale the boxes back and judge each face.
 * Sizes and scale travel from prepareInput to facesFrom in a PreparedInput, since the answer is in
 * the pixels of the bytes sent. initialize sets m_initialized, which detect and detectBatch check
 * first. Trouble with a photo is logged and gives an empty result instead of a failure.
 */
#include "app/faces/tflite_face_detector.h"

#include "app/core/log.h"
#include "app/faces/face_component_call.h"
#include "codecs/image_decode.h"
#include "codecs/image_encode.h"
#include "codecs/image_reader.h"
#include "platform/plugins.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

const QString kLogPrefix = u"[TFLiteFace] "_s;

// The JPEG quality of the reduced copy: plenty for finding faces, small and
// quick to encode.
constexpr float kReducedQuality = 0.8f;

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

int elapsedMs(const Clock &clock, Clock::SteadyTime start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - start).count());
}

// Nearest-neighbour sampling: each output pixel takes the source pixel
// under its centre.
codecs::DecodedImage nearestNeighbour(const codecs::DecodedImage &source, int width, int height)
{
    codecs::DecodedImage out;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    // Four bytes a pixel; the loops below copy each pixel whole as one 32-bit value, so the order
    // of the channels does not matter.
    out.pixels.resize(size_t(width) * size_t(height) * 4);
    // The source column of each output column is the same for every row, so it is worked out once.
    // Going from 8 columns to 4, x = 0 gives 1 * 8 / 8 = 1 and x = 3 gives 7 * 8 / 8 = 7; 2x + 1
    // stays below 2 * width, so the index never reaches source.width.
    std::vector<uint32_t> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = uint32_t((uint64_t(2 * x + 1) * source.width) / (2 * uint64_t(width)));
    const auto *src = reinterpret_cast<const uint32_t *>(source.pixels.data());
    auto *dst = reinterpret_cast<uint32_t *>(out.pixels.data());
    for (int y = 0; y < height; ++y) {
        const uint64_t row = (uint64_t(2 * y + 1) * source.height) / (2 * uint64_t(height));
        const uint32_t *srcRow = src + row * source.width;
        for (int x = 0; x < width; ++x)
            *dst++ = srcRow[columns[size_t(x)]];
    }
    return out;
}

struct FileInput
{
    PreparedInput input;
    QString error; // the file could not be read
};

// Runs on a worker thread of m_preparers. Only a file that cannot be opened sets error; a picture
// that cannot be decoded still comes back with its bytes and a size of 0 x 0, so the plug-in gets
// to try it.
FileInput readAndPrepare(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, u"cannot read "_s + path + u": "_s + file.errorString()};
    const QByteArray bytes = file.readAll();
    return {TFLiteFaceDetector::prepareInput(std::vector<uint8_t>(bytes.begin(), bytes.end())), {}};
}

} // namespace

TFLiteFaceDetector::TFLiteFaceDetector(platform::FaceDetector *component, Clock &clock)
    : m_component(component)
    , m_clock(clock)
{
}

QCoro::Task<Result<>> TFLiteFaceDetector::initialize()
{
    if (m_initialized)
        co_return ResultSuccess();
    // A second caller shares the first one's attempt and its outcome.
    auto start = [this]() -> QCoro::Task<Result<>> {
        Result<> started = co_await startComponent();
        if (started.isSuccess()) {
            m_initialized = true;
            logLine(kLogPrefix + u"Detector initialized successfully (backCamera model)"_s);
        } else {
            logLine(kLogPrefix + u"Failed to initialize detector: "_s + started.failure().message);
        }
        co_return started;
    };
    co_return co_await m_start.run(start);
}

QCoro::Task<Result<>> TFLiteFaceDetector::startComponent()
{
    if (!m_component)
        co_return ResultFailure(GeneralFailure(u"the face detection plug-in is not installed"_s));
    platform::FaceDetector *component = m_component;
    // ComponentCall makes the plug-in's callback awaitable; the answer is an error text, and an
    // empty one means success.
    ComponentCall<QString> call(
        [component](std::function<void(QString)> answer) { component->initialize(std::move(answer)); });
    const QString error = co_await call;
    if (!error.isEmpty())
        co_return ResultFailure(GeneralFailure(error));
    co_return ResultSuccess();
}

QCoro::Task<Result<FaceDetectionResult>> TFLiteFaceDetector::detect(QString imagePath, QString imageId)
{
    const Clock::SteadyTime start = m_clock.steadyNow();
    // Reads the clock when it is called, so an empty result carries the time spent until the
    // trouble, a start of the plug-in included.
    auto emptyResult = [&] { return FaceDetectionResult::empty(imageId, elapsedMs(m_clock, start)); };
    if (!m_initialized) {
        const Result<> started = co_await initialize();
        if (!started.isSuccess()) {
            logLine(kLogPrefix + u"Error detecting faces: "_s + started.failure().message);
            co_return ResultSuccess(emptyResult());
        }
    }
    if (!QFileInfo::exists(imagePath)) {
        logLine(kLogPrefix + u"File not found: "_s + imagePath);
        co_return ResultSuccess(emptyResult());
    }

    auto prepare = [imagePath] { return readAndPrepare(imagePath); };
    Result<FileInput> prepared = co_await m_preparers.run(prepare);
    QString error = prepared.isSuccess() ? prepared.value().error : prepared.failure().message;
    if (!error.isEmpty()) {
        logLine(kLogPrefix + u"Error detecting faces: "_s + error);
        co_return ResultSuccess(emptyResult());
    }
    // A std::function must be copyable, so the bytes sit behind a shared pointer: copying the
    // callable copies only the pointer, and the picture is moved into the plug-in call. That also
    // means the callable can be used only once.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(prepared.value().input.bytes));
    PreparedInput input = std::move(prepared.value().input);
    input.bytes.clear();

    platform::FaceDetector *component = m_component;
    ComponentCall<platform::FaceDetectorAnswer> call(
        [component, bytes](std::function<void(platform::FaceDetectorAnswer)> answer) {
            component->detect(std::move(*bytes), std::move(answer));
        });
    const platform::FaceDetectorAnswer answer = co_await call;
    if (!answer.error.isEmpty()) {
        logLine(kLogPrefix + u"Error detecting faces: "_s + answer.error);
        co_return ResultSuccess(emptyResult());
    }
    logLine(kLogPrefix
            + u"Detected %1 faces in %2ms (scale=%3): "_s.arg(answer.faces.size())
                  .arg(elapsedMs(m_clock, start))
                  .arg(twoDecimals(input.scale))
            + imagePath);

    FaceDetectionResult result = facesFrom(imageId, answer.faces, input);
    result.processingTimeMs = elapsedMs(m_clock, start);
    co_return ResultSuccess(std::move(result));
}

FaceDetectionResult TFLiteFaceDetector::facesFrom(const QString &imageId,
                                                  const std::vector<platform::LandmarkFace> &faces,
                                                  const PreparedInput &input) const
{
    const double area = double(input.width) * double(input.height);
    // Back to full size along each side on its own: the reduced sides were
    // rounded, so 4000 rows became 853, not 853.33.
    const double toFullX = input.width >= 1 ? double(input.fullWidth) / input.width : 1.0 / input.scale;
    // With an unknown size prepareInput leaves scale at 1.0, so both factors are 1 and the boxes
    // stay as the plug-in gave them.
    const double toFullY = input.height >= 1 ? double(input.fullHeight) / input.height : 1.0 / input.scale;
    FaceDetectionResult result;
    result.imageId = imageId;
    for (const platform::LandmarkFace &face : faces) {
        const double x1 = face.topLeft.x;
        const double y1 = face.topLeft.y;
        const double x2 = face.topRight.x;
        const double y2 = face.bottomLeft.y;
        const bool frontal = isLookingAtCamera(face);
        // Without a known size (the file would not decode here but did in
        // the plug-in) the percentage is infinite: every real box is big
        // enough.
        const double sizePercent = (x2 - x1) * (y2 - y1) / area * 100.0;
        // Box and area are both in the pixels of the bytes sent. In a 1280 x 853 copy a box of 100
        // x 100 is 10000 / 1091840, about 0.92 percent, and passes; one of 50 x 50 is about 0.23
        // percent and falls short of 0.3.
        const bool bigEnough = sizePercent >= kMinFaceSizePercent;
        const bool counted = frontal && bigEnough;
        logLine(kLogPrefix + u"face size="_s + twoDecimals(sizePercent) + u"% frontal="_s + boolText(frontal)
                + u" bigEnough="_s + boolText(bigEnough) + u" => "_s + boolText(counted));
        DetectedFace detected;
        detected.boundingBox = {x1 * toFullX, y1 * toFullY, (x2 - x1) * toFullX, (y2 - y1) * toFullY};
        detected.confidence = 0.95;
        // Holds the size test as well as the frontal one. Every face found is listed, but
        // facesCount takes only the counted ones, so the two can differ.
        detected.isLookingAtCamera = counted;
        result.detectedFaces.push_back(detected);
        if (counted)
            ++result.facesCount;
    }
    logLine(kLogPrefix + u"%1 of %2 faces looking at camera"_s.arg(result.facesCount).arg(faces.size()));
    result.confidence = faces.empty() ? 0.0 : 0.95;
    if (input.width >= 1)
        result.imageWidth = input.fullWidth;
    if (input.height >= 1)
        result.imageHeight = input.fullHeight;
    return result;
}

QCoro::Task<Result<std::vector<FaceDetectionResult>>> TFLiteFaceDetector::detectBatch(QStringList imageIds,
                                                                                      QStringList imagePaths)
{
    std::vector<FaceDetectionResult> results;
    if (!m_initialized) {
        const Result<> started = co_await initialize();
        if (!started.isSuccess()) {
            logLine(kLogPrefix + u"Error in batch detection: "_s + started.failure().message);
            for (const QString &id : imageIds)
                results.push_back(FaceDetectionResult::empty(id));
            co_return ResultSuccess(std::move(results));
        }
    }
    const Clock::SteadyTime start = m_clock.steadyNow();
    // One after the other: the plug-in takes one photo at a time anyway,
    // and each photo's preparation holds a decoded picture in memory.
    for (qsizetype i = 0; i < imagePaths.size(); ++i) {
        // value gives an empty string past the end of the list, so a list of ids that is too short
        // does not stop the batch.
        const QString id = imageIds.value(i);
        Result<FaceDetectionResult> one = co_await detect(imagePaths[i], id);
        results.push_back(one.isSuccess() ? std::move(one.value()) : FaceDetectionResult::empty(id));
    }
    logLine(kLogPrefix
            + u"Batch of %1 images processed in %2ms total"_s.arg(imagePaths.size()).arg(elapsedMs(m_clock, start)));
    co_return ResultSuccess(std::move(results));
}

QVariantMap TFLiteFaceDetector::info() const
{
    const QString component = m_component ? m_component->description() : u"no plug-in"_s;
    return {
        {u"detectorType"_s, QVariant(u"TFLite MediaPipe ("_s + component + u')')},
        {u"platform"_s, QVariant(u"linux"_s)},
        {u"initialized"_s, QVariant(m_initialized)},
        {u"thresholds"_s,
         QVariantMap {{u"yawRatio"_s, QVariant(kYawRatio)}, {u"minFaceSizePercent"_s, QVariant(kMinFaceSizePercent)}}},
    };
}

PreparedInput TFLiteFaceDetector::prepareInput(std::vector<uint8_t> bytes)
{
    auto reader = codecs::openImageReader(bytes);
    // Also the answer for a picture that cannot be decoded or encoded below: the untouched bytes,
    // size 0 x 0 and scale 1.0. The plug-in may still read them, and its boxes are then in
    // full-size pixels already.
    if (!reader)
        return {std::move(bytes), 0, 0, 1.0};
    const codecs::FrameInfo &info = reader->info();
    // EXIF orientations 5 to 8 turn the picture by a quarter, so the stored sides swap: 6000 x
    // 4000 becomes 4000 x 6000 upright.
    const bool quarterTurn = codecs::ReadExifOrientation(info) >= 5;
    const int width = int(quarterTurn ? info.height : info.width);
    const int height = int(quarterTurn ? info.width : info.height);
    const int longSide = std::max(width, height);

    codecs::DecodedImage decoded;
    if (longSide <= kMaxInputSide) {
        // Decoded at the smallest size the format allows only to learn that
        // it decodes at all; the plug-in gets the file's own bytes.
        if (!codecs::decodeUprightAtLeast(*reader, 1, decoded))
            return {std::move(bytes), 0, 0, 1.0};
        return {std::move(bytes), width, height, 1.0, width, height};
    }

    // JPEG's DCT scaling does most of the reduction while decoding, down to
    // the smallest size still at least 1280 long; nearest-neighbour
    // sampling does the rest.
    if (!codecs::decodeUprightAtLeast(*reader, kMaxInputSide, decoded))
        return {std::move(bytes), 0, 0, 1.0};
    const double scale = double(kMaxInputSide) / double(longSide);
    // Rounding can take the short side of a very long strip to 0: 20000 x 5 has scale 0.064, and 5
    // * 0.064 = 0.32. The lower limit of 1 keeps a row or column to sample.
    const int newWidth = std::max(1, int(std::lround(width * scale)));
    const int newHeight = std::max(1, int(std::lround(height * scale)));
    const codecs::DecodedImage reduced = nearestNeighbour(decoded, newWidth, newHeight);
    std::vector<uint8_t> jpeg = codecs::EncodeImageToMemory(reduced.pixels.data(), reduced.width, reduced.height, false,
                                                            kReducedQuality, false);
    if (jpeg.empty()) {
        logLine(kLogPrefix + u"Error resizing image: the reduced copy could not be encoded"_s);
        return {std::move(bytes), 0, 0, 1.0};
    }
    return {std::move(jpeg), newWidth, newHeight, scale, width, height};
}

bool TFLiteFaceDetector::isLookingAtCamera(const platform::LandmarkFace &face)
{
    if (!face.leftEye || !face.rightEye || !face.noseTip)
        return false;
    const double eyeDistance = std::hypot(face.leftEye->x - face.rightEye->x, face.leftEye->y - face.rightEye->y);
    // Eyes less than a pixel apart give no measure to divide by.
    if (eyeDistance < 1.0)
        return false;
    // Only the sideways offset counts, against the full eye distance. With eyes at x = 100 and 160
    // on one level, a nose at 150 is 20 off, 20 / 60 = 0.33, and passes; at 155 it is 25 / 60 =
    // 0.42 and fails.
    const double offset = std::abs(face.noseTip->x - (face.leftEye->x + face.rightEye->x) / 2.0);
    // NaN fails the comparison, so a broken landmark never counts.
    return offset / eyeDistance <= kYawRatio;
}

} // namespace tv
