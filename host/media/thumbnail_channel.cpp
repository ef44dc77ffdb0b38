#include "thumbnail_channel.h"

#include "channel_args.h"
#include "host/runner/task_pool.h"
#include "platform/codecs/scaled_image.h"

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

EncodableValue bytesOrNull(std::vector<uint8_t> bytes)
{
    if (bytes.empty())
        return EncodableValue();
    return EncodableValue(std::move(bytes));
}

} // namespace

void HandleThumbnailCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools)
{
    const bool thumbnail = call.method == "getThumbnail";
    if (!thumbnail && call.method != "getResizedJpeg") {
        reply.notImplemented();
        return;
    }
    const auto *args = call.arguments.getIf<EncodableMap>();
    if (!args) {
        reply.success();
        return;
    }
    std::string path;
    GetStringArg(*args, "path", path);
    if (thumbnail) {
        int32_t width = GetIntArg(*args, "width", 0);
        int32_t height = GetIntArg(*args, "height", 0);
        double scale = GetDoubleArg(*args, "scale", 1.0);
        if (path.empty() || width <= 0 || height <= 0) {
            reply.success();
            return;
        }
        pools.enqueueGeneralTask(std::move(reply), [path, width, height, scale] {
            return bytesOrNull(codecs::MakeThumbnailImage(path, width, height, scale));
        });
        return;
    }
    int32_t maxEdge = GetIntArg(*args, "maxEdge", 0);
    double quality = GetDoubleArg(*args, "quality", 0.92);
    if (path.empty() || maxEdge <= 0) {
        reply.success();
        return;
    }
    pools.enqueueGeneralTask(std::move(reply), [path, maxEdge, quality] {
        return bytesOrNull(codecs::MakeResizedJpeg(path, maxEdge, quality));
    });
}

void SetupThumbnailChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           TaskPools &pools)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "thumbnail_channel");
    slot->setMethodCallHandler([&pools](const channels::MethodCall &call, channels::Reply reply) {
        HandleThumbnailCall(call, std::move(reply), pools);
    });
}

} // namespace tv::host
