#pragma once

// The application's one path to the log. Every line goes through
// filterZonePrint, which drops chatter ("DEBUG:" and the two progress
// markers) before it reaches the console, whichever module or thread wrote
// it.

#include "app/core/result.h"

#include <QString>

#include <functional>

namespace tv {

// True for a line the log never shows: one containing "DEBUG:", "🔍" or "🔄"
// anywhere.
bool isDroppedLogLine(const QString &line);

// The print hook: drops what isDroppedLogLine names and hands every other
// line, unchanged, to the sink (standard error unless replaced).
void filterZonePrint(const QString &line);

// What modules call. Safe from any thread.
void logLine(const QString &line);

// Where a failed result needs nothing more than a line in the log ("ERROR: "
// and its message): the caller has nothing to undo and nobody to tell.
template<typename T> void logIfFailed(const Result<T> &result)
{
    if (!result.isSuccess())
        logLine(QStringLiteral("ERROR: ") + result.failure().message);
}

// Where passed lines go; an empty sink means standard error. Returns the
// previous sink, so a test can capture lines and put it back.
using LogSink = std::function<void(const QString &line)>;
LogSink setLogSink(LogSink sink);

// The application logger that start-up registers: a handle on the same
// path, for code that prefers to hold a service.
class AppLogger
{
public:
    void log(const QString &line) const { logLine(line); }
};

} // namespace tv
