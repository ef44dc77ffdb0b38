/*
 * Writes bytes to a file alone in a newly made job folder and returns both paths, so that whoever
 * holds the result can later clear them together.
 */
#include "app/ai/ondevice/job_folder.h"

#include "platform/app_folders.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace tv {

void JobFile::remove() const
{
    if (QFile::remove(path))
        QDir().rmdir(folder);
}

QString safeFileStem(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
            out.append(c);
    }
    return out.isEmpty() ? u"photo"_s : out.left(120);
}

std::optional<JobFile> writeJobFile(const QString &folderPrefix, const QString &stem, const QString &suffix,
                                    const QByteArray &bytes)
{
    const platform::FolderStatus folder = platform::makeJobFolder(platform::AppFolder::Temporary, folderPrefix);
    if (!folder.ok())
        return std::nullopt;
    // Only the stem is reduced and cut to 120 characters; the suffix, such as an extension with
    // its dot, goes on as given.
    JobFile job {folder.path, folder.path + u'/' + safeFileStem(stem) + suffix};
    QFile file(job.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        job.remove();
        // remove() drops the folder only after deleting a file, so when the open itself failed the
        // empty folder has to go here.
        QDir().rmdir(job.folder);
        return std::nullopt;
    }
    return job;
}

} // namespace tv
