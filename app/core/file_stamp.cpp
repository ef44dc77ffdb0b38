/*
 * Reads a file's identifying metadata with one stat call and turns it into comparable fields or a
 * text key.
 */
#include "app/core/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace tv {

using namespace Qt::StringLiterals;

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat st;
    // Any stat failure, not just a missing file, gives the default stamp, so such stamps compare
    // equal.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = st.st_ino;
    stamp.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

QString FileStamp::text() const
{
    if (!exists)
        return u"missing"_s;
    // The dots keep neighbouring numbers apart: sizes and times 1, 23 and 12, 3 would otherwise
    // both read "123".
    return QString::number(size) + u'.' + QString::number(mtimeNs) + u'.' + QString::number(inode) + u'.'
        + QString::number(ctimeNs);
}

} // namespace tv
