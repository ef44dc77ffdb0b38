// The smart count run against a web server of the test, with faces scripted
// per photo and every wait on the fake clock, so no test sleeps for the
// retries or the time limits.

#include "app/ai/ai_client_fixture.h"
#include "app/faces/smart_count_runner.h"
#include "app/photos/image_store.h"
#include "faces_test_support.h"

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tv {
namespace {

using testing::ScriptedReply;

// Runs whole counts over real JPEG files and checks three things: the requests that reached the
// server, the copies left in the image store and the summary. A test adds photos with chosen face
// positions, scripts the replies to start, analyze and finish, then calls runAll, which turns the
// event loop and moves the fake clock until the run ends. Photos with no face or one are settled
// without a request; those with several go to the AI and fall back to one copy per face when it
// fails. A table of error codes covers how often a request is repeated.
constexpr QSize kPhotoSize(400, 300);

// Holds the server, the store and the scripted faces of one run. Photos are known by name in the
// tests, by path in the detector and by id in the store, and the maps below connect the three.
class SmartCountRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.started);
        f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 10})"));
        // The service has a status before the run begins. This is also the one request that shows
        // up when a run sends none of its own.
        ASSERT_TRUE(f.run(f.service.fetchStatus()));
        ImageStore::FaceDetection detection;
        // The strings are taken by value, so the coroutine owns them for as long as it runs.
        detection.detectFaces = [this](QString id, QString path) -> QCoro::Task<Result<FaceDetectionResult>> {
            co_return detected(id, path);
        };
        store.setFaceDetection(detection);
        settings = SmartCountSettings::defaults();
    }

    // Plays the face detector. Every face is a 40 by 40 box, 100 pixels from the top, and the
    // faces come back in the order the test listed them, not sorted.
    Result<FaceDetectionResult> detected(const QString &id, const QString &path)
    {
        if (!lefts.contains(path))
            return ResultFailure(GeneralFailure(QStringLiteral("no such photo")));
        FaceDetectionResult result;
        result.imageId = id;
        for (double left : lefts.value(path))
            result.detectedFaces.push_back({.boundingBox = {left, 100, 40, 40},
                                            .confidence = 0.9,
                                            .isLookingAtCamera = true,
                                            .leftEyeOpenProbability = {},
                                            .rightEyeOpenProbability = {},
                                            .smilingProbability = {}});
        result.facesCount = int(result.detectedFaces.size());
        // Photos listed in unsized report their faces but no picture size, so a box cannot be
        // turned into a fraction of the picture.
        if (!unsized.contains(path)) {
            result.imageWidth = kPhotoSize.width();
            result.imageHeight = kPhotoSize.height();
        }
        return ResultSuccess(result);
    }

    // A photo with 5 copies whose faces start at these pixels from the left.
    ImageItem addPhoto(const QString &name, std::vector<double> faceLefts)
    {
        const QString path = f.folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
        QImage image(kPhotoSize, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path, "JPEG"));
        // Keyed by path, because the path is what the detector looks up.
        lefts.insert(path, std::move(faceLefts));
        ImageItem::Fields fields;
        fields.id = name;
        fields.path = path;
        // The 5 copies differ from every count the tests expect, so a photo still at 5 was never
        // counted.
        const ImageItem added = store.addCopyOf(ImageItem(fields), 5);
        // The id in the store need not be the name, so later lookups go through this map.
        ids.insert(name, added.id());
        photos << added;
        return added;
    }

    // Runs the event loop, a little real time per step, while the fake
    // clock moves on; afterStep may act between steps.
    std::optional<SmartCountSummary> runAll(SmartCountRunner &runner, std::chrono::milliseconds step = 100ms,
                                            std::function<void()> afterStep = {})
    {
        std::optional<SmartCountSummary> out;
        auto waiter = [&]() -> QCoro::Task<> { out = co_await runner.run(photos); };
        auto running = waiter();
        // The bound turns a run that hangs into a failed test. With the usual step, 20000 rounds
        // are 2000 seconds on the fake clock and at least 40 real ones.
        for (int i = 0; !out && i < 20000; ++i) {
            QEventLoop loop;
            // Replies travel over real sockets, which the fake clock cannot hurry, so each round
            // leaves them 2 real milliseconds.
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            if (afterStep)
                afterStep();
            // Moved only after the loop has run, so a reply that has already arrived is handled
            // before a time limit can pass.
            f.clock.advance(step);
        }
        if (!out)
            ADD_FAILURE() << "the run never ended";
        return out;
    }

    std::optional<SmartCountSummary> runAll(std::chrono::milliseconds step = 100ms,
                                            std::function<void()> afterStep = {})
    {
        // The callback gives a fixed number, so nothing that depends on it changes from one run to
        // the next.
        SmartCountRunner runner(f.service, store, settings, f.clock, [] { return 250; });
        return runAll(runner, step, std::move(afterStep));
    }

    // The photo by the name it was added with; an empty one once it left.
    ImageItem photo(const QString &name) const { return store.findById(ids.value(name, name)).value_or(ImageItem()); }
    qsizetype requestsTo(const char *path) const { return f.server.requestsTo(apiPath(path)).size(); }
    void scriptStart(QByteArray reply = R"({"ok": true, "session": "c-1", "balance": 9})")
    {
        f.server.script(apiPath("/smart-count/start"), ScriptedReply::json(200, std::move(reply)));
    }
    // Replies are used in the order they were scripted, and the last one goes on answering. Tests
    // rely on both: errors come before a good reply, and one script can serve several photos.
    void scriptAnalysis(ScriptedReply reply) { f.server.script(apiPath("/smart-count/analyze"), std::move(reply)); }
    void scriptFinish(QByteArray reply = R"({"ok": true, "refunded": 0, "balance": 9})")
    {
        f.server.script(apiPath("/smart-count/finish"), ScriptedReply::json(200, std::move(reply)));
    }

    AiClientFixture f;
    // Has to follow the fixture member above, whose clock it is built with, as members are
    // constructed in the order of declaration.
    ImageStore store {f.clock};
    SmartCountSettings settings;
    QHash<QString, std::vector<double>> lefts;
    // Holds paths, not names or ids.
    QSet<QString> unsized;
    QList<ImageItem> photos;
    QHash<QString, QString> ids; // store ids by name
};

TEST_F(SmartCountRun, SinglePhotosAreCountedWithoutAnyRequest)
{
    addPhoto(QStringLiteral("none"), {});
    addPhoto(QStringLiteral("one"), {50});
    // Two faces would normally mean a request, but positions are sent as fractions of the picture
    // and this photo has no size. It is counted by its faces instead.
    const ImageItem unsizedPair = addPhoto(QStringLiteral("unsized"), {50, 200});
    unsized.insert(unsizedPair.path());
    const auto summary = runAll();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(f.server.requests().size() == 1) << "only the status request";

    struct Row
    {
        const char *id;
        int copies;
        int faceCount;
        bool result;
        size_t faces;
    };
    // No face still gives one copy, since a photo is never counted down to zero. The photo without
    // a size gets its 2 copies but no stored result.
    const Row rows[] = {{"none", 1, 0, true, 0}, {"one", 1, 1, true, 1}, {"unsized", 2, 2, false, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        const ImageItem counted = photo(QString::fromLatin1(row.id));
        EXPECT_EQ(counted.duplicateCount(), row.copies);
        EXPECT_EQ(counted.faceCount(), row.faceCount);
        EXPECT_TRUE(counted.facesCounted());
        // Stops the row here on a mismatch, as the lines below read the result without checking it
        // again.
        ASSERT_EQ(counted.smartCount().has_value(), row.result);
        if (row.result) {
            EXPECT_TRUE(counted.smartCount()->single);
            EXPECT_EQ(counted.smartCount()->confidence, QStringLiteral("high"));
            EXPECT_EQ(counted.smartCount()->faces.size(), row.faces);
        }
    }
    // The photo without a size had two faces, yet the text still says that no photo with several
    // people was found and nothing was charged.
    EXPECT_EQ(summary->summaryText(), QStringLiteral("הספירה החכמה הושלמה · לא נמצאו תמונות עם כמה אנשים — לא חויבתם"));
}

TEST_F(SmartCountRun, APhotoWithSeveralPeopleGoesToTheAi)
{
    // Listed out of order on purpose: the request must carry the faces from left to right, 20,
    // 160, 300.
    addPhoto(QStringLiteral("three"), {300, 20, 160});
    addPhoto(QStringLiteral("one"), {50});
    scriptStart();
    // Faces are numbered from 1 in that left to right order. The second group names no rule, to
    // show what is filled in.
    scriptAnalysis(ScriptedReply::json(200, R"({"ok": true, "copies": 2, "confidence": "low",
        "groups": [{"faces": [1, 2], "rule": "couple", "why": "זוג", "copies": 1}, {"faces": [3]}]})"));
    scriptFinish(R"({"ok": true, "refunded": 1, "balance": 11})");
    const auto summary = runAll();
    ASSERT_TRUE(summary);

    ASSERT_EQ(requestsTo("/smart-count/start"), 1);
    const AiJson start = bodyOf(f.server.requestsTo(apiPath("/smart-count/start"))[0]);
    // Both are 2, although only one of the two photos goes on to the analysis.
    EXPECT_EQ(start["photos"], 2);
    EXPECT_EQ(start["count"], 2);
    ASSERT_EQ(requestsTo("/smart-count/analyze"), 1);
    const AiJson analysis = bodyOf(f.server.requestsTo(apiPath("/smart-count/analyze"))[0]);
    EXPECT_EQ(analysis["session"], "c-1");
    ASSERT_EQ(analysis["faces"].size(), 3u);
    // Positions are fractions of the width: 20 of 400 is 0.05, 160 is 0.4 and 300 is 0.75.
    EXPECT_DOUBLE_EQ(analysis["faces"][0]["x"].get<double>(), 20.0 / 400);
    EXPECT_DOUBLE_EQ(analysis["faces"][1]["x"].get<double>(), 160.0 / 400);
    EXPECT_DOUBLE_EQ(analysis["faces"][2]["x"].get<double>(), 300.0 / 400);
    const QImage sent = QImage::fromData(
        QByteArray::fromBase64(QByteArray::fromStdString(analysis["image_base64"].get<std::string>())), "JPEG");
    EXPECT_EQ(sent.size(), kPhotoSize) << "never enlarged";
    EXPECT_EQ(requestsTo("/smart-count/finish"), 1);
    EXPECT_EQ(bodyOf(f.server.requestsTo(apiPath("/smart-count/finish"))[0])["session"], "c-1");

    const ImageItem three = photo(QStringLiteral("three"));
    EXPECT_EQ(three.duplicateCount(), 2);
    EXPECT_EQ(three.faceCount(), 3);
    ASSERT_TRUE(three.smartCount());
    EXPECT_FALSE(three.smartCount()->single);
    // The reply's low confidence is what marks the photo for review.
    EXPECT_TRUE(three.smartCount()->needsReview());
    ASSERT_EQ(three.smartCount()->groups.size(), 2u);
    EXPECT_EQ(three.smartCount()->groups[0].rule, QStringLiteral("couple"));
    // A group without a rule is stored as other.
    EXPECT_EQ(three.smartCount()->groups[1].rule, QStringLiteral("other"));
    EXPECT_EQ(photo(QStringLiteral("one")).duplicateCount(), 1);

    // These totals cover only the photo the AI analysed; the single portrait adds neither a face
    // nor a copy.
    EXPECT_EQ(summary->analysedByAi, 1);
    EXPECT_EQ(summary->faces, 3);
    EXPECT_EQ(summary->copies, 2);
    EXPECT_EQ(summary->unsure, 1);
    EXPECT_EQ(summary->reviewIds, QStringList {ids.value(QStringLiteral("three"))});
    EXPECT_EQ(summary->refunded, 1);
    // The balance of the finish reply replaces the 9 that came with the start.
    EXPECT_EQ(f.service.status()->balance, 11);
    // One copy fewer is the 3 faces less the 2 copies decided on.
    EXPECT_EQ(summary->summaryText(),
              QStringLiteral("הספירה החכמה הושלמה · 1 תמונות עם כמה אנשים נותחו ב-AI · 1 "
                             "עותקים פחות מספירה לפי פרצופים · הקרדיט הוחזר"));
}

// One case of the table: which error comes back and how often, then what the run should make of
// it.
struct RetryRow
{
    const char *tag;
    const char *code;
    int times; // the error this many times, then a good reply
    bool hold; // no answer at all: the time limit
    // All analysis requests for the photo, the first try included.
    qsizetype requests;
    // Whether the photo ends up counted by its faces instead of by the AI.
    bool byFaces;
    // Whether the error ends the use of the AI for the whole run, seen as an error in the summary.
    bool aiDisabled;
};

class SmartCountRetries : public SmartCountRun, public ::testing::WithParamInterface<RetryRow>
{
};

TEST_P(SmartCountRetries, FollowTheirRules)
{
    const RetryRow &row = GetParam();
    const ImageItem pair = addPhoto(QStringLiteral("pair"), {50, 200});
    scriptStart();
    for (int i = 0; i < row.times; ++i) {
        if (row.hold) {
            ScriptedReply held;
            // A held reply never comes, so only the time limit on the fake clock can end the wait.
            held.hold = true;
            scriptAnalysis(held);
        } else {
            scriptAnalysis(ScriptedReply::json(
                503, QByteArray(R"({"message": "השרת עסוק", "code": ")") + row.code + R"(", "balance": 9})"));
        }
    }
    // Waits behind the errors. When the tries run out first it is never fetched: 61 busy replies
    // use up all 61 requests.
    scriptAnalysis(ScriptedReply::json(200, R"({"ok": true, "copies": 1})"));
    scriptFinish();
    testing::CaughtLog log;
    // The held cases wait out whole time limits, and steps ten times longer get there in fewer
    // rounds.
    const auto summary = runAll(row.hold ? 1000ms : 100ms);
    ASSERT_TRUE(summary);
    EXPECT_EQ(requestsTo("/smart-count/analyze"), row.requests);
    EXPECT_EQ(summary->countedByFaces, row.byFaces ? 1 : 0);
    EXPECT_EQ(summary->analysedByAi, row.byFaces ? 0 : 1);
    EXPECT_EQ(summary->error.has_value(), row.aiDisabled);
    const ImageItem counted = photo(QStringLiteral("pair"));
    // The photo has two faces and the good reply says 1 copy, so the number alone tells which way
    // was taken.
    EXPECT_EQ(counted.duplicateCount(), row.byFaces ? 2 : 1);
    EXPECT_EQ(counted.smartCount().has_value(), !row.byFaces);
    EXPECT_EQ(requestsTo("/smart-count/finish"), 1) << "the count is closed either way";
    if (row.byFaces) {
        // Guards the next line, since last() must not be called on an empty list.
        ASSERT_FALSE(log.lines.isEmpty());
        EXPECT_TRUE(log.lines.last().startsWith(QStringLiteral("SmartCount: ") + pair.path() + QStringLiteral(": ")));
    }
}

// Busy allows 60 repeats after the first try, so the 61st request can still succeed but a 61st
// busy reply gives up. Offline and timeouts allow 3 tries; a third offline also ends the use of
// the AI, while timeouts cost only the photo. Session and limit end it at once, and an unknown
// code costs the photo without a repeat. The timeout code is never sent, as its replies are held.
INSTANTIATE_TEST_SUITE_P(Codes, SmartCountRetries,
                         ::testing::Values(RetryRow {"busy60", "busy", 60, false, 61, false, false},
                                           RetryRow {"busy61", "busy", 61, false, 61, true, false},
                                           RetryRow {"offline2", "offline", 2, false, 3, false, false},
                                           RetryRow {"offline3", "offline", 3, false, 3, true, true},
                                           RetryRow {"timeout3", "timeout", 3, true, 3, true, false},
                                           RetryRow {"session", "session", 1, false, 1, true, true},
                                           RetryRow {"limit", "limit", 1, false, 1, true, true},
                                           RetryRow {"other", "bad_photo", 1, false, 1, true, false}),
                         [](const auto &info) { return std::string(info.param.tag); });

TEST_F(SmartCountRun, AfterTheAiIsDisabledLaterPhotosAreCountedByFaces)
{
    addPhoto(QStringLiteral("first"), {50, 200});
    scriptStart();
    // The limit code is not repeated and ends the use of the AI, so the photos still waiting must
    // not cause requests of their own.
    scriptAnalysis(ScriptedReply::json(402, R"({"message": "נגמר הקרדיט", "code": "limit"})"));
    scriptFinish();
    for (int i = 0; i < 4; ++i)
        addPhoto(QStringLiteral("later%1").arg(i), {10, 100, 250});
    const auto summary = runAll();
    ASSERT_TRUE(summary);
    // At most one request per worker was out before the refusal came back.
    EXPECT_LE(requestsTo("/smart-count/analyze"), 3);
    // The server's message reaches the summary unchanged.
    EXPECT_EQ(summary->error, QStringLiteral("נגמר הקרדיט"));
    EXPECT_EQ(summary->analysedByAi, 0);
    // These are store ids, not names. photo() uses its argument as the id when no name matches, so
    // both work.
    for (const ImageItem &p : photos)
        EXPECT_EQ(photo(p.id()).smartCount(), std::nullopt);
    EXPECT_EQ(photo(QStringLiteral("later3")).duplicateCount(), 3);
    // Up to three requests may be out when the refusal arrives, so the number is taken from the
    // summary instead of being fixed here.
    EXPECT_EQ(summary->summaryText(),
              QStringLiteral("הספירה החכמה הושלמה · %1 תמונות נספרו לפי פרצופים (ה-AI לא הצליח) · נגמר הקרדיט")
                  .arg(summary->countedByFaces));
}

TEST_F(SmartCountRun, AFailedStartCountsEveryJobByFaces)
{
    addPhoto(QStringLiteral("a"), {50, 200});
    addPhoto(QStringLiteral("b"), {50, 200, 300});
    f.server.script(apiPath("/smart-count/start"),
                    ScriptedReply::json(402, R"({"message": "אין קרדיט", "code": "limit", "balance": 0})"));
    const auto summary = runAll();
    ASSERT_TRUE(summary);
    EXPECT_EQ(requestsTo("/smart-count/start"), 1);
    EXPECT_EQ(requestsTo("/smart-count/analyze"), 0);
    // No count was opened, so there is none to close.
    EXPECT_EQ(requestsTo("/smart-count/finish"), 0);
    // Stays 0 although the photos do get their copies from the faces, so the text below gives only
    // the server's message.
    EXPECT_EQ(summary->countedByFaces, 0);
    EXPECT_EQ(summary->error, QStringLiteral("אין קרדיט"));
    // A refused start still updates the balance, here from 10 to 0.
    EXPECT_EQ(f.service.status()->balance, 0);
    EXPECT_EQ(photo(QStringLiteral("b")).duplicateCount(), 3);
    EXPECT_EQ(summary->summaryText(), QStringLiteral("הספירה החכמה הושלמה · אין קרדיט"));
}

TEST_F(SmartCountRun, AnEmptyCountIdIsSentAndNotClosed)
{
    addPhoto(QStringLiteral("a"), {50, 200});
    addPhoto(QStringLiteral("b"), {50, 200, 300});
    // The reply succeeds but carries no session, so the count has an empty id.
    scriptStart(R"({"ok": true})");
    scriptAnalysis(ScriptedReply::json(200, R"({"ok": true, "copies": 2})"));
    const auto summary = runAll();
    ASSERT_TRUE(summary);
    // The start belongs to the run, not to a photo, so jobs working side by side have to share it.
    EXPECT_EQ(requestsTo("/smart-count/start"), 1) << "two jobs, one start";
    ASSERT_EQ(requestsTo("/smart-count/analyze"), 2);
    for (const auto &request : f.server.requestsTo(apiPath("/smart-count/analyze")))
        EXPECT_EQ(bodyOf(request)["session"], "");
    // Without an id there is nothing to name in a finish request, so none is sent.
    EXPECT_EQ(requestsTo("/smart-count/finish"), 0);
    EXPECT_EQ(summary->analysedByAi, 2);
}

TEST_F(SmartCountRun, AReplyOfTheWrongShapeCostsOnlyItsPhoto)
{
    const ImageItem pair = addPhoto(QStringLiteral("pair"), {50, 200});
    scriptStart();
    // A successful reply whose groups are numbers where objects belong. Reading it fails, and that
    // must end neither the run nor the count on the server.
    scriptAnalysis(ScriptedReply::json(200, R"({"ok": true, "groups": [1, 2]})"));
    scriptFinish();
    testing::CaughtLog log;
    const auto summary = runAll();
    ASSERT_TRUE(summary) << "the run ends";
    EXPECT_EQ(summary->countedByFaces, 1);
    // Falls back to the two faces.
    EXPECT_EQ(photo(QStringLiteral("pair")).duplicateCount(), 2);
    EXPECT_EQ(requestsTo("/smart-count/finish"), 1);
    // Exactly one line: the failure is logged once, with the photo's path in front.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("SmartCount: ") + pair.path() + QStringLiteral(": ")));
    EXPECT_FALSE(log.lines[0].contains(QStringLiteral("ACCT-7f3e-secret")));
}

TEST_F(SmartCountRun, APhotoRemovedDuringItsRequestIsNotCounted)
{
    addPhoto(QStringLiteral("gone"), {50, 200});
    scriptStart();
    ScriptedReply held;
    // Keeps the first request open, which leaves time to remove the photo while it is out.
    held.hold = true;
    scriptAnalysis(held);
    scriptAnalysis(ScriptedReply::json(200, R"({"ok": true, "copies": 1})"));
    scriptFinish();
    bool removed = false;
    // Removes the photo once, and only after its request has reached the server; earlier, the run
    // might not have sent one at all. The long steps then bring on the time limit quickly.
    const auto summary = runAll(1000ms, [&] {
        if (!removed && requestsTo("/smart-count/analyze") == 1)
            removed = store.removeById(ids.value(QStringLiteral("gone")));
    });
    ASSERT_TRUE(summary);
    EXPECT_TRUE(removed);
    // The try after the time limit still goes out and gets a good answer, but the photo has left
    // the store, so the answer is dropped and every total stays 0.
    EXPECT_EQ(requestsTo("/smart-count/analyze"), 2);
    EXPECT_EQ(summary->analysedByAi, 0);
    EXPECT_EQ(summary->faces, 0);
    EXPECT_EQ(summary->countedByFaces, 0);
}

TEST_F(SmartCountRun, StopDropsQueuedJobsAndStillFinishes)
{
    for (int i = 0; i < 6; ++i)
        addPhoto(QStringLiteral("p%1").arg(i), {50, 200});
    scriptStart();
    // The only script for this path, so every request is told busy and no photo can be finished by
    // the AI before the stop.
    scriptAnalysis(ScriptedReply::json(503, R"({"message": "עסוק", "code": "busy"})"));
    scriptFinish();
    // Created here and not inside runAll, because the callback needs the runner to stop it.
    SmartCountRunner runner(f.service, store, settings, f.clock, [] { return 0; });
    // Runs after every step, so stop() is called again and again until the run ends; repeated
    // calls must change nothing.
    const auto summary = runAll(runner, 100ms, [&] {
        if (requestsTo("/smart-count/analyze") >= 3)
            runner.stop();
    });
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->stopped);
    // The count was opened on the server, so a stopped run still closes it.
    EXPECT_EQ(requestsTo("/smart-count/finish"), 1);
    EXPECT_EQ(summary->analysedByAi, 0);
    // Photos cut off by the stop are not counted by faces either, unlike those whose requests
    // failed.
    EXPECT_EQ(summary->countedByFaces, 0);
    int untouched = 0;
    // Each photo began with 5 copies, so those still at 5 were left alone.
    for (const ImageItem &p : photos)
        untouched += photo(p.id()).duplicateCount() == 5 ? 1 : 0;
    EXPECT_GE(untouched, 1) << "jobs not taken keep their copies";
    EXPECT_TRUE(summary->summaryText().startsWith(QStringLiteral("הספירה החכמה הופסקה")));
}

} // namespace
} // namespace tv
