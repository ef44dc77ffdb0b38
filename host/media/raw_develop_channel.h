#pragma once

// raw_develop_channel: JPEG copies of camera RAW files, written where the
// app asks (the roads are in raw_develop.h). LibRaw never reads a user's
// file in the host: each development runs in a RAW worker process, so a
// damaged file that makes LibRaw crash or write past its buffers ends only
// that development.

#include "channels/method_channel.h"
#include "libraw_binding.h"
#include "raw_develop.h"
#include "raw_develop_gate.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tv::host {

class TaskPools;

// Null when the arguments are not a map or a path comes out empty.
std::optional<RawDevelopRequest> readRawDevelopRequest(const channels::EncodableValue &arguments, bool whiteBalance);

// Where the LibRaw table comes from; the program uses GetLibRawApi. The
// host loads it only to answer isAvailable and to skip the worker when it
// cannot develop anything; the worker loads its own.
using LibRawApiSource = std::function<const LibRawApi &()>;

struct RawWorkerOptions
{
    std::string program; // empty: tessavora-raw in the program's own folder
    std::chrono::milliseconds timeLimit {0}; // 0: rawDevelopTimeLimit
};

// The worker beside the running program, by absolute path.
std::string rawWorkerPath();

// How long one development may take: it grows with the RAW file, and a
// white balance develops the file twice more.
std::chrono::milliseconds rawDevelopTimeLimit(uint64_t fileBytes, bool whiteBalance);

// The process-wide gate of the channel: two developments at a time.
DevelopGate &rawDevelopGate();

// The answer map, or null: the development failed (the log says why), the
// worker crashed, failed or ran out of time.
channels::EncodableValue DevelopRaw(const LibRawApi &api, const RawDevelopRequest &request,
                                    const RawWorkerOptions &worker = {});

void HandleRawDevelopCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                          const LibRawApiSource &libraw, const RawWorkerOptions &worker = {});

void SetupRawDevelopChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                            TaskPools &pools, LibRawApiSource libraw = GetLibRawApi, RawWorkerOptions worker = {});

} // namespace tv::host
