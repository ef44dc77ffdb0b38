#pragma once

// Identifies one version of a file, for caches keyed by path: a file
// replaced in place under the same name gets a new stamp, also a copy that
// keeps the modification time (its inode or change time differs).

#include <QString>

#include <cstdint>

namespace tv {

struct FileStamp
{
    bool exists = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t inode = 0;
    int64_t ctimeNs = 0;

    friend bool operator==(const FileStamp &a, const FileStamp &b) = default;

    static FileStamp of(const QString &path);
    QString text() const;
};

} // namespace tv
