#pragma once

// The support report the settings screen exports: a short plain-text file
// about the installation (versions, system, the app's own two folders with
// their sizes, how many preference keys exist). It holds fixed lines only:
// no preference value, setting or environment variable ever goes in, since
// later modules keep account data and keys in the preferences.

#include "app/core/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tv {

class Preferences;

inline constexpr const char *kAppEditionVersion = "4.0 Ostra Edition";

// Bytes of all regular files below the folder, counted on a worker thread;
// links are neither followed nor counted. 0 when the folder is missing or
// cannot be listed.
QCoro::Task<qint64> directorySizeBytes(QString folder);
// The same count on the calling thread.
qint64 directorySizeBytesNow(const QString &folder);

// Two decimals and the largest unit up to GB under which the value stays
// at least 1 (1536 -> "1.50 KB", 5 TiB -> "5120.00 GB").
QString formatByteSize(qint64 bytes);

struct DiagnosticsFacts
{
    QDateTime now; // local time of the export
    QString buildVersion; // "4.0.0"
    QString buildNumber; // "0"
    QString osVersion;
    std::optional<QString> supportDir; // none when it cannot be found
    qint64 supportBytes = 0;
    std::optional<QString> tempDir;
    qint64 tempBytes = 0;
    int preferenceKeys = 0;
};

// What the running app reports: its package version, the system, the
// support folder and the private temporary root with their sizes, and the
// preference key count (0 without a store).
QCoro::Task<DiagnosticsFacts> gatherDiagnosticsFacts(const Preferences *prefs, QDateTime now);

// The report's lines, in order, without line breaks.
QStringList diagnosticsReportLines(const DiagnosticsFacts &facts);

// "tessavora_diagnostics_YYYYMMDD_HHMM.txt" for the local time given.
QString diagnosticsFileName(const QDateTime &localTime);

// Writes the lines (each ended by a line break, UTF-8) into the folder under
// the file name, replacing a file of that name, flushed to disk before it
// takes the name. The full path, or a failure with the system's reason.
Result<QString> writeDiagnosticsReport(const QString &folder, const QString &fileName, const QStringList &lines);

} // namespace tv
