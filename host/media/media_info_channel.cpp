/*
 * Answers two kinds of call: the machine's memory and processor count, and a photo's size and
 * capture date. The system figures are read on the calling thread and answered directly. The
 * photo's metadata needs file access, so that call hands its reply to the general pool, where
 * ReadQuickMeta builds the answer. Values that could not be found are left out of the map.
 */
#include "media_info_channel.h"

#include "channels/channel_args.h"
#include "exif_date.h"
#include "host/pools/task_pool.h"
#include "platform/codecs/image_metadata.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Reads /proc/meminfo as triples such as "MemAvailable: 8192000 kB". A line without a unit breaks
// the pattern and ends the loop, but the wanted line stands near the top. Empty when the file or
// the line is not there.
std::optional<int64_t> memAvailableKb()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t value = 0;
    std::string unit;
    while (in >> key >> value >> unit) {
        if (key == "MemAvailable:")
            return value;
    }
    return std::nullopt;
}

} // namespace

SystemMemory readSystemMemory()
{
    SystemMemory out;
    struct sysinfo info
    {
    };
    // When this fails both memory figures stay empty, yet the processor count is still filled in.
    if (sysinfo(&info) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes; 0 is taken as plain bytes.
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        // Bytes to MiB: 17,179,869,184 >> 20 is 16384. The widening comes before the product so
        // that it cannot wrap.
        out.totalMb = int32_t((uint64_t(info.totalram) * unit) >> 20);
        // MemAvailable counts reclaimable cache, as the system's own
        // "available" figure does; freeram alone would look nearly full.
        if (auto kb = memAvailableKb())
            out.availableMb = int32_t(*kb >> 10);
        else
            out.availableMb = int32_t((uint64_t(info.freeram) * unit) >> 20);
    }
    // sysconf gives -1 on failure, which becomes 0.
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    out.processorCount = int32_t(cpus > 0 ? cpus : 0);
    return out;
}

// Null means the metadata could not be read; a map without some keys, or an empty one, means it
// was read but lacked them.
EncodableValue ReadQuickMeta(const std::string &path)
{
    auto meta = codecs::readImageMetadata(path);
    if (!meta)
        return EncodableValue();
    // A stored 4000 x 3000 with orientation 6 goes out as 3000 x 4000, unless the metadata says
    // its size is already upright.
    int32_t width = meta->width;
    int32_t height = meta->height;
    // Orientations 5..8 turn the picture by a quarter.
    if (!meta->sizeIsUpright && meta->orientation >= 5 && meta->orientation <= 8)
        std::swap(width, height);
    EncodableMap map;
    // No size (none stated, or one over the decoders' cap) is left out, so
    // the app measures the file itself.
    if (width > 0 && height > 0) {
        map[EncodableValue("width")] = EncodableValue(width);
        map[EncodableValue("height")] = EncodableValue(height);
    }
    const std::string &date = meta->captureDate;
    // A result of zero or less leaves the date out of the answer.
    int64_t millis = date.empty() ? 0 : ParseExifDateMillis(date);
    if (millis > 0)
        map[EncodableValue("capturedAtMillis")] = EncodableValue(millis);
    return EncodableValue(std::move(map));
}

void HandleMediaInfoCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                         const SystemInfoSource &systemInfo)
{
    if (call.method == "getSystemInfo") {
        // Calling an empty std::function throws, so the real reading steps in when no source was
        // given.
        SystemMemory mem = systemInfo ? systemInfo() : readSystemMemory();
        EncodableMap map;
        // Both figures are sent or neither.
        if (mem.totalMb && mem.availableMb) {
            map[EncodableValue("totalMemoryMb")] = EncodableValue(*mem.totalMb);
            map[EncodableValue("availableMemoryMb")] = EncodableValue(*mem.availableMb);
        }
        map[EncodableValue("processorCount")] = EncodableValue(mem.processorCount);
        reply.success(EncodableValue(std::move(map)));
        return;
    }
    if (call.method == "getQuickMeta") {
        auto *args = call.arguments.getIf<EncodableMap>();
        if (!args) {
            reply.success();
            return;
        }
        std::string path = channels::optional<std::string>(*args, "path", channels::IfNull::Absent).valueOr({});
        if (path.empty()) {
            reply.success();
            return;
        }
        pools.enqueueGeneralTask(std::move(reply), [path] { return ReadQuickMeta(path); });
        return;
    }
    reply.notImplemented();
}

void SetupMediaInfoChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           TaskPools &pools, SystemInfoSource systemInfo)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "media_info_channel");
    // The handler owns systemInfo but only refers to the pools, which must outlive the channel.
    slot->setMethodCallHandler(
        [&pools, systemInfo = std::move(systemInfo)](const channels::MethodCall &call, channels::Reply reply) {
            HandleMediaInfoCall(call, std::move(reply), pools, systemInfo);
        });
}

} // namespace tv::host
