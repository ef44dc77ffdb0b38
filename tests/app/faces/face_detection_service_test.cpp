// The face detection service over the plug-in's layer and the fallback
// stand-in: its start, its status, and what callers get when no detector
// can start.

#include "app/core/texts.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "faces_test_support.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Holds one readable JPEG, a scripted plug-in that finds one frontal face in it, and a folder
// where the fallback's model is absent. With this setup a detection can succeed only through the
// plug-in.
class FaceDetectionServiceTest : public ::testing::Test
{
protected:
    FaceDetectionServiceTest()
    {
        JpegFixture recipe;
        recipe.width = 400;
        recipe.height = 300;
        path = dir.filePath(u"photo.jpg"_s);
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), recipe));
        // The box spans 100 to 200 on both axes, well inside the 400 x 300 photo, so the face is
        // neither cut by an edge nor tiny.
        component.faces = {frontalFace(100, 100, 100, 100)};
    }

    // The service gets two factories, not finished detectors, so neither is built until the
    // service asks for it. The plug-in pointer is borrowed and must outlive the service, while the
    // model path is copied into its lambda. A null plug-in stands for one that is not installed.
    FaceDetectionService serviceOver(platform::FaceDetector *plugIn)
    {
        const QString model = missingModel();
        return FaceDetectionService([plugIn] { return std::make_unique<TFLiteFaceDetector>(plugIn); },
                                    [model] { return std::make_unique<UltraFaceDetector>(model); });
    }

    // Nothing in the fixture creates this path. One test later makes a folder with this name,
    // which turns the missing model into an unreadable one.
    QString missingModel() const { return dir.filePath(u"version-RFB-320.onnx"_s); }

    QTemporaryDir dir;
    QString path;
    ScriptedFaceDetector component;
};

} // namespace

TEST_F(FaceDetectionServiceTest, StatusBeforeAnyDetection)
{
    FaceDetectionService service = serviceOver(&component);
    EXPECT_EQ(service.status(),
              (QVariantMap {{u"isInitialized"_s, false},
                            {u"detectorType"_s, u"Not initialized"_s},
                            {u"version"_s, u"8.0.0"_s},
                            {u"platform"_s, u"linux"_s}}));
    // Before the start the two accessors use different words for the same state: "Not initialized"
    // in the status map and "Unknown" here.
    EXPECT_EQ(service.detectorType(), u"Unknown"_s);
    EXPECT_EQ(component.initializeCalls, 0) << "nothing starts before it is needed";
}

TEST_F(FaceDetectionServiceTest, TheFirstDetectionStartsThePlugInsLayer)
{
    // The sink must be in place before the detection runs, because the log is caught only while
    // this object lives.
    CaughtLog log;
    FaceDetectionService service = serviceOver(&component);
    auto detected = awaitTask(service.detectFaces(u"p1"_s, path));
    ASSERT_TRUE(detected && detected->isSuccess());
    EXPECT_EQ(detected->value().imageId, u"p1"_s);
    EXPECT_EQ(detected->value().facesCount, 1);
    EXPECT_EQ(service.detectorType(), u"TFLite MediaPipe (Fast mode)"_s);
    EXPECT_TRUE(log.lines.contains(u"✅ Face detection service initialized: TFLite MediaPipe (Fast mode)"_s));
    EXPECT_FALSE(log.lines.join(u'\n').contains(u"Initializing Face Detection Service"_s))
        << "the start line carries the progress mark the log drops";

    const QVariantMap status = service.status();
    EXPECT_EQ(status.value(u"isInitialized"_s), QVariant(true));
    // After the start the status map carries a different name from detectorType(): the brackets
    // hold the plug-in's own description(), here "scripted", instead of the fast mode.
    EXPECT_EQ(status.value(u"detectorType"_s), QVariant(u"TFLite MediaPipe (scripted)"_s));
    EXPECT_EQ(status.value(u"initialized"_s), QVariant(true));
    EXPECT_EQ(status.value(u"platform"_s), QVariant(u"linux"_s));
    EXPECT_EQ(status.value(u"version"_s), QVariant(u"8.0.0"_s));
    const QVariantMap thresholds = status.value(u"thresholds"_s).toMap();
    EXPECT_EQ(thresholds.value(u"yawRatio"_s).toDouble(), 0.4);
    EXPECT_EQ(thresholds.value(u"minFaceSizePercent"_s).toDouble(), 0.3);
}

TEST_F(FaceDetectionServiceTest, RequestsBeforeTheStartShareIt)
{
    FaceDetectionService service = serviceOver(&component);
    // Both requests are made before either is awaited, so the second arrives while no detector has
    // been started by a finished request. The single initialize call checked below shows that they
    // share one start.
    auto first = service.detectFaces(u"a"_s, path);
    // The file gone.jpg is never written. It comes second in the batch to show that a bad entry
    // does not spoil the good one before it, and that answers keep the order of the ids.
    auto second = service.detectBatch({u"b"_s, u"c"_s}, {path, dir.filePath(u"gone.jpg"_s)});
    auto a = awaitTask(std::move(first));
    auto b = awaitTask(std::move(second));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->isSuccess());
    ASSERT_TRUE(b->isSuccess());
    EXPECT_EQ(component.initializeCalls, 1);
    EXPECT_EQ(a->value().facesCount, 1);
    ASSERT_EQ(b->value().size(), 2u);
    EXPECT_EQ(b->value()[0].imageId, u"b"_s);
    EXPECT_EQ(b->value()[0].facesCount, 1);
    EXPECT_EQ(b->value()[1].imageId, u"c"_s);
    EXPECT_EQ(b->value()[1].facesCount, 0) << "a missing file gives an empty result, not a failure";
}

// No plug-in and no fallback model: callers get the start's failure, with
// its own code, and each later request tries the plug-in again.
TEST_F(FaceDetectionServiceTest, WhenNoDetectorStartsEveryRequestFailsAndRetries)
{
    // The fallback's model absent: said so plainly, naming the file and the
    // folder it belongs in, in the user's language.
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        setAppLanguage(english);
        FaceDetectionService service = serviceOver(nullptr);
        auto detected = awaitTask(service.detectFaces(u"a"_s, path));
        // The language is global, so it is put back before the assertions: a failed ASSERT leaves
        // the test at once and would otherwise leave English set for the tests that follow.
        setAppLanguage(false);
        ASSERT_TRUE(detected);
        ASSERT_FALSE(detected->isSuccess());
        QString text = detected->failure().message;
        // Without the direction marks around the names.
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
        // Only the part after the prefix follows the language; "Failed to initialize face
        // detector" stays in English in both rounds.
        const QString expected = english
            ? u"Face detection on this computer: not installed on this computer — the model file "
              u"version-RFB-320.onnx is missing from the folder "_s
            : u"זיהוי פרצופים במחשב: הרכיב אינו מותקן במחשב הזה — חסר קובץ המודל version-RFB-320.onnx בתיקייה "_s;
        EXPECT_EQ(text, u"Failed to initialize face detector: "_s + expected + dir.path() + u"."_s);
        EXPECT_EQ(detected->failure().code, QString::fromLatin1(kFaceDetectorInitErrorCode));
    }
    // A model that is there but cannot be read (here a folder by its name)
    // is a fault of its own.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"version-RFB-320.onnx"_s));
    const QString unavailable = u"Unable to load asset: "_s + missingModel();
    {
        CaughtLog log;
        FaceDetectionService service = serviceOver(nullptr);
        auto detected = awaitTask(service.detectFaces(u"a"_s, path));
        ASSERT_TRUE(detected);
        ASSERT_FALSE(detected->isSuccess());
        EXPECT_EQ(detected->failure(),
                  GeneralFailure(u"Failed to initialize face detector: "_s + unavailable,
                                 QString::fromLatin1(kFaceDetectorInitErrorCode)));
        EXPECT_TRUE(log.lines.contains(u"⚠️ TFLite detector unavailable (the face detection plug-in is not "
                                       u"installed) - falling back to ONNX"_s))
            << log.lines.join(u'\n').toStdString();
        // A failed start leaves the service as if it had never been asked, so the status goes back
        // to its first text.
        EXPECT_FALSE(service.isInitialized());
        EXPECT_EQ(service.status().value(u"detectorType"_s), QVariant(u"Not initialized"_s));
    }

    // Now the plug-in is present but refuses to start, and the fallback still cannot load its
    // model, so both routes fail.
    component.initializeError = u"no model here"_s;
    FaceDetectionService service = serviceOver(&component);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto batch = awaitTask(service.detectBatch({u"a"_s}, {path}));
        ASSERT_TRUE(batch);
        ASSERT_FALSE(batch->isSuccess());
        EXPECT_EQ(batch->failure().code, QString::fromLatin1(kFaceDetectorInitErrorCode));
        // A failed start is not remembered: attempt 1 expects one initialize call in total and
        // attempt 2 expects two.
        EXPECT_EQ(component.initializeCalls, attempt);
    }
    // The same service recovers once the plug-in does. The request below makes the third
    // initialize call, and this one succeeds.
    component.initializeError.clear();
    auto detected = awaitTask(service.detectFaces(u"a"_s, path));
    ASSERT_TRUE(detected);
    EXPECT_TRUE(detected->isSuccess());
    EXPECT_EQ(component.initializeCalls, 3);
    EXPECT_EQ(service.detectorType(), u"TFLite MediaPipe (Fast mode)"_s);
}
