#pragma once

// Running the RAW worker: one program run to its end with a time limit, no
// input, its standard output read back through a pipe and its error stream
// shared with the host. The child gets a process group of its own, so a
// timed-out run is ended with everything it started.

#include "raw_develop.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tv::host {

struct ChildRun
{
    bool started = false;
    int startError = 0; // errno when the program could not start
    bool timedOut = false;
    int signal = 0; // the signal that ended it, or 0
    int exitCode = -1; // when it exited by itself
    std::string output; // its standard output, up to kMaxChildOutput bytes
};

inline constexpr size_t kMaxChildOutput = 4096;

// Blocks the calling thread until the child has ended and been reaped. A
// child that sets its parent-death signal (the RAW worker does) dies with
// the thread that started it, so that must be a thread that outlives the
// run: a pool worker waiting here is.
ChildRun runChildProcess(const std::string &program, const std::vector<std::string> &arguments,
                         std::chrono::milliseconds limit);

// One development by the worker at program. Null when the worker could not
// start, crashed, failed, ran out of time or gave no usable answer; the log
// then says why, and whatever the run left at outPath is removed.
std::optional<RawDevelopment> developInWorker(const std::string &program, const RawDevelopRequest &request,
                                              std::chrono::milliseconds limit);

// Without the worker nothing can be developed, however complete LibRaw is;
// a missing one is logged.
bool rawWorkerPresent(const std::string &program);

} // namespace tv::host
