/*
 * Answers the two methods of the thumbnail channel, checking arguments on the calling thread and
 * leaving the image work to the general pool. SetupThumbnailChannel installs a handler that passes
 * each call to HandleThumbnailCall, which either replies at once or moves the reply into the pool
 * with a lambda that makes the image. Unusable arguments and an empty encode result both end as a
 * success without a value, so the caller needs one check for "no image".
 */
#include "thumbnail_channel.h"

#include "channels/channel_args.h"
#include "host/pools/task_pool.h"
#include "platform/codecs/scaled_image.h"

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;
using channels::Number;
using channels::optional;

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
    // A value of another kind counts as not sent, like null.
    std::string path = optional<std::string>(*args, "path", IfNull::Absent).valueOr({});
    if (thumbnail) {
        int32_t width = optional<int32_t>(*args, "width", IfNull::Absent).valueOr(0);
        int32_t height = optional<int32_t>(*args, "height", IfNull::Absent).valueOr(0);
        double scale = optional<Number>(*args, "scale", IfNull::Absent).valueOr(1.0);
        if (path.empty() || width <= 0 || height <= 0) {
            reply.success();
            return;
        }
        // Path and numbers are captured by value because the lambda runs after this function has
        // returned and its locals are gone.
        pools.enqueueGeneralTask(std::move(reply), [path, width, height, scale] {
            return bytesOrNull(codecs::MakeThumbnailImage(path, width, height, scale));
        });
        return;
    }
    int32_t maxEdge = optional<int32_t>(*args, "maxEdge", IfNull::Absent).valueOr(0);
    double quality = optional<Number>(*args, "quality", IfNull::Absent).valueOr(0.92);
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
    // The handler keeps a reference to pools, so the pools must outlive the channel stored in
    // slot.
    slot->setMethodCallHandler([&pools](const channels::MethodCall &call, channels::Reply reply) {
        HandleThumbnailCall(call, std::move(reply), pools);
    });
}

} // namespace tv::host
