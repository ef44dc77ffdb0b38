#pragma once

// The two maintenance actions of the settings screen: exporting the support
// report to a folder the user picks, and clearing the local data after a
// question. Each tells its outcome in a snack bar, and only while the page
// that started it is still on screen; the work itself always finishes.

#include "app/core/local_data_cleanup.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>

class QWidget;

namespace tv {

class Preferences;

struct MaintenanceLinks
{
    Preferences *prefs = nullptr;
    LocalDataFolders folders = appLocalDataFolders();
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The folder picker is the host's; when it is cancelled, or there is none,
// the report goes to HOME's Desktop folder, else HOME. Only without HOME
// does a cancel write nothing.
QCoro::Task<> exportDiagnosticsReport(QWidget *context, MaintenanceLinks links);

QCoro::Task<> clearLocalData(QWidget *context, MaintenanceLinks links);

// HOME's Desktop folder when it exists, else HOME; empty without HOME.
QString fallbackReportFolder();

} // namespace tv
