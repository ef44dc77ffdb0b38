#pragma once

// Files the on-device work hands to others (the photo for the face
// detector, a finished composite): each in a fresh private job folder of
// the app's temporary root, never in the shared temporary folder, created
// exclusively under a name reduced to [A-Za-z0-9_-], so no other user can
// plant a link where it is written.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tv {

struct JobFile
{
    QString folder;
    QString path;

    // Deletes the file and then its folder, when that is empty.
    void remove() const;
};

// The name with every character outside [A-Za-z0-9_-] left out ("photo"
// when nothing is left).
QString safeFileStem(const QString &name);

// folderPrefix + random characters as the folder, stem (made safe) +
// suffix as the file; nullopt when the folder or the file cannot be made.
std::optional<JobFile> writeJobFile(const QString &folderPrefix, const QString &stem, const QString &suffix,
                                    const QByteArray &bytes);

} // namespace tv
