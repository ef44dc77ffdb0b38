#pragma once

// The pictures that travel to and from the AI web API: the photo reduced for
// upload, the size of an encoded picture, and the check that what came back
// is a picture at all.

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tv {

// Longer side of an uploaded photo.
inline constexpr int kAiUploadLongSide = 1600;
// A downloaded picture larger than this is refused while it is read.
inline constexpr qint64 kAiDownloadCap = 64ll * 1024 * 1024;

// The photo as a JPEG of quality 90, at most 1600 pixels on its longer side
// (never enlarged), decoded at that size; none (and a log line) when it
// cannot be read. The work runs on a worker.
QCoro::Task<std::optional<QByteArray>> prepareUpload(QString photoPath);
// The same, run on the calling thread.
std::optional<QByteArray> prepareUploadNow(const QString &photoPath, QString *error);

// Width and height from the header, upright; an empty size when unreadable.
QSizeF imageSizeOf(const QByteArray &bytes);
QSizeF imageSizeOfFile(const QString &path);

// RFC 4648 Base64, with or without padding; none when it is not Base64.
std::optional<QByteArray> decodeBase64(const QByteArray &text);

// True when the bytes are a picture of a known format within the size cap
// and they decode; why not in *error.
bool isDecodableImage(const QByteArray &bytes, QString *error);

} // namespace tv
