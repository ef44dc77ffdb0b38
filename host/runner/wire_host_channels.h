#pragma once

#include "channels/method_channel.h"
#include "host/media/media_info_channel.h"
#include "host/printing/printing_channel.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tv::platform {
class PluginRegistry;
}

namespace tv::host {

class TaskPools;

// The window's channels, one slot each; a slot left empty is a channel
// the harness left out.
struct HostChannels
{
    std::unique_ptr<channels::MethodChannel> printing;
    std::unique_ptr<channels::MethodChannel> thumbnail;
    std::unique_ptr<channels::MethodChannel> mediaInfo;
    std::unique_ptr<channels::MethodChannel> faceRects;
    std::unique_ptr<channels::MethodChannel> lrCodec;
    std::unique_ptr<channels::MethodChannel> rawDevelop;
    // Channel names in the order they were wired.
    std::vector<std::string> wiredOrder;
};

struct WireOptions
{
    // Channel names to leave out (a harness can run without one).
    std::set<std::string> leaveOut;
    SystemInfoSource systemInfo;
    // The RAW worker program; empty: tessavora-raw in the program's folder.
    std::string rawWorkerPath;
};

// The printing channel's options for a plug-in registry (null: none): its
// URL launcher opens images.
PrintingChannelOptions printingChannelOptions(platform::PluginRegistry *plugins);

void wireHostChannels(channels::Messenger *messenger, TaskPools &pools, platform::PluginRegistry *plugins,
                      HostChannels &hostSlots, const WireOptions &options = {});

} // namespace tv::host
