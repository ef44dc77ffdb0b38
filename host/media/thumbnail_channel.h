#pragma once

// "thumbnail_channel": small or size-limited encoded copies of image files,
// made on pool 1 so the app never decodes a full photo for a preview cell.

#include "channels/method_channel.h"

#include <memory>

namespace tv::host {

class TaskPools;

void HandleThumbnailCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools);

void SetupThumbnailChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           TaskPools &pools);

} // namespace tv::host
