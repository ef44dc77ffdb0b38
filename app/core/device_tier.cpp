/*
 * Turns two numbers, installed memory and processor count, into a tier, a low-resource flag and
 * the budgets picked by either. The functions that take a profile, tier or flag work from their
 * arguments alone; their counterparts without parameters read the run-wide atomics afresh on each
 * call. Until loadSystemInfo has stored a memory size, those answers rest on the estimate from the
 * processors, so a value read before it finishes can differ from one read later.
 */
#include "app/core/device_tier.h"

#include "channels/channel_args.h"
#include "channels/channel_client.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace tv {

namespace {

// In MB: below the first is low, from the second on is high, between them medium, so exactly 6144
// is medium and exactly 12288 is high.
constexpr int kLowBelowMb = 6144;
constexpr int kHighFromMb = 12288;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;

// Run-wide; 0 means "not reported".
std::atomic<int> g_installedRamMb {0};
std::atomic<bool> g_systemInfoRequested {false};
std::atomic<int> g_processorOverride {0};

int pick(PerformanceTier tier, int low, int medium, int high)
{
    switch (tier) {
    case PerformanceTier::low:
        return low;
    case PerformanceTier::medium:
        return medium;
    case PerformanceTier::high:
        return high;
    }
    return medium;
}

} // namespace

QString performanceTierName(PerformanceTier tier)
{
    switch (tier) {
    case PerformanceTier::low:
        return QStringLiteral("low");
    case PerformanceTier::medium:
        return QStringLiteral("medium");
    case PerformanceTier::high:
        return QStringLiteral("high");
    }
    return {};
}

QString toString(PerformanceTier tier)
{
    return QStringLiteral("PerformanceTier.") + performanceTierName(tier);
}

namespace device {

// Assumes 2048 MB per processor, held within 4096 to 16384: 2 processors give 4096 (low), 3 give
// 6144 (medium), 6 give 12288 (high), and 8 or more stay at 16384. The product is taken in 64 bits
// so that a huge count cannot overflow before the clamp.
int estimateRamMb(int processors)
{
    return int(std::clamp<qint64>(qint64(processors) * 2048, 4096, 16384));
}

int deviceRamMb(const DeviceProfile &profile)
{
    return profile.installedRamMb ? *profile.installedRamMb : estimateRamMb(profile.processors);
}

PerformanceTier performanceTier(const DeviceProfile &profile)
{
    const int ram = deviceRamMb(profile);
    if (ram < kLowBelowMb)
        return PerformanceTier::low;
    if (ram >= kHighFromMb)
        return PerformanceTier::high;
    return PerformanceTier::medium;
}

// Wider than the low tier: four or fewer processors count as low-resource however much memory
// there is. A machine with 4 processors and 16384 MB is in the high tier and still gets the
// low-resource budgets.
bool isLowResourceDevice(const DeviceProfile &profile)
{
    return deviceRamMb(profile) < kLowBelowMb || profile.processors <= 4;
}

int workerCount(const DeviceProfile &profile)
{
    const int cap = isLowResourceDevice(profile) ? 2 : 6;
    // One processor is left free where there is more than one, and the result is at least 1. With
    // 16384 MB, 1 processor gives 1, 4 give 2 by the low-resource cap, 6 give 5, and 16 give 6.
    return std::max(1, std::min(std::max(profile.processors - 1, 1), cap));
}

QString deviceTierLogLine(const DeviceProfile &profile)
{
    const PerformanceTier tier = performanceTier(profile);
    return QStringLiteral("tier=%1 ram=%2MB cores=%3 imageCache=%4MB decodeEdge=%5/%6px")
        .arg(performanceTierName(tier))
        .arg(deviceRamMb(profile))
        .arg(profile.processors)
        .arg(imageCacheMaxBytes(tier) / kMiB)
        .arg(editorPreviewEdgePx(tier))
        .arg(editorMaxEdgePx(tier));
}

QString deviceCapabilityLogLine(const DeviceProfile &profile)
{
    const bool low = isLowResourceDevice(profile);
    return QStringLiteral("lr=%1 workers=%2 preview=%3/%4 bakes=%5")
        .arg(developStrength(low))
        .arg(workerCount(profile))
        .arg(lookPreviewEdgePx(low))
        .arg(lookPreviewLargeEdgePx(low))
        .arg(maxParallelBakes(low));
}

} // namespace device

int imageCacheMaxEntries(PerformanceTier tier)
{
    return pick(tier, 1500, 3000, 5000);
}

qint64 imageCacheMaxBytes(PerformanceTier tier)
{
    return qint64(pick(tier, 192, 384, 768)) * kMiB;
}

qint64 diskCacheBudgetBytes(PerformanceTier tier)
{
    return qint64(pick(tier, 1, 2, 4)) * kGiB;
}

int editorPreviewEdgePx(PerformanceTier tier)
{
    return pick(tier, 1600, 2048, 2560);
}

int editorMaxEdgePx(PerformanceTier tier)
{
    return pick(tier, 2048, 3072, 4096);
}

QString developStrength(bool lowResource)
{
    return lowResource ? QStringLiteral("weak") : QStringLiteral("strong");
}

int lookPreviewEdgePx(bool lowResource)
{
    return lowResource ? 480 : 720;
}

int lookPreviewLargeEdgePx(bool lowResource)
{
    return lowResource ? 900 : 1200;
}

int maxParallelBakes(bool lowResource)
{
    return lowResource ? 1 : 2;
}

int processorCount()
{
    if (int forced = g_processorOverride.load())
        return forced;
    // hardware_concurrency may return 0 when the count is unknown; the profile needs at least 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

DeviceProfile currentDeviceProfile()
{
    DeviceProfile profile;
    if (int ram = g_installedRamMb.load(); ram > 0)
        profile.installedRamMb = ram;
    profile.processors = processorCount();
    return profile;
}

int deviceRamMb()
{
    return device::deviceRamMb(currentDeviceProfile());
}
int estimateRamMb()
{
    return device::estimateRamMb(processorCount());
}
PerformanceTier performanceTier()
{
    return device::performanceTier(currentDeviceProfile());
}
bool isLowResourceDevice()
{
    return device::isLowResourceDevice(currentDeviceProfile());
}
int workerCount()
{
    return device::workerCount(currentDeviceProfile());
}
int imageCacheMaxEntries()
{
    return imageCacheMaxEntries(performanceTier());
}
qint64 imageCacheMaxBytes()
{
    return imageCacheMaxBytes(performanceTier());
}
qint64 diskCacheBudgetBytes()
{
    return diskCacheBudgetBytes(performanceTier());
}
int editorPreviewEdgePx()
{
    return editorPreviewEdgePx(performanceTier());
}
int editorMaxEdgePx()
{
    return editorMaxEdgePx(performanceTier());
}
int lookPreviewEdgePx()
{
    return lookPreviewEdgePx(isLowResourceDevice());
}
int lookPreviewLargeEdgePx()
{
    return lookPreviewLargeEdgePx(isLowResourceDevice());
}
int maxParallelBakes()
{
    return maxParallelBakes(isLowResourceDevice());
}
QString deviceTierLogLine()
{
    return device::deviceTierLogLine(currentDeviceProfile());
}
QString deviceCapabilityLogLine()
{
    return device::deviceCapabilityLogLine(currentDeviceProfile());
}

// The flag is raised before the messenger is looked at, so a call with a null messenger uses up
// the run's one request as well. It stays raised after a failed reply; only
// resetDeviceStateForTesting lowers it.
QCoro::Task<> loadSystemInfo(channels::Messenger *messenger)
{
    // Set before the request goes out, so a second caller never sends one.
    if (g_systemInfoRequested.exchange(true) || !messenger)
        co_return;
    const channels::ChannelClient media(messenger, "media_info_channel");
    const channels::ChannelReply reply = co_await media.invoke("getSystemInfo");
    if (!reply.isValue())
        co_return;
    const auto total = channels::required<int64_t>(reply.value, "totalMemoryMb", channels::IfNull::Absent);
    if (!total)
        co_return;
    const int64_t mb = *total;
    // Checked before narrowing to int; zero is turned away because the atomic uses it for "not
    // reported".
    if (mb > 0 && mb <= std::numeric_limits<int>::max())
        g_installedRamMb.store(int(mb));
}

void resetDeviceStateForTesting(std::optional<int> processors)
{
    g_installedRamMb.store(0);
    g_systemInfoRequested.store(false);
    // No argument stores 0, which brings back the machine's own count.
    g_processorOverride.store(processors.value_or(0));
}

} // namespace tv
