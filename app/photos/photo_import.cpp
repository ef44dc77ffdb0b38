#include "app/photos/photo_import.h"

namespace tv {

const QStringList &importExtensions()
{
    static const QStringList extensions;
    return extensions;
}

QString importExtensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

bool isImportablePath(const QString &path)
{
    return importExtensions().contains(importExtensionOf(path));
}

QCoro::Task<DroppedFiles> classifyDroppedFiles(QStringList)
{
    co_return DroppedFiles{};
}

QString loadLastImportDir(Preferences *)
{
    return {};
}

bool saveLastImportDir(const QString &, Preferences *)
{
    return false;
}

} // namespace tv
