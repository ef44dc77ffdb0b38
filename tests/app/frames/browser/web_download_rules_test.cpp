/*
 * Checks the download rules as plain functions: which file name a download is offered under, and
 * which bytes a data URL yields. A name is looked for in the page's suggestion, then in the last
 * part of the URL's path, and at last built from the MIME type, with each candidate cleaned before
 * it is accepted. The tests share no state and mostly walk a table of rows, so a new case is
 * usually one more row.
 */
#include "app/frames/browser/web_download_rules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(WebDownloadRules, ProposedFileName)
{
    struct Row
    {
        const char *tag;
        QString url;
        std::optional<QString> suggested;
        std::optional<QString> mime;
        QString name;
    };
    // Only the part after the last slash or backslash counts, so
    // "../../.config/autostart/run.desktop" gives "run.desktop", while "../.." leaves nothing and
    // the URL's a.jpg is used. An encoded slash is decoded before the cut, so "..%2F..%2Fx.sh"
    // gives "x.sh". The path part "42" has no dot and is passed over for the MIME type. With no
    // usable MIME type the extension is png, even for a data URL that states its own type.
    const Row rows[] = {
        {"the page's name", u"blob:https://www.frames.test/1"_s, u"  frame.png "_s, std::nullopt, u"frame.png"_s},
        {"blank name falls through", u"https://www.frames.test/f/a.jpg"_s, u"   "_s, std::nullopt, u"a.jpg"_s},
        {"server file", u"https://www.frames.test/files/My%20Frame.png?x=1"_s, std::nullopt, std::nullopt,
         u"My Frame.png"_s},
        {"server path without a dot", u"https://www.frames.test/download/42"_s, std::nullopt, u"image/webp"_s,
         u"brevanta.webp"_s},
        {"blob without anything", u"blob:https://www.frames.test/a.b"_s, std::nullopt, std::nullopt, u"brevanta.png"_s},
        {"data URL", u"data:image/svg+xml,<svg/>"_s, std::nullopt, std::nullopt, u"brevanta.png"_s},
        {"MIME with a charset", u"https://www.frames.test/x"_s, std::nullopt, u"image/jpeg; charset=binary"_s,
         u"brevanta.jpeg"_s},
        {"MIME without a slash", u"https://www.frames.test/x"_s, std::nullopt, u"jpeg"_s, u"brevanta.png"_s},
        {"path parts", u"blob:x"_s, u"../../.config/autostart/run.desktop"_s, std::nullopt, u"run.desktop"_s},
        {"backslashes", u"blob:x"_s, u"C:\\Users\\me\\frame.png"_s, std::nullopt, u"frame.png"_s},
        {"leading dots", u"blob:x"_s, u"..bashrc"_s, std::nullopt, u"bashrc"_s},
        {"control characters", u"blob:x"_s, u"fr\u0000a\nme\u202e.png"_s, std::nullopt, u"frame.png"_s},
        {"nothing left of the name", u"https://www.frames.test/f/a.jpg"_s, u"../.."_s, std::nullopt, u"a.jpg"_s},
        {"encoded slash in the URL", u"https://www.frames.test/f/..%2F..%2Fx.sh"_s, std::nullopt, std::nullopt,
         u"x.sh"_s},
        {"dots only in the URL", u"https://www.frames.test/f/..."_s, std::nullopt, u"image/gif"_s, u"brevanta.gif"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(tv::downloadFileName(row.url, row.suggested, row.mime), row.name);
    }
}

TEST(WebDownloadRules, NamesOfDotsAndSpacesNeverLeaveAHiddenFile)
{
    struct Row
    {
        const char *tag;
        QString name;
        QString plain;
    };
    // Leading dots and white space have to go as one mixed run. Removing dots once and then
    // trimming would turn ". .bashrc" into ".bashrc", a hidden file. Dots and spaces after the
    // first real character stay.
    const Row rows[] = {
        {"dot space dot", u". .bashrc"_s, u"bashrc"_s},
        {"dots and spaces in turn", u" . . . .hidden.png"_s, u"hidden.png"_s},
        {"tab between dots", u".\t.x"_s, u"x"_s},
        {"wide space", u".\u3000.x"_s, u"x"_s},
        {"nothing but dots and spaces", u" . .. . "_s, QString()},
        {"inner dots stay", u"a . b.png"_s, u"a . b.png"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(tv::plainFileName(row.name), row.plain);
    }
    // The suggestion cleans down to nothing and a blob URL offers no name, so the MIME type
    // decides.
    EXPECT_EQ(tv::downloadFileName(u"blob:x"_s, u". . ."_s, u"image/png"_s), u"brevanta.png"_s);
}

TEST(WebDownloadRules, LongNamesStopAt255BytesAndKeepTheExtension)
{
    // 200 letters of two bytes and ".png" make 404 bytes. Beside the four bytes of the extension
    // at most 125 letters fit, 254 bytes in all; the limit counts UTF-8 bytes, not characters.
    const QString hebrew = QString(200, u'ש') + u".png"_s; // two bytes a letter
    const QString name = tv::plainFileName(hebrew);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(u"ש.png"_s)) << name.toStdString();

    // 400 bytes in all, of which at most 63 whole characters, 252 bytes, fit. A cut between the
    // two UTF-16 units would leave a lone high surrogate at the end.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x96\xBC").repeated(100); // four bytes, two UTF-16 units
    const QString cut = tv::plainFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_FALSE(cut.isEmpty());
    EXPECT_FALSE(cut.back().isHighSurrogate()) << "a character is never split";
}

TEST(WebDownloadRules, DataUrls)
{
    struct Row
    {
        const char *tag;
        QString url;
        std::optional<QByteArray> bytes; // none: a failure
    };
    // A missing comma or an empty payload is a success with no bytes, and only broken Base64 is a
    // failure; callers can thus tell "nothing there" from "unreadable". The first row passes its
    // length because the data begins with a zero byte.
    const Row rows[] = {
        {"base64", u"data:image/png;base64,AAEC/w=="_s, QByteArray("\x00\x01\x02\xff", 4)},
        {"base64 in capitals", u"data:image/png;BASE64,aGk="_s, QByteArray("hi")},
        {"percent text, plus kept", u"data:text/plain,a%20b+c%E2%9C%93"_s, QByteArray("a b+c\xe2\x9c\x93")},
        {"unicode payload", u"data:text/plain,שלום"_s, QString(u"שלום"_s).toUtf8()},
        {"no comma", u"data:image/png;base64"_s, QByteArray()},
        {"empty payload", u"data:,"_s, QByteArray()},
        {"invalid base64", u"data:image/png;base64,@@@"_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto result = tv::decodeDataUrl(row.url);
        // Stops the test on a mismatch, because the value below may be read only from a success.
        ASSERT_EQ(result.isSuccess(), row.bytes.has_value());
        if (row.bytes) {
            EXPECT_EQ(result.value(), *row.bytes);
        }
    }
}

TEST(WebDownloadRules, DataUrlsAboveTheCapAreRefusedBeforeDecoding)
{
    // Sixteen Base64 characters stand for 12 bytes, so a cap of 11 refuses them and a cap of 12
    // lets them pass: the limit applies to the decoded size and is inclusive. Plain text counts a
    // byte for each letter here, so 13 exceed 12.
    EXPECT_FALSE(tv::decodeDataUrl(u"data:;base64,"_s + QString(16, u'A'), 11).isSuccess());
    EXPECT_TRUE(tv::decodeDataUrl(u"data:;base64,"_s + QString(16, u'A'), 12).isSuccess());
    EXPECT_FALSE(tv::decodeDataUrl(u"data:,"_s + QString(13, u'a'), 12).isSuccess());
}

} // namespace
