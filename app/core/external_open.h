#pragma once

// Opening things outside the application: a folder (or a file shown
// selected in its folder) in the desktop's file manager, and a link in the
// application registered for it. A folder that nothing on this computer can
// open is said on the window in use, naming the folder; links' failures
// are the callers' to show.

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tv {

// The two argument shapes callers give: {folder} opens the folder;
// {"/select," + file} opens the file's folder with the file selected.
struct FolderOpenRequest
{
    enum class Kind { showFolder, showItem };
    Kind kind = Kind::showFolder;
    QString path;
};
std::optional<FolderOpenRequest> folderOpenRequest(const QStringList &arguments);

// Completes when the file manager has taken the request (or the fallback
// opener has ended), true when one of them opened it. Paths travel as file
// URLs, never as command-line options.
QCoro::Task<bool> openFolderInExplorer(QStringList arguments);

// True when the platform's URL launcher reports success.
bool openExternalUrl(const QUrl &url);

} // namespace tv
