#include "app/core/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = folder + QStringLiteral(": cannot create the folder");
        return false;
    }
    // The temporary file sits beside the target, so the rename is atomic:
    // a reader (or the next start after a crash) sees the old file or the
    // new one, never a part of either.
    QByteArray tmp = QFile::encodeName(path + QStringLiteral(".XXXXXX.tmp"));
    int fd = mkostemps(tmp.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes.constData(), size_t(bytes.size())) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    const QByteArray target = QFile::encodeName(path);
    if (ok && ::rename(tmp.constData(), target.constData()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        *error = errnoText(savedErrno);
        return false;
    }
    // The rename lives in the folder's entry; without this fsync a power
    // cut can bring back the old file after we reported success.
    const QByteArray folderNative = QFile::encodeName(folder);
    int dirFd = ::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void removeDurableWriteLeftovers(const QString &path)
{
    // A write cut short by a crash leaves its temporary file; the target
    // itself is always whole, so the leftover holds nothing worth keeping.
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    const QStringList leftovers
        = folder.entryList({info.fileName() + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers) {
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat st
        {
        };
        if (lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(native.constData());
    }
}

} // namespace tv
