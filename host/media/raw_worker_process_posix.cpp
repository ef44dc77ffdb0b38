#include "raw_worker_process_posix.h"

#include "raw_worker_protocol.h"

#include "host/base/host_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iostream>
#include <system_error>
#include <thread>

namespace tv::host {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, INT_MAX));
}

// posix_spawn rather than fork: the host is a large multithreaded process,
// and glibc's posix_spawn starts the child without copying its memory map
// and reports a failed exec as its own result.
pid_t spawnChild(const std::string &program, const std::vector<std::string> &arguments, int outFd, int &error)
{
    std::vector<std::string> store;
    store.reserve(arguments.size() + 1);
    store.push_back(program);
    store.insert(store.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : store)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    // Descriptors opened elsewhere in the host without close-on-exec must
    // not reach the child; the error stream is shared on purpose.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The host ignores SIGPIPE, and an ignored signal stays ignored across
    // exec; the child gets the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Reads until the child closes its output or the deadline passes; keeps the
// first kMaxChildOutput bytes and drains the rest so the child never blocks.
void readOutput(int fd, Clock::time_point deadline, std::string &output)
{
    char buffer[1024];
    for (;;) {
        int wait = millisecondsUntil(deadline);
        if (wait == 0)
            return;
        pollfd entry {fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return;
        size_t room = kMaxChildOutput - std::min(kMaxChildOutput, output.size());
        output.append(buffer, std::min(room, size_t(got)));
    }
}

bool reapBy(pid_t pid, Clock::time_point deadline, int &status)
{
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified {};
    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode
            && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string &path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_mtim};
}

// A worker that failed may have left its temporary file, or (ending after
// the rename) a JPEG that its answer never vouched for; the app would take
// a file at outPath for a finished development.
void removeLeftovers(const RawDevelopRequest &request, const FileStamp &before)
{
    ::unlink((request.outPath + ".tmp").c_str());
    if (!(stampOf(request.outPath) == before))
        ::unlink(request.outPath.c_str());
}

// Why a run gave no development, for the log; empty when the worker said
// so itself.
std::string failureOf(const ChildRun &run, const std::string &program, std::chrono::milliseconds limit)
{
    if (!run.started)
        return "the RAW worker " + program + " could not start (" + std::generic_category().message(run.startError)
            + ")";
    if (run.timedOut)
        return "the RAW worker took longer than " + std::to_string(limit.count()) + " ms and was stopped";
    if (run.signal)
        return "the RAW worker crashed (signal " + std::to_string(run.signal) + ")";
    if (run.exitCode == kRawWorkerFailed || run.exitCode == kRawWorkerUnavailable)
        return {};
    if (run.exitCode != 0)
        return "the RAW worker ended with code " + std::to_string(run.exitCode);
    return "the RAW worker gave no usable answer";
}

} // namespace

ChildRun runChildProcess(const std::string &program, const std::vector<std::string> &arguments,
                         std::chrono::milliseconds limit)
{
    ChildRun run;
    const Clock::time_point deadline = Clock::now() + limit;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }
    pid_t pid = spawnChild(program, arguments, pipeFds[1], run.startError);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return run;
    }
    run.started = true;
    readOutput(pipeFds[0], deadline, run.output);
    ::close(pipeFds[0]);

    int status = 0;
    if (!reapBy(pid, deadline, status)) {
        run.timedOut = true;
        // The child is ours and not reaped yet, so its id (and its group's)
        // cannot have been reused.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return run;
    }
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    else if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

std::optional<RawDevelopment> developInWorker(const std::string &program, const RawDevelopRequest &request,
                                              std::chrono::milliseconds limit)
{
    const FileStamp before = stampOf(request.outPath);
    ChildRun run = runChildProcess(program, rawWorkerArguments(request, ::getpid()), limit);
    if (run.started && !run.timedOut && run.signal == 0 && run.exitCode == 0) {
        if (auto developed = parseRawWorkerAnswer(run.output))
            return developed;
    }
    std::string why = failureOf(run, program, limit);
    if (!why.empty())
        hostLog(LogTag::Raw, "could not develop %s: %s", request.path.c_str(), why.c_str());
    removeLeftovers(request, before);
    return std::nullopt;
}

bool rawWorkerPresent(const std::string &program)
{
    if (::access(program.c_str(), X_OK) == 0)
        return true;
    hostLog(LogTag::Raw, "the RAW worker %s is missing", program.c_str());
    return false;
}

} // namespace tv::host
