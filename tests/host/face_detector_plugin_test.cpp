// The face-detection plug-in: how BlazeFace's raw rows become faces in the
// caller's pixels, and the library the host binds late, with the real model,
// on one of the Debian photos.

#include "blazeface.h"
#include "opencv_face_detector.h"
#include "platform/qt_plugins.h"
#include "support/fixtures.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>

using namespace tv::platform;
using namespace tv::platform::faces;

namespace {

const std::string kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

std::vector<float> silentScores()
{
    return std::vector<float>(kBlazeFaceAnchors, -100.0f);
}

QString initializeAndWait(FaceDetector &detector)
{
    std::promise<QString> done;
    detector.initialize([&](QString error) { done.set_value(error); });
    return done.get_future().get();
}

FaceDetectorAnswer detectAndWait(FaceDetector &detector, std::vector<uint8_t> bytes)
{
    std::promise<FaceDetectorAnswer> done;
    detector.detect(std::move(bytes), [&](FaceDetectorAnswer answer) { done.set_value(std::move(answer)); });
    return done.get_future().get();
}

} // namespace

// A row of the model's output belongs to one anchor: the 16 x 16 cells with
// two anchors each come first, then the 8 x 8 cells with six. Offsets are in
// input pixels from that anchor.
TEST(BlazeFaceDecoding, EachRowIsReadAgainstItsOwnAnchor)
{
    struct Row
    {
        const char *tag;
        int row;
        float anchorX;
        float anchorY;
    };
    const Row rows[] = {
        {"first cell of the fine map", 0, 0.5f / 16, 0.5f / 16},
        {"second anchor of a fine cell (x 3, y 2)", 2 * (2 * 16 + 3) + 1, 3.5f / 16, 2.5f / 16},
        {"a coarse cell (x 6, y 1), its fifth anchor", 512 + 6 * (1 * 8 + 6) + 4, 6.5f / 8, 1.5f / 8},
        {"last row", kBlazeFaceAnchors - 1, 7.5f / 8, 7.5f / 8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        std::vector<float> scores = silentScores();
        std::vector<float> regressors(size_t(kBlazeFaceAnchors) * 16, 0.0f);
        scores[size_t(r.row)] = 2.0f;
        float *reg = &regressors[size_t(r.row) * 16];
        reg[0] = 12.8f; // +0.05 of the input
        reg[1] = -25.6f; // -0.1
        reg[2] = 51.2f; // 0.2 wide
        reg[3] = 64.0f; // 0.25 high
        reg[4 + 2 * 2] = 2.56f; // nose tip +0.01 in x
        const std::vector<RawFace> faces
            = decodeRawFaces(scores.data(), regressors.data(), kBlazeFaceAnchors, 256, BlazeFace::kMinScore);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_NEAR(faces[0].score, 1 / (1 + std::exp(-2.0f)), 1e-6);
        EXPECT_NEAR(faces[0].centreX, r.anchorX + 0.05f, 1e-6);
        EXPECT_NEAR(faces[0].centreY, r.anchorY - 0.1f, 1e-6);
        EXPECT_NEAR(faces[0].width, 0.2f, 1e-6);
        EXPECT_NEAR(faces[0].height, 0.25f, 1e-6);
        EXPECT_NEAR(faces[0].landmarks[2][0], r.anchorX + 0.01f, 1e-6);
        EXPECT_NEAR(faces[0].landmarks[2][1], r.anchorY, 1e-6);
    }
}

TEST(BlazeFaceDecoding, KeepsOnlyRowsThatReachTheScoreAndSurvivesHugeLogits)
{
    std::vector<float> scores = silentScores();
    std::vector<float> regressors(size_t(kBlazeFaceAnchors) * 16, 0.0f);
    scores[10] = 0.21f; // 0.5523
    scores[11] = 0.19f; // 0.5474, just under
    scores[12] = 1e30f; // clamped, not an overflow
    scores[13] = std::nanf("");
    const std::vector<RawFace> faces
        = decodeRawFaces(scores.data(), regressors.data(), kBlazeFaceAnchors, 256, BlazeFace::kMinScore);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_NEAR(faces[0].score, 0.5523f, 1e-4);
    EXPECT_FLOAT_EQ(faces[1].score, 1.0f);
}

// Neighbouring anchors all fire on one face: they become one face, placed
// at their score-weighted mean, while a face elsewhere stays its own.
TEST(BlazeFaceDecoding, OverlappingBoxesBecomeOneFace)
{
    auto face = [](float score, float x, float y, float size) {
        RawFace f;
        f.score = score;
        f.centreX = x;
        f.centreY = y;
        f.width = size;
        f.height = size;
        f.landmarks[0] = {x - size / 4, y};
        return f;
    };
    const std::vector<RawFace> merged = mergeOverlappingFaces(
        {face(0.6f, 0.52f, 0.5f, 0.2f), face(0.7f, 0.2f, 0.2f, 0.1f), face(0.9f, 0.5f, 0.5f, 0.2f)},
        BlazeFace::kMaxOverlap);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_FLOAT_EQ(merged[0].score, 0.9f);
    EXPECT_NEAR(merged[0].centreX, (0.9f * 0.5f + 0.6f * 0.52f) / 1.5f, 1e-6);
    EXPECT_NEAR(merged[0].landmarks[0][0], (0.9f * 0.45f + 0.6f * 0.47f) / 1.5f, 1e-6);
    EXPECT_FLOAT_EQ(merged[1].score, 0.7f);
    EXPECT_FLOAT_EQ(merged[1].centreX, 0.2f);

    // Side by side without overlap: two faces.
    EXPECT_EQ(
        mergeOverlappingFaces({face(0.9f, 0.3f, 0.5f, 0.2f), face(0.8f, 0.5f, 0.5f, 0.2f)}, BlazeFace::kMaxOverlap)
            .size(),
        2u);
}

// The picture sits centred in the square input; a face found there maps back
// to the pixels of the picture the caller's bytes decode to.
TEST(BlazeFaceDecoding, FacesMapBackOutOfTheLetterbox)
{
    struct Row
    {
        const char *tag;
        int width;
        int height;
        double toPicture; // the decoder's reduction
    };
    const Row rows[] = {
        {"wide, decoded at full size", 400, 200, 1.0},
        {"tall, decoded at a quarter", 150, 300, 4.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        const Letterbox box = letterboxFor(r.width, r.height, 256);
        // A face whose box spans the picture's middle half, in input terms.
        const double scaledW = r.width * box.scale;
        const double scaledH = r.height * box.scale;
        RawFace face;
        face.centreX = float((box.padX + scaledW / 2) / 256);
        face.centreY = float((box.padY + scaledH / 2) / 256);
        face.width = float(scaledW / 2 / 256);
        face.height = float(scaledH / 2 / 256);
        const LandmarkFace mapped = toPictureFace(face, box, 256, r.toPicture, r.toPicture);
        const double fullW = r.width * r.toPicture;
        const double fullH = r.height * r.toPicture;
        EXPECT_NEAR(mapped.topLeft.x, fullW / 4, 0.01 * fullW);
        EXPECT_NEAR(mapped.topLeft.y, fullH / 4, 0.01 * fullH);
        EXPECT_NEAR(mapped.topRight.x, fullW * 3 / 4, 0.01 * fullW);
        EXPECT_NEAR(mapped.bottomLeft.y, fullH * 3 / 4, 0.01 * fullH);
    }
}

TEST(FaceDetectorPlugin, TheHostBindsTheLibraryAndItFindsAFace)
{
    std::unique_ptr<FaceDetector> detector = loadFaceDetector(QStringLiteral(TV_BIN_DIR));
    ASSERT_TRUE(detector) << "libtessavora_faces.so in " TV_BIN_DIR;
    EXPECT_FALSE(detector->description().isEmpty());
    const std::vector<uint8_t> portrait = tv::testing::readFile(kPortrait);
    ASSERT_FALSE(portrait.empty()) << kPortrait << " (python-matplotlib-data)";

    EXPECT_EQ(detectAndWait(*detector, portrait).error, QStringLiteral("the face detector is not initialized"));
    ASSERT_EQ(initializeAndWait(*detector), QString());

    const FaceDetectorAnswer answer = detectAndWait(*detector, portrait);
    ASSERT_EQ(answer.error, QString());
    ASSERT_EQ(answer.faces.size(), 1u);
    const LandmarkFace &face = answer.faces[0];
    ASSERT_TRUE(face.leftEye && face.rightEye && face.noseTip);
    // The subject's left eye is on the right of the picture.
    EXPECT_GT(face.leftEye->x, face.rightEye->x);
    for (const FacePoint &p : {*face.leftEye, *face.rightEye, *face.noseTip}) {
        EXPECT_GT(p.x, face.topLeft.x);
        EXPECT_LT(p.x, face.topRight.x);
        EXPECT_GT(p.y, face.topLeft.y);
        EXPECT_LT(p.y, face.bottomLeft.y);
    }

    EXPECT_EQ(detectAndWait(*detector, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}).error,
              QStringLiteral("the image cannot be decoded"));
}

TEST(FaceDetectorPlugin, WithoutItsModelInitialisationFailsAndSaysWhy)
{
    OpenCvFaceDetector detector("/nonexistent/models");
    const QString error = initializeAndWait(detector);
    EXPECT_TRUE(error.contains(QString::fromLatin1(kBlazeFaceModelFile))) << error.toStdString();
    EXPECT_EQ(detectAndWait(detector, tv::testing::readFile(kPortrait)).error,
              QStringLiteral("the face detector is not initialized"));
}

// Nobody waits forever: a detector that goes away answers what it had not
// started yet.
TEST(FaceDetectorPlugin, GoingAwayAnswersEveryRequestOnce)
{
    const std::vector<uint8_t> portrait = tv::testing::readFile(kPortrait);
    std::atomic<int> answered {0};
    {
        OpenCvFaceDetector detector(TV_DATA_DIR "/assets/models");
        ASSERT_EQ(initializeAndWait(detector), QString());
        for (int i = 0; i < 6; ++i)
            detector.detect(portrait, [&](FaceDetectorAnswer) { ++answered; });
    }
    // Those still queued were answered as stopped, the others with faces.
    EXPECT_EQ(answered.load(), 6);
}
