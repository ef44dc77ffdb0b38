#pragma once

// The frame-design site as the build and the preferences name it, and the
// navigation policy that holds the embedded browser to it.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tv {

class Preferences;

inline constexpr const char *kFrameSiteAddressKey = "frame_site_address";
inline constexpr const char *kFrameSiteSignInHostsKey = "frame_site_sign_in_hosts";
inline constexpr const char *kFrameSiteBrandKey = "frame_site_brand";

struct FrameDesignSite
{
    // Scheme and host (and port) of the site, without a trailing slash.
    QString baseAddress = {};
    QStringList signInHosts = {};
    QString brandName = {};

    // The host of the base address, lower-cased, less a leading "www.".
    QString domain() const;
    QUrl startPage() const;
};

// The defaults lie on a reserved domain, so a build without settings opens
// nothing real.
FrameDesignSite defaultFrameDesignSite();
// A base address that is not https is refused (logged, defaults kept) unless
// its host is this computer itself.
FrameDesignSite readFrameDesignSite(const Preferences *preferences);
bool isLoopbackHost(const QString &host);

enum class WebUrlVerdict { blocked, site, generated, auth };

bool isSiteHost(const QString &host, const QString &siteDomain);
WebUrlVerdict classifyUrl(const std::optional<QUrl> &url, const FrameDesignSite &site);
bool isAllowedUrl(const std::optional<QUrl> &url, const FrameDesignSite &site);

// Scheme, host and file name only: signed links carry tokens in their query
// and in their path, and data: URLs can be megabytes long. An address that
// does not parse is named as such, never written out. Line breaks never
// reach the log.
QString loggableUrl(const QString &url);

} // namespace tv
