#pragma once

// Camera RAW files cannot be shown or printed directly: the host develops
// each one once into a JPEG in a cache folder that the app owns, one folder
// per version of the RAW file, and the event's photos point at the JPEG.
// A "source.txt" beside it leads back to the RAW file. The cache is trimmed
// once per run, 30 s after its first use. Static: no instance, a little
// state for the run. GUI thread only.

#include "app/core/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tv {

class RawDevelopService
{
public:
    struct WhiteBalance
    {
        double temperature = 0;
        double tint = 0;
    };

    static constexpr qint64 kCleanupBudgetBytes = 6LL * 1024 * 1024 * 1024;

    static bool isRawPath(const QString &path);
    // The RAW kinds, lower case, without the dot.
    static const QStringList &rawExtensions();

    // The developed JPEG, or none when the file is missing or the host
    // could not develop it. One host call per output however many callers
    // ask at once.
    static QCoro::Task<std::optional<QString>> develop(QString rawPath,
                                                       std::optional<WhiteBalance> whiteBalance = std::nullopt);

    // (number of developments that failed, the usable paths in input order:
    // other files as given, RAW files replaced by their developments).
    static QCoro::Task<std::pair<int, QStringList>> developAll(QStringList paths);

    // The RAW file a developed JPEG came from, while it exists.
    static std::optional<QString> rawSourceOf(const QString &path);

    // "raw_develop" in the application cache folder, made on first use;
    // the first call schedules the cleanup of this run.
    static QCoro::Task<QString> cacheDir();

    // The entry folder name of a RAW file as it is now; none when it cannot
    // be read.
    static std::optional<QString> cacheKey(const QString &rawPath);
    static QString outputFileName(const QString &rawPath, std::optional<WhiteBalance> whiteBalance);

    // Deletes the least recently used entry folders older than 3 days while
    // the folder holds more than 6 GiB, sparing those of starred photos.
    static QCoro::Task<> cleanup(QString folder);

    // Tests: the clock for touching outputs and for the cleanup's age and
    // timer, and a fresh run (forgets the folder and the schedule).
    static void setClockForTesting(Clock *clock);
    static void resetForTesting();
    static bool cleanupScheduled();
};

} // namespace tv
