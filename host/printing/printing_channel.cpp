#include "printing_channel.h"

#include <cstdio>

namespace tv::host {

void HandlePrintingCall(const channels::MethodCall &, channels::Reply reply, TaskPools &)
{
    reply.notImplemented();
}

void SetupPrintingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                          TaskPools &pools)
{
    std::fputs("DEBUG: SetupPrintingChannel called\n", stderr);
    slot = std::make_unique<channels::MethodChannel>(messenger, "printing_channel");
    slot->setMethodCallHandler([&pools](const channels::MethodCall &call, channels::Reply reply) {
        HandlePrintingCall(call, std::move(reply), pools);
    });
}

} // namespace tv::host
