/*
 * Decides which addresses the embedded browser may open and how addresses are written to the log.
 * Preferences are laid over built-in defaults to form a site description, and classifyUrl judges
 * each URL against that description's domain and sign-in hosts. The functions keep no state
 * between calls, so a changed preference counts only once the description is read again.
 */
#include "app/frames/browser/frame_design_site.h"

#include "app/core/log.h"
#include "app/core/preferences.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Counted in UTF-16 units before the ellipsis is added, so a shortened text has 201.
constexpr qsizetype kLoggedUrlLimit = 200;

QString lowerHost(const QUrl &url)
{
    return url.host().toLower();
}

} // namespace

QString FrameDesignSite::domain() const
{
    QString host = QUrl(baseAddress).host().toLower();
    if (host.startsWith(u"www."_s))
        host.remove(0, 4);
    return host;
}

QUrl FrameDesignSite::startPage() const
{
    // Trailing slashes go first, or the joined path would start with two.
    QString base = baseAddress;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + u"/dashboard"_s);
}

FrameDesignSite defaultFrameDesignSite()
{
    return {u"https://www.frames.example"_s,
            {u"accounts.signin.example"_s, u"oauth.signin.example"_s, u"login.identity.example"_s,
             u"auth.hosted.example"_s},
            u"ברבנטה פלוס"_s};
}

bool isLoopbackHost(const QString &host)
{
    const QString lower = host.toLower();
    if (lower == u"localhost"_s || lower.endsWith(u".localhost"_s))
        return true;
    // QHostAddress expects IPv6 without the URL brackets, so "[::1]" becomes "::1".
    QString bare = lower;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

FrameDesignSite readFrameDesignSite(const Preferences *preferences)
{
    FrameDesignSite site = defaultFrameDesignSite();
    if (!preferences)
        return site;
    if (auto address = preferences->getString(QString::fromLatin1(kFrameSiteAddressKey));
        address && !address->trimmed().isEmpty()) {
        const QUrl url(address->trimmed());
        const bool secure = url.scheme() == u"https"_s;
        const bool local = url.scheme() == u"http"_s && isLoopbackHost(url.host());
        if (url.isValid() && !url.host().isEmpty() && (secure || local))
            site.baseAddress = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                   .toString(QUrl::StripTrailingSlash);
        else
            logLine(u"FrameDesignSite: refused the site address "_s + loggableUrl(*address)
                    + u" (https, or http to this computer only)"_s);
    }
    // A stored list replaces the defaults even when it is empty, and then no host is classified as
    // auth. Entries are lower-cased because classifyUrl looks for an exact match with a
    // lower-cased host.
    if (auto hosts = preferences->getStringList(QString::fromLatin1(kFrameSiteSignInHostsKey))) {
        site.signInHosts.clear();
        for (const QString &host : *hosts)
            if (!host.trimmed().isEmpty())
                site.signInHosts.append(host.trimmed().toLower());
    }
    if (auto brand = preferences->getString(QString::fromLatin1(kFrameSiteBrandKey));
        brand && !brand->trimmed().isEmpty())
        site.brandName = brand->trimmed();
    return site;
}

bool isSiteHost(const QString &host, const QString &siteDomain)
{
    // Without this, an empty domain would match an empty host and any host that ends in a dot.
    if (siteDomain.isEmpty())
        return false;
    const QString lower = host.toLower();
    const QString domain = siteDomain.toLower();
    // The added dot keeps "notframes.example" from passing as "frames.example".
    return lower == domain || lower.endsWith(u'.' + domain);
}

WebUrlVerdict classifyUrl(const std::optional<QUrl> &url, const FrameDesignSite &site)
{
    if (!url)
        return WebUrlVerdict::blocked;
    const QString scheme = url->scheme().toLower();
    // The schemes without a host of their own are settled before the host check, which would block
    // them.
    if (scheme == u"about"_s)
        return WebUrlVerdict::site;
    if (scheme == u"blob"_s || scheme == u"data"_s)
        return WebUrlVerdict::generated;
    if (scheme != u"http"_s && scheme != u"https"_s)
        return WebUrlVerdict::blocked;
    const QString host = lowerHost(*url);
    if (host.isEmpty())
        return WebUrlVerdict::blocked;
    if (isSiteHost(host, site.domain()))
        return WebUrlVerdict::site;
    // An exact match, unlike the site's domain: a subdomain of a sign-in host is blocked unless it
    // is listed itself. A host that fits both counts as site.
    if (site.signInHosts.contains(host))
        return WebUrlVerdict::auth;
    return WebUrlVerdict::blocked;
}

bool isAllowedUrl(const std::optional<QUrl> &url, const FrameDesignSite &site)
{
    return classifyUrl(url, site) != WebUrlVerdict::blocked;
}

QString loggableUrl(const QString &url)
{
    if (url.isEmpty())
        return {};
    const qsizetype colon = url.indexOf(u':');
    const QString scheme = colon > 0 ? url.left(colon).toLower() : QString();
    QString shown;
    if (scheme == u"data"_s) {
        // The media type only; the payload can be megabytes.
        const qsizetype comma = url.indexOf(u',');
        shown = comma < 0 ? u"data:…"_s : url.left(comma) + u",…"_s;
    } else if (scheme == u"blob"_s) {
        // The rest of a blob: URL is itself an address, so it goes through the same shortening.
        shown = u"blob:"_s + loggableUrl(url.mid(colon + 1));
    } else {
        const QUrl parsed(url);
        if (!parsed.isValid())
            return u"(an address that cannot be read)"_s;
        // Tokens ride in queries, fragments, user info and path segments
        // alike: only the file name is kept of the path.
        const QString path = parsed.path(QUrl::FullyEncoded);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString fileName = path.mid(slash + 1);
        QString folder;
        if (slash > 0)
            folder = u"/…/"_s;
        else if (slash == 0)
            folder = u"/"_s;
        if (!parsed.scheme().isEmpty())
            shown = parsed.scheme().toLower() + u':';
        if (!parsed.host().isEmpty() || parsed.isLocalFile())
            shown += u"//"_s + parsed.host(QUrl::FullyEncoded).toLower();
        if (parsed.port() >= 0)
            shown += u':' + QString::number(parsed.port());
        shown += folder + fileName;
    }
    if (shown.size() > kLoggedUrlLimit)
        shown = shown.left(kLoggedUrlLimit) + u"…"_s;
    // Line breaks and other control characters become spaces, so one address stays on one log
    // line.
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return shown;
}

} // namespace tv
