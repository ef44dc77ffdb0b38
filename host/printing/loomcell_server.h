#pragma once

// The host's side of the composer program: a long-running server that takes
// one configuration path per input line and answers one line per job, and
// the one-shot run used when the server cannot take a job.

#include "composer_process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::host {

// The composer beside the host program ("loomcell" in the folder of the
// running executable).
std::string LoomCellExePath();

struct ServerJobOutcome
{
    bool handled = false; // the server answered "DONE ..."
    bool success = false; // the answer was "DONE 1"
    bool timedOut = false; // no answer within the job's time limit
    std::vector<std::string> failureLines; // this job's failure lines
};

// The server process and the one long-lived supervisor thread that starts
// it and talks to it. The server must be started by a thread that outlives
// it, because the parent-death signal fires when the starting thread ends;
// a job's own thread ends with the job.
class LoomCellServer
{
public:
    explicit LoomCellServer(ComposerLogSink sink = {});
    // Closes the server's input (it ends at end of input), then kills what
    // is left and stops the supervisor.
    ~LoomCellServer();
    LoomCellServer(const LoomCellServer &) = delete;
    LoomCellServer &operator=(const LoomCellServer &) = delete;

    // One exchange: start the server when needed, send the path, wait for
    // the reply line until limit. Jobs take turns. A missing, malformed or
    // late reply ends the server, so its answer can never be read as a
    // later job's; it is started again by the next job.
    ServerJobOutcome RunLoomCellServerJob(const std::string &composerPath, const std::string &configPath,
                                          std::chrono::milliseconds limit);

    // Ends the server process, if one runs.
    void StopLoomCellServer();

    // The running server's process id, or -1.
    pid_t serverProcessId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The host process's server, created on first use and kept for the life of
// the process (it ends with the host through the parent-death signal).
LoomCellServer &loomCellServer();

struct OnceOutcome
{
    bool started = false;
    bool timedOut = false;
    bool crashed = false; // ended by a signal
    int signal = 0;
    uint32_t exitCode = 1;
    int startError = 0; // errno when not started
    std::vector<std::string> failureLines;
};

// Runs the composer once on the configuration file, its output drained
// while it runs and passed to sink line by line. A run that outlives limit
// is killed.
OnceOutcome RunLoomCellOnce(const std::string &composerPath, const std::string &configPath,
                            std::chrono::milliseconds limit, const ComposerLogSink &sink = {});

} // namespace tv::host
