#pragma once

// The once-per-run trim of the application's disk caches, on a one-off
// worker. It works only inside the application's own temporary roots
// (tempRoots: private per-user folders), never in the system temporary
// folder itself, where other programs keep folders named "print_..." and
// "export_..." too. Links are never followed: a link is neither measured,
// deleted through, nor deleted.

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace tv {

struct DiskTrimResult
{
    qint64 freedBytes = 0;
    qint64 removedEntries = 0;
};

// Job folders (direct entries of a root) whose name begins with one of these
// and that are at least six hours old are deleted whole.
const QStringList &staleJobFolderPrefixes();
// Cache folders (directly inside a root): files older than 14 days go, then
// the oldest until all of them together fit the budget.
const QStringList &trimmedCacheFolderNames();

inline constexpr std::chrono::seconds kStaleJobFolderAge {6 * 60 * 60};
inline constexpr std::chrono::seconds kStaleCacheFileAge {14 * 24 * 60 * 60};

// The worker's body. Ages are measured against now, read once by the
// caller. A root or cache folder that is a link, or (for a root) not a
// private folder of ours, is left alone.
DiskTrimResult trimDiskCaches(const QStringList &roots, qint64 budgetBytes, std::chrono::system_clock::time_point now);

// Starts the trim of tempRoots() on a one-off worker and returns at once;
// only the first call of a run does anything.
void scheduleDiskCacheTrim(qint64 budgetBytes);

void resetDiskTrimForTesting();

} // namespace tv
