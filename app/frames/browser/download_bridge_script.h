#pragma once

// The page side of the download bridge: it keeps object URLs readable for
// two minutes after the page revokes them and hands download clicks to the
// application instead of to the engine.

#include <QString>

namespace tv {

inline constexpr const char *kDownloadScriptGroup = "tessavora-downloads";
inline constexpr const char *kDownloadRequestHandler = "tessavoraDownloadRequest";
inline constexpr const char *kBlobResultHandler = "tessavoraBlobResult";

// Runs only in documents of the site (siteDomain and its subdomains).
QString downloadBridgeScript(const QString &siteDomain);

// The script that reads one object URL back and answers with its id.
QString blobReadScript(const QString &url, quint64 id);

} // namespace tv
