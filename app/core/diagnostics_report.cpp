/*
 * Collects facts about the installation, turns them into text lines and writes those to a file.
 * The three steps are separate: gatherDiagnosticsFacts does the waiting and the system queries,
 * diagnosticsReportLines only formats the struct it is given, and writeDiagnosticsReport puts
 * ready lines on disk on the calling thread. Folder sizes are counted on a worker through
 * directorySizeBytes, and a count that fails shows up as 0, not as an error.
 */
#include "app/core/diagnostics_report.h"

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QSysInfo>

#include <filesystem>
#include <system_error>

namespace tv {

using namespace Qt::StringLiterals;

qint64 directorySizeBytesNow(const QString &folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder.toStdString());
    // symlink_status looks at the path itself, so a root that is a link to a folder gives 0, as a
    // missing one does.
    if (folder.isEmpty() || !fs::is_directory(fs::symlink_status(root, ec)))
        return 0;
    qint64 total = 0;
    // The iterator does not descend into linked folders by default; a link
    // to a file is skipped too, so a link to a big folder elsewhere adds
    // nothing.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec)
        return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return 0;
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return 0;
        if (fs::is_regular_file(status)) {
            const auto size = it->file_size(ec);
            if (ec)
                return 0;
            total += static_cast<qint64>(size);
        }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it runs; the error is caught here, so a partial sum is never returned.
    return ec ? 0 : total;
}

QCoro::Task<qint64> directorySizeBytes(QString folder)
{
    auto count = [folder] { return directorySizeBytesNow(folder); };
    const Result<qint64> size = co_await runInWorker(count);
    co_return size.isSuccess() ? size.value() : 0;
}

QString formatByteSize(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The bound on unit keeps the index inside the table, so larger values stay in GB. 1048576 is
    // divided twice and gives "1.00 MB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 2) + u' ' + QLatin1StringView(units[unit]);
}

namespace {

std::optional<QString> existingFolder(platform::AppFolder which)
{
    const QString path = platform::appFolderPath(which);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

// prefs is read only after the folder counts have been awaited, one after the other, so the store
// must stay alive until the task ends.
QCoro::Task<DiagnosticsFacts> gatherDiagnosticsFacts(const Preferences *prefs, QDateTime now)
{
    DiagnosticsFacts facts;
    facts.now = now;
    // The package version is "version+build".
    const QString version = QCoreApplication::applicationVersion();
    // "4.0.0+12" splits into "4.0.0" and "12"; without a plus sign the whole text is the version
    // and the build number is "0".
    const qsizetype plus = version.indexOf(u'+');
    facts.buildVersion = plus < 0 ? version : version.left(plus);
    facts.buildNumber = plus < 0 ? u"0"_s : version.mid(plus + 1);
    facts.osVersion = QSysInfo::prettyProductName() + u" ("_s + QSysInfo::kernelVersion() + u')';
    facts.supportDir = existingFolder(platform::AppFolder::Support);
    facts.tempDir = existingFolder(platform::AppFolder::Temporary);
    if (facts.supportDir)
        facts.supportBytes = co_await directorySizeBytes(*facts.supportDir);
    if (facts.tempDir)
        facts.tempBytes = co_await directorySizeBytes(*facts.tempDir);
    facts.preferenceKeys = prefs ? static_cast<int>(prefs->keys().size()) : 0;
    co_return facts;
}

QStringList diagnosticsReportLines(const DiagnosticsFacts &f)
{
    // A folder that was not found prints as "null", and its size line as "0.00 B".
    const auto folder = [](const std::optional<QString> &dir) { return dir ? *dir : u"null"_s; };
    return {
        u"=== Tessavora Diagnostics ==="_s,
        u"Timestamp: "_s + f.now.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s),
        QString(),
        u"App:"_s,
        u"  AppConstants.version: "_s + QLatin1StringView(kAppEditionVersion),
        u"  Package version: "_s + f.buildVersion + u" (build "_s + f.buildNumber + u')',
        QString(),
        u"Platform:"_s,
        u"  OS: linux"_s,
        u"  OS Version: "_s + f.osVersion,
        QString(),
        u"Storage:"_s,
        u"  Support dir: "_s + folder(f.supportDir),
        u"  Support size: "_s + formatByteSize(f.supportDir ? f.supportBytes : 0),
        u"  Temp dir: "_s + folder(f.tempDir),
        u"  Temp size: "_s + formatByteSize(f.tempDir ? f.tempBytes : 0),
        u"  Preference keys: "_s + QString::number(f.preferenceKeys),
        QString(),
        u"Notes:"_s,
        tv::tr(u"  קובץ זה נועד לסייע בדיאגנוסטיקה אצל הלקוח."_s),
    };
}

// The name goes down to the minute, so two exports to one folder within the same minute share it
// and the second replaces the first.
QString diagnosticsFileName(const QDateTime &localTime)
{
    return u"tessavora_diagnostics_"_s + localTime.toString(u"yyyyMMdd_HHmm"_s) + u".txt"_s;
}

Result<QString> writeDiagnosticsReport(const QString &folder, const QString &fileName, const QStringList &lines)
{
    const QString path = QDir(folder).filePath(fileName);
    QSaveFile file(path);
    // A folder we may not write into: the save file cannot even make its
    // temporary file, and it must not fall back to writing in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return ResultFailure(GeneralFailure(file.errorString()));
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    // The order matters: a short write skips commit, and a QSaveFile destroyed uncommitted drops
    // its temporary file and leaves an existing target as it was.
    if (file.write(text) != text.size() || !file.commit())
        return ResultFailure(GeneralFailure(file.errorString()));
    return ResultSuccess(path);
}

} // namespace tv
