#pragma once

// What an import takes: the file kinds it reads, how dropped files are told
// apart (photos, frame files, files it skips), and the folder the picker
// opens in.

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tv {

class Preferences;

// The 29 extensions, lower case, without the dot: the eight image kinds,
// then the RAW kinds.
const QStringList &importExtensions();
// The text after the last "." of the path, in lower case (the whole path
// when it has no ".").
QString importExtensionOf(const QString &path);
bool isImportablePath(const QString &path);

struct DroppedFiles
{
    QStringList photos; // in drop order
    QStringList frames; // in drop order
    int skipped = 0; // not of an import kind
};

// Frame files are PNGs with transparency, and files whose name says
// "frame" (in either language); everything else of an import kind is a
// photo.
QCoro::Task<DroppedFiles> classifyDroppedFiles(QStringList paths);

inline constexpr const char *kLastImportDirKey = "last_import_dir";
// Empty when none is stored (or the store is unavailable).
QString loadLastImportDir(Preferences *prefs = nullptr);
// The folder of the first picked file; false when the store refused it.
bool saveLastImportDir(const QString &folder, Preferences *prefs = nullptr);

} // namespace tv
