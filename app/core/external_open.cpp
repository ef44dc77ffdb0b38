/*
 * Turns a caller's argument list into a folder or file request and has the desktop open it.
 * folderOpenRequest only parses and looks at the disk; openFolderInExplorer then awaits two routes
 * in turn, a D-Bus call and, when that has no connection or answers with an error, xdg-open.
 * Malformed arguments end in false without a message, while two failed routes also show a snack
 * bar. openExternalUrl is independent of both and goes through the host's plug-ins, so links open
 * only after setHostLink has supplied them.
 */
#include "app/core/external_open.h"

#include "app/core/host_link.h"
#include "app/core/snack_bar.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace tv {

using namespace Qt::StringLiterals;

std::optional<FolderOpenRequest> folderOpenRequest(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.front().isEmpty())
        return std::nullopt;
    const QString &arg = arguments.front();
    const QString select = QStringLiteral("/select,");
    if (!arg.startsWith(select))
        return FolderOpenRequest {FolderOpenRequest::Kind::showFolder, arg};
    // The prefix is 8 characters long, so "/select,/home/u/a.txt" leaves "/home/u/a.txt";
    // "/select," alone leaves nothing and is refused.
    const QString file = arg.mid(select.size());
    if (file.isEmpty())
        return std::nullopt;
    // A file that is gone can no longer be selected; its folder still opens.
    if (!QFileInfo::exists(file))
        return FolderOpenRequest {FolderOpenRequest::Kind::showFolder, QFileInfo(file).absolutePath()};
    return FolderOpenRequest {FolderOpenRequest::Kind::showItem, file};
}

QCoro::Task<bool> openFolderInExplorer(QStringList arguments)
{
    const auto request = folderOpenRequest(arguments);
    if (!request)
        co_return false;
    const QString uri = QUrl::fromLocalFile(request->path).toString(QUrl::FullyEncoded);

    // The desktop's file manager interface selects files; xdg-open can only
    // open folders, so it is the fallback.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        request->kind == FolderOpenRequest::Kind::showItem ? QStringLiteral("ShowItems")
                                                           : QStringLiteral("ShowFolders"));
    // Both methods take the same two arguments, a list of URIs and a startup id, so one call fits
    // either kind. The id is left empty.
    call << QStringList {uri} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The reply is awaited without blocking the event loop. No answer within 5000 ms counts as
        // an error, like a missing service, and leads on to xdg-open.
        auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        if (!watcher->isError())
            co_return true;
    }
    // For a file the fallback gets the parent folder, since handing xdg-open the file itself would
    // open its contents in some application.
    const QString folder
        = request->kind == FolderOpenRequest::Kind::showItem ? QFileInfo(request->path).absolutePath() : request->path;
    QProcess opener;
    // Named: GCC 12 mishandles braced temporaries inside co_await.
    const QStringList openerArguments {QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)};
    // A program that is not there would never report its start.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    bool opened = false;
    if (!program.isEmpty()) {
        co_await qCoro(opener).start(program, openerArguments);
        if (opener.state() != QProcess::NotRunning)
            co_await qCoro(opener).waitForFinished();
        // xdg-open that finds no file manager ends with an error code.
        opened = opener.error() == QProcess::UnknownError && opener.exitStatus() == QProcess::NormalExit
            && opener.exitCode() == 0;
    }
    if (!opened) {
        showAppSnackBar(QApplication::activeWindow(),
                        tv::tr(u"אין במחשב הזה מנהל קבצים שיפתח את התיקייה. היא נמצאת ב: {0}"_s, {pathRun(folder)}),
                        SnackStyle::notice);
    }
    co_return opened;
}

bool openExternalUrl(const QUrl &url)
{
    auto *plugins = hostLink().plugins;
    // A missing registry or launcher gives false, the same answer as an invalid URL or a failed
    // launch.
    auto *launcher = plugins ? plugins->urlLauncher() : nullptr;
    return launcher && url.isValid() && launcher->openExternal(url);
}

} // namespace tv
