/*
 * Checks the rules that sort addresses for the site view, the reading of the site's settings, and
 * the shortening of addresses for the log. No engine or network is involved: the functions are
 * called directly and their results compared with tables of rows. The classification tests use one
 * made-up site, while the settings tests write preferences into a temporary folder and read a site
 * back from them. Where a row is refused, the expected result is the built-in default. Each table
 * names its current row in the failure message.
 */
#include "app/frames/browser/frame_design_site.h"

#include "app/core/preferences.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using tv::FrameDesignSite;
using tv::WebUrlVerdict;

namespace {

// The www address makes frames.test the domain. The sign-in list holds a name and a numeric
// address, so that both kinds of host are tested.
FrameDesignSite testSite()
{
    return {u"https://www.frames.test"_s, {u"accounts.signin.test"_s, u"127.0.0.1"_s}, u"Brand"_s};
}

// Turns a verdict into a word, so that a failed comparison prints "auth" rather than a number. The
// switch has no default, which lets a compiler warn when a new verdict is not listed; the final
// return covers a value outside the enum.
const char *verdictName(WebUrlVerdict verdict)
{
    switch (verdict) {
    case WebUrlVerdict::blocked:
        return "blocked";
    case WebUrlVerdict::site:
        return "site";
    case WebUrlVerdict::generated:
        return "generated";
    case WebUrlVerdict::auth:
        return "auth";
    }
    return "?";
}

TEST(FrameDesignSite, ClassifiesEveryKindOfUrl)
{
    struct Row
    {
        const char *tag;
        std::optional<QString> url;
        WebUrlVerdict verdict;
    };
    const Row rows[] = {
        {"absent", std::nullopt, WebUrlVerdict::blocked},
        {"about blank", u"about:blank"_s, WebUrlVerdict::site},
        {"blob", u"blob:https://www.frames.test/5f0c"_s, WebUrlVerdict::generated},
        {"blob of another site", u"blob:https://evil.test/5f0c"_s, WebUrlVerdict::generated},
        {"data", u"data:image/png;base64,AAAA"_s, WebUrlVerdict::generated},
        {"mailto", u"mailto:someone@frames.test"_s, WebUrlVerdict::blocked},
        {"file", u"file:///etc/passwd"_s, WebUrlVerdict::blocked},
        {"javascript", u"javascript:alert(1)"_s, WebUrlVerdict::blocked},
        {"http empty host", u"http:///dashboard"_s, WebUrlVerdict::blocked},
        {"start page", u"https://www.frames.test/dashboard"_s, WebUrlVerdict::site},
        {"bare domain", u"http://frames.test/"_s, WebUrlVerdict::site},
        {"deep subdomain", u"https://cdn.eu.frames.test/a.png"_s, WebUrlVerdict::site},
        {"upper case", u"HTTPS://WWW.FRAMES.TEST/Designs"_s, WebUrlVerdict::site},
        {"shares the letters only", u"https://myframes.test/"_s, WebUrlVerdict::blocked},
        {"domain as a subdomain elsewhere", u"https://frames.test.evil.test/"_s, WebUrlVerdict::blocked},
        {"sign-in host", u"https://accounts.signin.test/o/auth"_s, WebUrlVerdict::auth},
        {"sign-in by address", u"http://127.0.0.1:8080/login"_s, WebUrlVerdict::auth},
        {"sign-in host upper case", u"https://Accounts.SignIn.test/"_s, WebUrlVerdict::auth},
        {"subdomain of a sign-in host", u"https://x.accounts.signin.test/"_s, WebUrlVerdict::blocked},
        {"another site", u"https://example.org/"_s, WebUrlVerdict::blocked},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // An absent address is passed on as nullopt and not as an empty QUrl, so the "absent" row
        // tests that case itself.
        const std::optional<QUrl> url = row.url ? std::optional<QUrl>(QUrl(*row.url)) : std::nullopt;
        EXPECT_STREQ(verdictName(tv::classifyUrl(url, testSite())), verdictName(row.verdict));
        // The second function must agree with the first: each verdict other than blocked is
        // allowed.
        EXPECT_EQ(tv::isAllowedUrl(url, testSite()), row.verdict != WebUrlVerdict::blocked);
    }
}

TEST(FrameDesignSite, SiteHostNeedsTheDotBeforeTheDomain)
{
    struct Row
    {
        QString host;
        bool site;
    };
    // A host matches when it equals the domain or ends in a dot plus the domain, ignoring case. So
    // xframes.test fails for want of the dot, while .frames.test passes although nothing stands
    // before it. A trailing dot is not removed, so "frames.test." does not match.
    const Row rows[] = {
        {u"frames.test"_s, true},
        {u"www.frames.test"_s, true},
        {u"A.B.Frames.Test"_s, true},
        {u"xframes.test"_s, false},
        {u"frames.test."_s, false},
        {u"frames.tester"_s, false},
        {u""_s, false},
        {u".frames.test"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.host.toStdString());
        EXPECT_EQ(tv::isSiteHost(row.host, u"frames.test"_s), row.site);
    }
    EXPECT_FALSE(tv::isSiteHost(u"anything"_s, QString())) << "no domain configured matches nothing";
}

TEST(FrameDesignSite, DomainAndStartPageComeFromTheBaseAddress)
{
    FrameDesignSite site = testSite();
    EXPECT_EQ(site.domain(), u"frames.test"_s);
    EXPECT_EQ(site.startPage(), QUrl(u"https://www.frames.test/dashboard"_s));
    site.baseAddress = u"http://www.localhost:4321"_s;
    EXPECT_EQ(site.domain(), u"localhost"_s);
    EXPECT_EQ(site.startPage(), QUrl(u"http://www.localhost:4321/dashboard"_s));
}

TEST(FrameDesignSite, BaseAddressMustBeHttpsOrThisComputer)
{
    struct Row
    {
        const char *tag;
        QString address;
        QString expected; // empty: refused, the default stays
    };
    // An accepted address is cut back to scheme, host and port, so a path, a query or a final
    // slash disappears. Plain http passes for localhost, names ending in .localhost, the 127 range
    // and ::1. A private network address is another computer and is refused, as is
    // localhost.evil.test, where localhost merely comes first.
    const Row rows[] = {
        {"https", u"https://www.frames.test/"_s, u"https://www.frames.test"_s},
        {"https with a path", u"https://www.frames.test/some/path?q=1"_s, u"https://www.frames.test"_s},
        {"http elsewhere", u"http://www.frames.test"_s, {}},
        {"ftp", u"ftp://www.frames.test"_s, {}},
        {"no host", u"https://"_s, {}},
        {"localhost", u"http://localhost:8080"_s, u"http://localhost:8080"_s},
        {"a .localhost name", u"http://www.localhost:8080"_s, u"http://www.localhost:8080"_s},
        {"127/8", u"http://127.8.9.10:81"_s, u"http://127.8.9.10:81"_s},
        {"ipv6 loopback", u"http://[::1]:81"_s, u"http://[::1]:81"_s},
        {"looks local", u"http://localhost.evil.test"_s, {}},
        {"private network", u"http://192.168.1.2"_s, {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The rows share one file, but each sets its address before reading, so a value from an
        // earlier row cannot decide the result.
        tv::Preferences prefs(dir.filePath(u"prefs.json"_s));
        prefs.setString(QString::fromLatin1(tv::kFrameSiteAddressKey), row.address);
        const FrameDesignSite site = tv::readFrameDesignSite(&prefs);
        EXPECT_EQ(site.baseAddress, row.expected.isEmpty() ? tv::defaultFrameDesignSite().baseAddress : row.expected);
    }
}

TEST(FrameDesignSite, SignInHostsAndBrandFromPreferences)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tv::Preferences prefs(dir.filePath(u"prefs.json"_s));
    // Read before anything is stored, to show that missing settings fall back to the default
    // hosts.
    EXPECT_EQ(tv::readFrameDesignSite(&prefs).signInHosts, tv::defaultFrameDesignSite().signInHosts);
    // The spaces are trimmed, the letters lowered and the empty entry dropped, so two stored
    // values become the single host login.test.
    prefs.setStringList(QString::fromLatin1(tv::kFrameSiteSignInHostsKey), {u" Login.Test "_s, u""_s});
    prefs.setString(QString::fromLatin1(tv::kFrameSiteBrandKey), u"Brand Plus"_s);
    const FrameDesignSite site = tv::readFrameDesignSite(&prefs);
    EXPECT_EQ(site.signInHosts, QStringList {u"login.test"_s});
    EXPECT_EQ(site.brandName, u"Brand Plus"_s);
}

TEST(FrameDesignSite, LoggedUrlsKeepSchemeHostAndPathOnly)
{
    struct Row
    {
        const char *tag;
        QString url;
        QString logged;
    };
    // Folders in the path are replaced by "…" because they can hold a token too: /dl/T0KEN/a.png
    // becomes /…/a.png, while /a has no folder to hide. User info, query and fragment go; the port
    // stays. A data address is kept up to its comma, and without one just the scheme remains. A
    // raw line break becomes %0A, so an address cannot spread over two log lines. Addresses that
    // do not parse are replaced whole, since their parts cannot be told apart.
    const Row rows[] = {
        {"signed link", u"https://www.frames.test/f/a.png?token=secret#x"_s, u"https://www.frames.test/…/a.png"_s},
        {"token in the path", u"https://www.frames.test/dl/T0KEN/a.png"_s, u"https://www.frames.test/…/a.png"_s},
        {"user info and port", u"https://me:pw@WWW.frames.test:8443/a"_s, u"https://www.frames.test:8443/a"_s},
        {"site root", u"https://www.frames.test/"_s, u"https://www.frames.test/"_s},
        {"data payload", u"data:image/png;base64,AAAABBBB"_s, u"data:image/png;base64,…"_s},
        {"data without a comma", u"data:T0KEN"_s, u"data:…"_s},
        {"blob", u"blob:https://www.frames.test/5f0c?T0KEN"_s, u"blob:https://www.frames.test/5f0c"_s},
        {"local file", u"file:///home/me/private/a.txt"_s, u"file:///…/a.txt"_s},
        {"about page", u"about:blank"_s, u"about:blank"_s},
        {"line break", u"https://www.frames.test/a%0Ab"_s, u"https://www.frames.test/a%0Ab"_s},
        {"raw line break", u"blob:x\ny"_s, u"blob:x%0Ay"_s},
        {"unparsable host", u"https://T0KEN host.test/a"_s, u"(an address that cannot be read)"_s},
        {"unparsable port", u"https://www.frames.test:T0KEN/a"_s, u"(an address that cannot be read)"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(tv::loggableUrl(row.url), row.logged);
    }
    // The input has 24 characters of scheme, host and slash plus 1000 letters, 1024 in all, and
    // must come out no longer than 201.
    EXPECT_LE(tv::loggableUrl(u"https://www.frames.test/"_s + QString(1000, u'a')).size(), 201);
}

} // namespace
