#pragma once

// The fonts installed on the machine, for captions and designer texts. One
// scan per run finds the TrueType and OpenType files and names each by its
// file name ("Open_Sans-Bold.ttf" is "Open Sans Bold"); that name is what
// the pickers show and what a caption stores. A file is read and handed to
// Qt only when a text first needs it.
//
// Qt registers a font under the family written inside the file, never under
// a name of ours, so the service keeps, per loaded name, the family and
// style Qt knows the file by: font() gives the QFont that draws with that
// very file.

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tv {

// The folders scanned, in order: the system's, the local administrator's,
// the user's ($XDG_DATA_HOME/fonts, by default ~/.local/share/fonts) and
// the old ~/.fonts.
QStringList systemFontDirectories();

// The family name a font file gives: the file name without its extension,
// "_" and "-" as spaces, white space trimmed and runs of it made one.
// Empty for a file that is not .ttf or .otf (in any case).
QString fontFamilyFromFileName(const QString &fileName);

class SystemFontsService : public QObject
{
    Q_OBJECT

public:
    explicit SystemFontsService(QStringList directories = systemFontDirectories(), QObject *parent = nullptr);

    // Every found family, sorted without regard to case. The first call
    // starts the scan and alone decides the exclusions (names compared
    // without case); later calls wait for the same scan.
    QCoro::Task<QStringList> listFamilies(QSet<QString> exclude = {});
    // True when the family is registered with Qt, now or before. False for
    // a family that was not found (no log line) or a file that does not
    // load (one log line each time; a later call tries again).
    QCoro::Task<bool> ensureLoaded(QString family);

    QStringList sortedFamilies() const;
    bool isLoaded(const QString &family) const { return m_loaded.contains(family); }
    // A font of the loaded family at the given pixel size; the application
    // font for a family that is not loaded.
    QFont font(const QString &family, int pixelSize) const;

signals:
    void scanFinished();

private:
    struct LoadedFace
    {
        QString family;
        QString style;
    };

    QStringList m_directories;
    // Insertion order of m_families, which the first file of a name wins.
    QList<QPair<QString, QString>> m_families;
    QHash<QString, QString> m_pathOf;
    QHash<QString, LoadedFace> m_loaded;
    enum class Scan { notStarted, running, finished } m_scan = Scan::notStarted;
};

} // namespace tv
