/*
 * Checks that the files of a prepared print are still there, and deletes them when they are no
 * longer wanted. Deletion takes the files one by one and gathers their folders in a set, which is
 * removed last. A folder qualifies only when it lies strictly inside a temporary root, judged on
 * paths with the links in their parent folders resolved. File system errors arrive as codes, so a
 * step that fails is passed over.
 */
#include "app/printprep/prepared_print.h"

#include "platform/app_folders.h"

#include <QFileInfo>

#include <filesystem>
#include <set>

namespace tv {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString &path)
{
    return fs::path(path.toStdString());
}

// The path made absolute and cleaned of "." and "..", with links resolved
// in its parent folders but not in its last component.
std::optional<fs::path> canonicalKeepingLast(const fs::path &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return std::nullopt;
    absolute = absolute.lexically_normal();
    // A trailing slash leaves an empty last component: "/tmp/run/" is cut to "/tmp/run", so that
    // "run" is the part kept unresolved.
    if (absolute.filename().empty())
        absolute = absolute.parent_path();
    // The weak form accepts folders that do not exist, so a path can be compared after its folder
    // has gone.
    fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    if (error)
        return std::nullopt;
    return parent / absolute.filename();
}

} // namespace

// True as well for a result that lists no files; documentPath is not looked at.
bool PreparedPrint::filesExist() const
{
    for (const QString &path : tempFiles) {
        if (!QFileInfo::exists(path))
            return false;
    }
    for (const QString &path : pages) {
        if (!QFileInfo(path).isFile())
            return false;
    }
    return true;
}

bool isUnderTempRoot(const QString &path, const QStringList &roots)
{
    const std::optional<fs::path> target = canonicalKeepingLast(toPath(path));
    if (!target)
        return false;
    for (const QString &rootText : roots) {
        if (rootText.isEmpty())
            continue;
        std::error_code error;
        const fs::path root = fs::weakly_canonical(toPath(rootText), error);
        if (error)
            continue;
        // Whole components are compared, not text. With the root "/tmp", "/tmp/run1/a.jpg" matches
        // and has "run1" left over, so it is inside; "/tmpx/a.jpg" differs at "tmpx"; "/tmp"
        // itself has nothing left over and is not inside.
        auto t = target->begin();
        auto r = root.begin();
        for (; r != root.end() && !r->empty(); ++r, ++t) {
            if (t == target->end() || *t != *r)
                break;
        }
        if (r != root.end() && !r->empty())
            continue;
        // Strictly inside: at least one component more than the root.
        if (t != target->end() && !t->empty())
            return true;
    }
    return false;
}

void deletePreparedFiles(const PreparedPrint &result, const QStringList &keep)
{
    const QStringList roots = platform::tempRoots();
    // A folder that holds a kept file must stay, since removing it would take the kept file with
    // it.
    std::set<QString> keptFolders;
    for (const QString &path : keep)
        keptFolders.insert(QFileInfo(path).absolutePath());
    std::set<fs::path> folders;
    QStringList paths = result.pages;
    paths += result.tempFiles;
    for (const QString &path : paths) {
        if (keep.contains(path))
            continue;
        std::error_code error;
        const fs::path p = toPath(path);
        if (fs::is_directory(p, error) && isUnderTempRoot(path, roots)) {
            folders.insert(p);
            continue;
        }
        // symlink_status judges the entry itself, so a link is removed as a link, even a dangling
        // one, and its target stays.
        if (fs::is_regular_file(fs::symlink_status(p, error)) || fs::is_symlink(fs::symlink_status(p, error)))
            fs::remove(p, error);
        // A file lying directly in a temporary root has the root as its parent, which is not
        // strictly inside, so the root itself is not removed.
        const QString parent = QFileInfo(path).absolutePath();
        if (!keptFolders.contains(parent) && isUnderTempRoot(parent, roots))
            folders.insert(toPath(parent));
    }
    for (const fs::path &folder : folders) {
        std::error_code error;
        // remove_all removes a link itself, never what it points to.
        fs::remove_all(folder, error);
    }
}

} // namespace tv
