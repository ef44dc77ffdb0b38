#pragma once

// What the download bridge decides without a browser: the file name it
// proposes and the bytes of a data: URL.

#include "app/core/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tv {

// No download is held in memory beyond this; blob and data payloads are
// measured against it before they are decoded.
inline constexpr qint64 kDownloadSizeCap = 256LL * 1024 * 1024;

// A plain file name: no path parts, no control characters, no leading dots,
// at most 255 bytes of UTF-8. Empty when nothing is left.
QString plainFileName(const QString &name);

// The suggested name, else the last path segment of a server URL when it
// holds a dot, else "brevanta." and the MIME subtype ("png" without one);
// always reduced to a plain file name.
QString downloadFileName(const QString &url, const std::optional<QString> &suggestedName,
                         const std::optional<QString> &mimeType);

// Empty bytes when the text has no comma (nothing to save); a failure for
// invalid Base64 and for a payload above the cap.
[[nodiscard]] Result<QByteArray> decodeDataUrl(const QString &dataUrl, qint64 cap = kDownloadSizeCap);

} // namespace tv
