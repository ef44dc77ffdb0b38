/*
 * Declares the channel that reports system memory and photo metadata, with a replaceable source
 * for the system figures.
 */
#pragma once

#include "channels/method_channel.h"

#include <functional>
#include <memory>
#include <optional>

namespace tv::host {

class TaskPools;

struct SystemMemory
{
    // Empty when the figure could not be read.
    std::optional<int32_t> totalMb;
    std::optional<int32_t> availableMb;
    int32_t processorCount = 0;
};

using SystemInfoSource = std::function<SystemMemory()>;

// The machine's memory from sysinfo(2) and /proc/meminfo, and its online
// processors.
SystemMemory readSystemMemory();

// Blocking file read; the channel runs it on a pool thread.
channels::EncodableValue ReadQuickMeta(const std::string &path);

void HandleMediaInfoCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                         const SystemInfoSource &systemInfo);

void SetupMediaInfoChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           TaskPools &pools, SystemInfoSource systemInfo = {});

} // namespace tv::host
