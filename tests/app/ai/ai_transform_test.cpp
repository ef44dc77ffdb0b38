/*
 * Sends the credits service's transform, background and checkout calls to a scripted local server
 * and checks both ends of each: the JSON that was sent, and the value, files and balance that came
 * out. A test queues replies for a path, runs the call to its end through f.run, then reads the
 * recorded requests. Replies to one path are used up in the order they were queued, so the script
 * has to follow the order of the calls. Where a balance matters, a status is loaded first to give
 * a known starting point, and that status is itself a recorded request.
 */
#include "ai_client_fixture.h"

#include "app/ai/service/ai_upload.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::FixtureFormat;
using testing::ScriptedReply;

// The fake clock's start, in milliseconds.
const QString kStartMs = u"1767225600000"_s;

// The name and the format are independent, so a test can store PNG data under a .jpg name. A
// failed write is reported with the name, and the path is returned all the same.
QString writePhoto(const QString &folder, const char *name, int width, int height,
                   FixtureFormat format = FixtureFormat::Jpeg)
{
    const QString path = folder + u'/' + QString::fromLatin1(name);
    testing::ImageFixture recipe;
    recipe.format = format;
    recipe.width = width;
    recipe.height = height;
    EXPECT_TRUE(testing::writeImageFixture(path.toStdString(), recipe)) << name;
    return path;
}

// A file that can't be opened gives an empty array, so a comparison with real picture bytes fails
// instead of passing by accident.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small PNG as a reply carries it.
QByteArray replyPicture(const QString &folder)
{
    return fileBytes(writePhoto(folder, "reply.png", 40, 30, FixtureFormat::Png));
}

QByteArray transformReply(const QByteArray &picture, const QByteArray &extra)
{
    // extra is pasted right after the picture's closing quote, so it must begin with a comma, as
    // in a reply with a mime type, or be empty.
    return R"({"ok": true, "image_base64": ")" + picture.toBase64() + "\"" + extra + "}";
}

void loadStatus(AiClientFixture &f, int balance)
{
    f.server.script(apiPath("/status"),
                    ScriptedReply::json(200, R"({"ok": true, "balance": )" + QByteArray::number(balance) + "}"));
    auto status = f.run(f.service.fetchStatus());
    ASSERT_TRUE(status && status->isSuccess() && status->value());
}

TEST(AiTransform, UploadsThePhotoReducedToItsLongSide)
{
    // One row needs a HEIC photo made on the spot, so the encoder is checked first and the failure
    // names the cause.
    ASSERT_TRUE(testing::heicEncoderAvailable()) << "libheif has no HEVC encoder here";
    struct Row
    {
        const char *tag;
        int width;
        int height;
        FixtureFormat format;
        QSizeF uploaded;
    };
    // The long side comes down to 1600 and the other follows: 4000 by 3000 is scaled by 0.4 to
    // 1600 by 1200. A photo within the limit is not enlarged. The strip is scaled by 0.32, which
    // would leave a width of 0.32, so the width is held at 1.
    const std::vector<Row> rows = {
        {"large", 4000, 3000, FixtureFormat::Jpeg, QSizeF(1600, 1200)},
        {"already small", 800, 600, FixtureFormat::Jpeg, QSizeF(800, 600)},
        {"a strip", 1, 5000, FixtureFormat::Png, QSizeF(1, 1600)},
        {"HEIC", 2400, 1800, FixtureFormat::Heic, QSizeF(1600, 1200)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        AiClientFixture f;
        ASSERT_TRUE(f.started);
        // The PNG strip is stored as photo.jpg as well, so it can only be read by its contents,
        // not by its extension.
        const QString photo = writePhoto(f.folder, row.format == FixtureFormat::Heic ? "photo.heic" : "photo.jpg",
                                         row.width, row.height, row.format);
        f.server.script(apiPath("/transform"), ScriptedReply::json(200, transformReply(replyPicture(f.folder), {})));
        auto result
            = f.run(f.service.transform(false, photo, AiOrientation::landscape, std::nullopt, std::nullopt, u"Neon"_s));
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().toString().toStdString();

        // No status was loaded in this test, so the transform must be the only request.
        ASSERT_EQ(f.server.requests().size(), 1);
        const AiJson sent = bodyOf(f.server.requests().first());
        std::vector<std::string> keys;
        for (auto &item : sent.items())
            keys.push_back(item.key());
        // The list is compared in order and as a whole, so an optional field sent as null or empty
        // would fail here just as a missing one would.
        EXPECT_EQ(keys, (std::vector<std::string> {"account_key", "device_id", "orientation", "image_base64"}));
        EXPECT_EQ(sent["orientation"], "landscape");
        const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(sent["image_base64"]));
        EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")) << "a JPEG";
        EXPECT_EQ(imageSizeOf(jpeg), row.uploaded);
    }
}

TEST(AiTransform, SendsTheStyleThePromptAndTheFixOnlyWhenGiven)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    const QString photo = writePhoto(f.folder, "photo.jpg", 64, 48);
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, transformReply(replyPicture(f.folder), {})));
    // The leading true turns into mode "fix". The last argument is the title to fall back on and
    // stays on this side: it appears in none of the keys below.
    auto result = f.run(f.service.transform(true, photo, AiOrientation::portrait, u"ים"_s, u"neon"_s, u"Neon"_s));
    ASSERT_TRUE(result && result->isSuccess());
    const AiJson sent = bodyOf(f.server.requests().first());
    std::vector<std::string> keys;
    for (auto &item : sent.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string> {"account_key", "device_id", "style", "prompt", "mode", "orientation",
                                         "image_base64"}));
    EXPECT_EQ(sent["style"], "neon");
    EXPECT_EQ(sent["prompt"], "ים");
    EXPECT_EQ(sent["mode"], "fix");
    EXPECT_EQ(sent["orientation"], "portrait");
}

TEST(AiTransform, NamesTheFileByItsTypeAndTakesTheTitleRule)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    const QString photo = writePhoto(f.folder, "photo.jpg", 64, 48);
    const QByteArray picture = replyPicture(f.folder);
    // Three replies for three calls, in the order of the rows below. All of them carry the same
    // PNG bytes, and only the first declares its type.
    f.server.script(apiPath("/transform"),
                    ScriptedReply::json(200, transformReply(picture, R"(, "mime": "image/png", "title": " Neon ")")));
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, transformReply(picture, R"(, "title": "  ")")));
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, transformReply(picture, R"(, "title": 5)")));

    const QString folder = f.folder + u"/ai_photos/"_s;
    struct Row
    {
        const char *tag;
        QString extension;
        QString title;
    };
    const std::vector<Row> rows = {
        {"png by its type, the title untrimmed", u".png"_s, u" Neon "_s},
        {"no type is JPEG, a blank title the fallback", u".jpg"_s, u"סגנון"_s},
        {"a title that is no text", u".jpg"_s, u"סגנון"_s},
    };
    // The three end in the same millisecond: a counter after it keeps them
    // apart.
    const QRegularExpression name(u"^ai_"_s + kStartMs + u"(_[0-9]+)?\\.(png|jpg)$"_s);
    QSet<QString> paths;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        auto result
            = f.run(f.service.transform(false, photo, AiOrientation::square, std::nullopt, std::nullopt, u"סגנון"_s));
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().toString().toStdString();
        const QFileInfo file(result->value().path);
        EXPECT_EQ(file.absolutePath() + u'/', folder);
        EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
        EXPECT_TRUE(file.fileName().endsWith(row.extension));
        EXPECT_EQ(result->value().title, row.title);
        EXPECT_EQ(result->value().size, QSizeF(40, 30));
        // The bytes are stored as they arrived, with no new encoding. In the last two rows that
        // puts PNG data under a .jpg name, because the name follows the declared type alone.
        EXPECT_EQ(fileBytes(file.filePath()), picture);
        paths.insert(file.filePath());
    }
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3) << "no temporary file is left";
}

TEST(AiTransform, BalancesOfRefusalsAndOfEmptyReplies)
{
    struct Row
    {
        const char *tag;
        ScriptedReply reply;
        QString message;
        int balance; // shown after the call
    };
    const QString noPicture = u"השרת לא החזיר תמונה. לא חויבתם — נסו שוב."_s;
    // Each row starts from a balance of 12. A refusal's 3 is taken over even though the call
    // fails. A reply with no picture leaves 12 in place although it says 9. One whose picture
    // can't be read still applies its 11.
    const std::vector<Row> rows = {
        {"a refusal's balance is shown",
         ScriptedReply::json(402, R"({"ok": false, "message": "אין מספיק קרדיטים", "code": "credits", "balance": 3})"),
         u"אין מספיק קרדיטים"_s, 3},
        {"no picture: not charged, no balance", ScriptedReply::json(200, R"({"ok": true, "balance": 9})"), noPicture,
         12},
        {"not a picture: nothing written, the balance applied",
         ScriptedReply::json(
             200, R"({"ok": true, "balance": 11, "image_base64": ")" + QByteArray("not an image").toBase64() + "\"}"),
         u"משהו השתבש. נסו שוב."_s, 11},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        AiClientFixture f;
        ASSERT_TRUE(f.started);
        loadStatus(f, 12);
        const QString photo = writePhoto(f.folder, "photo.jpg", 64, 48);
        f.server.script(apiPath("/transform"), row.reply);
        auto result
            = f.run(f.service.transform(false, photo, AiOrientation::square, std::nullopt, std::nullopt, u"x"_s));
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->isSuccess());
        EXPECT_EQ(result->error().message, row.message);
        ASSERT_TRUE(f.service.status());
        EXPECT_EQ(f.service.status()->balance, row.balance);
        // No failed call may leave a file behind, and a folder that was never created lists as
        // empty too.
        EXPECT_TRUE(QDir(f.folder + u"/ai_photos"_s).entryList(QDir::Files).isEmpty());
    }
}

TEST(AiTransform, AnUnreadablePhotoIsNeverSent)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    const QString photo = f.folder + u"/broken.jpg"_s;
    // Five bytes that begin like a JPEG and hold no image, so the failure comes from decoding and
    // not from a missing file.
    testing::writeFile(photo.toStdString(), {0xFF, 0xD8, 0xFF, 0x00, 0x01});
    auto result = f.run(f.service.transform(false, photo, AiOrientation::square, std::nullopt, std::nullopt, u"x"_s));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->isSuccess());
    EXPECT_EQ(result->error().message, u"לא הצלחתי לקרוא את התמונה. נסו שוב."_s);
    // The photo is prepared before anything is sent, so the failure reaches neither the server nor
    // the balance, and the log says at which step it happened.
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_FALSE(f.logLineWith(u"AiCreditsService: prepare upload failed: "_s).isEmpty());
}

TEST(AiGenerateBackground, StoresThePictureFirstAndAppliesTheBalance)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    loadStatus(f, 12);
    const QByteArray picture = replyPicture(f.folder);
    // The first reply names a type and a balance, the second only a title, so the two calls cover
    // the given values and the defaults between them.
    f.server.script(apiPath("/generate"),
                    ScriptedReply::json(200, transformReply(picture, R"(, "mime": "image/png", "balance": 10)")));
    f.server.script(apiPath("/generate"), ScriptedReply::json(200, transformReply(picture, R"(, "title": "חוף")")));
    auto older = f.run(f.service.generateBackground(AiOrientation::landscape, u"beach"_s, u"רקע"_s));
    ASSERT_TRUE(older && older->isSuccess());
    EXPECT_TRUE(older->value().path.endsWith(u".png"_s)) << older->value().path.toStdString();
    EXPECT_EQ(f.service.status()->balance, 10);
    // The status request came first in this test, so the call just made is the last one recorded,
    // not the first.
    const AiJson sent = bodyOf(f.server.requests().last());
    EXPECT_EQ(sent["style"], "beach");
    EXPECT_EQ(sent["orientation"], "landscape");

    auto newer = f.run(f.service.generateBackground(AiOrientation::portrait, u"beach"_s, u"רקע"_s));
    ASSERT_TRUE(newer && newer->isSuccess());
    EXPECT_TRUE(newer->value().path.endsWith(u".jpg"_s)) << "no type is JPEG";
    EXPECT_EQ(newer->value().name, u"חוף"_s);
    EXPECT_EQ(newer->value().category, BackgroundCategory::ai);
    EXPECT_EQ(fileBytes(newer->value().path), picture);
    // The store holds both pictures with the newest in front, and each entry equals the value its
    // call returned.
    EXPECT_EQ(f.backgrounds.load(), (QList<AiBackground> {newer->value(), older->value()}));
}

TEST(AiCheckout, AnEmptyAddressFailsWithItsText)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    // The reply says ok but has an empty address, which counts as a failure with its own text. The
    // second reply shows that the same service still delivers a link after that.
    f.server.script(apiPath("/checkout-link"), ScriptedReply::json(200, R"({"ok": true, "url": ""})"));
    f.server.script(apiPath("/checkout-link"),
                    ScriptedReply::json(200, R"({"ok": true, "url": "https://pay.example/x"})"));
    auto empty = f.run(f.service.requestCheckoutLink(u"pack50"_s));
    ASSERT_TRUE(empty);
    ASSERT_FALSE(empty->isSuccess());
    EXPECT_EQ(empty->error(), (AiException {u"לא הצלחנו לפתוח את דף התשלום. נסו שוב."_s}));
    EXPECT_EQ(bodyOf(f.server.requests().first())["pack"], "pack50");
    auto link = f.run(f.service.requestCheckoutLink(u"pack50"_s));
    ASSERT_TRUE(link && link->isSuccess());
    EXPECT_EQ(link->value(), u"https://pay.example/x"_s);
}

} // namespace
} // namespace tv
