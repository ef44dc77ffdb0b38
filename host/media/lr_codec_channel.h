#pragma once

// "lr_codec": pixel-heavy work of the look engine and print preparation,
// run on pool 2: decoding into a raw pixel file, baking a 3-D lookup table
// into a JPEG, and encoding RGBA pixels into a JPEG file.

#include "channels/method_channel.h"

#include <memory>

namespace tv::host {

class TaskPools;

void HandleLrCodecCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools);

void SetupLrCodecChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                         TaskPools &pools);

} // namespace tv::host
