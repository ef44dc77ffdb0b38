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

// Reading an object URL back, one step per script, each answering with the
// read's id: open it (the answer is its size in bytes, or null), read the
// bytes from start up to end (a data: URL, or null), and let it go.
QString blobOpenScript(const QString &url, quint64 id);
QString blobPartScript(quint64 id, qint64 start, qint64 end);
QString blobCloseScript(quint64 id);

} // namespace tv
