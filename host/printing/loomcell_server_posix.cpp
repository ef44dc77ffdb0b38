#include "loomcell_server.h"

#include "host/base/host_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tv::host {

using Clock = std::chrono::steady_clock;

namespace {

// A reply is "DONE 1" or "DONE 0"; anything this long is not a reply.
constexpr size_t kMaxReplyBytes = 4096;

int pollTimeout(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : int(left) + 1;
}

void setNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

std::string LoomCellExePath()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string();
    auto slash = self.find_last_of('/');
    if (slash == std::string::npos)
        return self + "loomcell";
    return self.substr(0, slash + 1) + "loomcell";
}

struct LoomCellServer::Impl
{
    struct Request
    {
        std::string composerPath;
        std::string line;
        Clock::time_point deadline;
        bool done = false;
        ServerJobOutcome outcome;
    };

    explicit Impl(ComposerLogSink logSink)
        : output(std::move(logSink))
    {
        // Writing to a server that just died must fail with EPIPE, not end
        // the host; the host's main does the same, tests need it too.
        ::signal(SIGPIPE, SIG_IGN);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        supervisor = std::thread([this] { supervise(); });
    }

    ~Impl()
    {
        {
            std::lock_guard guard(stateMutex);
            quit = true;
        }
        wake();
        supervisor.join();
        closeFd(wakeFd);
    }

    void wake()
    {
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // --- the job side ---

    ServerJobOutcome exchange(const std::string &composerPath, const std::string &configPath,
                              std::chrono::milliseconds limit)
    {
        // The lock is held for the whole exchange, request to reply, so jobs
        // that arrive together take turns and never read each other's answer.
        std::lock_guard exchangeGuard(lock);
        Request request;
        request.composerPath = composerPath;
        request.line = configPath + '\n';
        request.deadline = Clock::now() + limit;
        std::unique_lock guard(stateMutex);
        pending = &request;
        guard.unlock();
        wake();
        guard.lock();
        doneCv.wait(guard, [&] { return request.done; });
        return std::move(request.outcome);
    }

    void requestStop()
    {
        std::lock_guard exchangeGuard(lock);
        std::unique_lock guard(stateMutex);
        stopRequested = true;
        guard.unlock();
        wake();
        guard.lock();
        doneCv.wait(guard, [&] { return !stopRequested; });
    }

    // --- the supervisor thread ---

    void supervise()
    {
        for (;;) {
            {
                std::lock_guard guard(stateMutex);
                if (quit)
                    break;
                if (stopRequested) {
                    stopServer();
                    stopRequested = false;
                    doneCv.notify_all();
                }
                if (!active && pending) {
                    active = pending;
                    pending = nullptr;
                }
            }
            if (active && !sent)
                beginRequest();

            pollfd fds[3];
            int count = 0;
            fds[count++] = {wakeFd, POLLIN, 0};
            int outIndex = -1;
            int errIndex = -1;
            if (stdoutFd >= 0) {
                outIndex = count;
                fds[count++] = {stdoutFd, POLLIN, 0};
            }
            if (stderrFd >= 0) {
                errIndex = count;
                fds[count++] = {stderrFd, POLLIN, 0};
            }
            int timeout = active ? pollTimeout(active->deadline) : -1;
            int ready = ::poll(fds, nfds_t(count), timeout);
            if (ready < 0 && errno != EINTR) {
                // Nothing sensible can be waited on any more.
                if (active)
                    finish({});
                stopServer();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                uint64_t value = 0;
                (void)!::read(wakeFd, &value, sizeof value);
            }
            if (errIndex >= 0 && fds[errIndex].revents)
                readStderr();
            if (outIndex >= 0 && fds[outIndex].revents && stdoutFd >= 0)
                readStdout();
            if (active && sent && Clock::now() >= active->deadline) {
                hostLog(LogTag::DebugCpp, "loomcell server gave no reply in time; stopping it");
                ServerJobOutcome outcome;
                outcome.timedOut = true;
                finishAndStop(std::move(outcome));
            }
        }
        if (active)
            finish({});
        {
            // A job that came with the end has its answer too: not handled.
            std::lock_guard guard(stateMutex);
            if (pending) {
                pending->done = true;
                pending = nullptr;
                doneCv.notify_all();
            }
        }
        shutDownGently();
    }

    bool serverAlive()
    {
        if (pid <= 0)
            return false;
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == 0)
            return true;
        pid = -1; // reaped here, or not ours any more
        return false;
    }

    bool startServer(const std::string &composerPath)
    {
        if (serverAlive() && runningPath == composerPath)
            return true;
        stopServer();
        SpawnedComposer child = spawnComposer(composerPath, {"--server"}, ComposerMode::Server);
        if (child.pid < 0) {
            hostLog(LogTag::DebugCpp, "loomcell server could not start (errno %d)", child.error);
            return false;
        }
        pid = child.pid;
        stdinFd = child.stdinFd;
        stdoutFd = child.stdoutFd;
        stderrFd = child.stderrFd;
        setNonBlocking(stdoutFd);
        setNonBlocking(stderrFd);
        runningPath = composerPath;
        publishedPid.store(pid);
        hostLog(LogTag::DebugCpp, "loomcell server started");
        return true;
    }

    void stopServer()
    {
        if (pid > 0)
            killAndReap(pid, 2000);
        pid = -1;
        publishedPid.store(-1);
        closeFd(stdinFd);
        closeFd(stdoutFd);
        if (stderrFd >= 0) {
            drainStderr();
            closeFd(stderrFd);
        }
        output.flush(nullptr);
        reply.clear();
        runningPath.clear();
    }

    // The host ending: a server at end of input ends by itself; whatever
    // does not is killed.
    void shutDownGently()
    {
        closeFd(stdinFd);
        if (pid > 0 && !reapWithin(pid, 2000))
            killAndReap(pid, 2000);
        pid = -1;
        stopServer();
    }

    void beginRequest()
    {
        sent = true;
        reply.clear();
        if (!startServer(active->composerPath)) {
            finishAndStop({});
            return;
        }
        const std::string &line = active->line;
        ssize_t n;
        do {
            n = ::write(stdinFd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n != ssize_t(line.size())) {
            hostLog(LogTag::DebugCpp, "loomcell server request could not be written");
            finishAndStop({});
        }
    }

    void readStderr()
    {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(stderrFd, buf, sizeof buf);
            if (n > 0) {
                output.feed(buf, size_t(n), active ? &active->outcome.failureLines : nullptr);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            // End of the stream: the server is going; its standard output
            // tells the rest.
            output.flush(active ? &active->outcome.failureLines : nullptr);
            closeFd(stderrFd);
            return;
        }
    }

    // What the server wrote before its reply is already in the pipe when
    // the reply arrives; reading it now gives the job all of its lines.
    void drainStderr()
    {
        if (stderrFd >= 0)
            readStderr();
    }

    void readStdout()
    {
        char buf[512];
        for (;;) {
            ssize_t n = ::read(stdoutFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0) {
                // The server's output ended: it died, with or without a job.
                if (active)
                    hostLog(LogTag::DebugCpp, "loomcell server ended without a reply");
                if (active)
                    finishAndStop({});
                else
                    stopServer();
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                char c = buf[i];
                if (!active || !sent) {
                    // Output nobody asked for: the protocol is out of step,
                    // and a late answer must never be read as the next job's.
                    hostLog(LogTag::DebugCpp, "loomcell server wrote without a request; stopping it");
                    stopServer();
                    return;
                }
                if (c == '\r')
                    continue;
                if (c != '\n') {
                    reply.push_back(c);
                    if (reply.size() > kMaxReplyBytes) {
                        finishAndStop({});
                        return;
                    }
                    continue;
                }
                completeReply();
                // Bytes after the reply answer no request: the protocol
                // is out of step.
                if (i + 1 < n) {
                    hostLog(LogTag::DebugCpp, "loomcell server wrote more than its reply; stopping it");
                    stopServer();
                }
                return;
            }
        }
    }

    void completeReply()
    {
        drainStderr();
        ServerJobOutcome outcome;
        outcome.failureLines = std::move(active->outcome.failureLines);
        bool handled = reply.rfind("DONE", 0) == 0;
        if (!handled) {
            hostLog(LogTag::DebugCpp, "loomcell server reply is not DONE; stopping it");
            finishAndStop(std::move(outcome));
            return;
        }
        outcome.handled = true;
        outcome.success = reply == "DONE 1";
        reply.clear();
        finish(std::move(outcome));
    }

    void finishAndStop(ServerJobOutcome outcome)
    {
        // Stopping drains the rest of the error stream: lines that arrive
        // while the server is being ended are still this job's.
        stopServer();
        if (active) {
            auto &lines = active->outcome.failureLines;
            outcome.failureLines.insert(outcome.failureLines.end(), lines.begin(), lines.end());
        }
        finish(std::move(outcome));
    }

    void finish(ServerJobOutcome outcome)
    {
        std::lock_guard guard(stateMutex);
        if (!active)
            return;
        active->outcome = std::move(outcome);
        active->done = true;
        active = nullptr;
        sent = false;
        doneCv.notify_all();
    }

    ComposerOutput output;
    std::mutex lock;
    std::mutex stateMutex;
    std::condition_variable doneCv;
    Request *pending = nullptr;
    bool quit = false;
    bool stopRequested = false;
    int wakeFd = -1;
    std::thread supervisor;
    std::atomic<pid_t> publishedPid {-1};

    // Touched only by the supervisor thread.
    Request *active = nullptr;
    bool sent = false;
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    std::string runningPath;
    std::string reply;
};

LoomCellServer::LoomCellServer(ComposerLogSink sink)
    : d(std::make_unique<Impl>(std::move(sink)))
{
}

LoomCellServer::~LoomCellServer() = default;

ServerJobOutcome LoomCellServer::RunLoomCellServerJob(const std::string &composerPath, const std::string &configPath,
                                                      std::chrono::milliseconds limit)
{
    return d->exchange(composerPath, configPath, limit);
}

void LoomCellServer::StopLoomCellServer()
{
    d->requestStop();
}

pid_t LoomCellServer::serverProcessId() const
{
    return d->publishedPid.load();
}

LoomCellServer &loomCellServer()
{
    // Never destroyed: jobs on detached threads may still use it while the
    // process exits, and the server ends with the host by itself.
    static LoomCellServer *server = new LoomCellServer();
    return *server;
}

OnceOutcome RunLoomCellOnce(const std::string &composerPath, const std::string &configPath,
                            std::chrono::milliseconds limit, const ComposerLogSink &sink)
{
    OnceOutcome outcome;
    auto deadline = Clock::now() + limit;
    // A path that starts with "-" would read as an option.
    std::string arg = configPath.rfind('-', 0) == 0 ? "./" + configPath : configPath;
    SpawnedComposer child = spawnComposer(composerPath, {arg}, ComposerMode::Once);
    if (child.pid < 0) {
        outcome.startError = child.error;
        return outcome;
    }
    outcome.started = true;
    ComposerOutput output(sink);
    int fd = child.stdoutFd;
    char buf[4096];
    bool timedOut = false;
    for (;;) {
        // Checked before every read, so a flood of output cannot outrun it.
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        pollfd p {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, pollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.feed(buf, size_t(n), &outcome.failureLines);
    }
    output.flush(&outcome.failureLines);
    closeFd(child.stdoutFd);

    int status = 0;
    bool reaped = false;
    if (!timedOut) {
        // The output may end before the program does.
        reaped = reapWithin(child.pid, pollTimeout(deadline), &status);
        timedOut = !reaped;
    }
    if (timedOut) {
        hostLog(LogTag::DebugCpp, "loomcell run gave no result in time; ending it");
        killAndReap(child.pid, 2000);
        outcome.timedOut = true;
        return outcome;
    }
    if (WIFSIGNALED(status)) {
        outcome.crashed = true;
        outcome.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        outcome.exitCode = uint32_t(WEXITSTATUS(status));
    }
    return outcome;
}

} // namespace tv::host
