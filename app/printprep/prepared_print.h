#pragma once

// The pages of one print state, composed and waiting in their run folder.

#include <QString>
#include <QStringList>

#include <optional>

namespace tv {

struct PreparedPrint
{
    QString renderKey;
    QStringList pages; // in page order, in the run folder
    std::optional<QString> documentPath; // never set by page building
    bool landscape = false;
    double paperShortMm = 0;
    double paperLongMm = 0;
    int rows = 0;
    int columns = 0;
    // Files of this result alone, deleted with it (cells and frames made
    // outside their cache folders).
    QStringList tempFiles;
    // "WARNING: " lines the print should show (pages that lack effects).
    QStringList warnings;
    // The host's built-in composer made the pages: no colour effects.
    bool degraded = false;

    friend bool operator==(const PreparedPrint &a, const PreparedPrint &b) = default;

    // Every temporary file exists (as anything) and every page as a file.
    bool filesExist() const;
};

// Deletes the result's pages and temporary files, and the folders they lie
// in when those are inside the temporary roots, except the files listed in
// keep and the folders that hold them. Never fails.
void deletePreparedFiles(const PreparedPrint &result, const QStringList &keep = {});

// True when path lies strictly inside one of the roots. Both sides are
// compared as canonical paths, component by component; a link on the way
// is not followed, so a link that points out of a root is not inside it.
bool isUnderTempRoot(const QString &path, const QStringList &roots);

} // namespace tv
