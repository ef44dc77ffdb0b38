// The layer over the face-detection plug-in, with a plug-in that answers
// scripted landmarks: which faces count, how boxes come back to full-size
// pixels, what it logs, and that it never fails.

#include "app/faces/tflite_face_detector.h"
#include "codecs/image_reader.h"
#include "faces_test_support.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;
using platform::FacePoint;
using platform::LandmarkFace;

namespace {

// The detector keeps a pointer to component, so component is declared first and destroyed after
// it. Tests script component.faces or its errors, then call detect().
class TFLiteFaceDetectorTest : public ::testing::Test
{
protected:
    // Writes a JPEG named after its size, so asking twice for one size in a test rewrites the same
    // file. The content does not matter, since the faces are scripted.
    QString photo(int width, int height)
    {
        const QString path = dir.filePath(u"photo_%1x%2.jpg"_s.arg(width).arg(height));
        JpegFixture recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.quality = 80;
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), recipe));
        return path;
    }

    // A timeout or a failed Result is itself a test failure here, which holds every test using
    // this helper to the rule that a detection succeeds. The empty result returned then lets the
    // caller's checks go on.
    FaceDetectionResult detect(const QString &path, const QString &id = u"id-1"_s)
    {
        auto result = awaitTask(detector.detect(path, id));
        EXPECT_TRUE(result && result->isSuccess());
        return result && result->isSuccess() ? result->value() : FaceDetectionResult {};
    }

    QTemporaryDir dir;
    ScriptedFaceDetector component;
    TFLiteFaceDetector detector {&component};
};

} // namespace

// In a 1000 x 1000 photo, which is passed on as it is: the frontal test at
// its edges and the size test at 0.3 % of the photo's area.
TEST_F(TFLiteFaceDetectorTest, AFaceCountsWhenFrontalAndLargeEnough)
{
    // The eyes sit at x 150 and 250, so their middle is 200 and an offset reads as hundredths of
    // the eye distance: 40 is 0.4, and -41 is 0.41 to the left.
    auto withNose = [](double offset) {
        LandmarkFace face = frontalFace(100, 50, 200, 200);
        face.rightEye = FacePoint {150, 130};
        face.leftEye = FacePoint {250, 130}; // 100 apart
        face.noseTip = FacePoint {200 + offset, 170};
        return face;
    };
    LandmarkFace closeEyes = frontalFace(100, 50, 200, 200);
    // Moves the left eye 0.6 px from the right one on both axes, a distance of about 0.85 px.
    // Dividing a nose offset by so small a distance would say nothing useful.
    closeEyes.leftEye = FacePoint {closeEyes.rightEye->x + 0.6, closeEyes.rightEye->y + 0.6};
    LandmarkFace noNose = frontalFace(100, 50, 200, 200);
    noNose.noseTip.reset();
    LandmarkFace nanNose = frontalFace(100, 50, 200, 200);
    // Comparisons with NaN are false, so a test that merely rejects a nose too far off would let
    // this face through.
    nanNose.noseTip = FacePoint {std::nan(""), 100};

    struct Row
    {
        const char *tag;
        LandmarkFace face;
        bool counts;
    };
    // The photo has 1,000,000 pixels. A box of 60 x 50 covers 3000 of them, exactly 0.30 %, and
    // still counts; 58 x 50 covers 2900, or 0.29 %, and does not.
    const Row rows[] = {
        {"nose between the eyes", withNose(0), true},
        {"nose off by 0.4 of the eye distance", withNose(40), true},
        {"nose off by 0.41 to the other side", withNose(-41), false},
        {"eyes under 1 px apart", closeEyes, false},
        {"no nose tip", noNose, false},
        {"nose tip not a number", nanNose, false},
        {"box of 0.30 % of the photo", frontalFace(10, 10, 60, 50), true},
        {"box of 0.29 % of the photo", frontalFace(10, 10, 58, 50), false},
    };
    const QString path = photo(1000, 1000);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        component.faces = {row.face};
        const FaceDetectionResult r = detect(path);
        // A face that fails the tests stays in detectedFaces with its flag off; facesCount leaves
        // it out. The assertion also guards the [0] below.
        ASSERT_EQ(r.detectedFaces.size(), 1u) << "kept, counted or not";
        EXPECT_EQ(r.detectedFaces[0].isLookingAtCamera, row.counts);
        EXPECT_EQ(r.facesCount, row.counts ? 1 : 0);
        EXPECT_EQ(r.detectedFaces[0].confidence, 0.95);
        // The overall confidence is that of the detected face, even when the face does not count.
        EXPECT_EQ(r.confidence, 0.95);
    }
}

// A 4000 x 3000 photo goes to the plug-in as 1280 x 960 (scale 0.32); the
// box the plug-in gives there comes back in the photo's own pixels, read
// from the right corners.
TEST_F(TFLiteFaceDetectorTest, BoxesComeBackInFullSizePixels)
{
    LandmarkFace face = frontalFace(100, 200, 128, 128);
    // The width has to come from the top right corner, 228 - 100, and the height from the bottom
    // left, 328 - 200. Both are 128.
    face.topRight = {228, 200};
    face.bottomLeft = {100, 328};
    component.faces = {face};
    const FaceDetectionResult r = detect(photo(4000, 3000));

    // Received holds the bytes handed to the plug-in. They are decoded here to check the real
    // picture and not a reported size.
    ASSERT_EQ(component.received.size(), 1u);
    auto reader = codecs::openImageReader(component.received[0]);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().format, codecs::ImageFormat::Jpeg);
    EXPECT_EQ(reader->info().width, 1280u);
    EXPECT_EQ(reader->info().height, 960u);

    ASSERT_EQ(r.detectedFaces.size(), 1u);
    const FaceBox &box = r.detectedFaces[0].boundingBox;
    // Each value is divided by the scale: 100 / 0.32 = 312.5, 200 / 0.32 = 625 and 128 / 0.32 =
    // 400.
    EXPECT_NEAR(box.left, 312.5, 1e-9);
    EXPECT_NEAR(box.top, 625, 1e-9);
    EXPECT_NEAR(box.width, 400, 1e-9);
    EXPECT_NEAR(box.height, 400, 1e-9);
    ASSERT_TRUE(r.imageWidth && r.imageHeight);
    EXPECT_NEAR(*r.imageWidth, 4000, 1e-9);
    EXPECT_NEAR(*r.imageHeight, 3000, 1e-9);
    EXPECT_EQ(r.imageId, u"id-1"_s);
}

TEST_F(TFLiteFaceDetectorTest, PreparesOnlyPhotosLongerThan1280)
{
    struct Row
    {
        const char *tag;
        int width;
        int height;
        int preparedWidth;
        int preparedHeight;
        bool sameBytes;
    };
    // The limit is on the longer side, and exactly 1280 is still left alone. The shorter side is
    // rounded, not cut: 4000 x 1280 / 6000 = 853.3 gives 853, and 10 x 1280 / 1281 = 9.99 gives
    // 10.
    const Row rows[] = {
        {"1280 x 853 as it is", 1280, 853, 1280, 853, true},
        {"portrait 853 x 1280 as it is", 853, 1280, 853, 1280, true},
        {"6000 x 4000 to 1280 x 853", 6000, 4000, 1280, 853, false},
        {"1281 x 10 to 1280 x 10", 1281, 10, 1280, 10, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::vector<uint8_t> file = readFile(photo(row.width, row.height).toStdString());
        const PreparedInput prepared = TFLiteFaceDetector::prepareInput(file);
        EXPECT_EQ(prepared.width, row.preparedWidth);
        EXPECT_EQ(prepared.height, row.preparedHeight);
        // The scale is the exact ratio of the longer sides. Taken from the rounded height it would
        // be 853 / 4000 = 0.21325 instead of 0.21333, and boxes would come back slightly shifted.
        EXPECT_DOUBLE_EQ(prepared.scale, row.sameBytes ? 1.0 : 1280.0 / std::max(row.width, row.height));
        // A photo within the limit must come back byte for byte, without another JPEG encoding.
        EXPECT_EQ(prepared.bytes == file, row.sameBytes);
        EXPECT_EQ(prepared.fullWidth, row.width);
        EXPECT_EQ(prepared.fullHeight, row.height);
        auto reader = codecs::openImageReader(prepared.bytes);
        ASSERT_TRUE(reader);
        EXPECT_EQ(int(reader->info().width), row.preparedWidth);
        EXPECT_EQ(int(reader->info().height), row.preparedHeight);
    }

    // What cannot be decoded goes on unchanged, with no size.
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'};
    const PreparedInput prepared = TFLiteFaceDetector::prepareInput(junk);
    EXPECT_EQ(prepared.bytes, junk);
    EXPECT_EQ(prepared.width, 0);
    EXPECT_EQ(prepared.height, 0);
    // A scale of 1 leaves coordinates as they are when they are divided by it.
    EXPECT_EQ(prepared.scale, 1.0);
}

TEST_F(TFLiteFaceDetectorTest, LogsEachFaceAndTheCount)
{
    // Caught from before the first detection, since the plug-in is started by that call and its
    // line is expected first.
    CaughtLog log;
    LandmarkFace profile = frontalFace(600, 100, 200, 200);
    // Puts the nose tip 10 px from the left eye sideways, far from the middle between the eyes, so
    // this face fails the frontal test.
    profile.noseTip = FacePoint {profile.leftEye->x + 10, profile.noseTip->y};
    // The profile stands between two frontal faces, so the log lines below also show that the
    // faces keep the plug-in's order.
    component.faces = {frontalFace(100, 100, 200, 200), profile, frontalFace(350, 100, 200, 200)};
    const QString path = photo(1000, 1000);
    const FaceDetectionResult r = detect(path);

    EXPECT_EQ(r.facesCount, 2);
    EXPECT_EQ(r.detectedFaces.size(), 3u);
    ASSERT_EQ(log.lines.size(), 6) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.lines[0], u"[TFLiteFace] Detector initialized successfully (backCamera model)"_s);
    // The time in this line differs from run to run, so its start and its end are checked
    // separately.
    EXPECT_TRUE(log.lines[1].startsWith(u"[TFLiteFace] Detected 3 faces in "_s)) << log.lines[1].toStdString();
    EXPECT_TRUE(log.lines[1].endsWith(u"ms (scale=1.00): "_s + path)) << log.lines[1].toStdString();
    // 200 x 200 is 40,000 of 1,000,000 pixels, hence 4.00 %.
    EXPECT_EQ(log.lines[2], u"[TFLiteFace] face size=4.00% frontal=true bigEnough=true => true"_s);
    EXPECT_EQ(log.lines[3], u"[TFLiteFace] face size=4.00% frontal=false bigEnough=true => false"_s);
    EXPECT_EQ(log.lines[4], u"[TFLiteFace] face size=4.00% frontal=true bigEnough=true => true"_s);
    EXPECT_EQ(log.lines[5], u"[TFLiteFace] 2 of 3 faces looking at camera"_s);
}

// Whatever goes wrong, the caller gets an empty result for its photo.
TEST_F(TFLiteFaceDetectorTest, FailuresGiveAnEmptyResult)
{
    const QString path = photo(200, 100);
    const QString missing = dir.filePath(u"missing.jpg"_s);
    {
        CaughtLog log;
        const FaceDetectionResult r = detect(missing, u"gone"_s);
        EXPECT_EQ(r.imageId, u"gone"_s);
        EXPECT_EQ(r.facesCount, 0);
        EXPECT_EQ(r.confidence, 0.0);
        EXPECT_FALSE(r.imageWidth);
        EXPECT_TRUE(log.lines.contains(u"[TFLiteFace] File not found: "_s + missing));
    }
    {
        CaughtLog log;
        component.detectError = u"model failed"_s;
        const FaceDetectionResult r = detect(path, u"x"_s);
        EXPECT_EQ(r.imageId, u"x"_s);
        EXPECT_TRUE(r.detectedFaces.empty());
        EXPECT_TRUE(log.lines.contains(u"[TFLiteFace] Error detecting faces: model failed"_s));
    }
    {
        // The scripted error stays in force until cleared, as the blocks share one component.
        component.detectError.clear();
        component.faces.clear();
        const FaceDetectionResult r = detect(path);
        EXPECT_EQ(r.confidence, 0.0) << "no faces";
        // A photo that was examined and has no faces still reports its size; the missing file
        // above has none. This tells "nothing found" from "could not look".
        ASSERT_TRUE(r.imageWidth);
        EXPECT_EQ(*r.imageWidth, 200);
    }
}

TEST(TFLiteFaceDetector, WithoutAPlugInInitialisationFails)
{
    CaughtLog log;
    TFLiteFaceDetector detector(nullptr);
    auto started = awaitTask(detector.initialize());
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->isSuccess());
    EXPECT_EQ(started->failure().message, u"the face detection plug-in is not installed"_s);
    EXPECT_TRUE(log.lines.contains(
        u"[TFLiteFace] Failed to initialize detector: the face detection plug-in is not installed"_s));
    EXPECT_EQ(detector.info().value(u"initialized"_s), QVariant(false));

    // A detection still answers, with nothing found.
    log.lines.clear();
    // Neither path exists, yet the reason logged is the plug-in. The batch still succeeds, with
    // one empty result per id in the order given.
    auto detected = awaitTask(detector.detectBatch({u"a"_s, u"b"_s}, {u"/no/a.jpg"_s, u"/no/b.jpg"_s}));
    ASSERT_TRUE(detected && detected->isSuccess());
    ASSERT_EQ(detected->value().size(), 2u);
    EXPECT_EQ(detected->value()[0].imageId, u"a"_s);
    EXPECT_EQ(detected->value()[1].imageId, u"b"_s);
    EXPECT_TRUE(
        log.lines.contains(u"[TFLiteFace] Error in batch detection: the face detection plug-in is not installed"_s));
}

// Two first callers share one start of the plug-in and its outcome.
TEST(TFLiteFaceDetector, ConcurrentFirstCallsShareOneStart)
{
    ScriptedFaceDetector component;
    component.initializeError = u"no model"_s;
    TFLiteFaceDetector detector(&component);
    // Both tasks are created before either is awaited, so the second call meets a start that is
    // still under way.
    auto first = detector.initialize();
    auto second = detector.initialize();
    auto a = awaitTask(std::move(first));
    auto b = awaitTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(component.initializeCalls, 1);
    EXPECT_FALSE(a->isSuccess());
    EXPECT_FALSE(b->isSuccess()) << "the other caller's failure, not a success";

    // The failure is not remembered: once the cause is gone, the next call starts the plug-in
    // afresh, which makes the second initializeCalls.
    component.initializeError.clear();
    auto again = awaitTask(detector.initialize());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isSuccess());
    EXPECT_EQ(component.initializeCalls, 2) << "a failed start is tried again";
}
