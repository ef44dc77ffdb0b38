#include "app/photos/capture_time.h"

#include "platform/codecs/image_metadata.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <sys/stat.h>

#include <ctime>

namespace tv {

QDateTime captureTimeFromMillis(qint64 wallMillis)
{
    return QDateTime::fromMSecsSinceEpoch(wallMillis, QTimeZone::utc());
}

qint64 captureTimeMillis(const QDateTime &captureTime)
{
    return captureTime.toMSecsSinceEpoch();
}

QDateTime captureTimeFromInstant(qint64 epochMillis)
{
    // localtime_r rather than Qt's local-time conversion: it is the same
    // rule the C library gives every thread, without Qt's time-zone cache.
    const time_t seconds = time_t(epochMillis >= 0 ? epochMillis / 1000 : (epochMillis - 999) / 1000);
    const qint64 fraction = epochMillis - qint64(seconds) * 1000;
    struct tm local
    {
    };
    if (!localtime_r(&seconds, &local))
        return captureTimeFromMillis(epochMillis);
    const qint64 wallSeconds = qint64(timegm(&local));
    return captureTimeFromMillis(wallSeconds * 1000 + fraction);
}

std::optional<QDateTime> parseExifCaptureText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // One per call: the pattern compiles lazily, and workers read dates at
    // the same time.
    const QRegularExpression exifPattern(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = exifPattern.match(trimmed);
    if (match.hasMatch()) {
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, QTimeZone::utc());
    }
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!iso.isValid())
        return std::nullopt;
    // Without a zone the text is itself wall time; with one it names an
    // instant.
    if (iso.timeSpec() == Qt::LocalTime)
        return QDateTime(iso.date(), iso.time(), QTimeZone::utc());
    return captureTimeFromInstant(iso.toMSecsSinceEpoch());
}

std::optional<QDateTime> exifCaptureTime(const std::string &path)
{
    const auto meta = codecs::readImageMetadata(path);
    if (!meta)
        return std::nullopt;
    if (meta->captureDate.empty())
        return std::nullopt;
    return parseExifCaptureText(QString::fromStdString(meta->captureDate));
}

std::optional<QDateTime> fileModificationCaptureTime(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    const qint64 millis = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return captureTimeFromInstant(millis);
}

} // namespace tv
