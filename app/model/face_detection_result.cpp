/*
 * Turns one photo's detection result into JSON, into lists of the counted faces, and into hash
 * values. The lists start from countedFaceBoxes, which keeps the faces that look at the camera and
 * divides their pixel boxes by the photo size; emptyFaceScores and countedFaceRecords build on its
 * answer. The hash functions pass the seed from box to face to result, so each step depends on the
 * ones before it. Nothing is cached: a call works from the fields as they are.
 */
#include "app/model/face_detection_result.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tv {

namespace {

// An absent value becomes JSON null, so the key is still written and unknown stays distinct from
// 0.
nlohmann::ordered_json optionalNumber(const std::optional<double> &value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

bool hasImageSize(const FaceDetectionResult &result)
{
    // Both sides must be above zero because normalised divides by them. NaN fails as well, since
    // NaN > 0 is false.
    return result.imageWidth && result.imageHeight && *result.imageWidth > 0 && *result.imageHeight > 0;
}

double unit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// The corners are clamped, not the four numbers one by one: a box that
// sticks out on the left would otherwise keep its width and so move its
// right edge off the face by the part that was outside.
FaceBox normalised(const FaceBox &box, double width, double height)
{
    // In a photo 1000 wide, a box with left -100 and width 300 ends at 200: left becomes 0, right
    // 0.2, and the width 0.2 rather than 0.3.
    const double left = unit(box.left / width);
    const double top = unit(box.top / height);
    const double right = unit((box.left + box.width) / width);
    const double bottom = unit((box.top + box.height) / height);
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// 0.0 and -0.0 compare equal, so they must hash alike.
size_t hashDouble(double value, size_t seed)
{
    return ::qHash(value == 0 ? 0.0 : value, seed);
}

} // namespace

nlohmann::ordered_json FaceBox::toJson() const
{
    nlohmann::ordered_json json;
    json["left"] = left;
    json["top"] = top;
    json["width"] = width;
    json["height"] = height;
    return json;
}

nlohmann::ordered_json DetectedFace::toJson() const
{
    nlohmann::ordered_json json;
    json["boundingBox"] = boundingBox.toJson();
    json["confidence"] = confidence;
    json["isLookingAtCamera"] = isLookingAtCamera;
    json["leftEyeOpenProbability"] = optionalNumber(leftEyeOpenProbability);
    json["rightEyeOpenProbability"] = optionalNumber(rightEyeOpenProbability);
    json["smilingProbability"] = optionalNumber(smilingProbability);
    return json;
}

FaceDetectionResult FaceDetectionResult::empty(const QString &imageId, int processingTimeMs)
{
    FaceDetectionResult result;
    result.imageId = imageId;
    result.processingTimeMs = processingTimeMs;
    return result;
}

nlohmann::ordered_json FaceDetectionResult::toJson() const
{
    // Made an array at once: a default JSON value is null, and a photo without faces would then be
    // written as null instead of [].
    nlohmann::ordered_json faces = nlohmann::ordered_json::array();
    for (const DetectedFace &face : detectedFaces)
        faces.push_back(face.toJson());
    nlohmann::ordered_json json;
    json["imageId"] = imageId.toStdString();
    json["facesCount"] = facesCount;
    json["detectedFaces"] = std::move(faces);
    json["confidence"] = confidence;
    json["processingTimeMs"] = processingTimeMs;
    return json;
}

std::vector<FaceBox> FaceDetectionResult::countedFaceBoxes() const
{
    std::vector<FaceBox> boxes;
    if (!hasImageSize(*this))
        return boxes;
    for (const DetectedFace &face : detectedFaces) {
        if (face.isLookingAtCamera)
            boxes.push_back(normalised(face.boundingBox, *imageWidth, *imageHeight));
    }
    return boxes;
}

std::vector<std::optional<double>> FaceDetectionResult::emptyFaceScores() const
{
    // Value-initialised entries are absent optionals, one for each counted face.
    return std::vector<std::optional<double>>(countedFaceBoxes().size());
}

std::vector<CountedFaceRecord> FaceDetectionResult::countedFaceRecords() const
{
    std::vector<CountedFaceRecord> records;
    for (const FaceBox &box : countedFaceBoxes())
        records.push_back({box, std::nullopt});
    return records;
}

size_t qHash(const FaceBox &box, size_t seed)
{
    seed = hashDouble(box.left, seed);
    seed = hashDouble(box.top, seed);
    seed = hashDouble(box.width, seed);
    return hashDouble(box.height, seed);
}

size_t qHash(const DetectedFace &face, size_t seed)
{
    seed = qHash(face.boundingBox, seed);
    seed = hashDouble(face.confidence, seed);
    // The eye and smile probabilities stay out because equality ignores them; hashing them could
    // give equal faces different hashes.
    return ::qHash(face.isLookingAtCamera, seed);
}

size_t qHash(const FaceDetectionResult &result, size_t seed)
{
    seed = ::qHash(result.imageId, seed);
    seed = ::qHash(result.facesCount, seed);
    for (const DetectedFace &face : result.detectedFaces)
        seed = qHash(face, seed);
    seed = hashDouble(result.confidence, seed);
    seed = ::qHash(result.processingTimeMs, seed);
    // -1 stands in for an absent side. A real -1 would merely collide, which a hash may do.
    seed = hashDouble(result.imageWidth.value_or(-1), seed);
    return hashDouble(result.imageHeight.value_or(-1), seed);
}

} // namespace tv
