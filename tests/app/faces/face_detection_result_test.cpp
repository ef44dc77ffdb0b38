// Face results: their JSON, their equality, and the counted faces as
// fractions of the photo for the smart count.

#include "app/model/face_detection_result.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The counted flag goes straight into isLookingAtCamera, the field that result() counts by. The
// eye and smile probabilities are left unset, which is why they come out as null in the JSON test.
DetectedFace face(FaceBox box, bool counted)
{
    DetectedFace f;
    f.boundingBox = box;
    f.confidence = 0.95;
    f.isLookingAtCamera = counted;
    return f;
}

// Builds a result whose totals agree with its faces: facesCount is the number of faces looking at
// the camera, not the length of the list, and confidence is 0 for an empty list. Width and height
// are optional so that a test can leave out either one.
FaceDetectionResult result(std::vector<DetectedFace> faces, std::optional<double> width, std::optional<double> height)
{
    FaceDetectionResult r;
    r.imageId = u"img-1"_s;
    r.detectedFaces = std::move(faces);
    // The loop reads the list from r because the parameter was moved from just above; iterating
    // over faces here would no longer be reliable.
    for (const DetectedFace &f : r.detectedFaces)
        r.facesCount += f.isLookingAtCamera ? 1 : 0;
    r.confidence = r.detectedFaces.empty() ? 0.0 : 0.95;
    r.imageWidth = width;
    r.imageHeight = height;
    return r;
}

// The expected fractions come from divisions and clamped corners, so values such as 0.18 need a
// tiny tolerance instead of exact equality.
void expectBox(const FaceBox &actual, const FaceBox &expected)
{
    EXPECT_NEAR(actual.left, expected.left, 1e-12);
    EXPECT_NEAR(actual.top, expected.top, 1e-12);
    EXPECT_NEAR(actual.width, expected.width, 1e-12);
    EXPECT_NEAR(actual.height, expected.height, 1e-12);
}

} // namespace

TEST(FaceDetectionResult, CountedFacesAsFractionsOfThePhoto)
{
    struct Row
    {
        const char *tag;
        FaceBox pixels; // in a 1000 x 500 photo
        FaceBox expected;
    };
    // Horizontal values are divided by 1000 and vertical ones by 500. The second box runs from -20
    // to 180, is cut to 0 to 180 and so has width 0.18; moving it inside without cutting would
    // give 0.2. The last box runs from -100 to 1200, is cut on both sides to 0 to 1000 and has
    // width 1.0.
    const Row rows[] = {
        {"inside", {100, 50, 200, 100}, {0.1, 0.1, 0.2, 0.2}},
        // The corners are clamped: the part outside is cut off, the right
        // edge stays on the face.
        {"past the left edge", {-20, 50, 200, 100}, {0.0, 0.1, 0.18, 0.2}},
        {"past the bottom right", {900, 450, 200, 100}, {0.9, 0.9, 0.1, 0.1}},
        {"wider than the photo", {-100, 0, 1300, 100}, {0.0, 0.0, 1.0, 0.2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const FaceDetectionResult r = result({face(row.pixels, true)}, 1000, 500);
        ASSERT_EQ(r.countedFaceBoxes().size(), 1u);
        expectBox(r.countedFaceBoxes()[0], row.expected);
        ASSERT_EQ(r.countedFaceRecords().size(), 1u);
        expectBox(r.countedFaceRecords()[0].box, row.expected);
        // A counted face has a box but no score yet, and emptyFaceScores() gives one unset entry
        // for each, so the two lists keep the same length.
        EXPECT_FALSE(r.countedFaceRecords()[0].score.has_value());
        EXPECT_EQ(r.emptyFaceScores(), std::vector<std::optional<double>>(1));
    }
}

TEST(FaceDetectionResult, OnlyCountedFacesOfAPhotoOfKnownSizeAreListed)
{
    const DetectedFace counted = face({100, 100, 50, 50}, true);
    const DetectedFace turnedAway = face({300, 100, 50, 50}, false);
    struct Row
    {
        const char *tag;
        FaceDetectionResult r;
        size_t listed;
    };
    // Fractions need both sides of the photo, known and above zero, so one missing side or a zero
    // size empties all three lists even though facesCount is not 0.
    const Row rows[] = {
        {"size unknown (the fallback detector)", result({counted, counted}, std::nullopt, std::nullopt), 0},
        {"size 0 x 0", result({counted}, 0, 0), 0},
        {"height unknown", result({counted}, 1000, std::nullopt), 0},
        {"one counted, one not", result({turnedAway, counted}, 1000, 1000), 1},
        {"no faces", result({}, 1000, 1000), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(row.r.countedFaceBoxes().size(), row.listed);
        EXPECT_EQ(row.r.countedFaceRecords().size(), row.listed);
        EXPECT_EQ(row.r.emptyFaceScores().size(), row.listed);
    }
    // The one listed is the counted one, though it came second.
    const FaceDetectionResult mixed = result({turnedAway, counted}, 1000, 1000);
    // The counted face starts at 100 of 1000, hence 0.1; the face that is turned away would have
    // given 0.3.
    EXPECT_DOUBLE_EQ(mixed.countedFaceBoxes()[0].left, 0.1);
}

TEST(FaceDetectionResult, JsonHasEveryFaceInItsKeyOrderAndNoSize)
{
    const FaceDetectionResult r = result({face({1.5, 2, 30, 40}, true), face({100, 2, 30, 40}, false)}, 640, 480);
    const nlohmann::ordered_json json = r.toJson();
    // The whole text is compared, so a changed key order fails as well as a changed value. Two
    // faces are listed while facesCount is 1, and neither 640 nor 480 appears. Whole numbers
    // stored as doubles print with a decimal, such as 2.0.
    EXPECT_EQ(json.dump(),
              R"({"imageId":"img-1","facesCount":1,"detectedFaces":[)"
              R"({"boundingBox":{"left":1.5,"top":2.0,"width":30.0,"height":40.0},"confidence":0.95,)"
              R"("isLookingAtCamera":true,"leftEyeOpenProbability":null,"rightEyeOpenProbability":null,)"
              R"("smilingProbability":null},)"
              R"({"boundingBox":{"left":100.0,"top":2.0,"width":30.0,"height":40.0},"confidence":0.95,)"
              R"("isLookingAtCamera":false,"leftEyeOpenProbability":null,"rightEyeOpenProbability":null,)"
              R"("smilingProbability":null}],"confidence":0.95,"processingTimeMs":0})");
}

TEST(FaceDetectionResult, EqualityAndHashAgree)
{
    const FaceDetectionResult base = result({face({1, 2, 3, 4}, true)}, 640, 480);

    FaceDetectionResult otherWidth = base;
    otherWidth.imageWidth = 641;
    EXPECT_NE(base, otherWidth);

    FaceDetectionResult withProbability = base;
    withProbability.detectedFaces[0].smilingProbability = 0.8;
    EXPECT_EQ(base, withProbability) << "the probabilities take no part";
    EXPECT_EQ(qHash(base), qHash(withProbability));

    // The two zeros compare equal but have different bits. A hash taken from the raw bits would
    // differ for equal results and break the rule that QHash and QSet depend on, so both the
    // result and the single face are checked.
    FaceDetectionResult negativeZero = result({face({-0.0, 2, 3, 4}, true)}, 640, 480);
    FaceDetectionResult positiveZero = result({face({0.0, 2, 3, 4}, true)}, 640, 480);
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(qHash(negativeZero), qHash(positiveZero));
    EXPECT_EQ(qHash(negativeZero.detectedFaces[0]), qHash(positiveZero.detectedFaces[0]));
}

TEST(FaceDetectionResult, EmptyResultKeepsTheCallersId)
{
    const FaceDetectionResult empty = FaceDetectionResult::empty(u"abc"_s, 12);
    EXPECT_EQ(empty.imageId, u"abc"_s);
    EXPECT_EQ(empty.facesCount, 0);
    EXPECT_TRUE(empty.detectedFaces.empty());
    EXPECT_EQ(empty.confidence, 0.0);
    EXPECT_EQ(empty.processingTimeMs, 12);
    // An empty result leaves the photo's size unset instead of setting it to zero.
    EXPECT_FALSE(empty.imageWidth || empty.imageHeight);
}
