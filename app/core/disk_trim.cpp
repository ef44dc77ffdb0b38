/*
 * Frees disk space under the application's temporary roots in three passes: old job folders whole,
 * then cache files past their age, then the oldest remaining cache files until their sum fits the
 * budget. scheduleDiskCacheTrim reads the roots and the clock and hands copies to a worker, where
 * trimDiskCaches does the work. The second pass lists path, time and size of the files it keeps,
 * and the third relies on that list without measuring again. A deletion that fails is left out of
 * the totals and the trim goes on.
 */
#include "app/core/disk_trim.h"

#include "app/core/clock.h"
#include "app/core/worker_pool.h"
#include "platform/app_folders.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tv {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_trimScheduled {false};

using Nanos = std::int64_t;

Nanos mtimeNanos(const struct stat &st)
{
    return Nanos(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct KeptFile
{
    std::string path;
    Nanos modified;
    qint64 size;
};

// Sum of the sizes of all regular files below a folder; links are counted
// as nothing and never entered.
qint64 folderSizeBytes(const std::string &folder)
{
    qint64 total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // The part counted so far is returned; it only feeds freedBytes and decides no deletion.
        if (ec)
            return total;
        struct stat st
        {
        };
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += qint64(st.st_size);
    }
    return total;
}

bool isRealFolder(const std::string &path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseName(const std::string &path)
{
    // Both separators: names may come from either platform's paths.
    const auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool hasJobPrefix(const std::string &name)
{
    for (const QString &prefix : staleJobFolderPrefixes()) {
        // rfind with position 0 tests the start of the name alone: "export_12" matches,
        // "old_export_12" does not.
        if (name.rfind(prefix.toStdString(), 0) == 0)
            return true;
    }
    return false;
}

} // namespace

const QStringList &staleJobFolderPrefixes()
{
    // One match is enough, so the order has no effect; "print_" also covers the names that begin
    // with "print_bg_".
    static const QStringList prefixes {QStringLiteral("print_bg_"), QStringLiteral("print_"),
                                       QStringLiteral("native_v2_bg_"), QStringLiteral("export_"),
                                       QStringLiteral("tessavora_print_")};
    return prefixes;
}

const QStringList &trimmedCacheFolderNames()
{
    static const QStringList names {
        QStringLiteral("tessavora_thumb_cache"), QStringLiteral("tessavora_print_src_cache"),
        QStringLiteral("tessavora_cell_cache"),  QStringLiteral("tessavora_lr_print"),
        QStringLiteral("tessavora_lr_raw"),      QStringLiteral("page_cache"),
        QStringLiteral("frame_cache"),           QStringLiteral("prerender_cache")};
    return names;
}

DiskTrimResult trimDiskCaches(const QStringList &roots, qint64 budgetBytes, std::chrono::system_clock::time_point now)
{
    DiskTrimResult result;
    // system_clock counts from the Unix epoch, as st_mtim does, so the two can be subtracted
    // directly.
    const Nanos nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const Nanos jobAgeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kStaleJobFolderAge).count();
    const Nanos cacheAgeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kStaleCacheFileAge).count();

    std::vector<std::string> usableRoots;
    for (const QString &root : roots) {
        // Only a private folder of ours: a planted link or someone else's
        // folder at our name must not steer the deletes.
        if (platform::checkPrivateFolder(root).ok())
            usableRoots.push_back(QFile::encodeName(root).toStdString());
    }

    // Phase 1: stale job folders, deleted whole.
    for (const std::string &root : usableRoots) {
        std::error_code ec;
        fs::directory_iterator it(root, ec);
        if (ec)
            continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                break;
            const std::string path = it->path().string();
            struct stat st
            {
            };
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (!hasJobPrefix(baseName(path)))
                continue;
            // A folder exactly six hours old is deleted, one nanosecond less and it is kept. A
            // time in the future gives a negative age and is kept too.
            if (nowNs - mtimeNanos(st) < jobAgeNs)
                continue;
            // Measured first, since nothing is left to measure after the removal. A removal that
            // fails partway adds nothing to the totals.
            const qint64 size = folderSizeBytes(path);
            std::error_code removeEc;
            // remove_all unlinks links it meets instead of entering them.
            fs::remove_all(path, removeEc);
            if (removeEc)
                continue;
            result.freedBytes += size;
            result.removedEntries += 1;
        }
    }

    // Phase 2: cache files older than 14 days; the rest are kept for phase 3.
    std::vector<KeptFile> kept;
    for (const std::string &root : usableRoots) {
        for (const QString &name : trimmedCacheFolderNames()) {
            const std::string folder = root + '/' + name.toStdString();
            if (!isRealFolder(folder))
                continue;
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
            if (ec)
                continue;
            for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
                if (ec)
                    break;
                const std::string path = it->path().string();
                struct stat st
                {
                };
                if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const Nanos modified = mtimeNanos(st);
                // Here a file of exactly 14 days is still kept. An older one is done with even
                // when unlink fails, so it never enters the list or the sum of phase 3.
                if (nowNs - modified > cacheAgeNs) {
                    if (::unlink(path.c_str()) == 0) {
                        result.freedBytes += qint64(st.st_size);
                        result.removedEntries += 1;
                    }
                    continue;
                }
                // One list for all roots and cache folders: the budget is shared among them, not
                // granted to each.
                kept.push_back({path, modified, qint64(st.st_size)});
            }
        }
    }

    // Phase 3: the oldest kept files until the rest fit the budget.
    qint64 remaining = 0;
    for (const KeptFile &f : kept)
        remaining += f.size;
    // With a budget of 100 and files of 40, 50 and 60 from oldest to newest, the sum is 150;
    // deleting 40 leaves 110, deleting 50 leaves 60, and the newest stays.
    if (remaining > budgetBytes) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const KeptFile &a, const KeptFile &b) { return a.modified < b.modified; });
        for (const KeptFile &f : kept) {
            if (remaining <= budgetBytes)
                break;
            // A failed deletion does not lower remaining, so a newer file may go in its place.
            if (::unlink(f.path.c_str()) != 0)
                continue;
            remaining -= f.size;
            result.freedBytes += f.size;
            result.removedEntries += 1;
        }
    }
    return result;
}

void scheduleDiskCacheTrim(qint64 budgetBytes)
{
    // exchange sets the flag and returns the old value in one step, so of two simultaneous callers
    // only one starts a trim.
    if (g_trimScheduled.exchange(true))
        return;
    const QStringList roots = platform::tempRoots();
    const auto now = systemClock().wallNow();
    // Nobody reads the result; the task runs to its end on its own.
    auto trim = [roots, budgetBytes, now] { return trimDiskCaches(roots, budgetBytes, now); };
    runInWorker(std::move(trim));
}

void resetDiskTrimForTesting()
{
    // Clears the flag only; a trim already running goes on.
    g_trimScheduled.store(false);
}

} // namespace tv
