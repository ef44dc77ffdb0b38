/*
 * Checks how a memory size and a processor count turn into a performance tier, cache and editor
 * limits, a worker count and two log lines. Most tests walk a table of rows, feed each row's
 * profile or tier to the functions and compare the answers. The profiles are built by hand, so the
 * edges between tiers can be hit exactly. The last test runs two whole profiles through to their
 * log text.
 */
#include "app/core/device_tier.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tv;

namespace {

// An empty ram stands for a device that reported no memory size; deviceRamMb then works one out
// from the processors.
DeviceProfile profile(std::optional<int> ram, int processors)
{
    return DeviceProfile {ram, processors};
}

} // namespace

TEST(DeviceTier, TierAndRamAtTheEdges)
{
    struct Row
    {
        const char *tag;
        std::optional<int> ram;
        int processors;
        int expectedRam;
        PerformanceTier tier;
    };
    // Without a memory size the rows fit 2048 MB per processor, held between 4096 and 16384: three
    // processors give 3 * 2048 = 6144, just enough for medium. With 1 << 30 processors that
    // product would be 2^41, which no 32-bit int can hold.
    const Row rows[] = {
        {"6143 MB is low", 6143, 8, 6143, PerformanceTier::low},
        {"6144 MB is medium", 6144, 8, 6144, PerformanceTier::medium},
        {"12287 MB is medium", 12287, 8, 12287, PerformanceTier::medium},
        {"12288 MB is high", 12288, 8, 12288, PerformanceTier::high},
        {"no answer, one processor: 4096 MB", std::nullopt, 1, 4096, PerformanceTier::low},
        {"no answer, two processors: still the 4096 floor", std::nullopt, 2, 4096, PerformanceTier::low},
        {"no answer, three processors: 6144 MB", std::nullopt, 3, 6144, PerformanceTier::medium},
        {"no answer, eight processors: 16384 MB", std::nullopt, 8, 16384, PerformanceTier::high},
        {"no answer, sixteen processors: capped", std::nullopt, 16, 16384, PerformanceTier::high},
        {"no answer, a huge count does not overflow", std::nullopt, 1 << 30, 16384, PerformanceTier::high},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const DeviceProfile p = profile(row.ram, row.processors);
        EXPECT_EQ(device::deviceRamMb(p), row.expectedRam);
        EXPECT_EQ(device::performanceTier(p), row.tier);
    }
}

TEST(DeviceTier, BudgetsByTier)
{
    struct Row
    {
        PerformanceTier tier;
        int entries;
        qint64 bytes;
        qint64 disk;
        int previewEdge;
        int maxEdge;
    };
    // The memory budgets are 192, 384 and 768 MB, the disk budgets 1, 2 and 4 GB. From medium up
    // the disk budget is past the 32-bit int range, hence qint64.
    const Row rows[] = {
        {PerformanceTier::low, 1500, 201326592, 1073741824, 1600, 2048},
        {PerformanceTier::medium, 3000, 402653184, 2147483648, 2048, 3072},
        {PerformanceTier::high, 5000, 805306368, 4294967296, 2560, 4096},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(toString(row.tier).toStdString());
        EXPECT_EQ(imageCacheMaxEntries(row.tier), row.entries);
        EXPECT_EQ(imageCacheMaxBytes(row.tier), row.bytes);
        EXPECT_EQ(diskCacheBudgetBytes(row.tier), row.disk);
        EXPECT_EQ(editorPreviewEdgePx(row.tier), row.previewEdge);
        EXPECT_EQ(editorMaxEdgePx(row.tier), row.maxEdge);
    }
    EXPECT_EQ(toString(PerformanceTier::low), QStringLiteral("PerformanceTier.low"));
}

TEST(DeviceTier, LowResourceAndWorkers)
{
    struct Row
    {
        const char *tag;
        std::optional<int> ram;
        int processors;
        bool lowResource;
        int workers;
    };
    // Either four or fewer processors or less than 6144 MB makes a device low-resource. The worker
    // counts fit one less than the processors, at least one, capped at two on low-resource devices
    // and at six elsewhere: five processors give 4, eight give 7 and so 6.
    const Row rows[] = {
        {"one processor: one worker", 16384, 1, true, 1},
        {"four processors are low-resource even with 16 GB", 16384, 4, true, 2},
        {"five processors, enough memory", 16384, 5, false, 4},
        {"many processors are capped at six", 16384, 32, false, 6},
        {"little memory caps at two", 6143, 32, true, 2},
        {"6144 MB is enough memory", 6144, 8, false, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const DeviceProfile p = profile(row.ram, row.processors);
        EXPECT_EQ(device::isLowResourceDevice(p), row.lowResource);
        EXPECT_EQ(device::workerCount(p), row.workers);
    }
}

TEST(DeviceTier, LogLines)
{
    // 16 GB with 4 processors: high tier, but a low-resource device.
    const DeviceProfile p = profile(16384, 4);
    EXPECT_EQ(device::deviceTierLogLine(p),
              QStringLiteral("tier=high ram=16384MB cores=4 imageCache=768MB decodeEdge=2560/4096px"));
    EXPECT_EQ(device::deviceCapabilityLogLine(p), QStringLiteral("lr=weak workers=2 preview=480/900 bakes=1"));

    // The opposite mix: only a medium tier by memory, yet not low-resource, so it gets more
    // workers and bakes than the high-tier device above.
    const DeviceProfile strong = profile(8192, 8);
    EXPECT_EQ(device::deviceTierLogLine(strong),
              QStringLiteral("tier=medium ram=8192MB cores=8 imageCache=384MB decodeEdge=2048/3072px"));
    EXPECT_EQ(device::deviceCapabilityLogLine(strong), QStringLiteral("lr=strong workers=6 preview=720/1200 bakes=2"));
}
