#pragma once

// Runs the real composer binary as its own process, as the host does, with
// pipes on all three standard streams.

#include <string>
#include <vector>

namespace loomcell::testing {

// The built composer (from the generated test paths, never the working
// folder).
std::string composerPath();

struct ProcessResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs to the end with the given standard input (closed afterwards).
ProcessResult runComposer(const std::vector<std::string> &args, const std::string &input = {},
                          const std::vector<std::string> &extraEnv = {});

// A composer server that the test talks to line by line.
class ComposerServer
{
public:
    ComposerServer();
    ~ComposerServer();
    ComposerServer(const ComposerServer &) = delete;
    ComposerServer &operator=(const ComposerServer &) = delete;

    bool send(const std::string &bytes);
    // The next line of standard output without its line feed; false when the
    // output ended first. Raw bytes: a carriage return would stay in it.
    bool readReply(std::string &line);
    // Standard error so far.
    std::string errorText();
    // Closes standard input and waits; returns the exit code.
    int finish(std::string *remainingOut = nullptr);

private:
    void pumpStderr();
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuffer;
    struct Shared;
    Shared *m_shared;
};

} // namespace loomcell::testing
