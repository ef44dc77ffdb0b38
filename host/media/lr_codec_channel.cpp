/*
 * Answers the four "lr_codec" methods by checking arguments on the calling thread and leaving the
 * pixel work to the codec pool. Each method reads its arguments with argOr or stringArg and
 * replies at once when something it needs is not there. Otherwise the reply moves into the pool
 * together with a task, whose return value is the answer. Tasks own copies of their arguments,
 * since the call is gone by the time they run.
 */
#include "lr_codec_channel.h"

#include "channels/channel_args.h"
#include "host/pools/task_pool.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/lut3d.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;
using channels::Number;

namespace {

// Used when a call carries no argument map: each argument then reads as not sent, and the normal
// checks answer false.
const EncodableMap kNoArguments;

// Every read of this channel takes a value of another kind as not sent: a
// call that lacks what it needs answers null or false, never an error.
template<typename K, typename V> V argOr(const EncodableMap &args, const char *name, V fallback)
{
    // K is the kind looked for in the map and V the type handed back; they differ for quality,
    // which is read as a Number and used as a double.
    return channels::optional<K>(args, name, IfNull::Absent).valueOr(std::move(fallback));
}

std::string stringArg(const EncodableMap &args, const char *name)
{
    return argOr<std::string>(args, name, std::string());
}

// Answers null on failure, and otherwise the width and height that were written. encodeJpegFromRaw
// needs such a size passed in along with its raw file.
void decodeToRaw(const EncodableMap *args, channels::Reply reply, TaskPools &pools)
{
    if (!args) {
        reply.success();
        return;
    }
    std::string path = stringArg(*args, "path");
    std::string out = stringArg(*args, "out");
    int32_t maxEdge = argOr<int32_t>(*args, "maxEdge", 0);
    if (path.empty() || out.empty()) {
        reply.success();
        return;
    }
    pools.enqueueCodecTask(std::move(reply), [path, out, maxEdge] {
        uint32_t width = 0;
        uint32_t height = 0;
        if (!codecs::DecodeToRawFile(path, maxEdge, out, width, height))
            return EncodableValue();
        return EncodableValue(EncodableMap {{EncodableValue("width"), EncodableValue(int32_t(width))},
                                            {EncodableValue("height"), EncodableValue(int32_t(height))}});
    });
}

void bakeLut(const EncodableMap &args, channels::Reply reply, TaskPools &pools)
{
    std::string src = stringArg(args, "src");
    std::string out = stringArg(args, "out");
    int32_t size = argOr<int32_t>(args, "size", 0);
    double quality = argOr<Number>(args, "quality", 0.95);
    const auto lut = channels::optional<std::vector<float>>(args, "lut", IfNull::Absent);
    // lut is tested here before the task dereferences it. A size of 1 or less, which is also what
    // a missing size becomes, is refused.
    if (src.empty() || out.empty() || size <= 1 || !lut) {
        reply.success(EncodableValue(false));
        return;
    }
    pools.enqueueCodecTask(std::move(reply), [src, out, size, quality, table = *lut] {
        return EncodableValue(codecs::BakeLutToJpeg(src, table, size, out, quality));
    });
}

// The look bake's full-size result waits on its encode, which one thread
// took longer than the develop itself: it is cut into bands on every core.
int encodeThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
    // for.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Has two separate refusals because of the raw file: with no name there is nothing to delete,
// while a bad path or size still has to remove the file.
void encodeJpegFromRaw(const EncodableMap &args, channels::Reply reply, TaskPools &pools)
{
    std::string raw = stringArg(args, "raw");
    std::string path = stringArg(args, "path");
    int32_t width = argOr<int32_t>(args, "width", 0);
    int32_t height = argOr<int32_t>(args, "height", 0);
    double quality = argOr<Number>(args, "quality", 0.95);
    int32_t maxBytes = argOr<int32_t>(args, "maxBytes", 0);
    if (raw.empty()) {
        reply.success(EncodableValue(false));
        return;
    }
    if (path.empty() || width <= 0 || height <= 0) {
        // The raw file was handed over with the call: it never outlives it.
        ::unlink(raw.c_str());
        reply.success(EncodableValue(false));
        return;
    }
    pools.enqueueCodecTask(std::move(reply), [raw, path, width, height, quality, maxBytes] {
        return EncodableValue(
            codecs::EncodeRawFileToJpeg(raw, width, height, path, quality, maxBytes, encodeThreads()));
    });
}

void encodeJpeg(const EncodableMap *args, channels::Reply reply, TaskPools &pools)
{
    if (!args) {
        reply.success(EncodableValue(false));
        return;
    }
    int32_t width = argOr<int32_t>(*args, "width", 0);
    int32_t height = argOr<int32_t>(*args, "height", 0);
    double quality = argOr<Number>(*args, "quality", 0.95);
    std::string path = stringArg(*args, "path");
    const auto rgba = channels::optional<std::vector<uint8_t>>(*args, "rgba", IfNull::Absent);
    // The order matters: rgba is tested before it is read, and the sizes are known to be positive
    // before they are cast to unsigned. The product is taken in 64 bits, as 40000 x 30000 x 4 is
    // 4,800,000,000 and would wrap in 32. A buffer that is too long passes: 2 x 2 pixels need 16
    // bytes, so of 20 the first 16 are used.
    if (!rgba || width <= 0 || height <= 0 || path.empty()
        || uint64_t(rgba->size()) < uint64_t(width) * uint64_t(height) * 4) {
        reply.success(EncodableValue(false));
        return;
    }
    // Only the pixels the size names travel with the task.
    std::vector<uint8_t> pixels(rgba->begin(), rgba->begin() + ptrdiff_t(uint64_t(width) * uint64_t(height) * 4));
    // The pixels are moved into the task, which saves a second copy of a large buffer.
    pools.enqueueCodecTask(std::move(reply), [pixels = std::move(pixels), width, height, path, quality] {
        return EncodableValue(
            codecs::EncodeRgbaJpegFile(pixels.data(), width, height, path, quality, 0, encodeThreads()));
    });
}

} // namespace

void HandleLrCodecCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools)
{
    // Null when the arguments are not a map. decodeToRaw and encodeJpeg test for that themselves;
    // the other two get the empty map.
    const auto *args = call.arguments.getIf<EncodableMap>();
    if (call.method == "decodeToRaw")
        decodeToRaw(args, std::move(reply), pools);
    else if (call.method == "bakeLut")
        bakeLut(args ? *args : kNoArguments, std::move(reply), pools);
    else if (call.method == "encodeJpegFromRaw")
        encodeJpegFromRaw(args ? *args : kNoArguments, std::move(reply), pools);
    else if (call.method == "encodeJpeg")
        encodeJpeg(args, std::move(reply), pools);
    else
        reply.notImplemented();
}

void SetupLrCodecChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                         TaskPools &pools)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "lr_codec");
    // The handler keeps a reference to the pools, so they must outlive the channel held in slot.
    slot->setMethodCallHandler([&pools](const channels::MethodCall &call, channels::Reply reply) {
        HandleLrCodecCall(call, std::move(reply), pools);
    });
}

} // namespace tv::host
