#pragma once

// Runs one program to its end with a time limit: no input, its standard
// output read back through a pipe, its error stream shared with the host.
// The child gets a process group of its own, so a timed-out run is ended
// with everything it started.

#include <chrono>
#include <string>
#include <vector>

namespace tv::host {

struct ChildRun
{
    bool started = false;
    int startError = 0; // errno when the program could not start
    bool timedOut = false;
    int signal = 0;    // the signal that ended it, or 0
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

} // namespace tv::host
