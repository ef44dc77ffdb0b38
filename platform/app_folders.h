#pragma once

// The application's named folders. Support and cache follow the XDG base
// folders. Where the application writes temporary files (the system
// temporary folder and the shared public one of the Windows design) it uses
// two private per-user folders under the system temporary folder instead:
// mode 0700, refused when they are a link or someone else's, so no other
// user can plant, read or replace job files and cached cells.

#include "platform_export.h"

#include <QString>
#include <QStringList>

namespace tv::platform {

enum class AppFolder {
    Support, // preferences, presets, statistics
    Cache, // caches the app may rebuild (RAW developments, ...)
    Temporary, // tessavora-<uid> under the system temporary folder
    PublicTemporary, // TessaVora_Temp-<uid>: files the host and loomcell exchange
    Documents, // the user's XDG documents folder (uploaded designer elements)
};

struct FolderStatus
{
    QString path;
    QString error; // empty when the folder is usable
    bool ok() const { return error.isEmpty(); }
};

// Where the folder is; it may not exist yet.
PLATFORM_EXPORT QString appFolderPath(AppFolder folder);

// Creates the folder when missing. The two temporary roots are created with
// mode 0700 and refused when they are a link, not a folder, or owned by
// another user.
PLATFORM_EXPORT FolderStatus ensureAppFolder(AppFolder folder);

// Whether an existing folder is private to this user: a real folder (not a
// link), owned by us, without access for group or others. Changes nothing.
PLATFORM_EXPORT FolderStatus checkPrivateFolder(const QString &path);

// Creates a private folder (mode 0700) when it is missing, takes group and
// other access away from one of ours, and refuses one that is a link or
// someone else's.
PLATFORM_EXPORT FolderStatus ensurePrivateFolder(const QString &path);

// A fresh job folder named prefix + six random characters inside one of the
// two temporary roots (mkdtemp, so two jobs never share one).
PLATFORM_EXPORT FolderStatus makeJobFolder(AppFolder root, const QString &prefix);

// The two temporary roots, in this order: the stand-in for the system
// temporary folder, then the stand-in for the public one. Only these are
// ever trimmed by the application.
PLATFORM_EXPORT QStringList tempRoots();

// The system temporary folder itself (TMPDIR, else /tmp). Shared with every
// other program: nothing of ours is written or deleted directly in it.
PLATFORM_EXPORT QString systemTemporaryFolder();

} // namespace tv::platform
