// The smart count's three requests against a server of the test: the bodies
// as the server receives them, the replies as the run reads them, and where
// the balance goes.

#include "app/ai/ai_client_fixture.h"
#include "app/faces/smart_count_requests.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

using testing::ScriptedReply;

// Gives the tests a client whose status is already fetched with a balance of 10, so a changed
// balance can be traced to the smart count reply under test. The tests script replies, run one
// request to its end, and then compare the value returned, the cached balance and the body the
// server recorded.
class SmartCountRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.started);
        f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 10})"));
        // The fetch has to come before the test body: balance() reads through the status without
        // checking that there is one.
        ASSERT_TRUE(f.run(f.service.fetchStatus()));
        ASSERT_TRUE(f.service.status());
    }
    // Reads the client's cached status and sends nothing, so it shows what the last reply left
    // behind.
    int balance() const { return f.service.status()->balance; }

    // Holds both the scripted server and the service that talks to it; GoogleTest builds a new
    // fixture for each test, so no balance carries over between tests.
    AiClientFixture f;
};

// The id may come as text or as a number and is returned as text. A reply without one still counts
// as a success, with an empty id.
TEST_F(SmartCountRequests, StartGivesTheCountIdAndPassesTheBalanceOn)
{
    struct Row
    {
        const char *tag;
        QByteArray reply;
        QString countId;
        int balance;
    };
    // The rows build on each other: the first reply has no balance, so the 10 from SetUp stays,
    // and the next two replace it. The fraction 7.9 is cut to 7, not rounded to 8.
    const Row rows[] = {
        {"nothing but ok", R"({"ok": true})", QString(), 10},
        {"text id", R"({"ok": true, "session": "c-81", "balance": 8})", QStringLiteral("c-81"), 8},
        {"number id", R"({"ok": true, "session": 4711, "balance": 7.9})", QStringLiteral("4711"), 7},
    };
    // The server answers in the order scripted.
    for (const Row &row : rows)
        f.server.script(apiPath("/smart-count/start"), ScriptedReply::json(200, row.reply));
    // Runs the rows in the order they were scripted, since the replies are matched to requests by
    // order alone.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto started = f.run(requestSmartCountStart(f.service, 4, 4));
        ASSERT_TRUE(started && started->isSuccess());
        EXPECT_EQ(started->value(), row.countId);
        EXPECT_EQ(balance(), row.balance);
    }
    const auto sent = f.server.requestsTo(apiPath("/smart-count/start"));
    ASSERT_EQ(sent.size(), 3);
    const AiJson body = bodyOf(sent[0]);
    EXPECT_EQ(body["photos"], 4);
    EXPECT_EQ(body["count"], 4);
    // Our keys follow what the client puts first, in this order.
    std::vector<std::string> keys;
    // The order is compared as well as the names, so AiJson has to keep insertion order; sorted
    // keys would put \"count\" before \"photos\".
    for (auto &[key, value] : body.items())
        keys.push_back(key);
    // Without two keys the iterator arithmetic below would step before the start of the vector.
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()), (std::vector<std::string> {"photos", "count"}));
}

// A refusal still ends the task with a value: the outer check sees that the request finished, the
// inner one that it failed. The balance in the error body is taken over, so the 10 from SetUp
// becomes 1.
TEST_F(SmartCountRequests, AFailedStartStillUpdatesTheBalance)
{
    f.server.script(apiPath("/smart-count/start"),
                    ScriptedReply::json(402, R"({"message": "אין מספיק קרדיט", "code": "limit", "balance": 1})"));
    const auto started = f.run(requestSmartCountStart(f.service, 3, 3));
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->isSuccess());
    EXPECT_EQ(started->error().code, QStringLiteral("limit"));
    EXPECT_EQ(started->error().message, QStringLiteral("אין מספיק קרדיט"));
    EXPECT_EQ(balance(), 1);
}

// Sends one filled input through the client and checks the body for key order, box geometry, rule
// filtering and text that must arrive unchanged.
TEST_F(SmartCountRequests, AnalysisBodyCarriesItsKeysInOrder)
{
    SmartCountRule kids {.id = QStringLiteral("kids"),
                         .title = QStringLiteral("ילדים"),
                         .when = QStringLiteral("ילד עם הורה"),
                         .copies = SmartCountCopies::person};
    // Differs from the other rule just in id and enabled flag, and stands first in the list, so a
    // filter that fails to drop it shows up in the body.
    SmartCountRule off = kids;
    off.id = QStringLiteral("off");
    off.enabled = false;
    SmartCountSettings settings;
    settings.rules = {off, kids};
    // The markup has to reach the server as typed, with no escaping and no stripping; the check on
    // \"extra\" compares the same text.
    settings.extra = QStringLiteral("<b>לא</b> סבתא");
    settings.unsure = SmartCountUnsure::fewer;
    settings.pairAdults = false;
    const QByteArray jpeg("\xff\xd8\xff\xe0 a picture", 16);
    // Scores are matched to faces by index: the first face has none and the second has 0.875.
    // Faces are given as left, top, right and bottom, in fractions of the picture.
    SmartCountAnalysisInput input {.countId = QStringLiteral("c-81"),
                                   .jpeg = jpeg,
                                   .faces = {{0.1, 0.2, 0.3, 0.5}, {0.5, 0.25, 0.75, 0.5}},
                                   .scores = {std::nullopt, 0.875},
                                   .rules = settings.enabledRules(),
                                   .extra = settings.extra,
                                   .unsure = settings.unsure,
                                   .pairAdults = settings.pairAdults};
    f.server.script(apiPath("/smart-count/analyze"), ScriptedReply::json(200, R"({"ok": true})"));
    const auto reply = f.run(requestSmartCountAnalysis(f.service, input));
    ASSERT_TRUE(reply && reply->isSuccess());

    const auto sent = f.server.requestsTo(apiPath("/smart-count/analyze"));
    ASSERT_EQ(sent.size(), 1);
    const AiJson body = bodyOf(sent[0]);
    std::vector<std::string> keys;
    for (auto &[key, value] : body.items())
        keys.push_back(key);
    const std::vector<std::string> ours {"session", "image_base64", "faces", "rules", "extra", "unsure", "pair_adults"};
    ASSERT_GE(keys.size(), ours.size());
    // The client puts keys of its own in front, so the comparison is made on the tail of the list.
    EXPECT_EQ(std::vector<std::string>(keys.end() - long(ours.size()), keys.end()), ours);
    EXPECT_EQ(body["session"], "c-81");
    const std::string base64 = body["image_base64"];
    // Padded base64 has a length divisible by four; a missing padding character would break this.
    EXPECT_EQ(base64.size() % 4, 0u);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(base64)), jpeg);
    ASSERT_EQ(body["faces"].size(), 2u);
    // Four keys are x, y, w and h. A face without a score leaves the key out instead of sending
    // null.
    EXPECT_EQ(body["faces"][0].size(), 4u) << "no score, no \"s\"";
    // Corners become a position and a size: 0.3 - 0.1 gives the width 0.2, and 0.5 - 0.2 gives the
    // height 0.3.
    EXPECT_DOUBLE_EQ(body["faces"][0]["w"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(body["faces"][0]["h"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(body["faces"][1]["x"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(body["faces"][1]["s"].get<double>(), 0.875);
    // The whole list is compared, so the disabled rule must be missing and the enabled flag must
    // not be sent.
    EXPECT_EQ(body["rules"], AiJson::parse(R"([{"id": "kids", "title": "ילדים", "when": "ילד עם הורה",
                                                 "copies": "person"}])"));
    EXPECT_EQ(body["extra"], "<b>לא</b> סבתא");
    EXPECT_EQ(body["unsure"], "fewer");
    EXPECT_EQ(body["pair_adults"], false);

    // Every rule off: the list is empty and the photo still goes.
    input.rules.clear();
    // Built directly, without a request. The key has to hold an empty array, not null and not be
    // left out.
    EXPECT_EQ(smartCountAnalysisBody(input)["rules"], AiJson::array());
}

// Parses replies without a server. The second argument is the count used when the reply has no
// copies, and it is 3 here so that it differs from the group default of 1.
TEST(SmartCountAnalysisReply, ReadsDefaultsAndHoldsCopiesToTheStepperRange)
{
    struct Row
    {
        const char *tag;
        const char *reply;
        int copies;
        QString confidence;
        std::vector<SmartCountGroup> groups;
    };
    // Fractions are cut and then held to 0 to 99: 2.7 gives 2, 1000 gives 99 and -2.7 gives 0. A
    // missing or null confidence reads as medium and a number becomes text. Groups follow the same
    // range, with the rule \"other\" and one copy when those keys are missing.
    const Row rows[] = {
        {"nothing but ok", R"({"ok": true})", 3, QStringLiteral("medium"), {}},
        {"a fraction", R"({"copies": 2.7, "confidence": "low"})", 2, QStringLiteral("low"), {}},
        {"none", R"({"copies": 0, "confidence": null})", 0, QStringLiteral("medium"), {}},
        {"a thousand", R"({"copies": 1000})", 99, QStringLiteral("medium"), {}},
        {"negative", R"({"copies": -2.7})", 0, QStringLiteral("medium"), {}},
        {"confidence as number", R"({"confidence": 1})", 3, QStringLiteral("1"), {}},
        {"group defaults",
         R"({"copies": 1, "groups": [{"faces": [1, 3]}]})",
         1,
         QStringLiteral("medium"),
         {{.faces = {1, 3}, .rule = QStringLiteral("other"), .why = QString(), .copies = 1}}},
        {"group fields",
         R"({"groups": [{"faces": [2.9], "rule": 7, "why": "<i>זוג</i>", "copies": 500},
                                      {"rule": "unboxed", "copies": -1}]})",
         3,
         QStringLiteral("medium"),
         {{.faces = {2}, .rule = QStringLiteral("7"), .why = QStringLiteral("<i>זוג</i>"), .copies = 99},
          {.faces = {}, .rule = QStringLiteral("unboxed"), .why = QString(), .copies = 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const SmartCountAnalysis read = readSmartCountAnalysis(AiJson::parse(row.reply), 3);
        EXPECT_EQ(read.copies, row.copies);
        EXPECT_EQ(read.confidence, row.confidence);
        EXPECT_EQ(read.groups, row.groups);
    }
}

// Leniency ends at values that are counted or indexed: text for copies or for a face number
// throws, and so does a group list of the wrong shape. A number for confidence or rule is
// accepted, as the rows of the test before show.
TEST(SmartCountAnalysisReply, AValueOfTheWrongKindThrows)
{
    const char *replies[] = {
        R"({"copies": "3"})",
        R"({"groups": [1]})",
        R"({"groups": {"faces": [1]}})",
        R"({"groups": [{"faces": ["1"]}]})",
        R"({"groups": [{"copies": "2"}]})",
    };
    for (const char *reply : replies) {
        SCOPED_TRACE(reply);
        // The fallback of 2 is for a missing value and must not hide one of the wrong kind.
        EXPECT_THROW(readSmartCountAnalysis(AiJson::parse(reply), 2), AiReplyTypeError);
    }
}

// The request returns a plain number, not a result with an error, so a refused finish looks to the
// caller like a refund of 0.
TEST_F(SmartCountRequests, FinishGivesTheRefundAndFailsSilently)
{
    struct Row
    {
        const char *tag;
        ScriptedReply reply;
        int refunded;
        int balance;
    };
    // The last row shows the difference from a failed start: the refusal carries a balance of 1,
    // but the 12 from the row before stays.
    const Row rows[] = {
        {"no refund", ScriptedReply::json(200, R"({"ok": true})"), 0, 10},
        {"refunded", ScriptedReply::json(200, R"({"ok": true, "refunded": 2, "balance": 12})"), 2, 12},
        {"refused", ScriptedReply::json(409, R"({"message": "no", "code": "session", "balance": 1})"), 0, 12},
    };
    for (const Row &row : rows)
        f.server.script(apiPath("/smart-count/finish"), row.reply);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto refunded = f.run(requestSmartCountFinish(f.service, QStringLiteral("c-81")));
        ASSERT_TRUE(refunded);
        EXPECT_EQ(*refunded, row.refunded);
        EXPECT_EQ(balance(), row.balance);
    }
    const auto sent = f.server.requestsTo(apiPath("/smart-count/finish"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(bodyOf(sent[0])["session"], "c-81");
}

} // namespace
} // namespace tv
