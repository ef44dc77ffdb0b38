/*
 * Runs UltraFaceDetector on small ONNX models made during the test, which answer fixed rows of
 * scores and boxes, and checks which faces come out. spec() describes the rows as JSON, model()
 * has a Python script turn that into an .onnx file in the fixture's folder, and detectWith() runs
 * a new detector with it on a photo. Table-driven tests go through the output forms, the filters,
 * the priors and the failures this way. The later tests hold on to a detector or a service,
 * because they look at what lasts between calls: the counters, the net replaced after a stall and
 * the choice of a fallback.
 */
#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"

#include "faces_test_support.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// The photo the models look at: its size is all the detector takes from
// it, since the made-up models answer the same rows whatever they see.
constexpr int kWidth = 640;
// With 640 x 480, corners such as 0.25, 0.5 and 0.75 fall on whole pixels, so some results can be
// compared exactly.
constexpr int kHeight = 480;

// One row of the model's output that is to hold a face. The score is a pair with the background
// first and the face second, or a single logit when the model has one class.
struct Face
{
    int row;
    std::vector<double> score;
    std::array<double, 4> box; // fractions x1, y1, x2, y2
};

class UltraFaceTest : public ::testing::Test
{
protected:
    UltraFaceTest()
    {
        photo = dir.filePath(u"photo.jpg"_s);
        EXPECT_TRUE(writeJpegFixture(photo.toStdString(), kWidth, kHeight));
    }

    // A model answering these rows; rows is the row count of both outputs.
    QString model(const nlohmann::json &spec)
    {
        // The counter gives each model its own files; several tests build one model per table row
        // in the same folder.
        const QString name = u"model%1"_s.arg(++m_models);
        const QString specPath = dir.filePath(name + u".json"_s);
        const QString out = dir.filePath(name + u".onnx"_s);
        QFile file(specPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(spec.dump()));
        // Closed before the script starts, since buffered bytes might otherwise not be in the file
        // yet.
        file.close();
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {QStringLiteral(TV_ULTRAFACE_MODEL_SCRIPT), specPath, out});
        // This is false when the script runs over a minute and also when Python could not be
        // started, so both show up here before the exit code is looked at.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return out;
    }

    // The default of 3200 rows is one of the two counts that have priors. Row numbers become
    // strings because JSON object keys are strings. With no faces, neither "scores" nor "boxes" is
    // written at all.
    static nlohmann::json spec(const std::vector<Face> &faces, int rows = 3200, int classes = 2)
    {
        nlohmann::json s = {{"rows", rows}, {"classes", classes}};
        for (const Face &face : faces) {
            s["scores"][std::to_string(face.row)] = face.score;
            s["boxes"][std::to_string(face.row)] = face.box;
        }
        return s;
    }

    // Makes a new detector per call, so no net or counter carries over from one table row to the
    // next. An empty path means the fixture's photo. A timeout is recorded and returned as a
    // failure.
    Result<FaceDetectionResult> detectWith(const QString &modelPath, const QString &path = {})
    {
        UltraFaceDetector detector(modelPath);
        auto result = awaitTask(detector.detect(path.isEmpty() ? photo : path, u"id"_s), 60000);
        EXPECT_TRUE(result.has_value());
        return result ? *result : ResultFailure(GeneralFailure(u"timed out"_s));
    }

    static std::vector<FaceBox> boxesOf(const FaceDetectionResult &result)
    {
        std::vector<FaceBox> boxes;
        for (const DetectedFace &face : result.detectedFaces)
            boxes.push_back(face.boundingBox);
        return boxes;
    }

    QTemporaryDir dir;
    QString photo;

private:
    int m_models = 0;
};

// Either output order, and scores as two logits, two probabilities or one
// logit: the same face in the photo's pixels.
TEST_F(UltraFaceTest, OutputOrderAndScoreForms)
{
    // For two logits the expected confidence is the softmax of the second: with 0 and 3 it is 1 /
    // (1 + e^-3), about 0.953. One logit of 2 goes through the sigmoid and gives about 0.881.
    const struct
    {
        const char *tag;
        bool boxesFirst;
        int classes;
        std::vector<double> score;
        double confidence;
    } rows[] = {
        {"scores first, logits", false, 2, {0.0, 3.0}, 1.0 / (1.0 + std::exp(-3.0))},
        {"boxes first, logits", true, 2, {0.0, 3.0}, 1.0 / (1.0 + std::exp(-3.0))},
        // A second softmax would make 0.8 into 0.65 and drop the face.
        {"probabilities", false, 2, {0.2, 0.8}, 0.8},
        {"one logit", true, 1, {2.0}, 1.0 / (1.0 + std::exp(-2.0))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        nlohmann::json s = spec({{7, row.score, {0.25, 0.25, 0.5, 0.75}}}, 3200, row.classes);
        s["boxes_first"] = row.boxesFirst;
        const Result<FaceDetectionResult> result = detectWith(model(s));
        ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
        EXPECT_EQ(result.value().imageId, u"id"_s);
        ASSERT_EQ(result.value().facesCount, 1);
        // The model gives corners and the result holds left, top, width and height: 0.25 x 640 =
        // 160, 0.25 x 480 = 120, (0.5 - 0.25) x 640 = 160 and (0.75 - 0.25) x 480 = 240. These
        // fractions are exact in a float, so == works.
        EXPECT_EQ(boxesOf(result.value()), (std::vector<FaceBox> {{160, 120, 160, 240}}));
        EXPECT_NEAR(result.value().detectedFaces[0].confidence, row.confidence, 1e-6);
        // The rows carry no landmarks to judge a pose by, so a face that is found counts as
        // looking at the camera.
        EXPECT_TRUE(result.value().detectedFaces[0].isLookingAtCamera);
        EXPECT_NEAR(result.value().confidence, row.confidence, 1e-6);
        EXPECT_FALSE(result.value().imageWidth) << "never kept for the smart count";
    }
}

// Which boxes survive the filters and the overlap suppression.
TEST_F(UltraFaceTest, FiltersAndSuppression)
{
    // Boxes 130 x 120 pixels; shifted by 70 they overlap by exactly 0.3
    // (7200 / 24000), by 68 a little more.
    const std::array<double, 4> a {80 / 640.0, 0.25, 210 / 640.0, 0.5};
    const std::array<double, 4> exact {150 / 640.0, 0.25, 280 / 640.0, 0.5};
    // Shifted by 68, the boxes share 62 x 120 = 7440 pixels of a union of 31200 - 7440 = 23760,
    // which is about 0.313. Together with the exact case this fixes the limit as "more than 0.3".
    const std::array<double, 4> more {148 / 640.0, 0.25, 278 / 640.0, 0.5};
    std::vector<Face> sixty;
    // Lays 60 boxes on a grid of ten columns and six rows. A box is 0.05 x 0.07 in a cell of 0.1 x
    // 0.15, so none overlap and suppression removes nothing. The logits fall from 4.0 to 3.41,
    // still far above the threshold, which leaves the cap of 50 as the reason for the ten that go
    // missing.
    for (int i = 0; i < 60; ++i) {
        const double x = (i % 10) * 0.1;
        const double y = (i / 10) * 0.15;
        sixty.push_back({i, {0.0, 4.0 - i * 0.01}, {x + 0.01, y + 0.01, x + 0.06, y + 0.08}});
    }
    // The pairs around the threshold add up to 1 and are meant as probabilities. Put through a
    // softmax, 0.25 and 0.75 would give about 0.62, and the face that must be kept would be lost.
    const struct
    {
        const char *tag;
        std::vector<Face> faces;
        int expected;
    } rows[] = {
        {"no faces", {}, 0},
        // Values a float holds exactly, on either side of 0.7.
        {"below the threshold", {{3, {0.3125, 0.6875}, {0.1, 0.1, 0.4, 0.4}}}, 0},
        {"above the threshold", {{3, {0.25, 0.75}, {0.1, 0.1, 0.4, 0.4}}}, 1},
        {"1.5 % wide", {{3, {0.0, 5.0}, {0.1, 0.1, 0.115, 0.4}}}, 0},
        {"95 % high", {{3, {0.0, 5.0}, {0.1, 0.02, 0.4, 0.97}}}, 0},
        {"corners swapped", {{3, {0.0, 5.0}, {0.4, 0.1, 0.1, 0.4}}}, 0},
        {"overlap 0.3 keeps both", {{3, {0.0, 5.0}, a}, {9, {0.0, 4.0}, exact}}, 2},
        {"overlap above 0.3 keeps one", {{3, {0.0, 5.0}, a}, {9, {0.0, 4.0}, more}}, 1},
        {"60 separate faces", sixty, 50},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const Result<FaceDetectionResult> result = detectWith(model(spec(row.faces)));
        ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
        EXPECT_EQ(result.value().facesCount, row.expected);
        if (row.expected == 0) {
            // A result without faces carries the threshold as its confidence, not 0.
            EXPECT_DOUBLE_EQ(result.value().confidence, 0.7);
        }
    }
}

// Raw offsets are decoded against the priors of the model's row count; a
// zero offset gives the prior box itself.
TEST_F(UltraFaceTest, RawOffsetsUseThePriorsOfTheirRowCount)
{
    // The rows below put their face at index rows - 1, which is the last prior only while the
    // tables have exactly these sizes.
    ASSERT_EQ(ultraface::generatePriors().size(), 3200u);
    ASSERT_EQ(ultraface::rfb320Priors().size(), 4420u);
    // Meant for the rows without a face. Values outside 0 to 1 cannot be corner fractions, so they
    // show that the output holds raw offsets; the zeros of the face's own row could be read either
    // way.
    const std::vector<double> offsetsOutside {-3.0, -3.0, 3.0, 3.0};
    // Both expected boxes are cut off at the photo's edge. In the first, 64 px is 0.2 of the width
    // and 0.267 of the height, so the prior runs from 0.8 to 1.0 across and from 0.8 to 1.067
    // down; the height left is 0.2. In the second, 256 px is 0.8 of the width: around 0.9 it runs
    // from 0.5 to 1.3, which leaves a width of 0.5.
    const struct
    {
        const char *tag;
        int rows;
        std::optional<FaceBox> face; // none: the outputs are refused
    } rows[] = {
        // The last prior: centre (0.9, 0.9333), 64 px of 320 x 240.
        {"3200 rows", 3200, FaceBox {0.8 * kWidth, 0.8 * kHeight, 0.2 * kWidth, 0.2 * kHeight}},
        // RFB-320's last prior is 256 px: it reaches past the corner.
        {"4420 rows", 4420, FaceBox {0.5 * kWidth, 0.4 * kHeight, 0.5 * kWidth, 0.6 * kHeight}},
        {"1000 rows", 1000, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        nlohmann::json s = spec({{row.rows - 1, {0.0, 5.0}, {0, 0, 0, 0}}}, row.rows);
        s["fill_boxes"] = offsetsOutside;
        s["boxes"][std::to_string(row.rows - 1)] = {0, 0, 0, 0};
        const Result<FaceDetectionResult> result = detectWith(model(s));
        // No prior table has 1000 rows, so the offsets cannot be decoded and the detection has to
        // fail. There is no value to look at, hence the continue.
        if (!row.face) {
            ASSERT_FALSE(result.isSuccess());
            EXPECT_TRUE(result.failure().message.startsWith(u"Unsupported ONNX outputs. Got shapes: "_s))
                << result.failure().message.toStdString();
            continue;
        }
        ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
        ASSERT_EQ(result.value().detectedFaces.size(), 1u);
        const FaceBox box = result.value().detectedFaces[0].boundingBox;
        // The priors and offsets are not exact in binary, so a small tolerance replaces the exact
        // comparison used for plain corners.
        EXPECT_NEAR(box.left, row.face->left, 1e-3);
        EXPECT_NEAR(box.top, row.face->top, 1e-3);
        EXPECT_NEAR(box.width, row.face->width, 1e-3);
        EXPECT_NEAR(box.height, row.face->height, 1e-3);
    }
}

TEST_F(UltraFaceTest, Failures)
{
    const QString faceModel = model(spec({{7, {0.0, 3.0}, {0.25, 0.25, 0.5, 0.75}}}));
    nlohmann::json flat = spec({});
    flat["rank2"] = true;
    const QString flatModel = model(flat);
    // Exists and is named like a photo but holds text, so it gets past the check for a missing
    // file and fails at decoding.
    const QString text = dir.filePath(u"notes.jpg"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QString missing = dir.filePath(u"gone.jpg"_s);

    const struct
    {
        const char *tag;
        QString model;
        QString path;
        AppFailure::Kind kind;
        QString prefix;
    } rows[] = {
        {"missing file", faceModel, missing, AppFailure::Kind::FileMissing, u"Image file not found: "_s + missing},
        {"not a picture", faceModel, text, AppFailure::Kind::General, u"Could not decode image: "_s + text},
        {"rank-2 outputs", flatModel, photo, AppFailure::Kind::General, u"Unsupported ONNX outputs. Got shapes: ["_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const Result<FaceDetectionResult> result = detectWith(row.model, row.path);
        ASSERT_FALSE(result.isSuccess());
        // The kind lets a caller tell a missing file from other failures without reading the
        // message.
        EXPECT_EQ(result.failure().kind, row.kind);
        EXPECT_TRUE(result.failure().message.startsWith(row.prefix)) << result.failure().message.toStdString();
    }

    UltraFaceDetector noModel(dir.filePath(u"none.onnx"_s));
    auto started = awaitTask(noModel.initialize());
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->isSuccess());
    // Two ids but one path, on a detector whose model does not exist. The message is about the
    // lengths, so the lists are compared before the model is needed.
    auto batch = awaitTask(noModel.detectBatch({u"a"_s, u"b"_s}, {photo}));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->failure().message, u"Image IDs and paths lists must have the same length"_s);
}

TEST_F(UltraFaceTest, InfoAndTheBatch)
{
    UltraFaceDetector detector(model(spec({{7, {0.0, 3.0}, {0.25, 0.25, 0.5, 0.75}}})));
    // Read before the first photo, when an average would divide by zero; both averages have to be
    // 0.
    QVariantMap performance = detector.info().value(u"performance"_s).toMap();
    EXPECT_EQ(performance.value(u"avgProcessingMs"_s), QVariant(0));
    EXPECT_EQ(performance.value(u"avgDetectionsPerImage"_s), QVariant(0));

    auto batch = awaitTask(detector.detectBatch({u"a"_s, u"b"_s}, {photo, dir.filePath(u"gone.jpg"_s)}), 60000);
    ASSERT_TRUE(batch && batch->isSuccess());
    ASSERT_EQ(batch->value().size(), 2u);
    EXPECT_EQ(batch->value()[0].facesCount, 1);
    EXPECT_EQ(batch->value()[1], FaceDetectionResult::empty(u"b"_s)) << "a failed photo gets an empty result";

    // The map read earlier is a copy, so info() is called again to see the counters after the
    // batch.
    const QVariantMap info = detector.info();
    EXPECT_EQ(info.value(u"detectorType"_s), QVariant(u"ONNX UltraFace RFB-320"_s));
    EXPECT_EQ(info.value(u"provider"_s), QVariant(u"CPU"_s));
    EXPECT_EQ(info.value(u"isInitialized"_s), QVariant(true));
    performance = info.value(u"performance"_s).toMap();
    // The photo that failed is not counted: one image and one face give an average of 1.0, where
    // counting both photos would give 0.5.
    EXPECT_EQ(performance.value(u"imagesProcessed"_s).toLongLong(), 1);
    EXPECT_EQ(performance.value(u"totalDetections"_s).toLongLong(), 1);
    EXPECT_EQ(performance.value(u"avgDetectionsPerImage"_s).toDouble(), 1.0);
}

// A run past its limit rebuilds the net and tries the photo once more; the
// stalled run keeps its own net until its forward returns.
TEST_F(UltraFaceTest, AStalledRunSwitchesToANewNetAndRetriesOnce)
{
    UltraFaceLimits limits;
    // Short enough to keep the test quick. The retry on the new net has to finish within the same
    // limit.
    limits.run = std::chrono::milliseconds(300);
    UltraFaceDetector detector(model(spec({{7, {0.0, 3.0}, {0.25, 0.25, 0.5, 0.75}}})), limits);
    // Started before the hook is set, so the warm-up run is not counted in runs and the first
    // detection is run 1.
    ASSERT_TRUE(awaitTask(detector.initialize(), 60000).value_or(ResultFailure(GeneralFailure({}))).isSuccess());

    std::promise<void> release;
    // The hook is a copyable callable, so it needs a future that can be copied; a plain
    // std::future cannot.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the hook blocks in the stalled run while this thread goes on waiting for the
    // result, so the two are on different threads.
    std::atomic<int> runs {0};
    detector.setBeforeRun([&runs, released](int run) {
        ++runs;
        if (run == 1) // the first detection's run; 0 was the warm-up
            released.wait();
    });
    // Held weakly so that the test does not keep the net alive itself; expired() then tells when
    // the last real owner has let go.
    const std::weak_ptr<UltraFaceNet> stalledNet = detector.currentNet();

    CaughtLog log;
    auto result = awaitTask(detector.detect(photo, u"id"_s), 60000);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess()) << result->failure().message.toStdString();
    EXPECT_EQ(result->value().facesCount, 1);
    EXPECT_EQ(runs.load(), 2) << "one stalled run and one retry";
    EXPECT_EQ(detector.provider(), u"CPU"_s);
    EXPECT_TRUE(log.lines.contains(u"🔁 Switched ONNX session to CPU provider"_s));
    EXPECT_NE(detector.currentNet().lock(), stalledNet.lock());
    EXPECT_FALSE(stalledNet.expired()) << "the stalled run still runs on it";

    // Lets the stalled run go on to its end, after which nothing should hold the old net any more.
    release.set_value();
    QElapsedTimer waited;
    waited.start();
    // Keeps the event loop turning while the run winds down on its own thread. The limit of 20
    // seconds turns a net that is never freed into a failed check instead of a hang.
    while (!stalledNet.expired() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(stalledNet.expired()) << "the net goes once its run has returned";
}

// Without the plug-in the service starts the fallback when its model is
// there; with neither, the count's message names every photo.
TEST_F(UltraFaceTest, TheServiceFallsBackToTheModel)
{
    const QString faceModel = model(spec({{7, {0.0, 3.0}, {0.25, 0.25, 0.5, 0.75}}}));
    // The first factory makes a detector without a plug-in, whose start fails, so the service has
    // to turn to the second.
    FaceDetectionService service([] { return std::make_unique<TFLiteFaceDetector>(nullptr); },
                                 [faceModel] { return std::make_unique<UltraFaceDetector>(faceModel); });
    auto detected = awaitTask(service.detectFaces(u"p"_s, photo), 60000);
    ASSERT_TRUE(detected && detected->isSuccess());
    EXPECT_EQ(detected->value().facesCount, 1);
    EXPECT_EQ(service.detectorType(), u"ONNX UltraFace (TFLite fallback)"_s);
    const QVariantMap status = service.status();
    EXPECT_EQ(status.value(u"provider"_s), QVariant(u"CPU"_s));
    EXPECT_EQ(status.value(u"version"_s), QVariant(u"1.0.0"_s));
    // The status carries the detector's own name, the same as its info() gives, while
    // service.detectorType() above also says that it is running as the fallback.
    EXPECT_EQ(status.value(u"detectorType"_s), QVariant(u"ONNX UltraFace RFB-320"_s));
}

} // namespace
