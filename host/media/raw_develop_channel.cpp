#include "raw_develop_channel.h"

#include "host/runner/task_pool.h"
#include "raw_worker_process_posix.h"
#include "raw_worker_protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <system_error>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

const EncodableValue *lookUp(const EncodableMap &args, const char *name)
{
    auto it = args.find(EncodableValue(name));
    return it == args.end() ? nullptr : &it->second;
}

std::string textArg(const EncodableMap &args, const char *name)
{
    const EncodableValue *value = lookUp(args, name);
    const std::string *text = value ? value->getIf<std::string>() : nullptr;
    // A path with a NUL in it would name a different file once it reaches
    // the system calls.
    if (!text || text->find('\0') != std::string::npos)
        return {};
    return *text;
}

std::optional<double> numberArg(const EncodableMap &args, const char *name)
{
    const EncodableValue *value = lookUp(args, name);
    if (!value)
        return std::nullopt;
    if (auto *i = value->getIf<int32_t>())
        return double(*i);
    if (auto *l = value->getIf<int64_t>())
        return double(*l);
    if (auto *d = value->getIf<double>())
        return *d;
    return std::nullopt;
}

// Truncates toward zero; values beyond the 32-bit range are clamped, since
// converting them would be undefined.
int32_t edgeArg(const EncodableMap &args, const char *name, int32_t fallback)
{
    auto number = numberArg(args, name);
    if (!number || std::isnan(*number))
        return fallback;
    double clamped = std::clamp(*number, double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
    return int32_t(clamped);
}

struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode
            && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string &path)
{
    struct stat st {};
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

std::string programOf(const RawWorkerOptions &worker)
{
    return worker.program.empty() ? rawWorkerPath() : worker.program;
}

// Without the worker nothing can be developed, however complete LibRaw is.
bool rawWorkerPresent(const RawWorkerOptions &worker)
{
    const std::string program = programOf(worker);
    if (::access(program.c_str(), X_OK) == 0)
        return true;
    std::cerr << "RAW: the RAW worker " << program << " is missing\n";
    return false;
}

} // namespace

std::optional<RawDevelopRequest> readRawDevelopRequest(const EncodableValue &arguments, bool whiteBalance)
{
    auto *args = arguments.getIf<EncodableMap>();
    if (!args)
        return std::nullopt;
    RawDevelopRequest request;
    request.path = textArg(*args, "path");
    request.outPath = textArg(*args, "outPath");
    if (request.path.empty() || request.outPath.empty())
        return std::nullopt;
    request.maxLongEdge = edgeArg(*args, "maxLongEdge", request.maxLongEdge);
    request.minPreviewLongEdge = edgeArg(*args, "minPreviewLongEdge", request.minPreviewLongEdge);
    request.quality = numberArg(*args, "quality").value_or(request.quality);
    request.applyWhiteBalance = whiteBalance;
    if (whiteBalance) {
        request.temperature = std::round(numberArg(*args, "temperature").value_or(request.temperature));
        request.tint = std::round(numberArg(*args, "tint").value_or(request.tint));
    }
    return request;
}

std::string rawWorkerPath()
{
    std::string folder = programFolderPath();
    return folder.empty() ? std::string() : folder + "/" + kRawWorkerFileName;
}

std::chrono::milliseconds rawDevelopTimeLimit(uint64_t fileBytes, bool whiteBalance)
{
    // A minute for the start and the smallest files, then two seconds per
    // megabyte: far beyond a real development even on a slow machine or in
    // a sanitizer build, while a worker stuck in a damaged file still ends.
    // An hour caps it.
    const uint64_t megabytes = std::min<uint64_t>(fileBytes >> 20, 1u << 20);
    int64_t ms = 60'000 + 2'000 * int64_t(megabytes);
    if (whiteBalance)
        ms *= 2;
    return std::chrono::milliseconds(std::min<int64_t>(ms, 3600'000));
}

DevelopGate &rawDevelopGate()
{
    static DevelopGate gate(2);
    return gate;
}

EncodableValue DevelopRaw(const LibRawApi &api, const RawDevelopRequest &request, const RawWorkerOptions &worker)
{
    if (!api.available)
        return EncodableValue();
    // Checked here as well as in the worker: a failed run's leftovers are
    // removed from outPath, which must never be the RAW file.
    if (namesSameFile(request.path, request.outPath)) {
        std::cerr << "RAW: refusing to write over the RAW file " << request.path << "\n";
        return EncodableValue();
    }
    const std::string program = programOf(worker);
    struct stat raw {};
    const uint64_t rawBytes = ::stat(request.path.c_str(), &raw) == 0 ? uint64_t(raw.st_size) : 0;
    const std::chrono::milliseconds limit = worker.timeLimit.count() > 0
        ? worker.timeLimit
        : rawDevelopTimeLimit(rawBytes, request.applyWhiteBalance);
    DevelopGateSlot slot(rawDevelopGate());

    const FileStamp before = stampOf(request.outPath);
    ChildRun run = runChildProcess(program, rawWorkerArguments(request, ::getpid()), limit);
    std::optional<RawDevelopment> developed;
    if (run.started && !run.timedOut && run.signal == 0 && run.exitCode == 0)
        developed = parseRawWorkerAnswer(run.output);
    if (!developed) {
        std::string why = failureOf(run, program, limit);
        if (!why.empty())
            std::cerr << "RAW: could not develop " << request.path << ": " << why << "\n";
        removeLeftovers(request, before);
        return EncodableValue();
    }
    return EncodableValue(EncodableMap{
        {EncodableValue("path"), EncodableValue(request.outPath)},
        {EncodableValue("width"), EncodableValue(developed->width)},
        {EncodableValue("height"), EncodableValue(developed->height)},
        {EncodableValue("source"), EncodableValue(developed->source)},
    });
}

void HandleRawDevelopCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                          const LibRawApiSource &libraw, const RawWorkerOptions &worker)
{
    if (call.method == "isAvailable") {
        pools.enqueueGeneralTask(std::move(reply), [libraw, worker] {
            return EncodableValue(libraw().available && rawWorkerPresent(worker));
        });
        return;
    }
    bool whiteBalance = call.method == "developWhiteBalance";
    if (call.method != "develop" && !whiteBalance) {
        reply.notImplemented();
        return;
    }
    auto request = readRawDevelopRequest(call.arguments, whiteBalance);
    if (!request) {
        reply.success();
        return;
    }
    pools.enqueueCodecTask(std::move(reply), [libraw, worker, request = *request] {
        return DevelopRaw(libraw(), request, worker);
    });
}

void SetupRawDevelopChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                            TaskPools &pools, LibRawApiSource libraw, RawWorkerOptions worker)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "raw_develop_channel");
    slot->setMethodCallHandler([&pools, libraw = std::move(libraw), worker = std::move(worker)](
                                   const channels::MethodCall &call, channels::Reply reply) {
        HandleRawDevelopCall(call, std::move(reply), pools, libraw, worker);
    });
}

} // namespace tv::host
