#include "composer_process.h"

#include "host/base/host_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace tv::host {

namespace {

constexpr std::string_view kLoomCellPrefix = "LoomCell: ";
constexpr size_t kMaxFailureText = 300;

// Moves fd onto target in the child; a descriptor that already is the
// target only loses its close-on-exec flag.
bool placeFd(int fd, int target)
{
    if (fd == target)
        return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// Only async-signal-safe calls between fork and exec: the host has other
// threads whose locks the child inherits in whatever state they were.
[[noreturn]] void execChild(const char *path, char *const argv[], int in, int out, int err, int statusFd, pid_t parent,
                            int niceValue)
{
    ::setpgid(0, 0);
    if (!placeFd(in, 0) || !placeFd(out, 1) || !placeFd(err, 2)) {
        int e = errno;
        (void)!::write(statusFd, &e, sizeof e);
        ::_exit(127);
    }
    // The host ignores SIGPIPE, and an ignored signal stays ignored across
    // exec; the composer decides for itself.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ends the composer when the thread that started it ends (with the host
    // at the latest); the check covers a parent that died before the prctl.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    ::setpriority(PRIO_PROCESS, 0, niceValue);
    // Descriptors opened elsewhere in the host without close-on-exec must
    // not leak into the composer (a pipe held open there keeps EOF away).
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv(path, argv);
    int e = errno;
    (void)!::write(statusFd, &e, sizeof e);
    ::_exit(127);
}

} // namespace

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

ComposerLogSink stderrLogSink()
{
    return [](std::string_view line) {
        hostLog(LogTag::None, "%.*s", int(std::min<size_t>(line.size(), INT_MAX)), line.data());
    };
}

SpawnedComposer spawnComposer(const std::string &path, const std::vector<std::string> &args, ComposerMode mode)
{
    SpawnedComposer out;
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    int nullFd = -1;
    auto closeAll = [&] {
        for (int *p : {inPipe, outPipe, errPipe, statusPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        closeFd(nullFd);
    };

    bool ok = ::pipe2(outPipe, O_CLOEXEC) == 0 && ::pipe2(statusPipe, O_CLOEXEC) == 0;
    if (ok && mode == ComposerMode::Server)
        ok = ::pipe2(inPipe, O_CLOEXEC) == 0 && ::pipe2(errPipe, O_CLOEXEC) == 0;
    if (ok && mode == ComposerMode::Once) {
        nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ok = nullFd >= 0;
    }
    if (!ok) {
        out.error = errno;
        closeAll();
        return out;
    }

    // Everything the child needs is made before the fork.
    std::vector<std::string> argStore;
    argStore.reserve(args.size() + 1);
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    errno = 0;
    int niceValue = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        niceValue = 0;
    niceValue = std::min(niceValue + 10, 19);
    pid_t parent = ::getpid();

    int childIn = mode == ComposerMode::Server ? inPipe[0] : nullFd;
    int childErr = mode == ComposerMode::Server ? errPipe[1] : outPipe[1];
    pid_t pid = ::fork();
    if (pid < 0) {
        out.error = errno;
        closeAll();
        return out;
    }
    if (pid == 0)
        execChild(path.c_str(), argv.data(), childIn, outPipe[1], childErr, statusPipe[1], parent, niceValue);

    ::setpgid(pid, pid); // also in the parent, so a kill right away finds the group
    closeFd(statusPipe[1]);
    closeFd(outPipe[1]);
    closeFd(inPipe[0]);
    closeFd(errPipe[1]);
    closeFd(nullFd);

    // The status pipe closes at a successful exec; a failed one sends errno.
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(statusPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    closeFd(statusPipe[0]);
    if (n > 0) {
        reapWithin(pid, 2000);
        out.error = childErrno ? childErrno : ENOEXEC;
        closeAll();
        return out;
    }

    out.pid = pid;
    out.stdoutFd = outPipe[0];
    out.stdinFd = inPipe[1];
    out.stderrFd = errPipe[0];
    return out;
}

bool reapWithin(pid_t pid, int waitMs, int *status)
{
    if (pid <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status)
                *status = st;
            return true;
        }
        if (r < 0 && errno != EINTR)
            return true; // not our child any more: nothing left to reap
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool killAndReap(pid_t pid, int waitMs, int *status)
{
    if (pid <= 0)
        return true;
    // Only the group of a child we started and have not reaped yet: its id
    // cannot have been reused while it is still ours to wait for.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    return reapWithin(pid, waitMs, status);
}

ComposerOutput::ComposerOutput(ComposerLogSink sink)
    : m_sink(sink ? std::move(sink) : stderrLogSink())
{
}

void ComposerOutput::feed(const char *data, size_t size, std::vector<std::string> *failures)
{
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n') {
            emitLine(failures);
            continue;
        }
        m_partial.push_back(c);
        // A stream without line breaks must not grow without end.
        if (m_partial.size() >= kMaxLineBytes)
            emitLine(failures);
    }
}

void ComposerOutput::flush(std::vector<std::string> *failures)
{
    if (!m_partial.empty())
        emitLine(failures);
}

void ComposerOutput::emitLine(std::vector<std::string> *failures)
{
    if (!m_partial.empty() && m_partial.back() == '\r')
        m_partial.pop_back();
    m_sink(m_partial);
    if (failures && failures->size() < kMaxFailureLines) {
        std::string text = composerFailureText(m_partial);
        if (!text.empty())
            failures->push_back(std::move(text));
    }
    m_partial.clear();
}

std::string composerFailureText(std::string_view line)
{
    if (line.substr(0, kLoomCellPrefix.size()) != kLoomCellPrefix)
        return {};
    std::string_view text = line.substr(kLoomCellPrefix.size());
    bool failure = text.find("Failed") != std::string_view::npos || text.find("failed") != std::string_view::npos
        || text.substr(0, 7) == "Invalid" || text.substr(0, 5) == "Only ";
    if (!failure)
        return {};
    std::string out(text.substr(0, kMaxFailureText));
    if (text.size() > kMaxFailureText)
        out += "...";
    return out;
}

} // namespace tv::host
