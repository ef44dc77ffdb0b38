/*
 * Filters log lines and passes the rest to a replaceable sink or standard error, with one mutex
 * guarding both the sink and the output.
 */
#include "app/core/log.h"

#include <cstdio>
#include <mutex>

namespace tv {

namespace {

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}

LogSink &sinkSlot()
{
    static LogSink sink;
    return sink;
}

} // namespace

bool isDroppedLogLine(const QString &line)
{
    return line.contains(QLatin1String("DEBUG:")) || line.contains(QStringLiteral("\U0001F50D"))
        || line.contains(QStringLiteral("\U0001F504"));
}

void filterZonePrint(const QString &line)
{
    if (isDroppedLogLine(line))
        return;
    // One lock for the whole write, so lines from workers never interleave.
    std::lock_guard lock(sinkMutex());
    // The sink runs with the mutex held, so it must not log or call setLogSink itself: the mutex
    // is not recursive.
    if (const LogSink &sink = sinkSlot()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void logLine(const QString &line)
{
    filterZonePrint(line);
}

LogSink setLogSink(LogSink sink)
{
    // Waits for a write in progress, so the previous sink is no longer running when it is handed
    // back.
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

} // namespace tv
