#pragma once

// The host's own lines on standard error. Every line goes through hostLog,
// written with one call so that lines from pool, job and supervisor threads
// never mix inside a line.

namespace tv::host {

// The tag in front of a line. The lines keep the tags they always had:
// tests and people searching logs look for them.
enum class LogTag {
    DebugCpp, // "DEBUG C++: " — the host's progress and fallback lines
    Debug, // "DEBUG: "
    Raw, // "RAW: " — RAW development
    None, // the text as it is (a composer's own line, the start-up failure)
};

// printf-style; the line break is added.
void hostLog(LogTag tag, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace tv::host
