#pragma once

// A whole file written so that a crash or a power cut leaves the old file or
// the new one, never a part of either: a temporary file of a unique name
// beside the target, flushed to disk, renamed over it, and the folder's
// entry flushed too. Two writers of the same target never share a
// temporary file.

#include <QByteArray>
#include <QString>

namespace tv {

// Creates the missing folders. False with the reason in *error; the target
// is then as it was and no temporary file is left.
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error);

// Removes the temporary files such writes of path left when they were cut
// short (plain files only; a link is left alone).
void removeDurableWriteLeftovers(const QString &path);

} // namespace tv
