#include "app/core/local_data_cleanup.h"

#include "app/core/preferences.h"
#include "platform/app_folders.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace tv {

using namespace Qt::StringLiterals;

LocalDataFolders appLocalDataFolders()
{
    return {platform::appFolderPath(platform::AppFolder::Support),
            platform::appFolderPath(platform::AppFolder::Temporary)};
}

namespace {

// remove_all looks at every entry with symlink_status: a link, at the top
// or below, is unlinked and what it points at stays.
bool removeTree(const QString &path, QString *error)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ec);
    if (ec) {
        *error = path + u": "_s + QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

bool exists(const QString &path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path.toStdString(), ec));
}

} // namespace

Result<> clearLocalDataFiles(Preferences &prefs, const LocalDataFolders &folders)
{
    QStringList problems;
    if (!prefs.clearAll() || !prefs.flush() || !prefs.keys().isEmpty())
        problems << u"preferences: "_s + prefs.filePath();

    const auto clearFolder = [&problems](const QString &parent, const char *name, bool parentMustBePrivate) {
        if (parent.isEmpty())
            return;
        // The temporary root is only ours when it is a private folder of
        // ours; a planted link or someone else's folder there is left alone.
        if (parentMustBePrivate && exists(parent)) {
            const platform::FolderStatus status = platform::checkPrivateFolder(parent);
            if (!status.ok()) {
                problems << status.error;
                return;
            }
        }
        const QString path = QDir(parent).filePath(QLatin1StringView(name));
        QString error;
        if (!removeTree(path, &error))
            problems << error;
        else if (exists(path))
            problems << path;
    };
    clearFolder(folders.support, kCleanupCacheFolder, false);
    clearFolder(folders.temporary, kCleanupTempFolder, true);

    if (!problems.isEmpty())
        return ResultFailure(GeneralFailure(problems.join(u"; "_s)));
    return ResultSuccess();
}

} // namespace tv
