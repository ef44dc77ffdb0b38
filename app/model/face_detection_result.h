#pragma once

// The faces found in one photo, as every detector answers them: each face's
// box in the pixels of the full-size photo, whether it counts as a person to
// print for, and the photo's size in those pixels. The derived lists give
// the counted faces as fractions of the photo, for the smart count.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace tv {

// A face rectangle: pixels (x right, y down) inside a DetectedFace,
// fractions 0..1 of the photo's width and height in the derived lists.
struct FaceBox
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    nlohmann::ordered_json toJson() const;

    friend bool operator==(const FaceBox &, const FaceBox &) = default;
};

struct DetectedFace
{
    FaceBox boundingBox;
    double confidence = 0;
    bool isLookingAtCamera = false; // the face counts
    // No detector fills these; they take no part in equality.
    std::optional<double> leftEyeOpenProbability;
    std::optional<double> rightEyeOpenProbability;
    std::optional<double> smilingProbability;

    nlohmann::ordered_json toJson() const;

    friend bool operator==(const DetectedFace &a, const DetectedFace &b)
    {
        return a.boundingBox == b.boundingBox && a.confidence == b.confidence
            && a.isLookingAtCamera == b.isLookingAtCamera;
    }
};

// One counted face for the smart count: its box as fractions of the photo.
struct CountedFaceRecord
{
    FaceBox box;
    std::optional<double> score; // never known here

    friend bool operator==(const CountedFaceRecord &, const CountedFaceRecord &) = default;
};

struct FaceDetectionResult
{
    QString imageId; // the caller's, unchanged
    int facesCount = 0; // faces with isLookingAtCamera set
    std::vector<DetectedFace> detectedFaces; // counted or not, in the detector's order
    double confidence = 0;
    int processingTimeMs = 0;
    // The full-size photo in the boxes' pixels; both absent when the
    // detector does not know it.
    std::optional<double> imageWidth;
    std::optional<double> imageHeight;

    // The result for a photo that gave nothing.
    static FaceDetectionResult empty(const QString &imageId, int processingTimeMs = 0);

    // The image size is not written.
    nlohmann::ordered_json toJson() const;

    // The counted faces as fractions of the photo, in list order; empty
    // without a known photo size. The three lists agree in length and order.
    std::vector<FaceBox> countedFaceBoxes() const;
    std::vector<std::optional<double>> emptyFaceScores() const;
    std::vector<CountedFaceRecord> countedFaceRecords() const;

    friend bool operator==(const FaceDetectionResult &, const FaceDetectionResult &) = default;
};

size_t qHash(const FaceBox &box, size_t seed = 0);
size_t qHash(const DetectedFace &face, size_t seed = 0);
size_t qHash(const FaceDetectionResult &result, size_t seed = 0);

} // namespace tv
