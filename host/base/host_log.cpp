/*
 * Builds the whole line in one string, tag first, then writes it to standard error and flushes.
 */
#include "host_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tv::host {

namespace {

const char *tagText(LogTag tag)
{
    switch (tag) {
    case LogTag::DebugCpp:
        return "DEBUG C++: ";
    case LogTag::Debug:
        return "DEBUG: ";
    case LogTag::Raw:
        return "RAW: ";
    case LogTag::None:
        break;
    }
    return "";
}

} // namespace

void hostLog(LogTag tag, const char *format, ...)
{
    std::string line = tagText(tag);
    const size_t start = line.size();
    va_list args;
    va_start(args, format);
    va_list again;
    // The text is formatted twice, once to measure and once to write, and each pass uses up its
    // argument list.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // The extra byte takes vsnprintf's closing zero, which the second resize drops.
        line.resize(start + size_t(length) + 1);
        std::vsnprintf(line.data() + start, size_t(length) + 1, format, again);
        line.resize(start + size_t(length));
    }
    va_end(again);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tv::host
