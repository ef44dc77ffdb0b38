#pragma once

// Starting and ending composer processes, and reading their log lines. The
// child runs below the host's priority, in a process group of its own (so
// ending it ends anything it started) and dies with the thread that started
// it; it inherits no descriptor but its standard streams.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::host {

// Where composer log lines go; the default copies them to standard error.
using ComposerLogSink = std::function<void(std::string_view line)>;
ComposerLogSink stderrLogSink();

struct SpawnedComposer
{
    pid_t pid = -1;
    int stdinFd = -1; // server mode only
    int stdoutFd = -1; // in one-shot mode standard output and error share it
    int stderrFd = -1; // server mode only
    int error = 0; // errno of a failed start (the exec included)
};

enum class ComposerMode { Server, Once };

// Runs path with the given arguments. Server mode gets three pipes; one-shot
// mode gets no input and one pipe for both outputs. Every descriptor the
// host keeps is close-on-exec. pid is -1 when the program could not start.
SpawnedComposer spawnComposer(const std::string &path, const std::vector<std::string> &args, ComposerMode mode);

// Waits for pid to end for up to waitMs; true when it was reaped.
bool reapWithin(pid_t pid, int waitMs, int *status = nullptr);

// Kills pid's process group and reaps pid (up to waitMs).
bool killAndReap(pid_t pid, int waitMs = 2000, int *status = nullptr);

void closeFd(int &fd);

// Splits a composer's error stream into lines, hands each to the sink and
// keeps the few that say what failed (without the "LoomCell: " prefix), so
// a failed job can tell the user which photo or page it was.
class ComposerOutput
{
public:
    explicit ComposerOutput(ComposerLogSink sink);

    // failures null: the lines are not part of a job (between two jobs).
    void feed(const char *data, size_t size, std::vector<std::string> *failures);
    void flush(std::vector<std::string> *failures);

    static constexpr size_t kMaxFailureLines = 8;
    static constexpr size_t kMaxLineBytes = 64 * 1024;

private:
    void emitLine(std::vector<std::string> *failures);

    ComposerLogSink m_sink;
    std::string m_partial;
};

// The text of a failure line, or empty when the line reports no failure.
std::string composerFailureText(std::string_view line);

} // namespace tv::host
