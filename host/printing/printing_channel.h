#pragma once

#include "bake_jobs.h"
#include "channels/method_channel.h"
#include "grid_jobs.h"
#include "shell_printing.h"

#include <memory>
#include <string>
#include <vector>

namespace tv::host {

class TaskPools;

struct PrintingChannelOptions : GridRunOptions
{
    // Opens an image in the desktop's default application (the URL
    // launcher plug-in); empty: nothing can be opened.
    OpenFileFunction openFile;
    BakeOptions bake;
};

// The 22 method names of the printing channel, in dispatch order.
const std::vector<std::string> &printingMethodNames();

// Routes a call by its exact method name. A name that matches none
// (another spelling included) answers "not implemented", so the app can
// tell it from a failed print.
void HandlePrintingCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                        const PrintingChannelOptions &options = {});

void SetupPrintingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                          TaskPools &pools, PrintingChannelOptions options = {});

} // namespace tv::host
