// tessavora-raw: develops one RAW file for the host and ends. The host
// starts it for every development so that LibRaw, which a damaged file can
// make crash or write past its buffers, never runs in the host's process.
//
//   tessavora-raw develop <host pid> <raw path> <out path> <max long edge>
//                 <min preview long edge> <quality> <white balance 0|1>
//                 <temperature> <tint>
//
// The JPEG goes to <out path>; the answer line goes to standard output.

#include "host/media/raw_worker_protocol.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto command = tv::host::parseRawWorkerArguments(arguments);
    if (!command) {
        std::cerr << "RAW: " << tv::host::kRawWorkerFileName << " is started by the host, not by hand\n";
        return tv::host::kRawWorkerUsage;
    }
    // Ends with the host's thread that started it; the check covers a host
    // that was gone before the call.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != command->parent)
        return tv::host::kRawWorkerFailed;

    // Only the answer may reach the host's pipe: anything a library prints
    // on standard output goes to the error stream instead.
    const int answerFd = ::dup(STDOUT_FILENO);
    if (answerFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return tv::host::kRawWorkerFailed;

    const tv::host::LibRawApi &api = tv::host::GetLibRawApi();
    if (!api.available)
        return tv::host::kRawWorkerUnavailable;
    auto developed = tv::host::DevelopRawFile(api, command->request);
    if (!developed)
        return tv::host::kRawWorkerFailed;
    const std::string answer = tv::host::rawWorkerAnswer(*developed);
    for (size_t written = 0; written < answer.size();) {
        ssize_t n = ::write(answerFd, answer.data() + written, answer.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return tv::host::kRawWorkerFailed;
        written += size_t(n);
    }
    return 0;
}
