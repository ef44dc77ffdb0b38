/*
 * Maps each kind of application folder to a path and creates it on request. Ordinary folders come
 * from QStandardPaths and are made with mkpath, while the two temporary roots go through
 * ensurePrivateFolder, which checks type, owner and mode. makeJobFolder builds on that check, so a
 * job folder is made only after its root has passed. Failures travel as text in FolderStatus, not
 * as exceptions.
 */
#include "app_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tv::platform {

namespace {

QString uidSuffix()
{
    // The effective uid, the same one the ownership checks below compare with, so the name and the
    // expected owner agree.
    return QString::number(geteuid());
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString systemTemporaryFolder()
{
    return QDir::tempPath();
}

QString appFolderPath(AppFolder folder)
{
    switch (folder) {
    case AppFolder::Support:
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    case AppFolder::Cache:
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    case AppFolder::Temporary:
        return systemTemporaryFolder() + QStringLiteral("/tessavora-") + uidSuffix();
    case AppFolder::PublicTemporary:
        return systemTemporaryFolder() + QStringLiteral("/TessaVora_Temp-") + uidSuffix();
    case AppFolder::Documents:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    // Reached only by a value outside the enum; ensureAppFolder turns an empty path into an error.
    return {};
}

FolderStatus checkPrivateFolder(const QString &path)
{
    FolderStatus status {path, {}};
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat: a link planted at our name must be refused, not followed.
    if (lstat(native.constData(), &st) != 0) {
        status.error = path + QStringLiteral(": ") + errnoText(errno);
        return status;
    }
    if (S_ISLNK(st.st_mode))
        status.error = path + QStringLiteral(" is a link, not a private folder");
    else if (!S_ISDIR(st.st_mode))
        status.error = path + QStringLiteral(" is not a folder");
    else if (st.st_uid != geteuid())
        status.error = path + QStringLiteral(" belongs to another user");
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        status.error = path + QStringLiteral(" is open to other users");
    return status;
}

FolderStatus ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure yet: whatever already holds the name is judged by the check that
    // follows.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {path, path + QStringLiteral(": ") + errnoText(errno)};
    FolderStatus status = checkPrivateFolder(path);
    if (status.ok())
        return status;
    // A folder of ours with a loose mode (an older build, a umask) is
    // tightened; a link or someone else's folder stays refused.
    struct stat st
    {
    };
    if (lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
        // The folder is checked again after the change, so the caller gets its state as found and
        // not as assumed. If chmod fails, the first refusal is returned.
        if (chmod(native.constData(), 0700) == 0)
            return checkPrivateFolder(path);
    }
    return status;
}

FolderStatus ensureAppFolder(AppFolder folder)
{
    const QString path = appFolderPath(folder);
    if (folder == AppFolder::Temporary || folder == AppFolder::PublicTemporary)
        return ensurePrivateFolder(path);
    if (path.isEmpty())
        return {path, QStringLiteral("no folder is known for this kind")};
    if (!QDir().mkpath(path))
        return {path, path + QStringLiteral(": cannot create the folder")};
    return {path, {}};
}

FolderStatus makeJobFolder(AppFolder root, const QString &prefix)
{
    if (root != AppFolder::Temporary && root != AppFolder::PublicTemporary)
        return {{}, QStringLiteral("job folders live only in the temporary roots")};
    FolderStatus rootStatus = ensureAppFolder(root);
    if (!rootStatus.ok())
        return rootStatus;
    // mkdtemp needs the six X at the very end and overwrites them in this buffer, which is why the
    // finished name is read back from templ.
    QByteArray templ = QFile::encodeName(rootStatus.path + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!mkdtemp(templ.data()))
        return {{}, rootStatus.path + QStringLiteral(": ") + errnoText(errno)};
    return {QFile::decodeName(templ), {}};
}

QStringList tempRoots()
{
    return {appFolderPath(AppFolder::Temporary), appFolderPath(AppFolder::PublicTemporary)};
}

} // namespace tv::platform
