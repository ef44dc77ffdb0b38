/*
 * Each line is assembled in full first, then written to stderr and flushed under one process-wide
 * mutex; the prefixed form passes through the raw one.
 */
#include "log_stream.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace loomcell {

namespace {
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void logRawLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // Locked only once the string is built, so allocation holds up no other thread.
    std::lock_guard lock(logMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void logLine(std::string_view text)
{
    std::string line = "LoomCell: ";
    line.append(text);
    logRawLine(line);
}

} // namespace loomcell
