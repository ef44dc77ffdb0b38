/*
 * Starts the composer with its standard streams on pipes, either for one complete run or as a
 * server that a test keeps talking to. Both ways go through spawnComposer, which hands the
 * parent's three pipe ends to the caller, and end in waitExit, which reaps the process. Output and
 * errors are drained while the process runs, so that a full pipe cannot stall it: runComposer
 * polls both, while the server has a thread for standard error and reads replies on request.
 */
#include "composer_process.h"

#include "test_paths.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace loomcell::testing {

namespace {

struct Pipe
{
    int fd[2] = {-1, -1};
    Pipe()
    {
        if (::pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
};

int spawnComposer(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv, int &in, int &out,
                  int &err)
{
    // A test that closes its end early must see a write error, not die.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pin, pout, perr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 lose the close-on-exec flag that pipe2 set, while the original
    // ends vanish at exec. Otherwise the child would hold the write end of its own input and never
    // see it end.
    posix_spawn_file_actions_adddup2(&actions, pin.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, pout.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, perr.fd[1], 2);

    std::string exe = composerPath();
    std::vector<char *> argv {exe.data()};
    std::vector<std::string> argCopies = args;
    for (std::string &a : argCopies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envCopies;
    for (char **e = environ; *e; ++e)
        envCopies.emplace_back(*e);
    for (const std::string &e : extraEnv)
        envCopies.push_back(e);
    // Pointers are taken only once envCopies has stopped growing, since a reallocation would move
    // the strings and leave them dangling.
    std::vector<char *> envp;
    for (std::string &e : envCopies)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent gives up the child's ends. If it kept a write end of output or errors, its own
    // reads would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pin.fd[0]);
    ::close(pout.fd[1]);
    ::close(perr.fd[1]);
    if (rc != 0) {
        ::close(pin.fd[1]);
        ::close(pout.fd[0]);
        ::close(perr.fd[0]);
        throw std::runtime_error("cannot start " + exe);
    }
    in = pin.fd[1];
    out = pout.fd[0];
    err = perr.fd[0];
    return pid;
}

int waitExit(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Death by a signal follows the shell's convention: SIGKILL, signal 9, gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string composerPath()
{
    return std::string(TV_BIN_DIR) + "/loomcell";
}

ProcessResult runComposer(const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &extraEnv)
{
    int in = -1, out = -1, err = -1;
    int pid = spawnComposer(args, extraEnv, in, out, err);
    ProcessResult result;
    // Input is fed from its own thread because the child may fill its output pipe before it has
    // read everything; writing it all first could leave both sides blocked.
    std::thread feeder([&] {
        writeAll(in, input);
        ::close(in);
    });
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream stays quiet while the
                // other one drains.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    feeder.join();
    result.exitCode = waitExit(pid);
    return result;
}

struct ComposerServer::Shared
{
    std::mutex mutex;
    std::string err;
    std::thread pump;
};

ComposerServer::ComposerServer()
    : m_shared(new Shared)
{
    m_pid = spawnComposer({"--server"}, {}, m_in, m_out, m_err);
    m_shared->pump = std::thread([this] { pumpStderr(); });
}

ComposerServer::~ComposerServer()
{
    if (m_pid > 0)
        finish();
    delete m_shared;
}

void ComposerServer::pumpStderr()
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(m_err, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(m_shared->mutex);
        m_shared->err.append(buf, size_t(n));
    }
}

bool ComposerServer::send(const std::string &bytes)
{
    return m_in >= 0 && writeAll(m_in, bytes);
}

bool ComposerServer::readReply(std::string &line)
{
    for (;;) {
        size_t lf = m_outBuffer.find('\n');
        if (lf != std::string::npos) {
            line = m_outBuffer.substr(0, lf);
            // One read may bring several lines. After "a\nb\nc" this call returns "a" and keeps
            // "b\nc"; the next returns "b" without reading, and an unfinished "c" stays for finish
            // to hand over.
            m_outBuffer.erase(0, lf + 1);
            return true;
        }
        char buf[4096];
        ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_outBuffer.append(buf, size_t(n));
    }
}

std::string ComposerServer::errorText()
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->err;
}

int ComposerServer::finish(std::string *remainingOut)
{
    if (m_pid <= 0)
        return -1;
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
    std::string rest = m_outBuffer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_out, buf, sizeof buf)) > 0)
        rest.append(buf, size_t(n));
    ::close(m_out);
    int code = waitExit(m_pid);
    m_pid = -1;
    // The pump ends at end of file on standard error, and m_err is closed only after the join
    // because the thread still reads from it.
    m_shared->pump.join();
    ::close(m_err);
    if (remainingOut)
        *remainingOut = rest;
    return code;
}

} // namespace loomcell::testing
