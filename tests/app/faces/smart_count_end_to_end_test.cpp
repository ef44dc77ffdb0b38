// A smart count from the face detection plug-in to the server: the real
// plug-in on the photos Debian packages ship, the requests as the server
// receives them, and what the run leaves on the photos.

#include "app/ai/ai_client_fixture.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/smart_count_runner.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "app/photos/image_store.h"
#include "platform/qt_plugins.h"
#include "test_paths.h"

#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tv {
namespace {

using testing::ScriptedReply;

// Runs four photos of three copies each through the loaded plug-in, the store, the runner and the
// scripted server. The first two hold several faces and reach the AI. The last two get their count
// with no analyze request. The checks then follow the run outwards: the request bodies first, then
// the records on the photos, then the summary line.
TEST(SmartCountEndToEnd, PackagedPhotosThroughTheRealDetector)
{
    // Declared before the detection service because the first detector factory hands out a raw
    // pointer to it; locals are destroyed in reverse order, so the plug-in outlives the detectors
    // that use it.
    std::unique_ptr<platform::FaceDetector> plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR));
    ASSERT_TRUE(plugIn) << "libtessavora_faces.so in " TV_BIN_DIR;
    QTemporaryDir dir;
    // The second factory names a file in the fresh temporary folder that nothing here creates, so
    // that detector has no model to work with.
    FaceDetectionService faces {[&] { return std::make_unique<TFLiteFaceDetector>(plugIn.get()); },
                                [&] { return std::make_unique<UltraFaceDetector>(dir.filePath(u"none.onnx"_s)); }};
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    ImageStore store(f.clock);
    ImageStore::FaceDetection detection;
    // The lambda refers to the service on the stack, so the service has to be declared before the
    // store that keeps the lambda.
    detection.detectFaces = [&faces](QString id, QString path) { return faces.detectFaces(id, path); };
    store.setFaceDetection(detection);

    const QString doc = u"/usr/share/doc/opencv-doc/"_s;
    // The order matters: the loops at the end take indexes 0 and 1 as the photos with several
    // people, and 2 and 3 as the others.
    const QStringList paths {
        doc + u"opencv4/html/facereg.jpg"_s, doc + u"opencv4/html/Template_Matching_Original_Image.jpg"_s,
        u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s, doc + u"examples/data/baboon.jpg"_s};
    QList<ImageItem> photos;
    for (const QString &path : paths) {
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        ImageItem::Fields fields;
        fields.path = path;
        // Three copies differ from both results, 2 from the AI and 1 for the others, so a run that
        // leaves a photo untouched is noticed.
        photos << store.addCopyOf(ImageItem(fields), 3);
    }
    f.server.script(apiPath("/smart-count/start"),
                    ScriptedReply::json(200, R"({"ok": true, "session": "e2e", "balance": 20})"));
    // One scripted reply serves both analyses: the checks below find two requests and 2 copies on
    // both photos.
    f.server.script(apiPath("/smart-count/analyze"),
                    ScriptedReply::json(200, R"({"ok": true, "copies": 2, "confidence": "low"})"));
    f.server.script(apiPath("/smart-count/finish"), ScriptedReply::json(200, R"({"ok": true, "balance": 18})"));

    SmartCountRunner runner(f.service, store, SmartCountSettings::defaults(), f.clock, [] { return 0; });
    std::optional<SmartCountSummary> summary;
    // The coroutine reaches its captures through the lambda object, so the lambda is a named local
    // that lives until the run has finished, not a temporary.
    auto waiter = [&]() -> QCoro::Task<> { summary = co_await runner.run(photos); };
    auto running = waiter();
    // Each round gives 2 ms of real time to the detector and the sockets and moves the fake clock
    // by 20 ms. The limit of 30000 rounds is about a minute of real time and ten minutes of fake
    // time.
    for (int i = 0; !summary && i < 30000; ++i) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        f.clock.advance(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(summary);

    const auto starts = f.server.requestsTo(apiPath("/smart-count/start"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(bodyOf(starts[0])["photos"], 4);
    EXPECT_EQ(bodyOf(starts[0])["count"], 4);
    const auto analyses = f.server.requestsTo(apiPath("/smart-count/analyze"));
    ASSERT_EQ(analyses.size(), 2);
    EXPECT_EQ(f.server.requestsTo(apiPath("/smart-count/finish")).size(), 1);
    QList<size_t> faceCounts;
    for (const auto &request : analyses) {
        const AiJson body = bodyOf(request);
        const AiJson &sent = body["faces"];
        faceCounts << sent.size();
        // The faces are ordered by the middle of the box, x + w / 2, not by the left edge, so a
        // wide box may start left of its predecessor.
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_LE(sent[i - 1]["x"].get<double>() + sent[i - 1]["w"].get<double>() / 2,
                      sent[i]["x"].get<double>() + sent[i]["w"].get<double>() / 2)
                << "left to right";
        for (const AiJson &face : sent)
            EXPECT_FALSE(face.contains("s")) << "the plug-in gives no scores";
        EXPECT_EQ(body["rules"].size(), size_t(SmartCountSettings::defaults().enabledRules().size()));
        // Decoding what arrived shows that the base64 text holds a complete JPEG, and gives the
        // size of the picture as sent.
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(QByteArray::fromStdString(body["image_base64"].get<std::string>())), "JPEG");
        ASSERT_FALSE(image.isNull());
        // Both are smaller than the long side: never enlarged.
        EXPECT_EQ(image.size(), sent.size() == 4 ? QSize(200, 200) : QSize(300, 240));
    }
    // Sorted so that the check does not depend on which of the two photos was sent first.
    std::sort(faceCounts.begin(), faceCounts.end());
    EXPECT_EQ(faceCounts, (QList<size_t> {2, 4}));

    // The low confidence in the scripted reply is what makes these two ask for a review.
    for (int i = 0; i < 2; ++i) {
        const ImageItem analysed = *store.findById(photos[i].id());
        EXPECT_EQ(analysed.duplicateCount(), 2);
        ASSERT_TRUE(analysed.smartCount());
        EXPECT_TRUE(analysed.smartCount()->needsReview());
    }
    // Neither photo caused an analyze request, yet both carry a record, with high confidence and
    // one copy.
    for (int i = 2; i < 4; ++i) {
        const ImageItem single = *store.findById(photos[i].id());
        EXPECT_EQ(single.duplicateCount(), 1);
        ASSERT_TRUE(single.smartCount());
        EXPECT_EQ(single.smartCount()->confidence, u"high"_s);
    }
    EXPECT_EQ(summary->unsure, 2);
    // The faces sent are 2 + 4 = 6 and the AI gave 2 + 2 = 4 copies, hence the 2 copies fewer than
    // a count by faces.
    EXPECT_EQ(summary->summaryText(),
              u"הספירה החכמה הושלמה · 2 תמונות עם כמה אנשים נותחו ב-AI · 2 עותקים פחות מספירה לפי פרצופים"_s);
}

} // namespace
} // namespace tv
