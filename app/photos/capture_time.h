#pragma once

// Capture times. A camera's clock has no time zone, so a capture time is the
// wall-clock fields the camera wrote, held everywhere (host and app) as if
// they were UTC: a QDateTime in UTC whose fields are those wall fields, and
// milliseconds since the epoch of the same fields read as UTC. A real
// instant, such as a file's modification time, joins them as the wall
// fields of the local zone at that instant. Every function here is safe on
// any thread.

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

namespace tv {

QDateTime captureTimeFromMillis(qint64 wallMillis);
qint64 captureTimeMillis(const QDateTime &captureTime);

// The local wall fields of an instant, as a capture time.
QDateTime captureTimeFromInstant(qint64 epochMillis);

// "YYYY:MM:DD HH:MM:SS" with an optional fraction (dropped), else an ISO
// 8601 date and time; none for an empty or unreadable text.
std::optional<QDateTime> parseExifCaptureText(const QString &text);

// The EXIF capture date of the file: the first of DateTimeOriginal, the
// image's DateTime and DateTimeDigitized that it has; none when it has none,
// or when the first it has is empty or does not read as a date.
std::optional<QDateTime> exifCaptureTime(const std::string &path);

// The file's modification time as a capture time; none when it cannot be
// read.
std::optional<QDateTime> fileModificationCaptureTime(const std::string &path);

} // namespace tv
