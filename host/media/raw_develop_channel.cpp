#include "raw_develop_channel.h"

#include "channels/channel_args.h"
#include "host/base/host_log.h"
#include "host/pools/task_pool.h"
#include "raw_worker_process_posix.h"
#include "raw_worker_protocol.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

std::string textArg(const EncodableMap &args, const char *name)
{
    const std::string text = channels::optional<std::string>(args, name, channels::IfNull::Absent).valueOr({});
    // A path with a NUL in it would name a different file once it reaches
    // the system calls.
    return text.find('\0') == std::string::npos ? text : std::string();
}

// Any kind of number the app may send, 64-bit integers included.
std::optional<double> numberArg(const EncodableMap &args, const char *name)
{
    if (auto number = channels::optional<channels::Number>(args, name, channels::IfNull::Absent))
        return *number;
    if (auto wide = channels::optional<int64_t>(args, name, channels::IfNull::Absent))
        return double(*wide);
    return std::nullopt;
}

// Truncates toward zero; values beyond the 32-bit range are clamped, since
// converting them would be undefined.
int32_t edgeArg(const EncodableMap &args, const char *name, int32_t fallback)
{
    auto number = numberArg(args, name);
    if (!number || std::isnan(*number))
        return fallback;
    double clamped
        = std::clamp(*number, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return int32_t(clamped);
}

std::string programOf(const RawWorkerOptions &worker)
{
    return worker.program.empty() ? rawWorkerPath() : worker.program;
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
        hostLog(LogTag::Raw, "refusing to write over the RAW file %s", request.path.c_str());
        return EncodableValue();
    }
    std::error_code error;
    const uintmax_t rawBytes = std::filesystem::file_size(request.path, error);
    const std::chrono::milliseconds limit = worker.timeLimit.count() > 0
        ? worker.timeLimit
        : rawDevelopTimeLimit(error ? 0 : rawBytes, request.applyWhiteBalance);
    DevelopGateSlot slot(rawDevelopGate());
    std::optional<RawDevelopment> developed = developInWorker(programOf(worker), request, limit);
    if (!developed)
        return EncodableValue();
    return EncodableValue(EncodableMap {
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
            return EncodableValue(libraw().available && rawWorkerPresent(programOf(worker)));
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
    pools.enqueueCodecTask(std::move(reply),
                           [libraw, worker, request = *request] { return DevelopRaw(libraw(), request, worker); });
}

void SetupRawDevelopChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                            TaskPools &pools, LibRawApiSource libraw, RawWorkerOptions worker)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "raw_develop_channel");
    slot->setMethodCallHandler([&pools, libraw = std::move(libraw),
                                worker = std::move(worker)](const channels::MethodCall &call, channels::Reply reply) {
        HandleRawDevelopCall(call, std::move(reply), pools, libraw, worker);
    });
}

} // namespace tv::host
