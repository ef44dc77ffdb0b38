/*
 * Checks the AI service's postJson calls against a local scripted server: what goes out, and how
 * replies and failures turn into a value or an AiException. A test scripts a reply for a path,
 * runs the call through the fixture, then looks at the result and, where it matters, at the
 * recorded requests and the log. The site address and the CA certificates come from the fixture's
 * preferences, so they are set before the call they should affect. Time limits run on the
 * fixture's clock, which the timeout test moves by hand.
 */
#include "ai_client_fixture.h"

#include <QCryptographicHash>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::TestHttpServer;

// Shown when a reply cannot be used as it stands and when an address is refused. In the tests
// below it comes with a log line, since the text alone says nothing about the cause.
const QString kCatchAll = u"משהו השתבש. נסו שוב."_s;
const QString kOffline = u"אין חיבור לאינטרנט או שהשרת אינו זמין. בדוק את הרשת ונסה שוב."_s;
const QString kSsl
    = u"שגיאת SSL — ייתכן שאנטי-וירוס, VPN או חומת-אש מיירטים את החיבור.\nנסה להשבית SSL Scanning / HTTPS Scanning באנטי-וירוס ולנסות שוב."_s;

TEST(AiPostJson, MapsEachKindOfReply)
{
    struct Row
    {
        const char *tag;
        ScriptedReply reply;
        QString message; // empty: success
        QString code;
        // Optional, so that a balance of 0 sent by the server stays different from no balance at
        // all.
        std::optional<int> balance;
        QString logged; // a log line that must be written; empty: none at all
    };
    // The rows fix the order of the choices: a message from the server comes before any text
    // chosen by status, and only a 404 without one means the service is not installed. A field of
    // the wrong type spoils the whole reply, so the balance "5" hides even a usable message. In
    // the UTF-8 row, C3 opens a two-byte sequence that 28 cannot continue. The gzip row's length
    // of 9 matches its body, so decoding fails, not the transfer.
    const std::vector<Row> rows = {
        {"ok true", ScriptedReply::json(200, R"({"ok": true, "balance": 7})"), {}, {}, {}, {}},
        {"ok as text is a server fault",
         ScriptedReply::json(200, R"({"ok": "true"})"),
         u"תקלה בשרת (200). נסו שוב בעוד רגע."_s,
         {},
         {},
         {}},
        {"refusal keeps the server's text, a numeric code as text and balance 0",
         ScriptedReply::json(403, R"({"ok": false, "message": "<b>אין</b> מספיק", "code": 42, "balance": 0})"),
         u"<b>אין</b> מספיק"_s,
         u"42"_s,
         0,
         {}},
        {"a message on 404 comes first",
         ScriptedReply::json(404, R"({"message": "נתיב לא ידוע", "code": "rest_no_route"})"),
         u"נתיב לא ידוע"_s,
         u"rest_no_route"_s,
         {},
         {}},
        {"404 with HTML",
         ScriptedReply::html(404, "<html><body>Not Found</body></html>"),
         u"שירות ה-AI עדיין לא הופעל באתר. נסו שוב מאוחר יותר."_s,
         u"not_installed"_s,
         {},
         {}},
        {"500 that is not JSON",
         ScriptedReply::html(500, "<html>Fatal error</html>"),
         u"תקלה בשרת (500). נסו שוב בעוד רגע."_s,
         {},
         {},
         {}},
        {"a balance as text",
         ScriptedReply::json(200, R"({"ok": false, "message": "לא", "balance": "5"})"),
         kCatchAll,
         {},
         {},
         u"AiCreditsService /status failed: "_s},
        {"malformed UTF-8",
         ScriptedReply::json(200, "{\"ok\": true, \"x\": \"\xC3\x28\"}"),
         kCatchAll,
         {},
         {},
         u"AiCreditsService /status failed: "_s},
        {"a broken HTTP answer is no network failure",
         ScriptedReply {.raw = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n"
                               "Connection: close\r\n\r\nnot gzip!"},
         kCatchAll,
         {},
         {},
         u"AiCreditsService /status failed: "_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new fixture for each row, so the log and the scripted replies of one row cannot reach
        // the next.
        AiClientFixture f;
        ASSERT_TRUE(f.started);
        f.server.script(apiPath("/status"), row.reply);
        auto result = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
        ASSERT_TRUE(result);
        if (row.message.isEmpty()) {
            ASSERT_TRUE(result->isSuccess()) << result->error().toString().toStdString();
            EXPECT_EQ(result->value()["balance"], 7);
            EXPECT_EQ(result->value()["ok"], true) << "the whole reply comes back";
        } else {
            ASSERT_FALSE(result->isSuccess());
            // Compares message, code and balance together, so a value that appears where the row
            // has none also fails.
            EXPECT_EQ(result->error(), (AiException {row.message, row.code, row.balance}));
        }
        // Refusals and server faults that the service understands write nothing to the log; only
        // the catch-all rows expect a line.
        if (row.logged.isEmpty()) {
            EXPECT_TRUE(f.log.isEmpty()) << f.log.join(u'\n').toStdString();
        } else {
            const QString line = f.logLineWith(row.logged);
            EXPECT_FALSE(line.isEmpty()) << f.log.join(u'\n').toStdString();
            EXPECT_FALSE(line.contains(u"ACCT-7f3e-secret"_s)) << "the key never reaches the log";
        }
    }
}

TEST(AiPostJson, SendsTheKeyThenTheDeviceThenTheCallersFields)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/smart-count/start"), ScriptedReply::json(200, R"({"ok": true})"));
    AiJson body = AiJson::object();
    // photos goes in before count, against the alphabet, so a body that sorted its keys would fail
    // the order check below.
    body["photos"] = 4;
    body["count"] = 4;
    auto result = f.run(f.service.postJson(u"/smart-count/start"_s, body, 30s));
    ASSERT_TRUE(result && result->isSuccess());

    // Exactly one request: a call that succeeds is not sent twice.
    ASSERT_EQ(f.server.requests().size(), 1);
    const testing::RecordedRequest &request = f.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, apiPath("/smart-count/start"));
    EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
    EXPECT_TRUE(request.headers.value("content-type").startsWith("application/json"))
        << request.headers.value("content-type").toStdString();
    EXPECT_EQ(request.headers.value("content-length").toInt(), request.body.size());

    const AiJson sent = bodyOf(request);
    std::vector<std::string> keys;
    for (auto &item : sent.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"account_key", "device_id", "photos", "count"}));
    EXPECT_EQ(sent["account_key"], "ACCT-7f3e-secret");
    // The machine id itself never leaves the computer.
    const std::string deviceId = sent["device_id"];
    // 64 characters is the length of a 256-bit value written in hex.
    EXPECT_EQ(deviceId.size(), 64u);
    // The fixture's default machine id goes through the same function here, so the test ties the
    // sent id to that derivation and not to a copied constant.
    EXPECT_EQ(deviceId, DeviceInfoService::appSpecificId("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60").toStdString());
    EXPECT_EQ(deviceId.find("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60"), std::string::npos);
    EXPECT_NE(QByteArray::fromStdString(deviceId),
              QCryptographicHash::hash("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60", QCryptographicHash::Sha256).toHex())
        << "a plain hash is the same for every program on the machine";
}

TEST(AiPostJson, ACallersDeviceIdWins)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true})"));
    AiJson body = AiJson::object();
    body["device_id"] = "theirs";
    auto result = f.run(f.service.postJson(u"/status"_s, body, 20s));
    ASSERT_TRUE(result && result->isSuccess());
    const AiJson sent = bodyOf(f.server.requests().first());
    EXPECT_EQ(sent["device_id"], "theirs");
    // The account key and the caller's device_id, with no second device field beside them.
    EXPECT_EQ(sent.size(), 2u);
}

TEST(AiPostJson, NoMachineIdSendsAnEmptyDeviceForTheWholeRun)
{
    // The empty byte array stands for a machine without an id. The field is still sent, as an
    // empty string, and the second call shows that the answer stays the same.
    AiClientFixture f(TestHttpServer::Scheme::Http, QByteArray());
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true})"));
    for (int i = 0; i < 2; ++i) {
        auto result = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
        ASSERT_TRUE(result && result->isSuccess());
    }
    ASSERT_EQ(f.server.requests().size(), 2);
    for (const auto &request : f.server.requests())
        EXPECT_EQ(bodyOf(request)["device_id"], "");
}

TEST(AiPostJson, TrustsTheServerOnlyThroughTheCaSetting)
{
    AiClientFixture f(TestHttpServer::Scheme::Https);
    ASSERT_TRUE(f.started) << "openssl made no test CA";
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 7})"));

    // No CA is set yet, so the handshake fails before any HTTP is sent. That is why the server has
    // recorded no request although it was reached.
    auto untrusted = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
    ASSERT_TRUE(untrusted);
    ASSERT_FALSE(untrusted->isSuccess());
    // Only the message is given: this failure carries neither a code nor a balance.
    EXPECT_EQ(untrusted->error(), (AiException {kSsl}));
    EXPECT_TRUE(f.server.requests().isEmpty()) << "the body was sent to an untrusted server";

    // The service is the same object as before, so the setting has to take effect on the next call
    // without a restart.
    f.preferences.setString(QString::fromLatin1(kAiCaCertificatesKey), TestHttpServer::caCertificatePath());
    auto trusted = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
    ASSERT_TRUE(trusted);
    EXPECT_TRUE(trusted->isSuccess()) << trusted->error().toString().toStdString();
}

// Nothing listens on the port, so the connection itself fails. That counts as offline, unlike the
// broken gzip answer above, which did reach a server.
TEST(AiPostJson, AClosedPortIsOffline)
{
    AiClientFixture f;
    f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey),
                            u"http://127.0.0.1:"_s + QString::number(TestHttpServer::closedPort()));
    auto result = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->isSuccess());
    EXPECT_EQ(result->error(), (AiException {kOffline, u"offline"_s}));
}

TEST(AiPostJson, AnAnswerAfterTheLimitTimesOut)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    // The server takes the request but holds back its answer, so only the time limit can end the
    // call.
    f.server.script(apiPath("/smart-count/analyze"), ScriptedReply {.hold = true});
    auto task = f.service.postJson(u"/smart-count/analyze"_s, AiJson::object(), 75s);
    // The clock must not move before the request has arrived, or the test could time out the
    // connection instead of the answer.
    ASSERT_TRUE(f.server.waitForRequests(1));
    // Until the client has seen its request out, its connection limit runs
    // beside the call's own.
    for (int turns = 0; f.clock.activeTimerCount() > 1 && turns < 1000; ++turns)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // 74 seconds is just inside the limit of 75, and the 2 that follow make 76. The events
    // processed in between give an early timeout the chance to show.
    f.clock.advance(74s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady()) << "the limit is the call's own";
    f.clock.advance(2s);
    // The task is moved because run() takes it over; it must not be used here afterwards.
    auto result = f.run(std::move(task));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->isSuccess());
    EXPECT_EQ(result->error().code, u"timeout"_s);
    EXPECT_EQ(result->error().message,
              u"השרת לא הגיב בזמן. נסו שוב — ואם ירד לכם קרדיט בלי שקיבלתם רקע, כתבו לנו בוואטסאפ ונחזיר אותו."_s);
}

// Plain HTTP to this computer is accepted, as the closed port test shows, but not to another host.
// The address comes from a block reserved for documentation. The catch-all text, not the offline
// one, shows that the call was refused and not merely unanswered.
TEST(AiPostJson, RefusesAPlainAddressThatIsNotThisComputer)
{
    AiClientFixture f;
    f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey), u"http://192.0.2.1/"_s);
    auto result = f.run(f.service.postJson(u"/status"_s, AiJson::object(), 20s));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->isSuccess());
    EXPECT_EQ(result->error().message, kCatchAll);
    EXPECT_FALSE(f.logLineWith(u"AiCreditsService /status failed: "_s).isEmpty());
}

// No request is made. By the usual rules for relative addresses, a base ending in "shop" without a
// slash would lose that part, while one that already ends in a slash must not get a second. The
// address is read from the preferences again on each call.
TEST(AiPostJson, TheBaseAddressGetsItsSlash)
{
    AiClientFixture f;
    f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey), u"https://example.org/shop"_s);
    EXPECT_EQ(f.service.apiBaseUrl(), u"https://example.org/shop/wp-json/tessavora-ai/v1"_s);
    f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey), u"https://example.org/"_s);
    EXPECT_EQ(f.service.apiBaseUrl(), u"https://example.org/wp-json/tessavora-ai/v1"_s);
}

} // namespace
} // namespace tv
