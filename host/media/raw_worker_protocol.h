#pragma once

// What the host and its RAW worker (tessavora-raw) say to each other. The
// host starts one worker per development with the request on the command
// line; the worker writes the JPEG to the request's outPath and, once it is
// complete, prints one answer line on its standard output. Its error stream
// is the host's, so its "RAW: " lines read as the host's own.

#include "raw_develop.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tv::host {

inline constexpr const char *kRawWorkerFileName = "tessavora-raw";

// Exit codes of the worker besides 0 (developed, answer printed). They are
// not 1: that is what a sanitizer that stops the worker exits with.
inline constexpr int kRawWorkerFailed = 10; // the file could not be developed; it said why
inline constexpr int kRawWorkerUnavailable = 11; // LibRaw could not be loaded; it said so
inline constexpr int kRawWorkerUsage = 64; // the command line was not a request

// The arguments after the program's name. parent is the host's process id:
// the worker ends itself when that process is gone.
std::vector<std::string> rawWorkerArguments(const RawDevelopRequest &request, pid_t parent);

struct RawWorkerCommand
{
    pid_t parent = 0;
    RawDevelopRequest request;
};

// Null unless the arguments are exactly what rawWorkerArguments makes.
std::optional<RawWorkerCommand> parseRawWorkerArguments(const std::vector<std::string> &arguments);

// The answer line, with its line break.
std::string rawWorkerAnswer(const RawDevelopment &development);

// Null unless the output is one answer line naming a known road and a size
// within the image cap.
std::optional<RawDevelopment> parseRawWorkerAnswer(std::string_view output);

} // namespace tv::host
