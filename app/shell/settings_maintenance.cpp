/*
 * Runs two jobs as coroutines: writing a diagnostics report to a folder and removing local data
 * after a question. Both wrap the plain widget pointer in a QPointer before their first wait, then
 * use it to choose a dialog parent and to decide whether a message can be shown.
 */
#include "app/shell/settings_maintenance.h"

#include "app/core/diagnostics_report.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/core/snack_bar.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

void tell(const QPointer<QWidget> &context, const QString &text, SnackStyle style = SnackStyle::normal)
{
    if (context)
        showAppSnackBar(context, text, style);
}

// With the page gone, a dialog hangs on the host container's window, or has no parent when there
// is no container.
QWidget *dialogParent(const QPointer<QWidget> &context)
{
    if (context)
        return context->window();
    return hostLink().container ? hostLink().container->window() : nullptr;
}

} // namespace

QString fallbackReportFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    // QDir would take an empty path as the current directory, so a missing HOME has to end here.
    if (home.isEmpty())
        return {};
    const QString desktop = QDir(home).filePath(u"Desktop"_s);
    // isDir is false for a missing path and for a plain file, so both give the home folder.
    return QFileInfo(desktop).isDir() ? desktop : home;
}

// links comes by value, so the coroutine keeps its own copy across the waits.
QCoro::Task<> exportDiagnosticsReport(QWidget *contextWidget, MaintenanceLinks links)
{
    const QPointer<QWidget> context(contextWidget);
    // Read once, so the facts and the file name carry the same time.
    const QDateTime now = links.now();
    const DiagnosticsFacts facts = co_await gatherDiagnosticsFacts(links.prefs, now);
    const QStringList lines = diagnosticsReportLines(facts);

    // A cancelled (or missing) picker still leaves the report where a
    // photographer finds it: on the desktop, else in the home folder.
    QString folder;
    if (platform::FilePicker *picker = hostLink().plugins ? hostLink().plugins->filePicker() : nullptr) {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"בחר תיקייה לשמירת דוח דיאגנוסטיקה"_s);
        folder = picker->pickFolder(dialogParent(context), options);
    }
    if (folder.isEmpty())
        folder = fallbackReportFolder();
    if (folder.isEmpty()) {
        tell(context, tv::tr(u"נבחר לבטל ייצוא דיאגנוסטיקה"_s));
        co_return;
    }
    const Result<QString> written = writeDiagnosticsReport(folder, diagnosticsFileName(now), lines);
    if (written.isSuccess())
        tell(context, tv::tr(u"דוח נשמר: {0}"_s, {pathRun(written.value())}));
    else
        tell(context, tv::tr(u"שגיאה ביצוא דיאגנוסטיקה: {0}"_s, {written.failure().message}), SnackStyle::error);
}

QCoro::Task<> clearLocalData(QWidget *contextWidget, MaintenanceLinks links)
{
    const QPointer<QWidget> context(contextWidget);
    // The question comes before anything is removed, and a refusal ends the coroutine without a
    // message.
    const bool confirmed = co_await showConfirmDialog(
        dialogParent(context), tv::tr(u"ניקוי נתונים מקומיים"_s),
        tv::tr(u"הפעולה תנקה קאש, קבצים זמניים והעדפות. ייתכן ותידרש פתיחה מחדש של האפליקציה. להמשיך?"_s),
        tv::tr(u"ביטול"_s), tv::tr(u"נקה"_s), true);
    if (!confirmed)
        co_return;
    // What could not be removed stays until the next attempt; the user is
    // told to restart either way, and the log keeps what stayed.
    if (links.prefs)
        logIfFailed(clearLocalDataFiles(*links.prefs, links.folders));
    tell(context, tv::tr(u"הניקוי הושלם. מומלץ לסגור ולפתוח מחדש את האפליקציה."_s));
}

} // namespace tv
