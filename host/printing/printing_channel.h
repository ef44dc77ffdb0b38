#pragma once

#include "channels/method_channel.h"

#include <memory>

namespace tv::host {

class TaskPools;

// The printing dispatcher. Methods whose work is not built yet answer "not
// implemented", so the app can tell them from a failed print.
void HandlePrintingCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools);

void SetupPrintingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                          TaskPools &pools);

} // namespace tv::host
